// Number and Boolean.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"

#include <cmath>

namespace swf::avm1 {

namespace {
using native::Args;
using native::method;
} // namespace

void Vm::installNumberClass() {
    Vm& vm = *this;
    Object* g = m_global;
    // Number and Boolean
    Object* numberCtor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        double d = a.empty() ? 0 : vm.toNumber(a[0]);
        if (self && self->kind == ObjectKind::Plain && !self->isFunction() && self != vm.global()) {
            self->kind = ObjectKind::Number;
            self->primitive = d;
        }
        return d;
    }, m_numberProto);
    g->setOwn("Number", numberCtor).flags |= kDontEnum;
    // The constants are hidden, permanent and read-only.
    constexpr uint16_t kConstant = kDontEnum | kDontDelete | kReadOnly;
    numberCtor->setOwn("MAX_VALUE", 1.7976931348623157e308).flags = kConstant;
    numberCtor->setOwn("MIN_VALUE", 5e-324).flags = kConstant;
    numberCtor->setOwn("NaN", Value::sharedNaN()).flags = kConstant;
    numberCtor->setOwn("POSITIVE_INFINITY", INFINITY).flags = kConstant;
    numberCtor->setOwn("NEGATIVE_INFINITY", -INFINITY).flags = kConstant;
    addFlagsToAll(numberCtor, kConstant);
    method(vm, m_numberProto, "toString", [](Vm& vm, Object* self, Args& a) -> Value {
        double d = self ? vm.toNumber(self->primitive) : 0;
        int radix = a.empty() ? 10 : static_cast<int>(vm.toNumber(a[0]));
        if (radix == 10 || radix < 2 || radix > 36 || !std::isfinite(d)) return Vm::numberToString(d);
        long long n = static_cast<long long>(d);
        bool neg = n < 0;
        unsigned long long u = neg ? static_cast<unsigned long long>(-n) : static_cast<unsigned long long>(n);
        std::string s;
        do {
            s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % static_cast<unsigned>(radix)]);
            u /= static_cast<unsigned>(radix);
        } while (u);
        return neg ? "-" + s : s;
    });
    method(vm, m_numberProto, "valueOf", [](Vm&, Object* self, Args&) -> Value { return self ? self->primitive : Value{}; });
    Object* booleanCtor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        bool b = !a.empty() && vm.toBoolean(a[0]);
        if (self && self->kind == ObjectKind::Plain && self != vm.global()) {
            self->kind = ObjectKind::Boolean;
            self->primitive = b;
        }
        // Boolean() called with nothing gives undefined.
        if (a.empty()) return {};
        return b;
    }, m_booleanProto);
    g->setOwn("Boolean", booleanCtor).flags |= kDontEnum;
    method(vm, m_booleanProto, "toString", [](Vm& vm, Object* self, Args&) -> Value {
        return self ? vm.toString(self->primitive) : std::string("false");
    });
    method(vm, m_booleanProto, "valueOf", [](Vm&, Object* self, Args&) -> Value { return self ? self->primitive : Value{}; });

}

} // namespace swf::avm1
