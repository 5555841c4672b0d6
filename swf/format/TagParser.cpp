#include "swf/format/TagParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace swf {

Rect readRect(BitReader& r) {
    r.align();
    Rect rect;
    unsigned n = r.ubits(5);
    rect.xMin = r.sbits(n);
    rect.xMax = r.sbits(n);
    rect.yMin = r.sbits(n);
    rect.yMax = r.sbits(n);
    r.align();
    return rect;
}

Matrix readMatrix(BitReader& r) {
    r.align();
    Matrix m;
    if (r.flag()) {
        unsigned n = r.ubits(5);
        m.a = r.fbits(n);
        m.d = r.fbits(n);
    }
    if (r.flag()) {
        unsigned n = r.ubits(5);
        m.b = r.fbits(n);
        m.c = r.fbits(n);
    }
    unsigned n = r.ubits(5);
    m.tx = r.sbits(n);
    m.ty = r.sbits(n);
    r.align();
    return m;
}

ColorTransform readColorTransform(BitReader& r, bool withAlpha) {
    r.align();
    ColorTransform cx;
    bool hasAdd = r.flag();
    bool hasMul = r.flag();
    unsigned n = r.ubits(4);
    if (hasMul) {
        cx.mulR = r.sbits(n) / 256.0f;
        cx.mulG = r.sbits(n) / 256.0f;
        cx.mulB = r.sbits(n) / 256.0f;
        if (withAlpha) cx.mulA = r.sbits(n) / 256.0f;
    }
    if (hasAdd) {
        cx.addR = static_cast<float>(r.sbits(n));
        cx.addG = static_cast<float>(r.sbits(n));
        cx.addB = static_cast<float>(r.sbits(n));
        if (withAlpha) cx.addA = static_cast<float>(r.sbits(n));
    }
    r.align();
    return cx;
}

Rgba readRgb(BitReader& r) {
    Rgba c;
    c.r = r.u8();
    c.g = r.u8();
    c.b = r.u8();
    return c;
}

Rgba readRgba(BitReader& r) {
    Rgba c = readRgb(r);
    c.a = r.u8();
    return c;
}

namespace {

// Style arrays and records are what every shape version shares; `version`
// is the DefineShape number (1..4).
Rgba readColor(BitReader& r, int version) {
    return version >= 3 ? readRgba(r) : readRgb(r);
}

Gradient readGradient(BitReader& r, int version, bool focal) {
    Gradient g;
    uint8_t head = r.u8();
    g.spread = static_cast<SpreadMode>(std::min<int>(head >> 6, 2));
    g.interpolation = ((head >> 4) & 3) == 1 ? InterpolationMode::LinearRgb : InterpolationMode::Rgb;
    unsigned count = head & 0x0f;
    for (unsigned i = 0; i < count && !r.overrun(); ++i) {
        GradientStop stop;
        stop.ratio = r.u8();
        stop.color = readColor(r, version);
        g.stops.push_back(stop);
    }
    if (focal) g.focalPoint = std::clamp(r.fixed8(), -1.0f, 1.0f);
    return g;
}

FillStyle readFillStyle(BitReader& r, int version) {
    FillStyle f;
    uint8_t type = r.u8();
    f.kind = static_cast<FillKind>(type);
    switch (type) {
    case 0x00:
        f.color = readColor(r, version);
        break;
    case 0x10:
    case 0x12:
    case 0x13:
        f.matrix = readMatrix(r);
        f.gradient = readGradient(r, version, type == 0x13);
        break;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        f.bitmapId = r.u16();
        f.matrix = readMatrix(r);
        break;
    default:
        // Unknown fill type: Flash Player stops reading the shape.
        f.kind = FillKind::Solid;
        f.color = Rgba{0, 0, 0, 0};
        r.seek(r.size());
        break;
    }
    return f;
}

unsigned readCount(BitReader& r, int version) {
    unsigned count = r.u8();
    if (count == 0xff && version >= 2) count = r.u16();
    return count;
}

void readLineStyleFlags(BitReader& r, LineStyle& l) {
    l.startCap = static_cast<CapStyle>(std::min<uint32_t>(r.ubits(2), 2));
    l.join = static_cast<JoinStyle>(std::min<uint32_t>(r.ubits(2), 2));
    l.hasFill = r.flag();
    l.noHScale = r.flag();
    l.noVScale = r.flag();
    l.pixelHinting = r.flag();
    r.ubits(5);
    l.noClose = r.flag();
    l.endCap = static_cast<CapStyle>(std::min<uint32_t>(r.ubits(2), 2));
    r.align();
    if (l.join == JoinStyle::Miter) l.miterLimit = r.fixed8();
}

StyleTable readStyles(BitReader& r, int version) {
    StyleTable t;
    unsigned fills = readCount(r, version);
    for (unsigned i = 0; i < fills && !r.overrun(); ++i)
        t.fills.push_back(readFillStyle(r, version));
    unsigned lines = readCount(r, version);
    for (unsigned i = 0; i < lines && !r.overrun(); ++i) {
        LineStyle l;
        l.width = r.u16();
        if (version >= 4) {
            readLineStyleFlags(r, l);
            if (l.hasFill) {
                l.fill = readFillStyle(r, version);
                l.color = l.fill.color;
            } else {
                l.color = readRgba(r);
            }
        } else {
            l.color = readColor(r, version);
        }
        t.lines.push_back(l);
    }
    return t;
}

// Reads records up to the end record. New style tables (DefineShape2 and
// later) are appended to `extra` when given.
void readRecords(BitReader& r, int version, std::vector<ShapeRecord>& out, std::vector<StyleTable>* extra) {
    unsigned fillBits = r.ubits(4);
    unsigned lineBits = r.ubits(4);
    double x = 0, y = 0;
    while (!r.overrun()) {
        ShapeRecord rec;
        if (r.flag()) {
            if (r.flag()) {
                unsigned n = r.ubits(4) + 2;
                double dx = 0, dy = 0;
                if (r.flag()) {
                    dx = r.sbits(n);
                    dy = r.sbits(n);
                } else if (r.flag()) {
                    dy = r.sbits(n);
                } else {
                    dx = r.sbits(n);
                }
                rec.kind = ShapeRecord::Kind::Straight;
                rec.cx = x + dx / 2;
                rec.cy = y + dy / 2;
                x += dx;
                y += dy;
            } else {
                unsigned n = r.ubits(4) + 2;
                double cdx = r.sbits(n), cdy = r.sbits(n);
                double adx = r.sbits(n), ady = r.sbits(n);
                rec.kind = ShapeRecord::Kind::Curve;
                rec.cx = x + cdx;
                rec.cy = y + cdy;
                x = rec.cx + adx;
                y = rec.cy + ady;
            }
            rec.x = x;
            rec.y = y;
            if (r.overrun()) break;
            out.push_back(rec);
            continue;
        }
        unsigned flags = r.ubits(5);
        if (flags == 0) break;
        rec.kind = ShapeRecord::Kind::StyleChange;
        if (flags & 0x01) {
            unsigned n = r.ubits(5);
            x = r.sbits(n);
            y = r.sbits(n);
            rec.hasMove = true;
        }
        if (flags & 0x02) {
            rec.hasFill0 = true;
            rec.fill0 = r.ubits(fillBits);
        }
        if (flags & 0x04) {
            rec.hasFill1 = true;
            rec.fill1 = r.ubits(fillBits);
        }
        if (flags & 0x08) {
            rec.hasLine = true;
            rec.line = r.ubits(lineBits);
        }
        if ((flags & 0x10) && extra && version >= 2) {
            extra->push_back(readStyles(r, version));
            rec.newStyles = static_cast<int>(extra->size()) - 1;
            fillBits = r.ubits(4);
            lineBits = r.ubits(4);
        } else if (flags & 0x10) {
            // DefineShape 1 has no new styles; the bit ends the shape there.
            break;
        }
        rec.x = x;
        rec.y = y;
        if (r.overrun()) break;
        out.push_back(rec);
    }
}

int shapeVersion(uint16_t code) {
    switch (code) {
    case tags::DefineShape2:
        return 2;
    case tags::DefineShape3:
        return 3;
    case tags::DefineShape4:
        return 4;
    default:
        return 1;
    }
}

} // namespace

Shape parseShape(uint16_t code, std::span<const uint8_t> body) {
    BitReader r(body);
    Shape s;
    s.version = shapeVersion(code);
    s.id = r.u16();
    s.bounds = readRect(r);
    s.edgeBounds = s.bounds;
    if (s.version >= 4) {
        s.edgeBounds = readRect(r);
        uint8_t flags = r.u8();
        s.nonZeroWinding = flags & 0x04;
    }
    s.styles = readStyles(r, s.version);
    readRecords(r, s.version, s.records, &s.extraStyles);
    return s;
}

namespace {

void readMorphFill(BitReader& r, FillStyle& a, FillStyle& b) {
    uint8_t type = r.u8();
    a.kind = b.kind = static_cast<FillKind>(type);
    switch (type) {
    case 0x00:
        a.color = readRgba(r);
        b.color = readRgba(r);
        break;
    case 0x10:
    case 0x12:
    case 0x13: {
        a.matrix = readMatrix(r);
        b.matrix = readMatrix(r);
        uint8_t head = r.u8();
        a.gradient.spread = b.gradient.spread = static_cast<SpreadMode>(std::min<int>(head >> 6, 2));
        a.gradient.interpolation = b.gradient.interpolation =
            ((head >> 4) & 3) == 1 ? InterpolationMode::LinearRgb : InterpolationMode::Rgb;
        unsigned count = head & 0x0f;
        for (unsigned i = 0; i < count && !r.overrun(); ++i) {
            GradientStop sa, sb;
            sa.ratio = r.u8();
            sa.color = readRgba(r);
            sb.ratio = r.u8();
            sb.color = readRgba(r);
            a.gradient.stops.push_back(sa);
            b.gradient.stops.push_back(sb);
        }
        if (type == 0x13) {
            a.gradient.focalPoint = std::clamp(r.fixed8(), -1.0f, 1.0f);
            b.gradient.focalPoint = std::clamp(r.fixed8(), -1.0f, 1.0f);
        }
        break;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        a.bitmapId = b.bitmapId = r.u16();
        a.matrix = readMatrix(r);
        b.matrix = readMatrix(r);
        break;
    default:
        a.kind = b.kind = FillKind::Solid;
        a.color = b.color = Rgba{0, 0, 0, 0};
        r.seek(r.size());
        break;
    }
}

} // namespace

MorphShape parseMorphShape(uint16_t code, std::span<const uint8_t> body) {
    BitReader r(body);
    MorphShape m;
    m.version = code == tags::DefineMorphShape2 ? 2 : 1;
    m.id = r.u16();
    m.startBounds = readRect(r);
    m.endBounds = readRect(r);
    if (m.version == 2) {
        readRect(r);
        readRect(r);
        r.u8();
    }
    uint32_t endOffset = r.u32();
    size_t endEdgesAt = r.position() + endOffset;
    unsigned fills = readCount(r, 2);
    for (unsigned i = 0; i < fills && !r.overrun(); ++i) {
        FillStyle a, b;
        readMorphFill(r, a, b);
        m.startStyles.fills.push_back(a);
        m.endStyles.fills.push_back(b);
    }
    unsigned lines = readCount(r, 2);
    for (unsigned i = 0; i < lines && !r.overrun(); ++i) {
        LineStyle a, b;
        a.width = r.u16();
        b.width = r.u16();
        if (m.version == 2) {
            readLineStyleFlags(r, a);
            b.startCap = a.startCap;
            b.endCap = a.endCap;
            b.join = a.join;
            b.miterLimit = a.miterLimit;
            b.hasFill = a.hasFill;
            b.noHScale = a.noHScale;
            b.noVScale = a.noVScale;
            b.pixelHinting = a.pixelHinting;
            b.noClose = a.noClose;
            if (a.hasFill) {
                readMorphFill(r, a.fill, b.fill);
                a.color = a.fill.color;
                b.color = b.fill.color;
            } else {
                a.color = readRgba(r);
                b.color = readRgba(r);
            }
        } else {
            a.color = readRgba(r);
            b.color = readRgba(r);
        }
        m.startStyles.lines.push_back(a);
        m.endStyles.lines.push_back(b);
    }
    readRecords(r, 3, m.startRecords, nullptr);
    if (endEdgesAt <= r.size()) {
        r.seek(endEdgesAt);
        readRecords(r, 3, m.endRecords, nullptr);
    }
    return m;
}

namespace {

float readFloat(BitReader& r) {
    const uint32_t bits = r.u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return std::isfinite(f) ? f : 0.0f;
}

// Blur sizes are 0..255 pixels; anything else in a file is clamped.
float blurSize(double v) {
    return static_cast<float>(std::clamp(v, 0.0, 255.0));
}

} // namespace

std::optional<Rect> parseScalingGrid(std::span<const uint8_t> bodyAfterId) {
    BitReader r(bodyAfterId);
    const Rect grid = readRect(r);
    if (r.overrun() || grid.width() <= 0 || grid.height() <= 0) return std::nullopt;
    return grid;
}

std::vector<Filter> readFilters(BitReader& r) {
    std::vector<Filter> out;
    const unsigned count = r.u8();
    for (unsigned i = 0; i < count && !r.overrun(); ++i) {
        Filter f;
        const uint8_t id = r.u8();
        if (id > 7) {
            // An unknown filter's length is unknown: nothing after it can
            // be found.
            r.seek(r.size());
            break;
        }
        f.kind = static_cast<FilterKind>(id);
        switch (f.kind) {
        case FilterKind::DropShadow:
        case FilterKind::Glow: {
            f.color = readRgba(r);
            f.blurX = blurSize(r.fixed16());
            f.blurY = blurSize(r.fixed16());
            if (f.kind == FilterKind::DropShadow) {
                f.angle = static_cast<float>(r.fixed16());
                f.distance = static_cast<float>(r.fixed16());
            } else {
                f.angle = 0;
                f.distance = 0;
            }
            f.strength = r.fixed8();
            const uint8_t flags = r.u8();
            f.inner = flags & 0x80;
            f.knockout = flags & 0x40;
            f.compositeSource = flags & 0x20;
            f.passes = flags & 0x1f;
            break;
        }
        case FilterKind::Blur: {
            f.blurX = blurSize(r.fixed16());
            f.blurY = blurSize(r.fixed16());
            f.passes = static_cast<uint8_t>(r.u8() >> 3);
            break;
        }
        case FilterKind::Bevel:
        case FilterKind::GradientGlow:
        case FilterKind::GradientBevel: {
            if (f.kind == FilterKind::Bevel) {
                // The highlight comes first, whatever older notes say.
                f.color = readRgba(r);
                f.shadowColor = readRgba(r);
            } else {
                const unsigned n = r.u8();
                f.gradient.resize(n);
                for (auto& stop : f.gradient)
                    stop.color = readRgba(r);
                for (auto& stop : f.gradient)
                    stop.ratio = r.u8();
            }
            f.blurX = blurSize(r.fixed16());
            f.blurY = blurSize(r.fixed16());
            f.angle = static_cast<float>(r.fixed16());
            f.distance = static_cast<float>(r.fixed16());
            f.strength = r.fixed8();
            const uint8_t flags = r.u8();
            f.inner = flags & 0x80;
            f.knockout = flags & 0x40;
            f.compositeSource = flags & 0x20;
            f.onTop = flags & 0x10;
            f.passes = flags & 0x0f;
            break;
        }
        case FilterKind::Convolution: {
            f.matrixX = r.u8();
            f.matrixY = r.u8();
            f.divisor = readFloat(r);
            f.bias = readFloat(r);
            const size_t n = size_t(f.matrixX) * f.matrixY;
            if (n * 4 > r.remaining()) {
                r.seek(r.size());
                break;
            }
            f.kernel.resize(n);
            for (float& k : f.kernel)
                k = readFloat(r);
            f.defaultColor = readRgba(r);
            const uint8_t flags = r.u8();
            f.clamp = flags & 0x02;
            f.preserveAlpha = flags & 0x01;
            break;
        }
        case FilterKind::ColorMatrix:
            for (float& m : f.matrix)
                m = readFloat(r);
            break;
        }
        if (r.overrun()) break;
        out.push_back(std::move(f));
    }
    return out;
}

PlaceObject parsePlaceObject(uint16_t code, std::span<const uint8_t> body) {
    BitReader r(body);
    PlaceObject p;
    if (code == tags::PlaceObject) {
        p.version = 1;
        p.characterId = r.u16();
        p.depth = r.u16();
        p.matrix = readMatrix(r);
        if (!r.atEnd()) p.colorTransform = readColorTransform(r, false);
        return p;
    }
    p.version = code == tags::PlaceObject3 ? 3 : 2;
    uint8_t f1 = r.u8();
    uint8_t f2 = p.version == 3 ? r.u8() : 0;
    p.depth = r.u16();
    p.move = f1 & 0x01;
    if (p.version == 3 && ((f2 & 0x08) || ((f2 & 0x10) && (f1 & 0x02)))) p.className = r.string();
    if (f1 & 0x02) p.characterId = r.u16();
    if (f1 & 0x04) p.matrix = readMatrix(r);
    if (f1 & 0x08) p.colorTransform = readColorTransform(r, true);
    if (f1 & 0x10) p.ratio = r.u16();
    if (f1 & 0x20) p.name = r.string();
    if (f1 & 0x40) p.clipDepth = r.u16();
    if (p.version == 3) {
        if (f2 & 0x01) {
            p.hasFilters = true;
            p.filters = readFilters(r);
        }
        if (f2 & 0x02) p.blendMode = r.u8();
        if (f2 & 0x04) p.cacheAsBitmap = r.u8() != 0;
        if (f2 & 0x20) p.visible = r.u8() != 0;
        if (f2 & 0x40) p.opaqueBackground = readRgba(r);
    }
    if (f1 & 0x80) {
        p.hasClipActions = true;
        auto rest = r.bytes(r.remaining());
        p.clipActions.assign(rest.begin(), rest.end());
    }
    return p;
}

RemoveObject parseRemoveObject(uint16_t code, std::span<const uint8_t> body) {
    BitReader r(body);
    RemoveObject o;
    if (code == tags::RemoveObject) o.characterId = r.u16();
    o.depth = r.u16();
    return o;
}

namespace {

SoundFormat readSoundFormat(BitReader& r) {
    SoundFormat f;
    f.compression = static_cast<uint8_t>(r.ubits(4));
    f.rateIndex = static_cast<uint8_t>(r.ubits(2));
    f.is16Bit = r.flag();
    f.stereo = r.flag();
    return f;
}

SoundInfo readSoundInfo(BitReader& r) {
    SoundInfo info;
    r.ubits(2);
    info.syncStop = r.flag();
    info.syncNoMultiple = r.flag();
    bool hasEnvelope = r.flag();
    bool hasLoops = r.flag();
    bool hasOut = r.flag();
    bool hasIn = r.flag();
    if (hasIn) info.inPoint = r.u32();
    if (hasOut) info.outPoint = r.u32();
    if (hasLoops) info.loopCount = r.u16();
    if (hasEnvelope) {
        unsigned n = r.u8();
        for (unsigned i = 0; i < n && !r.overrun(); ++i) {
            SoundEnvelopePoint p;
            p.position44 = r.u32();
            p.leftLevel = r.u16();
            p.rightLevel = r.u16();
            info.envelope.push_back(p);
        }
    }
    return info;
}

} // namespace

SoundDefinition parseDefineSound(std::span<const uint8_t> body) {
    BitReader r(body);
    SoundDefinition s;
    s.id = r.u16();
    s.format = readSoundFormat(r);
    s.sampleCount = r.u32();
    auto rest = r.bytes(r.remaining());
    s.data.assign(rest.begin(), rest.end());
    return s;
}

StartSound parseStartSound(uint16_t code, std::span<const uint8_t> body) {
    BitReader r(body);
    StartSound s;
    if (code == tags::StartSound2)
        s.className = r.string();
    else
        s.soundId = r.u16();
    s.info = readSoundInfo(r);
    return s;
}

SoundStreamHead parseSoundStreamHead(std::span<const uint8_t> body) {
    BitReader r(body);
    SoundStreamHead h;
    r.ubits(4);
    h.playback.rateIndex = static_cast<uint8_t>(r.ubits(2));
    h.playback.is16Bit = r.flag();
    h.playback.stereo = r.flag();
    h.stream = readSoundFormat(r);
    h.samplesPerBlock = r.u16();
    if (h.stream.compression == 2 && r.remaining() >= 2) h.latencySeek = r.s16();
    return h;
}

ImportAssets parseImportAssets(uint16_t code, std::span<const uint8_t> body) {
    BitReader r(body);
    ImportAssets out;
    out.url = r.string();
    // ImportAssets2 has two reserved bytes after the address.
    if (code == tags::ImportAssets2) r.skip(2);
    const unsigned count = r.u16();
    for (unsigned i = 0; i < count && !r.overrun(); ++i) {
        ImportAssets::Asset a;
        a.id = r.u16();
        a.name = r.string();
        if (r.overrun()) break;
        out.assets.push_back(std::move(a));
    }
    return out;
}

} // namespace swf
