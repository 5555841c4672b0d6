#pragma once
// Assembles ActionScript bytes for tests: pushes, plain actions, jumps and
// DoAction tags.
#include "SwfWriter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace avm1test {

class Actions {
public:
    std::vector<uint8_t> bytes;

    Actions& op(uint8_t code) {
        bytes.push_back(code);
        return *this;
    }
    Actions& op(uint8_t code, const std::vector<uint8_t>& body) {
        bytes.push_back(code);
        bytes.push_back(static_cast<uint8_t>(body.size()));
        bytes.push_back(static_cast<uint8_t>(body.size() >> 8));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    Actions& str(const std::string& s) {
        std::vector<uint8_t> b{0};
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return op(0x96, b);
    }
    Actions& num(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        // Flash stores the high half first.
        const uint64_t swapped = (bits >> 32) | (bits << 32);
        std::vector<uint8_t> b{6};
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<uint8_t>(swapped >> (8 * i)));
        return op(0x96, b);
    }
    Actions& undef() { return op(0x96, {3}); }
    Actions& null() { return op(0x96, {2}); }
    Actions& boolean(bool v) { return op(0x96, {5, static_cast<uint8_t>(v)}); }
    Actions& trace() { return op(0x26); }
    Actions& getVariable(const std::string& name) { return str(name).op(0x1C); }
    Actions& setVariable(const std::string& name, double v) { return str(name).num(v).op(0x1D); }
    // name(args...) with the arguments already pushed last to first.
    Actions& callFunction(const std::string& name, int args) { return num(args).str(name).op(0x3D); }
    // object.name(args...) with the arguments, their count and the object pushed.
    Actions& callMethod(const std::string& name) { return str(name).op(0x52); }
    Actions& jump(int16_t offset) {
        return op(0x99, {static_cast<uint8_t>(offset), static_cast<uint8_t>(static_cast<uint16_t>(offset) >> 8)});
    }
    Actions& getUrl(const std::string& url, const std::string& window) {
        std::vector<uint8_t> b(url.begin(), url.end());
        b.push_back(0);
        b.insert(b.end(), window.begin(), window.end());
        b.push_back(0);
        return op(0x83, b);
    }
    // function(params) { body } as a value on the stack (DefineFunction).
    Actions& function(const std::vector<std::string>& params, const Actions& body) {
        std::vector<uint8_t> b{0};
        b.push_back(static_cast<uint8_t>(params.size()));
        b.push_back(0);
        for (const std::string& p : params) {
            b.insert(b.end(), p.begin(), p.end());
            b.push_back(0);
        }
        b.push_back(static_cast<uint8_t>(body.bytes.size()));
        b.push_back(static_cast<uint8_t>(body.bytes.size() >> 8));
        op(0x9B, b);
        bytes.insert(bytes.end(), body.bytes.begin(), body.bytes.end());
        return *this;
    }
    // object.name = value, with the object pushed before and the value by `value`.
    template <typename F>
    Actions& setMember(const std::string& name, F&& value) {
        str(name);
        value(*this);
        return op(0x4F);
    }
    std::vector<uint8_t> doAction() const {
        std::vector<uint8_t> b = bytes;
        b.push_back(0);
        return swftest::tag(12, b, b.size() >= 63);
    }
};

} // namespace avm1test
