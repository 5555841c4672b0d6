/*
 * Turns the bytes of a SWF file into a Movie that tests can question. readMovie checks the
 * signature, unpacks a zlib body, steps over the stage rectangle, rate and frame count, and cuts
 * the rest into tags. Each tag is stamped with the number of ShowFrame tags before it, so a test
 * can ask when something happens and fetch it with byCode. A wrong signature, a length that does
 * not fit or a tag running past the end gives nullopt, while data that stops without an End tag
 * still gives a Movie, with ended false.
 */
#pragma once
// A small, independent reading of a SWF file for the tests: the header and
// the tags with the frame each one stands in.
#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

#include <optional>
#include <vector>

namespace swftest {

struct Tag {
    int code = 0;
    int frame = 0; // 0-based frame the tag belongs to
    QByteArray body;
};

struct Movie {
    char signature = 0; // 'F' or 'C'
    int version = 0;
    quint32 declaredLength = 0;
    int widthTwips = 0, heightTwips = 0;
    double frameRate = 0;
    int frameCount = 0;
    int showFrames = 0;
    bool ended = false; // an End tag closes the tags
    std::vector<Tag> tags;

    // The pointers lead into tags, in file order, so they hold only while the Movie lives and tags
    // is not changed.
    std::vector<const Tag*> byCode(int code) const {
        std::vector<const Tag*> out;
        for (const Tag& t : tags)
            if (t.code == code) out.push_back(&t);
        return out;
    }
};

inline std::optional<Movie> readMovie(const QByteArray& file) {
    if (file.size() < 8 || (file[0] != 'F' && file[0] != 'C') || file[1] != 'W' || file[2] != 'S')
        return std::nullopt;
    Movie m;
    m.signature = file[0];
    m.version = uint8_t(file[3]);
    m.declaredLength = qFromLittleEndian<quint32>(file.constData() + 4);
    QByteArray body;
    if (m.signature == 'C') {
        // The declared length counts the unpacked file including its 8-byte header, which stays
        // uncompressed.
        body.resize(qsizetype(m.declaredLength) - 8);
        uLongf size = uLongf(body.size());
        if (uncompress(reinterpret_cast<Bytef*>(body.data()), &size,
                       reinterpret_cast<const Bytef*>(file.constData() + 8),
                       uLong(file.size() - 8)) != Z_OK ||
            size != uLongf(body.size()))
            return std::nullopt;
    } else {
        body = file.mid(8);
        if (qsizetype(m.declaredLength) != file.size()) return std::nullopt;
    }
    if (body.isEmpty()) return std::nullopt;
    const int nbits = uint8_t(body[0]) >> 3;
    auto bit = [&](int i) { return (uint8_t(body[i / 8]) >> (7 - i % 8)) & 1; };
    auto sb = [&](int at) {
        int v = 0;
        for (int i = 0; i < nbits; ++i)
            v = (v << 1) | bit(at + i);
        // Sign extension: with nbits 4, 1101 reads as 13 and becomes 13 - 16 = -3.
        if (nbits > 0 && (v & (1 << (nbits - 1)))) v -= 1 << nbits;
        return v;
    };
    // Rounded up to whole bytes: 15-bit fields make 5 + 60 = 65 bits, so 9 bytes.
    const int rectBytes = (5 + 4 * nbits + 7) / 8;
    if (body.size() < rectBytes + 4) return std::nullopt;
    m.widthTwips = sb(5 + nbits) - sb(5);
    m.heightTwips = sb(5 + 3 * nbits) - sb(5 + 2 * nbits);
    auto u16 = [&](qsizetype at) { return int(uint8_t(body[at]) | uint8_t(body[at + 1]) << 8); };
    // The rate is 8.8 fixed point: bytes 00 0C give 3072 / 256 = 12.
    m.frameRate = u16(rectBytes) / 256.0;
    m.frameCount = u16(rectBytes + 2);
    qsizetype pos = rectBytes + 4;
    int frame = 0;
    while (pos + 2 <= body.size()) {
        const quint16 head = qFromLittleEndian<quint16>(body.constData() + pos);
        pos += 2;
        qsizetype len = head & 0x3F;
        if (len == 0x3F) {
            if (pos + 4 > body.size()) return std::nullopt;
            len = qFromLittleEndian<quint32>(body.constData() + pos);
            pos += 4;
        }
        if (pos + len > body.size()) return std::nullopt;
        Tag t{head >> 6, frame, body.mid(pos, len)};
        pos += len;
        if (t.code == 0) {
            m.ended = true;
            break;
        }
        // The tag was built before this step, so a ShowFrame belongs to the frame it closes.
        if (t.code == 1) {
            ++frame;
            ++m.showFrames;
        }
        m.tags.push_back(t);
    }
    return m;
}

} // namespace swftest
