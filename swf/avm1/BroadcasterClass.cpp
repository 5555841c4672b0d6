// AsBroadcaster. Listener lists live in an array in `_listeners`, which
// scripts may read and change; a listener is found again by `==`, so
// undefined and null stand for each other.
#include "swf/avm1/BroadcasterClass.h"
#include "swf/avm1/NativeHelpers.h"

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;

constexpr uint16_t kHidden = kDontEnum | kDontDelete;

Object* listenersOf(Vm& vm, Object* self) {
    Object* l = self ? vm.getMember(self, "_listeners").object() : nullptr;
    return l && l->kind == ObjectKind::Array ? l : nullptr;
}

bool removeFrom(Vm& vm, Object* list, const Value& v) {
    for (size_t i = 0; i < list->elements.size(); ++i)
        if (vm.abstractEquals(list->elements[i], v)) {
            list->elements.erase(list->elements.begin() + static_cast<long>(i));
            return true;
        }
    return false;
}

Value addListener(Vm& vm, Object* self, Args& a) {
    Object* list = listenersOf(vm, self);
    if (!list) return true;
    removeFrom(vm, list, arg(a, 0));
    list->elements.push_back(arg(a, 0));
    return true;
}

Value removeListener(Vm& vm, Object* self, Args& a) {
    Object* list = listenersOf(vm, self);
    return list && removeFrom(vm, list, arg(a, 0));
}

// Calls the named method of each listener (of a copy of the list, which
// the methods may change). Flash 7 and later answer true when there was a
// listener to call it on.
Value broadcastMessage(Vm& vm, Object* self, Args& a) {
    Object* list = listenersOf(vm, self);
    if (!list || a.empty()) return {};
    const std::string name = vm.toString(a[0]);
    const std::vector<Value> listeners = list->elements;
    const Args rest(a.begin() + 1, a.end());
    bool any = false;
    for (const Value& v : listeners) {
        if (v.isUndefined() || v.isNull()) continue;
        any = true;
        const Value fn = vm.get(v, name);
        if (fn.object() && fn.object()->isFunction()) vm.call(fn, v.object(), rest);
    }
    return any && vm.version() >= 7 ? Value(true) : Value{};
}

void give(Vm& vm, Object* o, const Value& add, const Value& remove, Object* broadcast) {
    o->setOwn("broadcastMessage", broadcast).flags = kHidden;
    o->setOwn("addListener", add).flags = kHidden;
    o->setOwn("removeListener", remove).flags = kHidden;
    o->setOwn("_listeners", vm.newArray()).flags = kHidden;
}

} // namespace

void makeBroadcaster(Vm& vm, Object* o) {
    give(vm, o, vm.newFunction(addListener), vm.newFunction(removeListener), vm.newFunction(broadcastMessage));
}

void installBroadcaster(Vm& vm, Object* global) {
    Object* proto = vm.newObject();
    Object* ctor = vm.newFunction([](Vm&, Object*, Args&) -> Value { return {}; }, proto);
    global->setOwn("AsBroadcaster", ctor).flags = kDontEnum | kOnlySwf6Up;
    ctor->setOwn("addListener", vm.newFunction(addListener)).flags = kHidden;
    ctor->setOwn("removeListener", vm.newFunction(removeListener)).flags = kHidden;
    ctor->setOwn("broadcastMessage", vm.newFunction(broadcastMessage)).flags = kHidden;
    // initialize(o) hands on AsBroadcaster's add and remove methods as they
    // are now (scripts may replace them); broadcastMessage stays the player's.
    Object* init = vm.newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        Object* o = arg(a, 0).object();
        if (!o || !self) return {};
        give(vm, o, vm.getMember(self, "addListener"), vm.getMember(self, "removeListener"),
             vm.newFunction(broadcastMessage));
        return {};
    });
    ctor->setOwn("initialize", init).flags = kHidden;
}

} // namespace swf::avm1
