// Values converted by the movie's version: numbers, strings, booleans,
// primitives, equality and typeof.
#include "swf/avm1/Vm.h"

#include "AnsiCodePage.h"

#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // Flash prints 15 significant digits: plainly from 1e-5 up to 1e15,
    // with an exponent ("1.5e-7", "1e+15") outside.
    // Rounded to the nearest, unless that would pass the largest number
    // there is: then cut (Number.MAX_VALUE prints "1.79769313486231e+308").
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(d));
    std::string digits;
    if (std::isinf(std::strtod(buf, nullptr))) {
        std::snprintf(buf, sizeof buf, "%.20e", std::fabs(d));
        for (const char* c = buf; *c && *c != 'e' && digits.size() < 15; ++c)
            if (*c != '.') digits += *c;
    } else {
        for (const char* c = buf; *c && *c != 'e'; ++c)
            if (*c != '.') digits += *c;
    }
    const int exp = std::atoi(std::strchr(buf, 'e') + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = d < 0 ? "-" : "";
    if (exp >= 15 || exp < -5) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        return out + "e" + (exp < 0 ? "-" : "+") + std::to_string(std::abs(exp));
    }
    if (exp < 0) return out + "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    const size_t point = static_cast<size_t>(exp) + 1;
    if (digits.size() <= point) return out + digits + std::string(point - digits.size(), '0');
    return out + digits.substr(0, point) + "." + digits.substr(point);
}

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The longest prefix of `s` from `at` that reads as a decimal number
// ([+-]digits[.digits][e[+-]digits]); `end` is where it stops, `at` when
// nothing reads.
double decimalPrefix(const std::string& s, size_t at, size_t& end) {
    size_t i = at;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++digits;
    }
    if (!digits) {
        end = at;
        return std::nan("");
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            i = j;
        }
    }
    end = i;
    return std::strtod(std::string(s, at, i - at).c_str(), nullptr);
}

// Digits of `radix` from `at`, as many as there are; `end` is where they stop.
double digitsIn(const std::string& s, size_t at, int radix, size_t& end) {
    double r = 0;
    size_t i = at;
    for (; i < s.size(); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(s[i]));
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
        if (d >= radix) break;
        r = r * radix + d;
    }
    end = i;
    return r;
}

// "0" followed by octal digits only, with an optional sign before it.
bool isOctalLiteral(const std::string& s) {
    size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    if (i + 1 >= s.size() || s[i] != '0') return false;
    for (++i; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '7') return false;
    return true;
}

} // namespace

double Vm::stringToNumber(const std::string& s) const {
    // Flash 6 and later read "0x1F" (no space before it, a sign may follow
    // the prefix) as hexadecimal and "017" (octal digits only) as octal,
    // both as 32-bit integers.
    if (m_version >= 6 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        size_t i = 2;
        const bool neg = s[i] == '-';
        if (s[i] == '-' || s[i] == '+') ++i;
        size_t end = 0;
        const double d = digitsIn(s, i, 16, end);
        if (end == i || end != s.size()) return std::nan("");
        const double v = static_cast<double>(toInt32(d));
        return neg ? -v : v;
    }
    if (m_version >= 6 && !s.empty() && isOctalLiteral(s)) {
        size_t end = 0;
        const size_t at = s[0] == '0' ? 0 : 1;
        const double v = static_cast<double>(toInt32(digitsIn(s, at, 8, end)));
        return s[0] == '-' ? -v : v;
    }
    // Decimal: spaces before, nothing but spaces after. Flash 4 reads the
    // number the text starts with ("101ABC" is 101), and 0 when there is
    // none; later versions read NaN for anything else.
    const double bad = m_version >= 5 ? std::nan("") : 0.0;
    size_t a = 0;
    while (a < s.size() && isSpace(s[a]))
        ++a;
    size_t end = a;
    const double d = decimalPrefix(s, a, end);
    if (end == a) return bad;
    if (m_version < 5) return d;
    while (end < s.size() && isSpace(s[end]))
        ++end;
    return end == s.size() ? d : bad;
}

double Vm::toNumber(const Value& v) {
    if (v.isNumber()) return v.number();
    if (v.isBool()) return v.boolean() ? 1 : 0;
    if (v.isUndefined() || v.isNull()) return m_version >= 7 ? std::nan("") : 0;
    if (v.isString()) return stringToNumber(v.string());
    if (Object* o = v.object()) {
        // valueOf, once; an object it gives back is no number, and one
        // without a valueOf to call reads as undefined does.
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
    // valueOf, once; when it gives no primitive (Object's own valueOf
    // returns the object itself) the object stays, and an object without
    // a valueOf to call reads as undefined. A clip stands for itself.
    Object* o = v.object();
    if (!o || o->kind == ObjectKind::Clip) return v;
    Value fn = getMember(o, "valueOf");
    if (!fn.object() || !fn.object()->isFunction()) return Value{};
    // super converts as the object it stands for.
    Value r = call(fn, o->superThis ? o->superThis : o, {});
    if (!r.isObject() || r.object()->kind == ObjectKind::Clip) return r;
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
    // A String object reads as the text it holds, whatever its toString.
    if (o->kind == ObjectKind::String) return toString(o->primitive);
    // toString, once: without a toString to call, or anything but a string
    // from it, the object reads as its type. super converts as the object
    // it stands for.
    Object* self = o->superThis ? o->superThis : o;
    const char* type = self->isFunction() ? "[type Function]" : "[type Object]";
    Value fn = getMember(o, "toString");
    if (!fn.object() || !fn.object()->isFunction()) return type;
    Value r = call(fn, self, {});
    if (r.isString()) return r.string();
    return type;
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
    if (a.isNumber() && b.isNumber()) return Value::sameNumber(a.number(), b.number());
    if (a.isString() && b.isString()) return a.string() == b.string();
    if (a.isBool() && b.isBool()) return a.boolean() == b.boolean();
    if (a.isObject() && b.isObject()) return a.object() == b.object();
    return false;
}

bool Vm::abstractEquals(const Value& a, const Value& b) {
    // An object against anything but an object compares by its valueOf,
    // against undefined and null too.
    if (a.isObject() != b.isObject()) {
        const Value p = toPrimitive(a.isObject() ? a : b);
        if (p.isObject()) return false;
        return a.isObject() ? abstractEquals(p, b) : abstractEquals(a, p);
    }
    const bool aNil = a.isUndefined() || a.isNull(), bNil = b.isUndefined() || b.isNull();
    if (aNil || bNil) return aNil && bNil;
    if (a.isObject() && b.isObject()) return a.object() == b.object();
    if (a.isNumber() && b.isNumber()) return Value::sameNumber(a.number(), b.number());
    if (a.isString() && b.isString()) return a.string() == b.string();
    if (a.isBool() && b.isBool()) return a.boolean() == b.boolean();
    if (a.isBool()) return abstractEquals(Value(a.boolean() ? 1.0 : 0.0), b);
    if (b.isBool()) return abstractEquals(a, Value(b.boolean() ? 1.0 : 0.0));
    if ((a.isNumber() && b.isString()) || (a.isString() && b.isNumber())) return toNumber(a) == toNumber(b);
    return false;
}

} // namespace swf::avm1
