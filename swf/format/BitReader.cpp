#include "swf/format/BitReader.h"

namespace swf {

uint8_t BitReader::u8() {
    align();
    if (m_pos >= m_data.size()) {
        m_overrun = true;
        return 0;
    }
    return m_data[m_pos++];
}

uint16_t BitReader::u16() {
    uint16_t lo = u8();
    uint16_t hi = u8();
    return static_cast<uint16_t>(lo | (hi << 8));
}

uint32_t BitReader::u32() {
    uint32_t lo = u16();
    uint32_t hi = u16();
    return lo | (hi << 16);
}

float BitReader::fixed8() {
    return static_cast<float>(s16()) / 256.0f;
}

double BitReader::fixed16() {
    return static_cast<double>(s32()) / 65536.0;
}

uint32_t BitReader::encodedU32() {
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t b = u8();
        value |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) break;
    }
    return value;
}

std::string BitReader::string() {
    align();
    std::string out;
    while (m_pos < m_data.size()) {
        char c = static_cast<char>(m_data[m_pos++]);
        if (c == 0) return out;
        out.push_back(c);
    }
    m_overrun = true;
    return out;
}

std::span<const uint8_t> BitReader::bytes(size_t count) {
    align();
    size_t avail = remaining();
    if (count > avail) {
        m_overrun = true;
        count = avail;
    }
    auto out = m_data.subspan(m_pos, count);
    m_pos += count;
    return out;
}

void BitReader::skip(size_t count) {
    bytes(count);
}

void BitReader::seek(size_t pos) {
    align();
    if (pos > m_data.size()) {
        m_overrun = true;
        pos = m_data.size();
    }
    m_pos = pos;
}

uint32_t BitReader::ubits(unsigned count) {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (m_bitCount == 0) {
            if (m_pos >= m_data.size()) {
                m_overrun = true;
                m_bitBuffer = 0;
            } else {
                m_bitBuffer = m_data[m_pos++];
            }
            m_bitCount = 8;
        }
        --m_bitCount;
        value = (value << 1) | ((m_bitBuffer >> m_bitCount) & 1u);
    }
    return value;
}

int32_t BitReader::sbits(unsigned count) {
    if (count == 0) return 0;
    uint32_t raw = ubits(count);
    if (count < 32 && (raw & (1u << (count - 1)))) raw |= ~((1u << count) - 1);
    return static_cast<int32_t>(raw);
}

double BitReader::fbits(unsigned count) {
    return static_cast<double>(sbits(count)) / 65536.0;
}

} // namespace swf
