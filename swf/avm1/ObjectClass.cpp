// Object and Function: the constructors and their prototypes.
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

void Vm::installObjectClass() {
    Vm& vm = *this;
    Object* g = m_global;
    (void)vm;
    (void)g;
    // Object
    Object* objectCtor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        if (a.empty() || a[0].isUndefined() || a[0].isNull()) return self ? Value(self) : Value(vm.newObject());
        return a[0].isObject() ? a[0] : Value(vm.newObject());
    }, m_objectProto);
    g->setOwn("Object", objectCtor).flags |= kDontEnum;
    method(vm, objectCtor, "registerClass", [](Vm& vm, Object*, Args& a) -> Value {
        return vm.registerClass(vm.toString(arg(a, 0)), arg(a, 1));
    });
    method(vm, m_objectProto, "toString", [](Vm&, Object* self, Args&) -> Value {
        if (self && self->isFunction()) return "[type Function]";
        return "[object Object]";
    });
    method(vm, m_objectProto, "valueOf", [](Vm&, Object* self, Args&) -> Value { return self; });
    method(vm, m_objectProto, "hasOwnProperty", [](Vm& vm, Object* self, Args& a) -> Value {
        return self && self->findOwn(vm.toString(arg(a, 0))) != nullptr;
    });
    method(vm, m_objectProto, "addProperty", [](Vm& vm, Object* self, Args& a) -> Value {
        Object* getter = arg(a, 1).object();
        if (!self || !getter || !getter->isFunction()) return false;
        Property& p = self->setOwn(vm.toString(arg(a, 0)), Value{});
        p.getter = getter;
        p.setter = arg(a, 2).object();
        return true;
    });
    method(vm, m_objectProto, "isPrototypeOf", [](Vm&, Object* self, Args& a) -> Value {
        for (Object* p = arg(a, 0).object() ? arg(a, 0).object()->proto : nullptr; p; p = p->proto)
            if (p == self) return true;
        return false;
    });

    // Function
    Object* functionCtor = newFunction([](Vm&, Object*, Args&) -> Value { return {}; }, m_functionProto);
    g->setOwn("Function", functionCtor).flags |= kDontEnum;
    method(vm, m_functionProto, "call", [](Vm& vm, Object* self, Args& a) -> Value {
        Args rest(a.size() > 1 ? a.begin() + 1 : a.end(), a.end());
        return vm.call(self, arg(a, 0).object(), rest);
    });
    method(vm, m_functionProto, "apply", [](Vm& vm, Object* self, Args& a) -> Value {
        Args rest;
        if (Object* arr = arg(a, 1).object()) rest = arr->elements;
        return vm.call(self, arg(a, 0).object(), rest);
    });

}

} // namespace swf::avm1
