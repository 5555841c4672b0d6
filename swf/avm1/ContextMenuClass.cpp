// ContextMenu and ContextMenuItem: the objects movies build for the
// player's right-click menu, with their properties and copies. The player
// shows no such menu, so onSelect is never called.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/SystemClasses.h"
#include "swf/avm1/Vm.h"

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::Member;

// The player's own entries, which a movie may switch off.
constexpr const char* kBuiltIns[] = {"print", "forward_back", "rewind", "loop", "play", "quality", "zoom", "save"};

Value menuCtor(Vm& vm, Object* self, Args& a) {
    if (!self) return {};
    vm.setMember(self, "onSelect", arg(a, 0));
    Object* builtIns = vm.newObject();
    for (const char* name : kBuiltIns)
        builtIns->setOwn(name, true);
    vm.setMember(self, "builtInItems", builtIns);
    vm.setMember(self, "customItems", vm.newArray());
    return {};
}

Value hideBuiltInItems(Vm& vm, Object* self, Args&) {
    Object* builtIns = self ? vm.getMember(self, "builtInItems").object() : nullptr;
    if (!builtIns) return {};
    for (const char* name : kBuiltIns)
        vm.setMember(builtIns, name, false);
    return {};
}

// A new menu of the same class with the same handler, switches and copies
// of the custom items.
Value menuCopy(Vm& vm, Object* self, Args&) {
    if (!self) return {};
    Object* ctor = vm.getMember(vm.global(), "ContextMenu").object();
    Object* copy = vm.construct(ctor, {vm.getMember(self, "onSelect")});
    if (!copy) return {};
    Object* from = vm.getMember(self, "builtInItems").object();
    Object* to = vm.getMember(copy, "builtInItems").object();
    if (from && to)
        for (const char* name : kBuiltIns)
            vm.setMember(to, name, vm.getMember(from, name));
    Object* items = vm.getMember(self, "customItems").object();
    Object* copies = vm.getMember(copy, "customItems").object();
    if (items && copies && items->kind == ObjectKind::Array && copies->kind == ObjectKind::Array)
        for (const Value& item : items->elements) {
            Value c = item.object() ? vm.call(vm.getMember(item.object(), "copy"), item.object(), {}) : Value{};
            copies->elements.push_back(c);
        }
    return copy;
}

constexpr const char* kItemFields[] = {"caption", "onSelect", "separatorBefore", "enabled", "visible"};

Value itemCtor(Vm& vm, Object* self, Args& a) {
    if (!self) return {};
    vm.setMember(self, "caption", arg(a, 0));
    vm.setMember(self, "onSelect", arg(a, 1));
    vm.setMember(self, "separatorBefore", a.size() > 2 ? vm.toBoolean(a[2]) : false);
    vm.setMember(self, "enabled", a.size() > 3 ? vm.toBoolean(a[3]) : true);
    vm.setMember(self, "visible", a.size() > 4 ? vm.toBoolean(a[4]) : true);
    return {};
}

Value itemCopy(Vm& vm, Object* self, Args&) {
    if (!self) return {};
    std::vector<Value> fields;
    for (const char* name : kItemFields)
        fields.push_back(vm.getMember(self, name));
    return vm.construct(vm.getMember(vm.global(), "ContextMenuItem"), fields);
}

constexpr Member kMenuMembers[] = {
    {"hideBuiltInItems", hideBuiltInItems},
    {"copy", menuCopy},
};

constexpr Member kItemMembers[] = {
    {"copy", itemCopy},
};

} // namespace

void installContextMenu(Vm& vm, Object* global) {
    Object* menuProto = vm.newObject();
    global->setOwn("ContextMenu", vm.newFunction(menuCtor, menuProto)).flags |= kDontEnum;
    native::defineMembers(vm, menuProto, kMenuMembers);
    Object* itemProto = vm.newObject();
    global->setOwn("ContextMenuItem", vm.newFunction(itemCtor, itemProto)).flags |= kDontEnum;
    native::defineMembers(vm, itemProto, kItemMembers);
}

} // namespace swf::avm1
