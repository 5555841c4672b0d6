// SharedObject, LocalConnection and XMLSocket. A children's player writes
// nothing to disk and talks to no other player: local shared objects live in memory
// for the run (getLocal gives the same object for the same name and path,
// flush answers that it kept the data), and a LocalConnection answers its
// calls without reaching anyone; an XMLSocket never connects.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/SystemClasses.h"
#include "swf/avm1/Vm.h"

#include <map>
#include <memory>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::answer;
using native::Member;
using native::nothing;

// Characters Flash Player refuses in a shared object's name.
bool validName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (std::string_view("~%&\\;:\"',<>?# ").find(c) != std::string_view::npos) return false;
    return true;
}

// The size the data would take when written: the length of its names and
// values as text, roughly as the player's file grows with them.
Value getSize(Vm& vm, Object* self, Args&) {
    Object* data = self ? vm.getMember(self, "data").object() : nullptr;
    if (!data) return 0;
    double size = 0;
    for (const auto& k : data->keys())
        if (Property* p = data->findOwn(k)) {
            const size_t nameSize = p->name.size(); // the conversion may run a script
            size += static_cast<double>(nameSize + vm.toString(Value(p->value)).size()) + 4;
        }
    return size;
}

Value clear(Vm& vm, Object* self, Args&) {
    if (self) self->setOwn("data", vm.newObject()).flags = kDontEnum | kDontDelete;
    return {};
}

constexpr Member kSharedObjectMembers[] = {
    {"flush", answer<true>},  {"getSize", getSize}, {"clear", clear},   {"close", nothing},
    {"connect", answer<false>}, {"send", nothing},  {"setFps", answer<false>},
};

// LocalConnection: connect takes a name (a string, not empty) no other
// connection holds, once until close; send checks its call and answers
// whether it could go: a string for the connection and a method name that
// is a string, not empty and none of the class's own (in any case).
Value sendCall(Vm&, Object*, Args& a) {
    if (a.size() < 2 || !a[0].isString() || !a[1].isString()) return false;
    std::string method = a[1].string();
    if (method.empty()) return false;
    for (char& c : method)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* own : {"send", "connect", "close", "domain", "allowdomain", "allowinsecuredomain", "onstatus"})
        if (method == own) return false;
    return true;
}

constexpr Member kLocalConnectionMembers[] = {
    {"connect", nothing},
    {"send", sendCall},
    {"close", nothing},
};

// XMLSocket: the player reaches no network, so every connect fails at
// once (false, and no onConnect); send and close have nothing to act on.
// The default onData reads what arrives as XML and hands it to onXML.
Value refuse(Vm&, Object*, Args&) {
    return false;
}

Value dataAsXml(Vm& vm, Object* self, Args& a) {
    if (!self) return {};
    Object* xml = vm.construct(vm.getMember(vm.global(), "XML"), {arg(a, 0)});
    vm.callMethod(self, "onXML", {xml ? Value(xml) : Value()});
    return {};
}

constexpr Member kXmlSocketMembers[] = {
    {"connect", refuse},
    {"send", nothing},
    {"close", nothing},
    {"onData", dataAsXml},
};

} // namespace

void installXmlSocket(Vm& vm, Object* global) {
    Object* proto = vm.newObject();
    global->setOwn("XMLSocket", vm.newFunction(nothing, proto)).flags |= kDontEnum;
    native::defineMembers(vm, proto, kXmlSocketMembers);
}

void installSharedObject(Vm& vm, Object* global) {
    Object* proto = vm.newObject();
    Object* ctor = vm.newFunction(nothing, proto);
    global->setOwn("SharedObject", ctor).flags |= kDontEnum;
    native::defineMembers(vm, proto, kSharedObjectMembers);

    // getLocal gives the same object for a name for as long as the player runs.
    auto made = std::make_shared<std::map<std::string, Object*>>();
    vm.addHeapHook({[made = made.get()](Marker& m) {
                        for (const auto& [name, o] : *made)
                            m.mark(o);
                    },
                    {}});
    auto make = [proto](Vm& vm) {
        Object* so = vm.newObject(proto);
        so->setOwn("data", vm.newObject()).flags = kDontEnum | kDontDelete;
        return so;
    };
    native::method(vm, ctor, "getLocal", [made, make](Vm& vm, Object*, Args& a) -> Value {
        const std::string name = vm.toString(arg(a, 0));
        if (a.empty() || !validName(name)) return Null{};
        const std::string key = name + '\n' + (a.size() > 1 && !a[1].isUndefined() ? vm.toString(a[1]) : "");
        Object*& so = (*made)[key];
        if (!so) so = make(vm);
        return so;
    });
    // Remote objects need a server: the object is there, its connect fails.
    native::method(vm, ctor, "getRemote", [make](Vm& vm, Object*, Args& a) -> Value {
        if (a.empty() || !validName(vm.toString(a[0]))) return Null{};
        return make(vm);
    });
    native::method(vm, ctor, "deleteAll", nothing);
    native::method(vm, ctor, "getDiskUsage", [](Vm&, Object*, Args&) -> Value { return 0; });
}

void installLocalConnection(Vm& vm, Object* global) {
    Object* proto = vm.newObject();
    global->setOwn("LocalConnection", vm.newFunction(nothing, proto)).flags |= kDontEnum | kOnlySwf6Up;
    native::defineMembers(vm, proto, kLocalConnectionMembers);
    // The names connected in this player, and who holds each.
    auto names = std::make_shared<std::map<std::string, Object*>>();
    // A connected object listens until it closes.
    vm.addHeapHook({[names = names.get()](Marker& m) {
                        for (const auto& [name, o] : *names)
                            m.mark(o);
                    },
                    {}});
    proto->findOwnAny("connect")->value = vm.newFunction([names](Vm&, Object* self, Args& a) -> Value {
        if (!self || a.empty() || !a[0].isString() || a[0].string().empty()) return false;
        for (const auto& [name, holder] : *names)
            if (holder == self) return false;
        return names->emplace(a[0].string(), self).second;
    });
    proto->findOwnAny("close")->value = vm.newFunction([names](Vm&, Object* self, Args&) -> Value {
        std::erase_if(*names, [self](const auto& entry) { return entry.second == self; });
        return {};
    });
    native::method(vm, proto, "domain", [](Vm&, Object*, Args&) -> Value { return "localhost"; });
}

} // namespace swf::avm1
