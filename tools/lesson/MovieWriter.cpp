/*
 * Builds a SWF file in memory. The calls that add content each append one tag to m_tags, and
 * finish() puts the header before them and the End tag after. Tags take effect in the order of the
 * calls: a character must be defined before it is placed, and what is added before showFrame
 * belongs to that frame. finish() leaves the writer unchanged, so it can be called again.
 */
#include "MovieWriter.h"

#include "SwfBits.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace swfwrite {

// The zero multipliers wipe out the shape's own red, green and blue, and the add terms supply the
// new ones: #E65100 becomes add 230, 81, 0. Alpha keeps its 256 and 0.
ColorTransform ColorTransform::tint(const QColor& color) {
    ColorTransform c;
    c.mult[0] = c.mult[1] = c.mult[2] = 0;
    c.add[0] = color.red();
    c.add[1] = color.green();
    c.add[2] = color.blue();
    return c;
}

QByteArray matrixRecord(const QTransform& m) {
    BitWriter w;
    // Scale and rotation are left out when they equal the identity, so a plain move costs only the
    // translation. A turn of 4 degrees writes both, since its cosine is not 1.
    const bool hasScale = m.m11() != 1.0 || m.m22() != 1.0;
    const bool hasRotate = m.m12() != 0.0 || m.m21() != 0.0;
    w.writeUB(hasScale ? 1 : 0, 1);
    if (hasScale) {
        const int32_t sx = BitWriter::toFixed16(m.m11()), sy = BitWriter::toFixed16(m.m22());
        const int bits = std::max(BitWriter::bitsSigned(sx), BitWriter::bitsSigned(sy));
        w.writeUB(uint32_t(bits), 5);
        w.writeSB(sx, bits);
        w.writeSB(sy, bits);
    }
    w.writeUB(hasRotate ? 1 : 0, 1);
    if (hasRotate) {
        // RotateSkew0 multiplies x into y' ... as QTransform's m12 does.
        const int32_t r0 = BitWriter::toFixed16(m.m12()), r1 = BitWriter::toFixed16(m.m21());
        const int bits = std::max(BitWriter::bitsSigned(r0), BitWriter::bitsSigned(r1));
        w.writeUB(uint32_t(bits), 5);
        w.writeSB(r0, bits);
        w.writeSB(r1, bits);
    }
    // Both offsets share one width, set by the larger: 11400 and 9160 twips need 15 bits with the
    // sign. Two zeros are written as width 0 with no values after it.
    const int32_t tx = int32_t(std::lround(m.dx())), ty = int32_t(std::lround(m.dy()));
    const int bits =
        (tx == 0 && ty == 0) ? 0 : std::max(BitWriter::bitsSigned(tx), BitWriter::bitsSigned(ty));
    w.writeUB(uint32_t(bits), 5);
    if (bits > 0) {
        w.writeSB(tx, bits);
        w.writeSB(ty, bits);
    }
    return w.bytes();
}

QByteArray colorTransformRecord(const ColorTransform& c) {
    const bool hasMult = std::any_of(std::begin(c.mult), std::end(c.mult), [](int v) { return v != 256; });
    const bool hasAdd = std::any_of(std::begin(c.add), std::end(c.add), [](int v) { return v != 0; });
    // One width serves both groups, and only groups that get written count. A tint has a
    // multiplier of 256, which needs 10 bits with its sign, so its add terms take 10 bits too.
    int bits = 1;
    for (int i = 0; i < 4; ++i) {
        if (hasMult) bits = std::max(bits, BitWriter::bitsSigned(c.mult[i]));
        if (hasAdd) bits = std::max(bits, BitWriter::bitsSigned(c.add[i]));
    }
    BitWriter w;
    w.writeUB(hasAdd ? 1 : 0, 1);
    w.writeUB(hasMult ? 1 : 0, 1);
    w.writeUB(uint32_t(bits), 4);
    if (hasMult)
        for (int v : c.mult)
            w.writeSB(v, bits);
    if (hasAdd)
        for (int v : c.add)
            w.writeSB(v, bits);
    return w.bytes();
}

MovieWriter::MovieWriter(QSize stagePixels, double frameRate, int version)
    : m_stage(stagePixels), m_rate(frameRate), m_version(version) {}

QByteArray MovieWriter::tag(TagCode code, const QByteArray& body) {
    QByteArray out;
    const uint16_t c = uint16_t(code);
    // The code takes the upper ten bits and the length the lower six. A length field of 63
    // announces a 32-bit length, so a body of exactly 63 bytes cannot use the short form.
    if (body.size() < 0x3F) {
        putU16(out, uint16_t((c << 6) | body.size()));
    } else {
        putU16(out, uint16_t((c << 6) | 0x3F));
        putU32(out, uint32_t(body.size()));
    }
    out += body;
    return out;
}

void MovieWriter::setBackground(const QColor& color) {
    QByteArray b;
    putU8(b, uint8_t(color.red()));
    putU8(b, uint8_t(color.green()));
    putU8(b, uint8_t(color.blue()));
    append(TagCode::SetBackgroundColor, b);
}

uint16_t MovieWriter::defineShape(const Shape& shape) {
    const uint16_t id = m_nextId++;
    QByteArray b;
    putU16(b, id);
    b += shape.body();
    append(TagCode::DefineShape3, b);
    return id;
}

void MovieWriter::place(uint16_t character, uint16_t depth, const QTransform& matrix,
                        const std::optional<ColorTransform>& color) {
    QByteArray b;
    putU8(b, uint8_t(0x02 | 0x04 | (color ? 0x08 : 0))); // character, matrix, colour
    putU16(b, depth);
    putU16(b, character);
    b += matrixRecord(matrix);
    if (color) b += colorTransformRecord(*color);
    append(TagCode::PlaceObject2, b);
}

// Without the character flag the object at the depth keeps its character, and a matrix or colour
// not given stays as it was.
void MovieWriter::modify(uint16_t depth, const std::optional<QTransform>& matrix,
                         const std::optional<ColorTransform>& color) {
    QByteArray b;
    putU8(b, uint8_t(0x01 | (matrix ? 0x04 : 0) | (color ? 0x08 : 0))); // move
    putU16(b, depth);
    if (matrix) b += matrixRecord(*matrix);
    if (color) b += colorTransformRecord(*color);
    append(TagCode::PlaceObject2, b);
}

void MovieWriter::remove(uint16_t depth) {
    QByteArray b;
    putU16(b, depth);
    append(TagCode::RemoveObject2, b);
}

void MovieWriter::soundStreamHead(const StreamFormat& f) {
    QByteArray b;
    // Rate code 1, 16 bit and mono make 6; with codec 1 the second byte is 0x16.
    const uint8_t format = uint8_t((f.rateCode << 2) | (f.is16Bit ? 2 : 0) | (f.stereo ? 1 : 0));
    putU8(b, format);                           // how to play it back
    putU8(b, uint8_t((f.codec << 4) | format)); // how it is stored
    putU16(b, uint16_t(f.samplesPerFrame));
    if (f.codec == 2) putU16(b, 0); // MP3 latency seek
    append(TagCode::SoundStreamHead, b);
}

void MovieWriter::soundStreamBlock(const QByteArray& data) {
    append(TagCode::SoundStreamBlock, data);
}

void MovieWriter::stopAction() {
    QByteArray b;
    putU8(b, 0x07); // ActionStop
    putU8(b, 0x00); // end of actions
    append(TagCode::DoAction, b);
}

void MovieWriter::showFrame() {
    append(TagCode::ShowFrame, {});
    ++m_frames;
}

QByteArray MovieWriter::finish(bool compress) const {
    QByteArray body;
    {
        BitWriter w;
        // In the order xMin, xMax, yMin, yMax, in twips. A 640 by 480 stage gives 12800 and 9600,
        // so all four take 15 bits.
        const int32_t v[4] = {0, m_stage.width() * 20, 0, m_stage.height() * 20};
        int bits = 1;
        for (int32_t x : v)
            bits = std::max(bits, BitWriter::bitsSigned(x));
        w.writeUB(uint32_t(bits), 5);
        for (int32_t x : v)
            w.writeSB(x, bits);
        w.appendTo(body);
    }
    // 12 frames a second are stored as 3072.
    putU16(body, uint16_t(std::lround(m_rate * 256))); // 8.8 fixed
    putU16(body, uint16_t(m_frames));
    body += m_tags;
    body += tag(TagCode::End, {});

    // These eight bytes stay uncompressed in either case; only the body is deflated.
    QByteArray out(compress ? "CWS" : "FWS");
    putU8(out, uint8_t(m_version));
    putU32(out, uint32_t(8 + body.size())); // the length once inflated
    if (!compress) return out + body;
    // compressBound gives the worst case; compress2 sets `size` to the real length, and the buffer
    // is cut to it. A zlib failure returns an empty array.
    uLongf size = compressBound(uLong(body.size()));
    QByteArray packed(qsizetype(size), '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(body.constData()), uLong(body.size()), 9) != Z_OK)
        return QByteArray();
    packed.truncate(qsizetype(size));
    return out + packed;
}

} // namespace swfwrite
