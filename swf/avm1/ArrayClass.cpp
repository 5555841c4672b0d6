// Array.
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

std::string join(Vm& vm, Object* a, const std::string& sep) {
    std::string out;
    if (!a) return out;
    for (size_t i = 0; i < a->elements.size(); ++i) {
        if (i) out += sep;
        const Value& v = a->elements[i];
        if (!v.isUndefined() && !v.isNull()) out += vm.toString(v);
        else if (vm.version() >= 7 && v.isUndefined()) out += "undefined";
        else if (v.isNull()) out += "null";
    }
    return out;
}

} // namespace

void Vm::installArrayClass() {
    Vm& vm = *this;
    Object* g = m_global;
    (void)vm;
    (void)g;
    // Array
    Object* arrayCtor = newFunction([](Vm& vm, Object*, Args& a) -> Value {
        if (a.size() == 1 && a[0].isNumber()) {
            Object* o = vm.newArray();
            double n = a[0].number();
            if (n >= 0 && n < 1e6) o->elements.resize(static_cast<size_t>(n));
            return o;
        }
        return vm.newArray(a);
    }, m_arrayProto);
    arrayCtor->nativeConstruct = arrayCtor->native;
    g->setOwn("Array", arrayCtor).flags |= kDontEnum;
    method(vm, m_arrayProto, "push", [](Vm&, Object* self, Args& a) -> Value {
        if (!self) return {};
        for (auto& v : a)
            self->elements.push_back(v);
        return static_cast<double>(self->elements.size());
    });
    method(vm, m_arrayProto, "pop", [](Vm&, Object* self, Args&) -> Value {
        if (!self || self->elements.empty()) return {};
        Value v = self->elements.back();
        self->elements.pop_back();
        return v;
    });
    method(vm, m_arrayProto, "shift", [](Vm&, Object* self, Args&) -> Value {
        if (!self || self->elements.empty()) return {};
        Value v = self->elements.front();
        self->elements.erase(self->elements.begin());
        return v;
    });
    method(vm, m_arrayProto, "unshift", [](Vm&, Object* self, Args& a) -> Value {
        if (!self) return {};
        self->elements.insert(self->elements.begin(), a.begin(), a.end());
        return static_cast<double>(self->elements.size());
    });
    method(vm, m_arrayProto, "join", [](Vm& vm, Object* self, Args& a) -> Value {
        return join(vm, self, a.empty() || a[0].isUndefined() ? std::string(",") : vm.toString(a[0]));
    });
    method(vm, m_arrayProto, "toString", [](Vm& vm, Object* self, Args&) -> Value { return join(vm, self, ","); });
    method(vm, m_arrayProto, "reverse", [](Vm&, Object* self, Args&) -> Value {
        if (self) std::reverse(self->elements.begin(), self->elements.end());
        return self;
    });
    method(vm, m_arrayProto, "concat", [](Vm& vm, Object* self, Args& a) -> Value {
        Object* out = vm.newArray(self ? self->elements : Args{});
        for (auto& v : a) {
            if (v.object() && v.object()->kind == ObjectKind::Array)
                out->elements.insert(out->elements.end(), v.object()->elements.begin(), v.object()->elements.end());
            else
                out->elements.push_back(v);
        }
        return out;
    });
    method(vm, m_arrayProto, "slice", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        const double n = static_cast<double>(self->elements.size());
        auto clampIndex = [&](const Value& v, double def) {
            double i = v.isUndefined() ? def : vm.toNumber(v);
            if (std::isnan(i)) i = 0;
            if (i < 0) i += n;
            return static_cast<size_t>(std::clamp(i, 0.0, n));
        };
        size_t from = clampIndex(arg(a, 0), 0), to = clampIndex(arg(a, 1), n);
        Object* out = vm.newArray();
        for (size_t i = from; i < to; ++i)
            out->elements.push_back(self->elements[i]);
        return out;
    });
    method(vm, m_arrayProto, "splice", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        const double n = static_cast<double>(self->elements.size());
        double s = vm.toNumber(arg(a, 0));
        if (std::isnan(s)) s = 0;
        if (s < 0) s += n;
        size_t start = static_cast<size_t>(std::clamp(s, 0.0, n));
        size_t count = self->elements.size() - start;
        if (a.size() > 1) count = static_cast<size_t>(std::clamp(vm.toNumber(a[1]), 0.0, static_cast<double>(count)));
        Object* removed = vm.newArray(Args(self->elements.begin() + static_cast<long>(start),
                                           self->elements.begin() + static_cast<long>(start + count)));
        self->elements.erase(self->elements.begin() + static_cast<long>(start),
                             self->elements.begin() + static_cast<long>(start + count));
        if (a.size() > 2) self->elements.insert(self->elements.begin() + static_cast<long>(start), a.begin() + 2, a.end());
        return removed;
    });
    method(vm, m_arrayProto, "sort", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        Value cmp = arg(a, 0);
        std::stable_sort(self->elements.begin(), self->elements.end(), [&](const Value& x, const Value& y) {
            if (cmp.object() && cmp.object()->isFunction()) return vm.toNumber(vm.call(cmp, nullptr, {x, y})) < 0;
            return vm.toString(x) < vm.toString(y);
        });
        return self;
    });

}

} // namespace swf::avm1
