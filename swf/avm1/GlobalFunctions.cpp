// The global functions: conversions, timers, ASSetPropFlags.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"

#include <algorithm>
#include <cmath>

namespace swf::avm1 {

namespace {
using native::Args;
using native::arg;
using native::method;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

void Vm::installGlobalFunctions() {
    Vm& vm = *this;
    Object* g = m_global;
    // Global functions
    method(vm, g, "isNaN", [](Vm& vm, Object*, Args& a) -> Value { return std::isnan(vm.toNumber(arg(a, 0))); });
    method(vm, g, "isFinite", [](Vm& vm, Object*, Args& a) -> Value { return std::isfinite(vm.toNumber(arg(a, 0))); });
    method(vm, g, "parseFloat", [](Vm& vm, Object*, Args& a) -> Value {
        // Spaces, then the longest decimal number there is; no hexadecimal,
        // no "Infinity". Nothing to read gives undefined.
        if (a.empty()) return {};
        const std::string s = vm.toString(arg(a, 0));
        size_t i = 0;
        while (i < s.size() && isSpace(s[i]))
            ++i;
        size_t at = i;
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
        size_t digits = 0, end = at;
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end])))
            ++end, ++digits;
        if (end < s.size() && s[end] == '.') {
            ++end;
            while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end])))
                ++end, ++digits;
        }
        if (!digits) return std::nan("");
        if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
            size_t j = end + 1;
            if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
            if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
                while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                    ++j;
                end = j;
            }
        }
        return std::strtod(s.substr(i, end - i).c_str(), nullptr);
    });
    method(vm, g, "parseInt", [](Vm& vm, Object*, Args& a) -> Value {
        const std::string s = vm.toString(arg(a, 0));
        int radix = 0;
        if (a.size() > 1 && !a[1].isUndefined()) {
            const double r = vm.toNumber(a[1]);
            radix = std::isfinite(r) ? static_cast<int>(r) : -1;
            if (radix < 2 || radix > 36) return std::nan("");
        }
        size_t i = 0;
        bool neg = false;
        // "0x" right at the start (no space before it) reads hexadecimal, a
        // sign may follow it; a sign before it gives NaN.
        if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            i = 2;
            if (!radix) radix = 16;
            if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
        } else if (s.size() >= 3 && (s[0] == '-' || s[0] == '+') && s[1] == '0' && (s[2] == 'x' || s[2] == 'X')) {
            return std::nan("");
        } else {
            while (i < s.size() && isSpace(s[i]))
                ++i;
            if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
            // Without a radix, "0" and octal digits to the very end (no
            // space before them) read as octal.
            if (!radix && i == (s[0] == '-' || s[0] == '+' ? 1u : 0u) && i + 1 < s.size() && s[i] == '0') {
                bool octal = true;
                for (size_t j = i + 1; j < s.size(); ++j)
                    if (s[j] < '0' || s[j] > '7') octal = false;
                if (octal) radix = 8;
            }
        }
        if (!radix) radix = 10;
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
