// Math.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"

#include <algorithm>
#include <cmath>

namespace swf::avm1 {

namespace {
using native::Args;
} // namespace

void Vm::installMathClass() {
    Vm& vm = *this;
    Object* g = m_global;
    // Math. Its functions convert their first two arguments, left to
    // right, whatever they use (a missing one is NaN); min and max take two.
    Object* math = newPlainObject();
    g->setOwn("Math", math).flags |= kDontEnum;
    constexpr uint16_t kConstant = kDontEnum | kDontDelete | kReadOnly;
    const std::pair<const char*, double> constants[] = {
        {"E", M_E},           {"LN10", M_LN10},       {"LN2", M_LN2},     {"LOG10E", M_LOG10E},
        {"LOG2E", M_LOG2E},   {"PI", M_PI},           {"SQRT1_2", M_SQRT1_2}, {"SQRT2", M_SQRT2}};
    for (const auto& [name, value] : constants)
        math->setOwn(name, value).flags = kConstant;
    auto two = [](Vm& vm, Args& a, double& x, double& y) {
        x = a.size() > 0 ? vm.toNumber(a[0]) : std::nan("");
        y = a.size() > 1 ? vm.toNumber(a[1]) : std::nan("");
    };
    auto define = [&](const char* name, NativeFunction fn) {
        math->setOwn(name, vm.newFunction(std::move(fn))).flags = kConstant;
    };
    auto unary = [&](const char* name, double (*f)(double)) {
        define(name, [f, two](Vm& vm, Object*, Args& a) -> Value {
            double x, y;
            two(vm, a, x, y);
            return f(x);
        });
    };
    auto binary = [&](const char* name, double (*f)(double, double)) {
        define(name, [f, two](Vm& vm, Object*, Args& a) -> Value {
            double x, y;
            two(vm, a, x, y);
            return f(x, y);
        });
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
    binary("atan2", [](double x, double y) { return std::atan2(x, y); });
    binary("pow", [](double x, double y) { return std::pow(x, y); });
    // min() is Infinity and max() -Infinity; otherwise NaN wins.
    define("min", [two](Vm& vm, Object*, Args& a) -> Value {
        if (a.empty()) return INFINITY;
        double x, y;
        two(vm, a, x, y);
        if (std::isnan(x) || std::isnan(y)) return std::nan("");
        return std::min(x, y);
    });
    define("max", [two](Vm& vm, Object*, Args& a) -> Value {
        if (a.empty()) return -INFINITY;
        double x, y;
        two(vm, a, x, y);
        if (std::isnan(x) || std::isnan(y)) return std::nan("");
        return std::max(x, y);
    });
    define("random", [two](Vm& vm, Object*, Args& a) -> Value {
        double x, y;
        two(vm, a, x, y);
        vm.m_random = vm.m_random * 1103515245u + 12345u;
        return ((vm.m_random >> 8) & 0xFFFFFF) / 16777216.0;
    });
    // Every member of Math, its __proto__ and constructor too, is hidden,
    // permanent and read-only.
    addFlagsToAll(math, kDontEnum | kDontDelete | kReadOnly);

    g->setOwn("NaN", Value::sharedNaN()).flags |= kDontEnum;
    g->setOwn("Infinity", INFINITY).flags |= kDontEnum;

}

} // namespace swf::avm1
