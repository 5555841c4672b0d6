// Math.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"

#include "swf/player/SpriteInstance.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace swf::avm1 {

namespace {
using native::Args;
using native::arg;
using native::method;
} // namespace

void Vm::installMathClass() {
    Vm& vm = *this;
    Object* g = m_global;
    (void)vm;
    (void)g;
    // Math
    Object* math = newObject();
    g->setOwn("Math", math).flags |= kDontEnum;
    math->setOwn("PI", M_PI);
    math->setOwn("E", M_E);
    math->setOwn("SQRT2", M_SQRT2);
    math->setOwn("LN2", M_LN2);
    math->setOwn("LN10", M_LN10);
    auto unary = [&](const char* name, double (*f)(double)) {
        method(vm, math, name, [f](Vm& vm, Object*, Args& a) -> Value { return f(vm.toNumber(arg(a, 0))); });
    };
    unary("abs", [](double x) { return std::fabs(x); });
    unary("floor", [](double x) { return std::floor(x); });
    unary("ceil", [](double x) { return std::ceil(x); });
    unary("round", [](double x) { return std::floor(x + 0.5); });
    unary("sqrt", [](double x) { return std::sqrt(x); });
    unary("sin", [](double x) { return std::sin(x); });
    unary("cos", [](double x) { return std::cos(x); });
    unary("tan", [](double x) { return std::tan(x); });
    unary("asin", [](double x) { return std::asin(x); });
    unary("acos", [](double x) { return std::acos(x); });
    unary("atan", [](double x) { return std::atan(x); });
    unary("exp", [](double x) { return std::exp(x); });
    unary("log", [](double x) { return std::log(x); });
    method(vm, math, "atan2", [](Vm& vm, Object*, Args& a) -> Value {
        return std::atan2(vm.toNumber(arg(a, 0)), vm.toNumber(arg(a, 1)));
    });
    method(vm, math, "pow", [](Vm& vm, Object*, Args& a) -> Value {
        return std::pow(vm.toNumber(arg(a, 0)), vm.toNumber(arg(a, 1)));
    });
    method(vm, math, "min", [](Vm& vm, Object*, Args& a) -> Value {
        double r = INFINITY;
        for (auto& v : a) {
            double d = vm.toNumber(v);
            if (std::isnan(d)) return d;
            r = std::min(r, d);
        }
        return r;
    });
    method(vm, math, "max", [](Vm& vm, Object*, Args& a) -> Value {
        double r = -INFINITY;
        for (auto& v : a) {
            double d = vm.toNumber(v);
            if (std::isnan(d)) return d;
            r = std::max(r, d);
        }
        return r;
    });
    method(vm, math, "random", [](Vm& vm, Object*, Args&) -> Value {
        vm.m_random = vm.m_random * 1103515245u + 12345u;
        return ((vm.m_random >> 8) & 0xFFFFFF) / 16777216.0;
    });

    g->setOwn("NaN", std::nan("")).flags |= kDontEnum;
    g->setOwn("Infinity", INFINITY).flags |= kDontEnum;

}

} // namespace swf::avm1
