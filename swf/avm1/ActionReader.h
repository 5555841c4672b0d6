#pragma once
// Reads actions out of a script's bytes: one action at a time, and the
// bodies of the actions that carry one (pushes, function definitions, try
// blocks, constant pools, go-tos and URLs). Nothing here reads outside the
// bytes it was given: a cut action ends the script, a cut body yields what
// it holds up to the cut.
#include "swf/avm1/ActionCodes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace swf::avm1 {

struct Action {
    uint8_t code = 0;
    size_t offset = 0; // where the action starts
    size_t next = 0;   // where the action after it starts
    std::span<const uint8_t> body;
    ActionCode action() const { return static_cast<ActionCode>(code); }
};

class ActionReader {
public:
    explicit ActionReader(std::span<const uint8_t> code) : m_code(code) {}
    std::span<const uint8_t> code() const { return m_code; }
    size_t size() const { return m_code.size(); }
    // The action at `offset`; nothing past the end, at an End action or for
    // an action whose body runs past the end of the script.
    std::optional<Action> read(size_t offset) const;
    // `size` bytes from `offset` (the blocks of With, Try and functions),
    // cut at the end of the script.
    std::span<const uint8_t> block(size_t offset, size_t size) const;
    // Where the action `count` actions after the one at `offset` starts
    // (WaitForFrame's skip), at most the end of the script.
    size_t skip(size_t offset, int count) const;

private:
    std::span<const uint8_t> m_code;
};

// Little-endian fields of a body; reading past its end gives zeros and
// clears ok().
class BodyReader {
public:
    explicit BodyReader(std::span<const uint8_t> body) : m_body(body) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    float f32();
    // Flash stores a double's two 32-bit halves high first.
    double f64();
    // A zero-terminated string (the rest of the body when the zero is missing).
    std::string_view cstr();
    bool atEnd() const { return m_at >= m_body.size(); }
    bool ok() const { return m_ok; }
    size_t position() const { return m_at; }

private:
    bool have(size_t n);
    std::span<const uint8_t> m_body;
    size_t m_at = 0;
    bool m_ok = true;
};

struct PushItem {
    enum class Type : uint8_t { String, Float, Null, Undefined, Register, Boolean, Double, Integer, Constant8, Constant16 };
    Type type = Type::Undefined;
    double number = 0;    // Float, Double, Integer
    uint32_t index = 0;   // Register, Constant8, Constant16
    bool boolean = false; // Boolean
    std::string_view text; // String, as stored in the movie
};

// The values of a Push, one by one. An item of a type Flash does not know,
// or one cut by the end of the body, ends the push.
class PushReader {
public:
    explicit PushReader(std::span<const uint8_t> body) : m_body(body) {}
    bool next(PushItem& item);

private:
    BodyReader m_body;
    bool m_done = false;
};

// DefineFunction and DefineFunction2.
struct FunctionHeader {
    std::string name;
    std::vector<std::pair<int, std::string>> params; // register (0: none), name
    int registerCount = 0;
    uint16_t flags = 0; // DefineFunction2's preload and suppress flags
    bool v2 = false;
    size_t codeSize = 0; // the function's code follows the action
};
FunctionHeader readFunctionHeader(const Action& a);

struct TryHeader {
    bool hasCatch = false, hasFinally = false;
    size_t trySize = 0, catchSize = 0, finallySize = 0;
    std::string catchName;  // when the caught value goes to a variable
    int catchRegister = -1; // when it goes to a register
};
TryHeader readTryHeader(const Action& a);

// ConstantPool's strings, as stored in the movie.
std::vector<std::string> readConstantPool(const Action& a);

struct UrlTarget {
    std::string url, window;
};
UrlTarget readGetUrl(const Action& a);

// GotoFrame (frame), GotoFrame2 (flags, scene bias), WaitForFrame (frame,
// skip), WaitForFrame2 (skip), With (block size), Jump and If (offset),
// StoreRegister (register), GetURL2 (flags), SetTarget and GoToLabel (name).
struct ActionArgs {
    uint16_t frame = 0;
    uint8_t flags = 0;
    uint16_t bias = 0;
    int skip = 0;
    size_t size = 0;
    int16_t offset = 0;
    uint8_t reg = 0;
    std::string_view name;
};
ActionArgs readActionArgs(const Action& a);

} // namespace swf::avm1
