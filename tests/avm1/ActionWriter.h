#pragma once
// Assembles ActionScript bytes for tests: pushes, plain actions, jumps and
// DoAction tags.
#include "SwfWriter.h"

#include "swf/avm1/ActionCodes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace avm1test {

// Actions by name: Op::GetMember.
using Op = swf::avm1::ActionCode;

class Actions {
public:
    std::vector<uint8_t> bytes;

    Actions& op(Op code) {
        bytes.push_back(static_cast<uint8_t>(code));
        return *this;
    }
    // An action with a body (codes from 0x80).
    Actions& op(Op code, const std::vector<uint8_t>& body) {
        bytes.push_back(static_cast<uint8_t>(code));
        bytes.push_back(static_cast<uint8_t>(body.size()));
        bytes.push_back(static_cast<uint8_t>(body.size() >> 8));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    Actions& str(const std::string& s) {
        std::vector<uint8_t> b{0};
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return op(Op::Push, b);
    }
    Actions& num(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        // Flash stores the high half first.
        const uint64_t swapped = (bits >> 32) | (bits << 32);
        std::vector<uint8_t> b{6};
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<uint8_t>(swapped >> (8 * i)));
        return op(Op::Push, b);
    }
    Actions& undef() { return op(Op::Push, {3}); }
    Actions& null() { return op(Op::Push, {2}); }
    Actions& boolean(bool v) { return op(Op::Push, {5, static_cast<uint8_t>(v)}); }
    Actions& trace() { return op(Op::Trace); }
    Actions& getVariable(const std::string& name) { return str(name).op(Op::GetVariable); }
    Actions& setVariable(const std::string& name, double v) { return str(name).num(v).op(Op::SetVariable); }
    // name(args...) with the arguments already pushed last to first.
    Actions& callFunction(const std::string& name, int args) { return num(args).str(name).op(Op::CallFunction); }
    // object.name(args...) with the arguments, their count and the object pushed.
    Actions& callMethod(const std::string& name) { return str(name).op(Op::CallMethod); }
    Actions& jump(int16_t offset) {
        return op(Op::Jump, {static_cast<uint8_t>(offset), static_cast<uint8_t>(static_cast<uint16_t>(offset) >> 8)});
    }
    Actions& getUrl(const std::string& url, const std::string& window) {
        std::vector<uint8_t> b(url.begin(), url.end());
        b.push_back(0);
        b.insert(b.end(), window.begin(), window.end());
        b.push_back(0);
        return op(Op::GetURL, b);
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
        op(Op::DefineFunction, b);
        bytes.insert(bytes.end(), body.bytes.begin(), body.bytes.end());
        return *this;
    }
    // object.name = value, with the object pushed before and the value by `value`.
    template <typename F>
    Actions& setMember(const std::string& name, F&& value) {
        str(name);
        value(*this);
        return op(Op::SetMember);
    }
    std::vector<uint8_t> doAction() const {
        std::vector<uint8_t> b = bytes;
        b.push_back(0);
        return swftest::tag(12, b, b.size() >= 63);
    }
};

} // namespace avm1test
