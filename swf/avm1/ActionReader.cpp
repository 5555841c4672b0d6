#include "swf/avm1/ActionReader.h"

#include <algorithm>
#include <cstring>

namespace swf::avm1 {

std::string_view actionName(uint8_t code) {
    switch (code) {
#define TOVALIN_AVM1_NAME(value, name)                                                                                 \
    case value:                                                                                                        \
        return #name;
        TOVALIN_AVM1_ACTIONS(TOVALIN_AVM1_NAME)
#undef TOVALIN_AVM1_NAME
    default:
        return "Unknown";
    }
}

bool isKnownAction(uint8_t code) {
    return actionName(code) != "Unknown";
}

std::optional<ActionCode> actionByName(std::string_view name) {
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return (x | 0x20) == (y | 0x20);
               });
    };
#define TOVALIN_AVM1_FIND(value, id)                                                                                   \
    if (same(name, #id)) return ActionCode::id;
    TOVALIN_AVM1_ACTIONS(TOVALIN_AVM1_FIND)
#undef TOVALIN_AVM1_FIND
    return std::nullopt;
}

// ---------------------------------------------------------------- actions

std::optional<Action> ActionReader::read(size_t offset) const {
    if (offset >= m_code.size()) return std::nullopt;
    Action a;
    a.code = m_code[offset];
    a.offset = offset;
    if (a.code == 0) return std::nullopt;
    size_t body = offset + 1, length = 0;
    if (hasBody(a.code)) {
        if (offset + 3 > m_code.size()) return std::nullopt;
        length = static_cast<size_t>(m_code[offset + 1] | (m_code[offset + 2] << 8));
        body = offset + 3;
    }
    if (body + length > m_code.size()) return std::nullopt;
    a.body = m_code.subspan(body, length);
    a.next = body + length;
    return a;
}

std::span<const uint8_t> ActionReader::block(size_t offset, size_t size) const {
    if (offset >= m_code.size()) return {};
    return m_code.subspan(offset, std::min(size, m_code.size() - offset));
}

size_t ActionReader::skip(size_t offset, int count) const {
    for (int i = 0; i < count && offset < m_code.size(); ++i) {
        const uint8_t code = m_code[offset];
        size_t length = 1;
        if (hasBody(code))
            length = offset + 3 <= m_code.size() ? 3 + static_cast<size_t>(m_code[offset + 1] | (m_code[offset + 2] << 8))
                                                 : m_code.size() - offset;
        offset += length;
    }
    return std::min(offset, m_code.size());
}

// ---------------------------------------------------------------- bodies

bool BodyReader::have(size_t n) {
    if (m_at + n <= m_body.size()) return true;
    m_at = m_body.size();
    m_ok = false;
    return false;
}

uint8_t BodyReader::u8() {
    return have(1) ? m_body[m_at++] : 0;
}

uint16_t BodyReader::u16() {
    if (!have(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(m_body[m_at] | (m_body[m_at + 1] << 8));
    m_at += 2;
    return v;
}

uint32_t BodyReader::u32() {
    if (!have(4)) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | m_body[m_at + static_cast<size_t>(i)];
    m_at += 4;
    return v;
}

float BodyReader::f32() {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double BodyReader::f64() {
    const uint64_t hi = u32();
    const uint64_t lo = u32();
    const uint64_t bits = (hi << 32) | lo;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

std::string_view BodyReader::cstr() {
    const size_t start = m_at;
    while (m_at < m_body.size() && m_body[m_at] != 0)
        ++m_at;
    std::string_view s(reinterpret_cast<const char*>(m_body.data()) + start, m_at - start);
    if (m_at < m_body.size()) ++m_at;
    return s;
}

bool PushReader::next(PushItem& item) {
    if (m_done || m_body.atEnd()) return false;
    using T = PushItem::Type;
    const uint8_t type = m_body.u8();
    item = PushItem{};
    switch (type) {
    case 0:
        item.type = T::String;
        item.text = m_body.cstr();
        break;
    case 1:
        item.type = T::Float;
        item.number = static_cast<double>(m_body.f32());
        break;
    case 2:
        item.type = T::Null;
        break;
    case 3:
        item.type = T::Undefined;
        break;
    case 4:
        item.type = T::Register;
        item.index = m_body.u8();
        break;
    case 5:
        item.type = T::Boolean;
        item.boolean = m_body.u8() != 0;
        break;
    case 6:
        item.type = T::Double;
        item.number = m_body.f64();
        break;
    case 7:
        item.type = T::Integer;
        item.number = static_cast<double>(static_cast<int32_t>(m_body.u32()));
        break;
    case 8:
        item.type = T::Constant8;
        item.index = m_body.u8();
        break;
    case 9:
        item.type = T::Constant16;
        item.index = m_body.u16();
        break;
    default:
        m_done = true;
        return false;
    }
    if (!m_body.ok()) {
        m_done = true;
        return false;
    }
    return true;
}

FunctionHeader readFunctionHeader(const Action& a) {
    FunctionHeader f;
    BodyReader r(a.body);
    f.name = std::string(r.cstr());
    const int count = r.u16();
    if (a.action() == ActionCode::DefineFunction2) {
        f.v2 = true;
        f.registerCount = r.u8();
        f.flags = r.u16();
        for (int i = 0; i < count && !r.atEnd(); ++i) {
            const int reg = r.u8();
            f.params.emplace_back(reg, std::string(r.cstr()));
        }
    } else {
        f.registerCount = 4;
        for (int i = 0; i < count && !r.atEnd(); ++i)
            f.params.emplace_back(0, std::string(r.cstr()));
    }
    f.codeSize = r.u16();
    return f;
}

TryHeader readTryHeader(const Action& a) {
    TryHeader t;
    BodyReader r(a.body);
    const uint8_t flags = r.u8();
    t.hasCatch = flags & 1;
    t.hasFinally = flags & 2;
    t.trySize = r.u16();
    t.catchSize = r.u16();
    t.finallySize = r.u16();
    if (flags & 4)
        t.catchRegister = r.u8();
    else
        t.catchName = std::string(r.cstr());
    return t;
}

std::vector<std::string> readConstantPool(const Action& a) {
    BodyReader r(a.body);
    const int count = r.u16();
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(std::min<size_t>(count, a.body.size())));
    for (int i = 0; i < count && !r.atEnd(); ++i)
        out.emplace_back(r.cstr());
    return out;
}

UrlTarget readGetUrl(const Action& a) {
    BodyReader r(a.body);
    UrlTarget u;
    u.url = std::string(r.cstr());
    u.window = std::string(r.cstr());
    return u;
}

ActionArgs readActionArgs(const Action& a) {
    ActionArgs out;
    BodyReader r(a.body);
    switch (a.action()) {
    case ActionCode::GotoFrame:
        out.frame = r.u16();
        break;
    case ActionCode::GotoFrame2:
        out.flags = r.u8();
        if (out.flags & 2) out.bias = r.u16();
        break;
    case ActionCode::WaitForFrame:
        out.frame = r.u16();
        out.skip = r.u8();
        break;
    case ActionCode::WaitForFrame2:
        out.skip = r.u8();
        break;
    case ActionCode::With:
        out.size = r.u16();
        break;
    case ActionCode::Jump:
    case ActionCode::If:
        out.offset = static_cast<int16_t>(r.u16());
        break;
    case ActionCode::StoreRegister:
        out.reg = r.u8();
        break;
    case ActionCode::GetURL2:
        out.flags = r.u8();
        break;
    case ActionCode::SetTarget:
    case ActionCode::GoToLabel:
        out.name = r.cstr();
        break;
    default:
        break;
    }
    return out;
}

} // namespace swf::avm1
