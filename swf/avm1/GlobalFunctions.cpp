// The global functions: conversions, timers, ASSetPropFlags.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"

#include "AnsiCodePage.h"

#include <QString>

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

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes escape() works on: UTF-8 from Flash 6 on, the ANSI code page
// before (what the code page cannot hold stays as UTF-8).
std::string movieBytes(const Vm& vm, const std::string& s) {
    if (vm.version() >= 6) return s;
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) return s;
    const QByteArray b = content::AnsiCodePage::fromUnicode(QString::fromStdString(s));
    return b.toStdString();
}

// Bytes unescape() made, back to a string. Flash 5 reads them in the ANSI
// code page. Later versions read UTF-8; a byte that continues no sequence
// reads as the Latin-1 character of its value, and a sequence cut short
// is dropped.
std::string bytesToString(const Vm& vm, const std::string& b) {
    if (vm.version() < 6) return vm.literal(b);
    std::string out;
    out.reserve(b.size());
    for (size_t i = 0; i < b.size();) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0xC0) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
            continue;
        }
        const size_t len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
        size_t n = 1;
        while (n < len && i + n < b.size() && (static_cast<unsigned char>(b[i + n]) & 0xC0) == 0x80)
            ++n;
        if (len > 1 && n == len) out.append(b, i, len);
        i += n;
    }
    return out;
}

// escape(): letters and digits stay, every other byte is %XX.
std::string escapeBytes(const std::string& s) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// unescape(): %XX is a byte and + a space. A % whose next character is no
// hex digit drops with that character; one whose second is none drops with
// both. A % too near the end to have two characters after it drops with
// what follows it. A NUL byte ends the text.
std::string unescapeBytes(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else if (i + 2 >= s.size()) {
            break;
        } else if (hexDigit(static_cast<unsigned char>(s[i + 1])) < 0) {
            ++i;
        } else {
            const int lo = hexDigit(static_cast<unsigned char>(s[i + 2]));
            if (lo >= 0) {
                const int byte = hexDigit(static_cast<unsigned char>(s[i + 1])) * 16 + lo;
                if (!byte) break;
                out += static_cast<char>(byte);
            }
            i += 2;
        }
    }
    return out;
}
} // namespace

void Vm::installGlobalFunctions() {
    Vm& vm = *this;
    Object* g = m_global;
    // Global functions
    method(vm, g, "escape", [](Vm& vm, Object*, Args& a) -> Value {
        if (a.empty()) return {};
        return escapeBytes(movieBytes(vm, vm.toString(a[0])));
    });
    method(vm, g, "unescape", [](Vm& vm, Object*, Args& a) -> Value {
        if (a.empty()) return {};
        return bytesToString(vm, unescapeBytes(vm.toString(a[0])));
    });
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
            names = vm.ownNames(o);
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
            if (uint16_t* flags = vm.ownFlags(o, n)) *flags = static_cast<uint16_t>((*flags & ~clear) | set);
        return {};
    });

}

} // namespace swf::avm1
