#include "swf/avm1/Operators.h"
#include "swf/avm1/Vm.h"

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

} // namespace swf::avm1::ops
