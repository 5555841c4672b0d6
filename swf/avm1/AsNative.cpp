// ASnative(table, index): Flash Player's built-ins by number, as its own
// class scripts and some authoring tools' output reach them. Each call gives
// a new function object running the built-in that had that number when the
// player started, for the numbers whose built-ins this player has.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/SystemClasses.h"
#include "swf/avm1/Vm.h"

#include <map>
#include <string_view>
#include <memory>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;

struct Numbered {
    int table;
    int index;
    const char* holder; // a path from the global object; null for the global functions
    const char* name;
};

constexpr Numbered kNumbers[] = {
    {100, 0, nullptr, "escape"},
    {100, 1, nullptr, "unescape"},
    {100, 2, nullptr, "parseInt"},
    {100, 3, nullptr, "parseFloat"},
    {9, 0, nullptr, "updateAfterEvent"},
    {100, 6, nullptr, "isNaN"},
    {100, 7, nullptr, "isFinite"},
    {101, 0, "Object.prototype", "watch"},
    {101, 1, "Object.prototype", "unwatch"},
    {101, 2, "Object.prototype", "addProperty"},
    {101, 3, "Object.prototype", "valueOf"},
    {101, 4, "Object.prototype", "toString"},
    {101, 5, "Object.prototype", "hasOwnProperty"},
    {101, 6, "Object.prototype", "isPrototypeOf"},
    {101, 7, "Object.prototype", "isPropertyEnumerable"},
    {200, 0, "Math", "abs"},
    {200, 1, "Math", "min"},
    {200, 2, "Math", "max"},
    {200, 3, "Math", "sin"},
    {200, 4, "Math", "cos"},
    {200, 5, "Math", "atan2"},
    {200, 6, "Math", "tan"},
    {200, 7, "Math", "exp"},
    {200, 8, "Math", "log"},
    {200, 9, "Math", "sqrt"},
    {200, 10, "Math", "round"},
    {200, 11, "Math", "random"},
    {200, 12, "Math", "floor"},
    {200, 13, "Math", "ceil"},
    {200, 14, "Math", "atan"},
    {200, 15, "Math", "asin"},
    {200, 16, "Math", "acos"},
    {200, 17, "Math", "pow"},
    {103, 0, "Date.prototype", "getFullYear"},
    {103, 1, "Date.prototype", "getYear"},
    {103, 2, "Date.prototype", "getMonth"},
    {103, 3, "Date.prototype", "getDate"},
    {103, 4, "Date.prototype", "getDay"},
    {103, 5, "Date.prototype", "getHours"},
    {103, 6, "Date.prototype", "getMinutes"},
    {103, 7, "Date.prototype", "getSeconds"},
    {103, 8, "Date.prototype", "getMilliseconds"},
    {103, 16, "Date.prototype", "getTime"},
    {103, 18, "Date.prototype", "getTimezoneOffset"},
    {103, 19, "Date.prototype", "toString"},
    {103, 128, "Date.prototype", "getUTCFullYear"},
    {103, 129, "Date.prototype", "getUTCYear"},
    {103, 130, "Date.prototype", "getUTCMonth"},
    {103, 131, "Date.prototype", "getUTCDate"},
    {103, 132, "Date.prototype", "getUTCDay"},
    {103, 133, "Date.prototype", "getUTCHours"},
    {103, 134, "Date.prototype", "getUTCMinutes"},
    {103, 135, "Date.prototype", "getUTCSeconds"},
    {103, 136, "Date.prototype", "getUTCMilliseconds"},
    {103, 256, nullptr, "Date"},
    {103, 257, "Date", "UTC"},
    {301, 0, "LoadVars.prototype", "load"},
    {301, 1, "LoadVars.prototype", "send"},
    {301, 2, "LoadVars.prototype", "sendAndLoad"},
    {301, 3, "LoadVars.prototype", "decode"},
};

// A table or index as ASnative reads it: a whole number, wrapped to 32
// bits (what is no number counts as 0).
int number(Vm& vm, const Value& v) {
    return Vm::toInt32(vm.toNumber(v));
}

} // namespace

void installAsNative(Vm& vm, Object* global) {
    using Key = std::pair<int, int>;
    auto natives = std::make_shared<std::map<Key, NativeFunction>>();
    for (const Numbered& n : kNumbers) {
        Object* holder = global;
        for (std::string_view path = n.holder ? n.holder : ""; holder && !path.empty();) {
            const size_t dot = path.find('.');
            Property* p = holder->findOwnAny(std::string(path.substr(0, dot)));
            holder = p ? p->value.object() : nullptr;
            path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        }
        // Built-ins hidden from the movie's version are still reached by number.
        Property* p = holder ? holder->findOwnAny(n.name) : nullptr;
        Object* fn = p ? p->value.object() : nullptr;
        if (fn && fn->native) (*natives)[{n.table, n.index}] = fn->native;
    }
    // trace as a function: what the trace action prints.
    (*natives)[{100, 4}] = [](Vm& vm, Object*, Args& a) -> Value {
        if (vm.onTrace) vm.onTrace(vm.toString(arg(a, 0)));
        return {};
    };
    // The XML text escape, a global function of no name.
    (*natives)[{100, 5}] = [](Vm& vm, Object*, Args& a) -> Value {
        if (a.empty()) return {};
        return escapeXml(vm.toString(a[0]));
    };
    // The String case functions of Flash 5's time, which change the
    // letters A to Z only, on what `this` reads as.
    for (const bool upper : {true, false}) {
        (*natives)[{102, upper ? 0 : 1}] = [upper](Vm& vm, Object* self, Args&) -> Value {
            std::string s = self ? vm.toString(Value(self)) : vm.toString(Value{});
            for (char& c : s) {
                if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            return s;
        };
    }
    native::method(vm, global, "ASnative", [natives](Vm& vm, Object*, Args& a) -> Value {
        if (a.size() != 2) return {};
        auto it = natives->find({number(vm, a[0]), number(vm, a[1])});
        if (it == natives->end()) return {};
        return vm.newFunction(it->second);
    });
}

} // namespace swf::avm1
