#pragma once
// How the machine compares and reads names: case-blind before Flash 7,
// array indices.
#include <cctype>
#include <cstddef>
#include <string>

namespace swf::avm1 {

inline std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Names are case-blind in movies before Flash 7.
inline bool sameName(const std::string& a, const std::string& b, int version) {
    if (version >= 7) return a == b;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "0", "17": an array index; "017", "-1", "1.5" are names.
inline bool isIndex(const std::string& s, size_t& out) {
    if (s.empty() || s.size() > 9) return false;
    size_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<size_t>(c - '0');
    }
    if (s.size() > 1 && s[0] == '0') return false;
    out = v;
    return true;
}

// Arrays grow no longer than this.
constexpr size_t kMaxArray = 1u << 22;

} // namespace swf::avm1
