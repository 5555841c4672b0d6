#pragma once
// Reads the little-endian bytes and big-endian bit fields of a SWF file from
// a span it never leaves. A read past the end yields zeros and sets the
// overrun flag, so that a truncated tag parses to what was there and the
// caller can tell.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace swf {

class BitReader {
public:
    BitReader() = default;
    explicit BitReader(std::span<const uint8_t> bytes) : m_data(bytes) {}

    size_t position() const { return m_pos; }
    size_t size() const { return m_data.size(); }
    size_t remaining() const { return m_pos < m_data.size() ? m_data.size() - m_pos : 0; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    bool overrun() const { return m_overrun; }
    std::span<const uint8_t> data() const { return m_data; }

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int16_t s16() { return static_cast<int16_t>(u16()); }
    int32_t s32() { return static_cast<int32_t>(u32()); }
    float fixed8();   // 8.8 signed fixed point
    double fixed16(); // 16.16 signed fixed point
    uint32_t encodedU32();
    // A NUL-terminated string; bytes as stored (the encoding depends on the
    // movie's version, so the caller decides).
    std::string string();
    std::span<const uint8_t> bytes(size_t count);
    void skip(size_t count);
    void seek(size_t pos);

    // Bit fields: most significant bit first, starting at the current byte.
    uint32_t ubits(unsigned count);
    int32_t sbits(unsigned count);
    // 16.16 fixed point stored in `count` bits, as in MATRIX scale fields.
    double fbits(unsigned count);
    bool flag() { return ubits(1) != 0; }
    // Byte-aligned reads always start a new byte.
    void align() { m_bitCount = 0; }

private:
    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
    uint8_t m_bitBuffer = 0;
    unsigned m_bitCount = 0;
    bool m_overrun = false;
};

} // namespace swf
