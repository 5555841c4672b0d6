// LoadVars: variables as URL-encoded text, decoded onto the object and
// written back by toString; load and sendAndLoad read a file of the movie's
// folder on the frame clock.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/TextLoading.h"
#include "swf/avm1/Vm.h"

#include <algorithm>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::Member;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding: %XX is a byte, + a space.
std::string urlDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// What escape() gives: letters and digits stay, every other byte is %XX.
std::string urlEncode(const std::string& s) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

Value ctor(Vm&, Object*, Args&) {
    return {};
}

// "a=1&b=2": each pair with a name becomes a variable of the object; a name
// without "=" gets the empty string. Called with nothing it answers false.
Value decode(Vm& vm, Object* self, Args& a) {
    if (a.empty()) return false;
    if (!self) return {};
    const std::string text = vm.toString(a[0]);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(at, end - at);
        at = end + 1;
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        const std::string name = urlDecode(pair.substr(0, eq));
        if (name.empty()) continue;
        vm.setMember(self, name, eq == std::string::npos ? std::string() : urlDecode(pair.substr(eq + 1)));
    }
    return {};
}

// The variables the object enumerates (as for..in gives them), other than
// functions, escaped with the escape() scripts see, joined by "&".
Value toString(Vm& vm, Object* self, Args&) {
    if (!self) return {};
    std::vector<std::string> names, seen;
    for (Object* cur = self; cur && seen.size() < 4096; cur = cur->proto)
        for (const auto& k : cur->keys()) {
            Property* p = cur->findOwn(k);
            if (!p || (p->flags & kDontEnum) || std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
            seen.push_back(k);
            names.push_back(p->name);
        }
    std::reverse(names.begin(), names.end());
    const Value escape = vm.getMember(vm.global(), "escape");
    auto escaped = [&](const Value& v) -> std::string {
        if (escape.object() && escape.object()->isFunction()) return vm.toString(vm.call(escape, nullptr, {v}));
        return urlEncode(vm.toString(v));
    };
    Object* parts = vm.newArray();
    const Value push = vm.getMember(parts, "push");
    for (const auto& name : names) {
        const Value v = vm.getMember(self, name);
        if (v.object() && v.object()->isFunction()) continue;
        vm.call(push, parts, {Value(escaped(Value(name)) + "=" + escaped(v))});
    }
    return vm.call(vm.getMember(parts, "join"), parts, {Value("&")});
}

// The default onData: the text is decoded and onLoad told whether it came.
Value onData(Vm& vm, Object* self, Args& a) {
    return receiveText(vm, self, a, "decode");
}

// LoadVars came with Flash 6: Flash 5 movies see the class but none of
// its members.
constexpr uint16_t kFlags = kDontEnum | kOnlySwf6Up;

constexpr Member kMembers[] = {
    {"decode", decode, kFlags},
    {"toString", toString, kFlags},
    {"onData", onData, kFlags},
    {"onLoad", ignoreLoad, kFlags},
    {"getBytesLoaded", getBytesLoaded, kFlags},
    {"getBytesTotal", getBytesTotal, kFlags},
    {"addRequestHeader", addRequestHeader, kFlags},
};

} // namespace

void installLoadVars(Vm& vm, Object* global, const std::shared_ptr<TextLoads>& loads) {
    Object* proto = vm.newObject();
    global->setOwn("LoadVars", vm.newFunction(ctor, proto)).flags |= kDontEnum;
    native::defineMembers(vm, proto, kMembers);
    proto->setOwn("contentType", "application/x-www-form-urlencoded").flags = kFlags;
    auto into = [loads](Vm& vm, Object* target, const Value& url, const char* what) -> Value {
        if (!target || url.isUndefined()) return false;
        setLoaded(vm, target, false);
        return startTextLoad(*loads, vm, target, vm.toString(url), what);
    };
    proto->setOwn("load", vm.newFunction([into](Vm& vm, Object* self, Args& a) -> Value {
        return into(vm, self, arg(a, 0), "LoadVars.load");
    })).flags = kFlags;
    // The variables are not sent anywhere: the file answers as it is.
    proto->setOwn("sendAndLoad", vm.newFunction([into](Vm& vm, Object*, Args& a) -> Value {
        return into(vm, arg(a, 1).object(), arg(a, 0), "LoadVars.sendAndLoad");
    })).flags = kFlags;
    proto->setOwn("send", vm.newFunction([](Vm& vm, Object*, Args& a) -> Value {
        if (vm.onLog) vm.onLog("refused LoadVars.send(\"" + vm.toString(arg(a, 0)) + "\"): the player sends nothing");
        return false;
    })).flags = kFlags;
}

} // namespace swf::avm1
