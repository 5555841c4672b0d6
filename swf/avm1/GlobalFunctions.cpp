// The global functions: conversions, timers, ASSetPropFlags.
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

void Vm::installGlobalFunctions() {
    Vm& vm = *this;
    Object* g = m_global;
    (void)vm;
    (void)g;
    // Global functions
    method(vm, g, "isNaN", [](Vm& vm, Object*, Args& a) -> Value { return std::isnan(vm.toNumber(arg(a, 0))); });
    method(vm, g, "isFinite", [](Vm& vm, Object*, Args& a) -> Value { return std::isfinite(vm.toNumber(arg(a, 0))); });
    method(vm, g, "parseFloat", [](Vm& vm, Object*, Args& a) -> Value {
        std::string s = vm.toString(arg(a, 0));
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        return end == s.c_str() ? std::nan("") : d;
    });
    method(vm, g, "parseInt", [](Vm& vm, Object*, Args& a) -> Value {
        std::string s = vm.toString(arg(a, 0));
        int radix = a.size() > 1 ? static_cast<int>(vm.toNumber(a[1])) : 0;
        size_t i = 0;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
        if ((radix == 0 || radix == 16) && s.compare(i, 2, "0x") == 0) {
            radix = 16;
            i += 2;
        }
        if (radix == 0) radix = 10;
        if (radix < 2 || radix > 36) return std::nan("");
        double r = 0;
        bool any = false;
        for (; i < s.size(); ++i) {
            int c = std::tolower(static_cast<unsigned char>(s[i]));
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
            if (d >= radix) break;
            r = r * radix + d;
            any = true;
        }
        return any ? (neg ? -r : r) : std::nan("");
    });
    method(vm, g, "getTimer", [](Vm& vm, Object*, Args&) -> Value { return std::floor(vm.m_nowMs); });
    auto startTimer = [](Vm& vm, Args& a, bool once) -> Value {
        Interval iv;
        iv.once = once;
        size_t next = 2;
        if (a.size() >= 3 && arg(a, 0).object() && !arg(a, 0).object()->isFunction()) {
            iv.self = arg(a, 0).object();
            iv.method = vm.toString(arg(a, 1));
            iv.period = vm.toNumber(arg(a, 2));
            next = 3;
        } else {
            iv.fn = arg(a, 0);
            iv.period = vm.toNumber(arg(a, 1));
        }
        if (std::isnan(iv.period)) iv.period = 0;
        iv.args.assign(a.begin() + static_cast<long>(std::min(next, a.size())), a.end());
        iv.due = vm.m_nowMs + std::max(iv.period, 10.0);
        int id = vm.m_nextInterval++;
        vm.m_intervals[id] = iv;
        return id;
    };
    method(vm, g, "setInterval", [startTimer](Vm& vm, Object*, Args& a) { return startTimer(vm, a, false); });
    // setTimeout (Flash 8) runs its function once, on the same clock.
    if (m_version >= 8) {
        method(vm, g, "setTimeout", [startTimer](Vm& vm, Object*, Args& a) { return startTimer(vm, a, true); });
        method(vm, g, "clearTimeout", [](Vm& vm, Object*, Args& a) -> Value {
            vm.m_intervals.erase(static_cast<int>(vm.toNumber(arg(a, 0))));
            return {};
        });
    }
    method(vm, g, "clearInterval", [](Vm& vm, Object*, Args& a) -> Value {
        vm.m_intervals.erase(static_cast<int>(vm.toNumber(arg(a, 0))));
        return {};
    });
    method(vm, g, "ASSetPropFlags", [](Vm& vm, Object*, Args& a) -> Value {
        Object* o = arg(a, 0).object();
        if (!o) return {};
        // (object, names, set, clear): the flags in `clear` go, then those in
        // `set` come; the masks are read before the names. Names come as an
        // array, as a comma list, or null for every own property.
        const auto set = static_cast<uint16_t>(Vm::toInt32(vm.toNumber(arg(a, 2))));
        const auto clear = a.size() > 3 ? static_cast<uint16_t>(Vm::toInt32(vm.toNumber(a[3]))) : uint16_t{0};
        std::vector<std::string> names;
        const Value list = arg(a, 1);
        if (list.isNull()) {
            names = o->keys();
        } else if (list.object() && list.object()->kind == ObjectKind::Array) {
            for (const Value& v : list.object()->elements)
                names.push_back(vm.toString(v));
        } else {
            const std::string text = vm.toString(list);
            size_t at = 0;
            for (;;) {
                size_t j = text.find(',', at);
                names.push_back(text.substr(at, j == std::string::npos ? std::string::npos : j - at));
                if (j == std::string::npos) break;
                at = j + 1;
            }
        }
        for (auto& n : names)
            if (Property* p = o->findOwnAny(n)) p->flags = static_cast<uint16_t>((p->flags & ~clear) | set);
        return {};
    });

}

} // namespace swf::avm1
