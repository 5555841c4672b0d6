#pragma once
// Writes small SWF movies for tests and benchmarks: a bit writer, the
// common records, shapes built edge by edge, and the file with or without
// compression.
#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace swftest {

class BitWriter {
public:
    std::vector<uint8_t> bytes;

    void ubits(uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            if (m_used == 0) bytes.push_back(0);
            if ((value >> i) & 1u) bytes.back() |= static_cast<uint8_t>(0x80u >> m_used);
            m_used = (m_used + 1) % 8;
        }
    }
    void sbits(int32_t value, unsigned n) {
        ubits(static_cast<uint32_t>(value) & (n >= 32 ? 0xffffffffu : ((1u << n) - 1)), n);
    }
    void align() { m_used = 0; }
    // A shape's straight edge record (a general line) by dx, dy twips.
    void straightEdge(int32_t dx, int32_t dy) {
        const unsigned n = std::max(2u, signedBits({dx, dy}));
        ubits(1, 1); // edge
        ubits(1, 1); // straight
        ubits(n - 2, 4);
        ubits(1, 1); // general line
        sbits(dx, n);
        sbits(dy, n);
    }
    void u8(uint8_t v) {
        align();
        bytes.push_back(v);
    }
    void u16(uint16_t v) {
        u8(v & 0xff);
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(v & 0xffff);
        u16(static_cast<uint16_t>(v >> 16));
    }
    void append(const std::vector<uint8_t>& more) {
        align();
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    void string(const std::string& s) {
        align();
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }

    // The fewest bits that hold every value as signed.
    static unsigned signedBits(std::initializer_list<int32_t> values) {
        unsigned n = 1;
        for (int32_t v : values) {
            unsigned need = 1;
            while (need < 32 && (v < -(1 << (need - 1)) || v >= (1 << (need - 1))))
                ++need;
            n = std::max(n, need);
        }
        return n;
    }

    void rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
        align();
        unsigned n = signedBits({xMin, xMax, yMin, yMax});
        ubits(n, 5);
        sbits(xMin, n);
        sbits(xMax, n);
        sbits(yMin, n);
        sbits(yMax, n);
        align();
    }
    // Scale and rotate as 16.16 fixed point, translation in twips.
    void matrix(double a, double b, double c, double d, int32_t tx, int32_t ty) {
        align();
        auto fx = [](double v) { return static_cast<int32_t>(v * 65536.0); };
        if (a != 1 || d != 1) {
            ubits(1, 1);
            unsigned n = signedBits({fx(a), fx(d)});
            ubits(n, 5);
            sbits(fx(a), n);
            sbits(fx(d), n);
        } else {
            ubits(0, 1);
        }
        if (b != 0 || c != 0) {
            ubits(1, 1);
            unsigned n = signedBits({fx(b), fx(c)});
            ubits(n, 5);
            sbits(fx(b), n);
            sbits(fx(c), n);
        } else {
            ubits(0, 1);
        }
        unsigned n = (tx || ty) ? signedBits({tx, ty}) : 0;
        ubits(n, 5);
        sbits(tx, n);
        sbits(ty, n);
        align();
    }

private:
    unsigned m_used = 0;
};

inline std::vector<uint8_t> tag(uint16_t code, const std::vector<uint8_t>& body, bool longForm = false) {
    BitWriter w;
    if (body.size() < 0x3f && !longForm) {
        w.u16(static_cast<uint16_t>((code << 6) | body.size()));
    } else {
        w.u16(static_cast<uint16_t>((code << 6) | 0x3f));
        w.u32(static_cast<uint32_t>(body.size()));
    }
    w.append(body);
    return w.bytes;
}

// A DefineShape (1, 2 or 3) drawn with solid fills and lines, edge by edge.
class ShapeWriter {
public:
    explicit ShapeWriter(int version = 3) : m_version(version) {}

    int addFill(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        m_styles.u8(0x00);
        color(m_styles, r, g, b, a);
        return ++m_fills;
    }
    // A linear (0x10) or radial (0x12) gradient through the gradient square.
    int addGradient(uint8_t type, double scale, int32_t tx, int32_t ty,
                    std::vector<std::pair<uint8_t, uint32_t>> stops, uint8_t head = 0) {
        m_styles.u8(type);
        m_styles.matrix(scale, 0, 0, scale, tx, ty);
        m_styles.u8(static_cast<uint8_t>(head | stops.size()));
        for (auto [ratio, rgba] : stops) {
            m_styles.u8(ratio);
            color(m_styles, rgba >> 24, (rgba >> 16) & 0xff, (rgba >> 8) & 0xff, rgba & 0xff);
        }
        return ++m_fills;
    }
    int addLine(uint16_t width, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        m_lineStyles.u16(width);
        color(m_lineStyles, r, g, b, a);
        return ++m_lines;
    }
    // Style change: move (absolute) and style selection; -1 leaves one as is.
    void change(int fill0, int fill1, int line, bool move = false, int32_t x = 0, int32_t y = 0) {
        m_records.ubits(0, 1);
        m_records.ubits((fill0 >= 0 ? 0x02 : 0) | (fill1 >= 0 ? 0x04 : 0) | (line >= 0 ? 0x08 : 0) |
                            (move ? 0x01 : 0),
                        5);
        if (move) {
            unsigned n = BitWriter::signedBits({x, y});
            m_records.ubits(n, 5);
            m_records.sbits(x, n);
            m_records.sbits(y, n);
        }
        if (fill0 >= 0) m_records.ubits(static_cast<uint32_t>(fill0), kFillBits);
        if (fill1 >= 0) m_records.ubits(static_cast<uint32_t>(fill1), kFillBits);
        if (line >= 0) m_records.ubits(static_cast<uint32_t>(line), kLineBits);
    }
    void lineTo(int32_t dx, int32_t dy) { m_records.straightEdge(dx, dy); }
    void curveTo(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
        unsigned n = std::max(2u, BitWriter::signedBits({cdx, cdy, adx, ady}));
        m_records.ubits(1, 1);
        m_records.ubits(0, 1);
        m_records.ubits(n - 2, 4);
        m_records.sbits(cdx, n);
        m_records.sbits(cdy, n);
        m_records.sbits(adx, n);
        m_records.sbits(ady, n);
    }
    std::vector<uint8_t> define(uint16_t id, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) const {
        BitWriter w;
        w.u16(id);
        w.rect(xMin, xMax, yMin, yMax);
        w.u8(static_cast<uint8_t>(m_fills));
        w.append(m_styles.bytes);
        w.u8(static_cast<uint8_t>(m_lines));
        w.append(m_lineStyles.bytes);
        w.ubits(kFillBits, 4);
        w.ubits(kLineBits, 4);
        BitWriter records = m_records;
        records.ubits(0, 6); // end of shape
        w.append(records.bytes);
        const uint16_t code = m_version == 1 ? 2 : m_version == 2 ? 22 : 32;
        return tag(code, w.bytes);
    }

private:
    static constexpr unsigned kFillBits = 4, kLineBits = 4;
    void color(BitWriter& w, uint8_t r, uint8_t g, uint8_t b, uint8_t a) const {
        w.u8(r);
        w.u8(g);
        w.u8(b);
        if (m_version >= 3) w.u8(a);
    }
    int m_version;
    int m_fills = 0, m_lines = 0;
    BitWriter m_styles, m_lineStyles, m_records;
};

// PlaceObject2: a new character at a depth, or (characterId 0) a move.
inline std::vector<uint8_t> placeObject2(uint16_t depth, uint16_t characterId, bool move,
                                         bool hasMatrix = false, int32_t tx = 0, int32_t ty = 0,
                                         int ratio = -1, int clipDepth = -1, double scale = 1) {
    BitWriter w;
    uint8_t flags = (move ? 0x01 : 0) | (characterId ? 0x02 : 0) | (hasMatrix ? 0x04 : 0) |
                    (ratio >= 0 ? 0x10 : 0) | (clipDepth >= 0 ? 0x40 : 0);
    w.u8(flags);
    w.u16(depth);
    if (characterId) w.u16(characterId);
    if (hasMatrix) w.matrix(scale, 0, 0, scale, tx, ty);
    if (ratio >= 0) w.u16(static_cast<uint16_t>(ratio));
    if (clipDepth >= 0) w.u16(static_cast<uint16_t>(clipDepth));
    return tag(26, w.bytes);
}

// PlaceObject3: a new character at a depth with a blend mode.
inline std::vector<uint8_t> placeObject3(uint16_t depth, uint16_t characterId, uint8_t blendMode) {
    BitWriter w;
    w.u8(0x02);
    w.u8(0x02);
    w.u16(depth);
    w.u16(characterId);
    w.u8(blendMode);
    return tag(70, w.bytes);
}

inline std::vector<uint8_t> removeObject2(uint16_t depth) {
    BitWriter w;
    w.u16(depth);
    return tag(28, w.bytes);
}

// An empty 32x24 video stream (character 1, no frames) and its placement
// at depth 1 under `name`.
inline std::vector<std::vector<uint8_t>> namedVideoObject(const std::string& name) {
    BitWriter def;
    def.u16(1);
    def.u16(0);
    def.u16(32);
    def.u16(24);
    def.u8(0);
    def.u8(0);
    BitWriter place;
    place.u8(0x22); // name, character
    place.u16(1);
    place.u16(1);
    place.string(name);
    return {tag(60, def.bytes), tag(26, place.bytes)};
}

// A shape of one filled rectangle, w x h twips, at the origin.
inline std::vector<uint8_t> filledRect(uint16_t id, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    ShapeWriter s;
    const int fill = s.addFill(r, g, b);
    s.change(-1, fill, -1, true, 0, 0);
    s.lineTo(w, 0);
    s.lineTo(0, h);
    s.lineTo(-w, 0);
    s.lineTo(0, -h);
    return s.define(id, 0, w, 0, h);
}

// A glyph outline (a SHAPE block): the square from (0, -size) to (size, 0),
// standing on the baseline.
inline std::vector<uint8_t> squareGlyph(int32_t size) {
    BitWriter w;
    w.ubits(1, 4); // fill bits
    w.ubits(0, 4); // line bits
    // Move to (0, 0) with fill 1 on the left side.
    w.ubits(0, 1);
    w.ubits(0x01 | 0x02, 5);
    w.ubits(1, 5);
    w.sbits(0, 1);
    w.sbits(0, 1);
    w.ubits(1, 1);
    w.straightEdge(size, 0);
    w.straightEdge(0, -size);
    w.straightEdge(-size, 0);
    w.straightEdge(0, size);
    w.ubits(0, 6);
    return w.bytes;
}

inline std::vector<uint8_t> showFrame() {
    return tag(1, {});
}

inline std::vector<uint8_t> setBackground(uint8_t r, uint8_t g, uint8_t b) {
    return tag(9, {r, g, b});
}

inline std::vector<uint8_t> defineSprite(uint16_t id, uint16_t frames,
                                         const std::vector<std::vector<uint8_t>>& tags) {
    BitWriter w;
    w.u16(id);
    w.u16(frames);
    for (const auto& t : tags)
        w.append(t);
    w.append(tag(0, {}));
    return tag(39, w.bytes, true);
}

enum class Packing { Plain, Zlib, Lzma };

// A whole movie: header, the tags given, End.
inline std::vector<uint8_t> movie(const std::vector<std::vector<uint8_t>>& tags, uint16_t frames,
                                  int widthPx = 100, int heightPx = 100, uint16_t rate88 = 24 << 8,
                                  Packing packing = Packing::Plain, int version = 8) {
    BitWriter body;
    body.rect(0, widthPx * 20, 0, heightPx * 20);
    body.u16(rate88);
    body.u16(frames);
    for (const auto& t : tags)
        body.append(t);
    body.append(tag(0, {}));
    const uint32_t length = static_cast<uint32_t>(body.bytes.size() + 8);
    BitWriter file;
    file.u8(packing == Packing::Plain ? 'F' : packing == Packing::Zlib ? 'C' : 'Z');
    file.u8('W');
    file.u8('S');
    file.u8(static_cast<uint8_t>(version));
    file.u32(length);
    if (packing == Packing::Plain) {
        file.append(body.bytes);
    } else if (packing == Packing::Zlib) {
        uLongf size = compressBound(static_cast<uLong>(body.bytes.size()));
        std::vector<uint8_t> packed(size);
        compress(packed.data(), &size, body.bytes.data(), static_cast<uLong>(body.bytes.size()));
        packed.resize(size);
        file.append(packed);
    } else {
        // The .lzma container's 13-byte header becomes SWF's: compressed
        // length, then the 5 property bytes.
        lzma_options_lzma options;
        lzma_lzma_preset(&options, 6);
        lzma_stream strm = LZMA_STREAM_INIT;
        if (lzma_alone_encoder(&strm, &options) != LZMA_OK) return {};
        std::vector<uint8_t> packed(body.bytes.size() * 2 + 1024);
        strm.next_in = body.bytes.data();
        strm.avail_in = body.bytes.size();
        strm.next_out = packed.data();
        strm.avail_out = packed.size();
        while (lzma_code(&strm, LZMA_FINISH) == LZMA_OK) {
        }
        packed.resize(packed.size() - strm.avail_out);
        lzma_end(&strm);
        file.u32(static_cast<uint32_t>(packed.size() - 13));
        file.append(std::vector<uint8_t>(packed.begin(), packed.begin() + 5));
        file.append(std::vector<uint8_t>(packed.begin() + 13, packed.end()));
    }
    return file.bytes;
}

} // namespace swftest
