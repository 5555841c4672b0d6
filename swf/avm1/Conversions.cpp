// Values converted by the movie's version: numbers, strings, booleans,
// primitives, equality and typeof.
#include "swf/avm1/Vm.h"

#include "AnsiCodePage.h"

#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>

namespace swf::avm1 {

std::string Vm::literal(std::string raw) const {
    // Movies of Flash 5 and older stored text in the author's ANSI code page
    // (GBK by default); the machine works in UTF-8.
    if (m_version > 5) return raw;
    bool ascii = true;
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) return raw;
    return content::AnsiCodePage::toUnicode(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())))
        .toStdString();
}

int32_t Vm::toInt32(double d) {
    if (!std::isfinite(d)) return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

std::string Vm::numberToString(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0) return "0";
    if (std::fabs(d) < 1e15 && d == std::trunc(d)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    // Flash prints 15 significant digits, switching to an exponent from
    // 1e15 up and below 1e-5.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    std::string s = buf;
    auto e = s.find('e');
    if (e == std::string::npos) {
        double a = std::fabs(d);
        if (a < 1e-5) {
            std::snprintf(buf, sizeof buf, "%.14e", d);
            s = buf;
            e = s.find('e');
        } else {
            return s;
        }
    }
    std::string mant = s.substr(0, e);
    if (mant.find('.') != std::string::npos) {
        while (!mant.empty() && mant.back() == '0')
            mant.pop_back();
        if (!mant.empty() && mant.back() == '.') mant.pop_back();
    }
    int exp = std::atoi(s.c_str() + e + 1);
    if (exp < 15 && exp >= -5) {
        std::snprintf(buf, sizeof buf, "%.15g", d);
        return buf;
    }
    return mant + "e" + (exp < 0 ? "-" : "+") + std::to_string(std::abs(exp));
}

double Vm::toNumber(const Value& v) {
    if (v.isNumber()) return v.number();
    if (v.isBool()) return v.boolean() ? 1 : 0;
    if (v.isUndefined() || v.isNull()) return m_version >= 7 ? std::nan("") : 0;
    if (v.isString()) {
        const std::string& s = v.string();
        size_t a = 0, b = s.size();
        while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
            ++a;
        while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
            --b;
        std::string t = s.substr(a, b - a);
        if (t.empty()) return m_version >= 5 ? std::nan("") : 0;
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
            char* end = nullptr;
            long long n = std::strtoll(t.c_str() + 2, &end, 16);
            if (*end) return std::nan("");
            return static_cast<double>(static_cast<int32_t>(n));
        }
        for (char c : t)
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '-' ||
                  c == '+'))
                return m_version >= 5 ? std::nan("") : 0;
        char* end = nullptr;
        double d = std::strtod(t.c_str(), &end);
        if (end == t.c_str()) return m_version >= 5 ? std::nan("") : 0;
        if (*end && m_version >= 5) return std::nan("");
        return d;
    }
    if (Object* o = v.object()) {
        if (o->kind == ObjectKind::Clip) return std::nan("");
        Value p = toPrimitive(v);
        if (p.isObject()) return std::nan("");
        return toNumber(p);
    }
    return std::nan("");
}

bool Vm::toBoolean(const Value& v) const {
    if (v.isBool()) return v.boolean();
    if (v.isNumber()) return !std::isnan(v.number()) && v.number() != 0;
    if (v.isString()) {
        if (m_version >= 7) return !v.string().empty();
        // Flash 6 and older convert the string to a number first.
        double d = const_cast<Vm*>(this)->toNumber(v);
        return !std::isnan(d) && d != 0;
    }
    if (v.isObject()) return true;
    return false;
}

Value Vm::toPrimitive(const Value& v) {
    Object* o = v.object();
    if (!o) return v;
    if (o->kind == ObjectKind::Clip) return toString(v);
    Value fn = getMember(o, o->kind == ObjectKind::Date ? "toString" : "valueOf");
    if (fn.object() && fn.object()->isFunction()) {
        Value r = call(fn, o, {});
        if (!r.isObject()) return r;
    }
    fn = getMember(o, "toString");
    if (fn.object() && fn.object()->isFunction()) {
        Value r = call(fn, o, {});
        if (!r.isObject()) return r;
    }
    return v;
}

std::string Vm::toString(const Value& v) {
    if (v.isString()) return v.string();
    if (v.isNumber()) return numberToString(v.number());
    if (v.isBool()) return v.boolean() ? "true" : "false";
    if (v.isUndefined()) return m_version >= 7 ? "undefined" : "";
    if (v.isNull()) return "null";
    Object* o = v.object();
    if (o->kind == ObjectKind::Clip) return targetPath(o);
    Value fn = getMember(o, "toString");
    if (fn.object() && fn.object()->isFunction()) {
        Value r = call(fn, o, {});
        if (!r.isObject()) return toString(r);
    }
    return o->isFunction() ? "[type Function]" : "[object Object]";
}

std::string Vm::typeOf(const Value& v) const {
    if (v.isString()) return "string";
    if (v.isNumber()) return "number";
    if (v.isBool()) return "boolean";
    if (v.isUndefined()) return "undefined";
    if (v.isNull()) return "null";
    Object* o = v.object();
    if (o->kind == ObjectKind::Clip) return "movieclip";
    if (o->isFunction()) return "function";
    return "object";
}

bool Vm::strictEquals(const Value& a, const Value& b) {
    if (a.isUndefined() || a.isNull()) return (a.isUndefined() && b.isUndefined()) || (a.isNull() && b.isNull());
    if (a.isNumber() && b.isNumber()) return a.number() == b.number();
    if (a.isString() && b.isString()) return a.string() == b.string();
    if (a.isBool() && b.isBool()) return a.boolean() == b.boolean();
    if (a.isObject() && b.isObject()) return a.object() == b.object();
    return false;
}

bool Vm::abstractEquals(const Value& a, const Value& b) {
    const bool aNil = a.isUndefined() || a.isNull(), bNil = b.isUndefined() || b.isNull();
    if (aNil || bNil) return aNil && bNil;
    if (a.isObject() && b.isObject()) return a.object() == b.object();
    if (a.isNumber() && b.isNumber()) return a.number() == b.number();
    if (a.isString() && b.isString()) return a.string() == b.string();
    if (a.isBool() && b.isBool()) return a.boolean() == b.boolean();
    if (a.isBool()) return abstractEquals(Value(a.boolean() ? 1.0 : 0.0), b);
    if (b.isBool()) return abstractEquals(a, Value(b.boolean() ? 1.0 : 0.0));
    if ((a.isNumber() && b.isString()) || (a.isString() && b.isNumber())) return toNumber(a) == toNumber(b);
    if (a.isObject()) {
        Value p = toPrimitive(a);
        if (p.isObject()) return false;
        return abstractEquals(p, b);
    }
    if (b.isObject()) {
        Value p = toPrimitive(b);
        if (p.isObject()) return false;
        return abstractEquals(a, p);
    }
    return false;
}

} // namespace swf::avm1
