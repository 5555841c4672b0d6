/*
 * Packs numbers into a byte array bit by bit and measures how wide a field must be. Signed and
 * fixed-point writes all end in writeUB(), which drops bits above the given width, so callers
 * measure first.
 */
#include "SwfBits.h"

#include <cmath>
#include <cstdlib>

namespace swfwrite {

void BitWriter::writeUB(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (m_bitPos == 0) m_bytes.append('\0');
        if ((value >> i) & 1u)
            m_bytes[m_bytes.size() - 1] = char(uint8_t(m_bytes.back()) | (0x80u >> m_bitPos));
        m_bitPos = (m_bitPos + 1) % 8;
    }
}

void BitWriter::writeSB(int32_t value, int bits) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate full mask.
    writeUB(uint32_t(value) & (bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u)), bits);
}

void BitWriter::writeFB(double value, int bits) {
    writeSB(toFixed16(value), bits);
}

void BitWriter::align() {
    // The last byte was appended as zero, so moving on is all the padding needed.
    m_bitPos = 0;
}

QByteArray BitWriter::bytes() const {
    return m_bytes;
}

int BitWriter::bitsUnsigned(uint32_t value) {
    int bits = 1;
    while (bits < 32 && (value >> bits) != 0)
        ++bits;
    return bits;
}

int BitWriter::bitsSigned(int32_t value) {
    // -2^(n-1) .. 2^(n-1)-1 fit in n bits.
    const uint32_t magnitude = value < 0 ? uint32_t(~value) : uint32_t(value);
    int bits = 1;
    while (bits < 32 && (magnitude >> (bits - 1)) != 0)
        ++bits;
    return bits;
}

int32_t BitWriter::toFixed16(double value) {
    return int32_t(std::lround(value * 65536.0));
}

} // namespace swfwrite
