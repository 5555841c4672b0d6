#pragma once
// Bit and byte packing as SWF stores it: multi-byte numbers little-endian,
// bit fields most significant bit first, records padded to whole bytes.
#include <QByteArray>

#include <cstdint>

namespace swfwrite {

class BitWriter {
public:
    void writeUB(uint32_t value, int bits);
    void writeSB(int32_t value, int bits);
    // 16.16 fixed point in a signed bit field.
    void writeFB(double value, int bits);
    // Pads the current byte with zero bits.
    void align();
    // The bytes written, the last one padded.
    QByteArray bytes() const;
    void appendTo(QByteArray& out) const { out += bytes(); }

    // Smallest field width that holds the value (at least 1 bit for UB).
    static int bitsUnsigned(uint32_t value);
    // Smallest SB width: one sign bit more than the magnitude needs.
    static int bitsSigned(int32_t value);
    static int32_t toFixed16(double value);

private:
    QByteArray m_bytes;
    int m_bitPos = 0; // bits used in the last byte, 0 when aligned
};

inline void putU8(QByteArray& out, uint8_t v) {
    out.append(char(v));
}
inline void putU16(QByteArray& out, uint16_t v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}
inline void putU32(QByteArray& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace swfwrite
