#pragma once
// Small helpers for the built-ins written in C++: an argument that a script
// may have left out, a method that scripts do not enumerate, and classes
// declared as tables of members.
#include "swf/avm1/Vm.h"

#include <span>
#include <utility>
#include <vector>

namespace swf::avm1::native {

using Args = std::vector<Value>;
using Fn = Value (*)(Vm& vm, Object* self, Args& args);

inline Value arg(const Args& a, size_t i) {
    return i < a.size() ? a[i] : Value{};
}

// Methods of services the player does not offer: they do nothing and give
// a fixed answer, as Flash Player's do where the service is missing.
inline Value nothing(Vm&, Object*, Args&) {
    return {};
}
template <bool Answer> Value answer(Vm&, Object*, Args&) {
    return Answer;
}

// The package object flash.<name> (geom, filters, display...), made by the
// first class that goes into it.
inline Object* flashPackage(Vm& vm, const char* name) {
    // Movies before Flash 8 do not see the packages, unless they show them
    // with ASSetPropFlags.
    Object* global = vm.global();
    Property* found = global->findOwnAny("flash");
    Object* flash = found ? found->value.object() : nullptr;
    if (!flash) {
        flash = vm.newObject();
        global->setOwn("flash", flash).flags |= kDontEnum | kOnlySwf8Up;
    }
    Object* package = vm.getMember(flash, name).object();
    if (!package) {
        package = vm.newObject();
        flash->setOwn(name, package);
    }
    return package;
}

// Built-in methods are hidden from enumeration and cannot be deleted.
inline void method(Vm& vm, Object* on, const char* name, NativeFunction fn) {
    on->setOwn(name, vm.newFunction(std::move(fn))).flags |= kDontEnum | kDontDelete;
}

// A built-in member: a method (fn), or a number (value) when fn is null.
// Members are hidden from enumeration and permanent unless flags say
// otherwise; the
// version flags hide a member from movies older than the version that
// brought it, as Flash Player's own built-ins are hidden (ASSetPropFlags
// can show them again).
struct Member {
    const char* name;
    Fn fn = nullptr;
    uint16_t flags = kDontEnum | kDontDelete;
    double value = 0;
};

inline void defineMembers(Vm& vm, Object* on, std::span<const Member> members) {
    for (const Member& m : members) {
        Property& p = on->setOwn(m.name, m.fn ? Value(vm.newFunction(m.fn)) : Value(m.value));
        p.flags = m.flags;
    }
}

} // namespace swf::avm1::native
