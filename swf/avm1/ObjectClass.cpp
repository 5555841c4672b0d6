// Object and Function: the constructors and their prototypes.
#include "swf/avm1/BroadcasterClass.h"
#include "swf/avm1/Names.h"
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

// The flags of an own property as hasOwnProperty sees it: array elements
// count (as plain enumerable ones), and so do the properties ASSetPropFlags
// hides from the movie's version.
const uint16_t* ownProperty(Vm& vm, Object* self, const std::string& name) {
    static constexpr uint16_t kElement = 0;
    size_t i;
    if (self->kind == ObjectKind::Array && isIndex(name, i)) return i < self->elements.size() ? &kElement : nullptr;
    return vm.ownFlags(self, name);
}

Value objectToString(Vm&, Object* self, Args&) {
    if (self && self->isFunction()) return "[type Function]";
    return "[object Object]";
}

Value objectValueOf(Vm&, Object* self, Args&) {
    return self;
}

Value hasOwnProperty(Vm& vm, Object* self, Args& a) {
    if (!self || a.empty()) return false;
    return ownProperty(vm, self, vm.toString(a[0])) != nullptr;
}

Value isPropertyEnumerable(Vm& vm, Object* self, Args& a) {
    if (!self || a.empty()) return false;
    const uint16_t* flags = ownProperty(vm, self, vm.toString(a[0]));
    return flags && !(*flags & kDontEnum);
}

Value isPrototypeOf(Vm&, Object* self, Args& a) {
    Object* o = arg(a, 0).object();
    for (int guard = 0; o && o->proto && guard < 256; ++guard, o = o->proto)
        if (o->proto == self) return true;
    return false;
}

// addProperty(name, getter, setter): the getter must be a function, the
// setter a function or null; the name must not be empty.
Value addProperty(Vm& vm, Object* self, Args& a) {
    if (!self || a.size() < 3) return false;
    const std::string name = vm.toString(a[0]);
    Object* getter = a[1].object();
    Object* setter = a[2].object();
    if (name.empty() || !getter || !getter->isFunction()) return false;
    if (!a[2].isNull() && !(setter && setter->isFunction())) return false;
    Property* p = self->findOwnAny(name);
    // A plain value the name held stays behind the getter, where only
    // the __resolve lookup still reads it.
    if (!p) p = &self->setOwn(name, Value{});
    p->getter = getter;
    p->setter = setter;
    return true;
}

// watch(name, callback, data): one watcher a name; false without a function.
Value watch(Vm& vm, Object* self, Args& a) {
    if (!self || a.size() < 2) return false;
    Object* callback = a[1].object();
    if (!callback || !callback->isFunction()) return false;
    const std::string name = vm.toString(a[0]);
    for (Watch& w : self->watches)
        if (vm.version() >= 7 ? w.name == name : lower(w.name) == lower(name)) {
            w.callback = callback;
            w.data = arg(a, 2);
            return true;
        }
    self->watches.push_back(Watch{name, callback, arg(a, 2)});
    return true;
}

Value unwatch(Vm& vm, Object* self, Args& a) {
    if (!self || a.empty()) return false;
    const std::string name = vm.toString(a[0]);
    for (size_t i = 0; i < self->watches.size(); ++i)
        if (vm.version() >= 7 ? self->watches[i].name == name : lower(self->watches[i].name) == lower(name)) {
            self->watches.erase(self->watches.begin() + static_cast<long>(i));
            return true;
        }
    return false;
}

constexpr uint16_t kBuiltin = kDontEnum | kDontDelete;
constexpr native::Member kObjectMembers[] = {
    {"addProperty", addProperty, kBuiltin | kOnlySwf6Up},
    {"hasOwnProperty", hasOwnProperty, kBuiltin | kOnlySwf6Up},
    {"isPropertyEnumerable", isPropertyEnumerable, kBuiltin | kOnlySwf6Up},
    {"isPrototypeOf", isPrototypeOf, kBuiltin | kOnlySwf6Up},
    {"toLocaleString", objectToString, kBuiltin},
    {"toString", objectToString, kBuiltin},
    {"unwatch", unwatch, kBuiltin | kOnlySwf6Up},
    {"valueOf", objectValueOf, kBuiltin},
    {"watch", watch, kBuiltin | kOnlySwf6Up},
};

// The arguments apply takes from an array or any object with a length.
Args listOf(Vm& vm, const Value& v) {
    Args out;
    Object* o = v.object();
    if (!o) return out;
    if (o->kind == ObjectKind::Array) return o->elements;
    const double n = vm.toNumber(vm.getMember(o, "length"));
    for (int i = 0; i < n && i < 0x10000; ++i)
        out.push_back(vm.getMember(o, std::to_string(i)));
    return out;
}

Value functionCall(Vm& vm, Object* self, Args& a) {
    Args rest(a.size() > 1 ? a.begin() + 1 : a.end(), a.end());
    return vm.call(self, arg(a, 0).object(), rest);
}

Value functionApply(Vm& vm, Object* self, Args& a) {
    return vm.call(self, arg(a, 0).object(), listOf(vm, arg(a, 1)));
}

constexpr native::Member kFunctionMembers[] = {
    {"apply", functionApply, kBuiltin},
    {"call", functionCall, kBuiltin},
};
} // namespace

void Vm::installObjectClass() {
    Vm& vm = *this;
    Object* g = m_global;
    // Object
    Object* objectCtor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        if (a.empty() || a[0].isUndefined() || a[0].isNull()) return self ? Value(self) : Value(vm.newObject());
        // Object(value): the value itself, or a primitive's wrapper.
        return Value(vm.ensureObject(a[0]));
    }, m_objectProto);
    g->setOwn("Object", objectCtor).flags |= kDontEnum;
    method(vm, objectCtor, "registerClass", [](Vm& vm, Object*, Args& a) -> Value {
        return vm.registerClass(vm.toString(arg(a, 0)), arg(a, 1));
    });
    native::defineMembers(vm, m_objectProto, kObjectMembers);
    // Function
    // Function(value) gives the value back; Function() a bare object.
    Object* functionCtor = newFunction([](Vm& vm, Object*, Args& a) -> Value {
        if (!a.empty()) return a[0];
        Object* o = vm.newObject();
        o->proto = nullptr;
        return o;
    }, m_functionProto);
    g->setOwn("Function", functionCtor).flags |= kDontEnum | kOnlySwf6Up;
    // The functions made so far get their constructor now that it exists.
    m_functionCtor = functionCtor;
    for (const auto& o : m_arena)
        if (o->isFunction() && !o->findOwnAny("constructor"))
            o->setOwn("constructor", functionCtor).flags = kDontEnum | kDontDelete;
    // Object's own members (its __proto__ and constructor too) are hidden,
    // permanent and read-only; those of its prototype are not read-only.
    addFlagsToAll(objectCtor, kDontEnum | kDontDelete | kReadOnly);
    native::defineMembers(vm, m_functionProto, kFunctionMembers);

    installBroadcaster(vm, g);

}

} // namespace swf::avm1
