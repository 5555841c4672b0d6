#include "swf/avm1/Operators.h"
#include "swf/avm1/Vm.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace swf::avm1::ops {

Value truth(const Vm& vm, bool b) {
    return vm.version() >= 5 ? Value(b) : Value(b ? 1 : 0);
}

namespace {

// Flash Player converts the operands of Add, Multiply and Less from the
// left, those of the other numeric actions from the right.
bool leftFirst(ActionCode op) {
    return op == ActionCode::Add || op == ActionCode::Multiply || op == ActionCode::Less;
}

void numbers(Vm& vm, ActionCode op, const Value& xv, const Value& yv, double& x, double& y) {
    if (leftFirst(op)) {
        x = vm.toNumber(xv);
        y = vm.toNumber(yv);
    } else {
        y = vm.toNumber(yv);
        x = vm.toNumber(xv);
    }
}

} // namespace

Value arithmetic(Vm& vm, ActionCode op, const Value& xv, const Value& yv) {
    double x = 0, y = 0;
    numbers(vm, op, xv, yv, x, y);
    switch (op) {
    case ActionCode::Add:
        return x + y;
    case ActionCode::Subtract:
        return x - y;
    case ActionCode::Multiply:
        return x * y;
    case ActionCode::Divide:
        if (y == 0 && vm.version() < 5) return std::string("#ERROR#");
        return x / y;
    case ActionCode::Modulo:
        return std::fmod(x, y);
    default:
        return {};
    }
}

Value compareOld(Vm& vm, ActionCode op, const Value& xv, const Value& yv) {
    switch (op) {
    case ActionCode::Equals:
    case ActionCode::Less: {
        double x = 0, y = 0;
        numbers(vm, op, xv, yv, x, y);
        return truth(vm, op == ActionCode::Equals ? x == y : x < y);
    }
    case ActionCode::And: {
        const bool y = vm.toBoolean(yv), x = vm.toBoolean(xv);
        return truth(vm, x && y);
    }
    case ActionCode::Or: {
        const bool y = vm.toBoolean(yv), x = vm.toBoolean(xv);
        return truth(vm, x || y);
    }
    case ActionCode::StringEquals: {
        const std::string y = vm.toString(yv), x = vm.toString(xv);
        return truth(vm, x == y);
    }
    case ActionCode::StringLess: {
        const std::string y = vm.toString(yv), x = vm.toString(xv);
        return truth(vm, x < y);
    }
    case ActionCode::StringGreater: {
        const std::string y = vm.toString(yv), x = vm.toString(xv);
        return x > y;
    }
    default:
        return {};
    }
}

namespace {

// Add2's primitive of a value: valueOf, but a Date of Flash 6 and later
// gives its toString (once; an object from either stays an object).
Value addPrimitive(Vm& vm, const Value& v) {
    Object* o = v.object();
    if (o && o->kind == ObjectKind::Date && vm.version() >= 6) {
        Value fn = vm.getMember(o, "toString");
        if (fn.object() && fn.object()->isFunction()) {
            Value r = vm.call(fn, o, {});
            if (!r.isObject()) return r;
        }
        return v;
    }
    return vm.toPrimitive(v);
}

} // namespace

Value add2(Vm& vm, const Value& xv, const Value& yv) {
    const Value y = addPrimitive(vm, yv), x = addPrimitive(vm, xv);
    if (x.isString() || y.isString()) return vm.toString(x) + vm.toString(y);
    return vm.toNumber(x) + vm.toNumber(y);
}

Value lessPrimitive(Vm& vm, const Value& x, const Value& y) {
    if (x.isString() && y.isString()) return x.string() < y.string();
    const double a = vm.toNumber(x), b = vm.toNumber(y);
    if (std::isnan(a) || std::isnan(b)) return Value{};
    return a < b;
}

Value bitwise(Vm& vm, ActionCode op, const Value& xv, const Value& yv) {
    const int32_t y = Vm::toInt32(vm.toNumber(yv)), x = Vm::toInt32(vm.toNumber(xv));
    switch (op) {
    case ActionCode::BitAnd:
        return static_cast<double>(x & y);
    case ActionCode::BitOr:
        return static_cast<double>(x | y);
    case ActionCode::BitXor:
        return static_cast<double>(x ^ y);
    case ActionCode::BitLShift:
        return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)));
    case ActionCode::BitRShift:
        return static_cast<double>(x >> (y & 31));
    case ActionCode::BitURShift:
        return static_cast<double>(static_cast<uint32_t>(x) >> (y & 31));
    default:
        return {};
    }
}

Value stringLength(Vm& vm, const Value& text, bool multibyte) {
    const std::string s = vm.toString(text);
    if (!multibyte && vm.version() < 6) return static_cast<double>(s.size());
    return static_cast<double>(QString::fromStdString(s).size());
}

Value stringExtract(Vm& vm, const Value& text, const Value& index, const Value& count, bool multibyte) {
    // 32-bit integers: NaN and Infinity are 0; an index below 1 is 1.
    const int32_t n = Vm::toInt32(vm.toNumber(count));
    const int32_t i = std::max(Vm::toInt32(vm.toNumber(index)), 1) - 1;
    const std::string s = vm.toString(text);
    if (!multibyte && vm.version() < 6) {
        if (static_cast<size_t>(i) >= s.size()) return std::string();
        return s.substr(static_cast<size_t>(i), n < 0 ? std::string::npos : static_cast<size_t>(n));
    }
    const QString q = QString::fromStdString(s);
    if (i >= q.size()) return std::string();
    return q.mid(i, n < 0 ? -1 : n).toStdString();
}

Value charToCode(Vm& vm, const Value& text, bool multibyte) {
    const std::string s = vm.toString(text);
    if (!multibyte && vm.version() < 6) return s.empty() ? 0.0 : static_cast<double>(static_cast<uint8_t>(s[0]));
    const QString q = QString::fromStdString(s);
    if (q.isEmpty()) return 0.0;
    // Half of a surrogate pair is no character.
    return q.at(0).isSurrogate() ? 65533.0 : static_cast<double>(q.at(0).unicode());
}

Value codeToChar(Vm& vm, const Value& code, bool multibyte) {
    uint32_t c = static_cast<uint32_t>(Vm::toInt32(vm.toNumber(code)));
    // Flash 5 gives bytes, read as Latin-1: AsciiToChar one, MBAsciiToChar
    // two for a code past 255 (high byte first; a high byte of 0 ends the
    // text there).
    if (vm.version() < 6 && multibyte && c > 0xFF) {
        const auto high = static_cast<char16_t>((c >> 8) & 0xFF), low = static_cast<char16_t>(c & 0xFF);
        if (!high) return std::string();
        QString pair;
        pair.append(QChar(high));
        if (low) pair.append(QChar(low));
        return pair.toStdString();
    }
    c &= (!multibyte && vm.version() < 6) ? 0xFFu : 0xFFFFu;
    if (!c) return std::string();
    const QChar ch(static_cast<char16_t>(c));
    return QString(ch.isSurrogate() ? QChar(QChar::ReplacementCharacter) : ch).toStdString();
}

} // namespace swf::avm1::ops
