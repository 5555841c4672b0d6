/*
 * Does the arithmetic on parsed SWF data: composing matrices and colour transforms, working out
 * sound sample rates, and building the in-between shape of a morph. The morph is the longest path:
 * MorphShape::at blends the bounds, pairs fills and lines by index, then walks the start and end
 * records together. Colours, fills and matrices along the way go through the small mixing helpers
 * and Matrix::lerp. No state is kept between calls; every result is a new value.
 */
#include "swf/format/Types.h"

#include <algorithm>
#include <cmath>

namespace swf {

double SoundFormat::samplesPerSecond() const {
    switch (compression) {
    case 4:  // Nellymoser 16 kHz
    case 11: // Speex
        return 16000.0;
    case 5: // Nellymoser 8 kHz
        return 8000.0;
    default: {
        static constexpr double rates[] = {5512.5, 11025, 22050, 44100};
        // The mask keeps the index inside the four entries, so 3 and 7 both give 44100.
        return rates[rateIndex & 3];
    }
    }
}

Matrix Matrix::operator*(const Matrix& in) const {
    Matrix m;
    m.a = a * in.a + c * in.b;
    m.b = b * in.a + d * in.b;
    m.c = a * in.c + c * in.d;
    m.d = b * in.c + d * in.d;
    // The inner offset passes through this matrix before its own is added: with a = 2, c = 0, tx =
    // 10 and an inner tx of 5, the result is 20. Swapping the operands changes the result.
    m.tx = a * in.tx + c * in.ty + tx;
    m.ty = b * in.tx + d * in.ty + ty;
    return m;
}

namespace {

double mix(double a, double b, double t) {
    return a + (b - a) * t;
}

uint8_t mix8(uint8_t a, uint8_t b, double t) {
    // Rounds to nearest and clamps before narrowing, so 10 and 21 at 0.5 give 16.
    return static_cast<uint8_t>(std::clamp(std::lround(mix(a, b, t)), 0l, 255l));
}

Rgba mixColor(Rgba a, Rgba b, double t) {
    return Rgba{mix8(a.r, b.r, t), mix8(a.g, b.g, t), mix8(a.b, b.b, t), mix8(a.a, b.a, t)};
}

FillStyle mixFill(const FillStyle& a, const FillStyle& b, double t) {
    // Starting from a copy of a keeps its kind, bitmap id, spread and stop count; stops without a
    // partner in b stay as they are.
    FillStyle f = a;
    f.color = mixColor(a.color, b.color, t);
    f.matrix = Matrix::lerp(a.matrix, b.matrix, t);
    f.gradient.focalPoint = static_cast<float>(mix(a.gradient.focalPoint, b.gradient.focalPoint, t));
    for (size_t i = 0; i < f.gradient.stops.size() && i < b.gradient.stops.size(); ++i) {
        f.gradient.stops[i].ratio = mix8(a.gradient.stops[i].ratio, b.gradient.stops[i].ratio, t);
        f.gradient.stops[i].color = mixColor(a.gradient.stops[i].color, b.gradient.stops[i].color, t);
    }
    return f;
}

} // namespace

Matrix Matrix::lerp(const Matrix& f, const Matrix& g, double t) {
    return Matrix{mix(f.a, g.a, t), mix(f.b, g.b, t),   mix(f.c, g.c, t),
                  mix(f.d, g.d, t), mix(f.tx, g.tx, t), mix(f.ty, g.ty, t)};
}

ColorTransform ColorTransform::operator*(const ColorTransform& in) const {
    ColorTransform o;
    o.mulR = mulR * in.mulR;
    o.mulG = mulG * in.mulG;
    o.mulB = mulB * in.mulB;
    o.mulA = mulA * in.mulA;
    // Nothing is clamped here, so intermediate values may leave 0..255; only apply() limits them.
    o.addR = mulR * in.addR + addR;
    o.addG = mulG * in.addG + addG;
    o.addB = mulB * in.addB + addB;
    o.addA = mulA * in.addA + addA;
    return o;
}

Rgba ColorTransform::apply(Rgba c) const {
    auto ch = [](uint8_t v, float mul, float add) {
        // Floors rather than rounds: 255 * 0.5 gives 127. Clamping comes before the cast, which
        // would otherwise wrap.
        return static_cast<uint8_t>(std::clamp(static_cast<int>(std::floor(v * mul + add)), 0, 255));
    };
    return Rgba{ch(c.r, mulR, addR), ch(c.g, mulG, addG), ch(c.b, mulB, addB), ch(c.a, mulA, addA)};
}

Shape MorphShape::at(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    Shape s;
    s.id = id;
    s.version = version == 2 ? 4 : 3;
    s.bounds.xMin = static_cast<int32_t>(mix(startBounds.xMin, endBounds.xMin, t));
    s.bounds.xMax = static_cast<int32_t>(mix(startBounds.xMax, endBounds.xMax, t));
    s.bounds.yMin = static_cast<int32_t>(mix(startBounds.yMin, endBounds.yMin, t));
    s.bounds.yMax = static_cast<int32_t>(mix(startBounds.yMax, endBounds.yMax, t));
    s.edgeBounds = s.bounds;
    // The start's list sets the count, so the style indices copied from the start records still
    // point at the same entries.
    for (size_t i = 0; i < startStyles.fills.size(); ++i)
        s.styles.fills.push_back(i < endStyles.fills.size()
                                     ? mixFill(startStyles.fills[i], endStyles.fills[i], t)
                                     : startStyles.fills[i]);
    for (size_t i = 0; i < startStyles.lines.size(); ++i) {
        LineStyle l = startStyles.lines[i];
        if (i < endStyles.lines.size()) {
            const LineStyle& e = endStyles.lines[i];
            l.width = static_cast<uint16_t>(std::lround(mix(l.width, e.width, t)));
            l.color = mixColor(l.color, e.color, t);
            if (l.hasFill) l.fill = mixFill(l.fill, e.fill, t);
        }
        s.styles.lines.push_back(l);
    }
    // The end edges pair one to one with the start edges; the end shape's
    // style changes carry only moves.
    size_t j = 0;
    // The end shape's pen position, which a start move blends towards.
    double ex = 0, ey = 0;
    for (const ShapeRecord& a : startRecords) {
        ShapeRecord rec = a;
        if (a.kind == ShapeRecord::Kind::StyleChange) {
            // Only a start move uses up an end style change; a pure style selection has no
            // counterpart there.
            if (a.hasMove && j < endRecords.size() && endRecords[j].kind == ShapeRecord::Kind::StyleChange) {
                if (endRecords[j].hasMove) {
                    ex = endRecords[j].x;
                    ey = endRecords[j].y;
                }
                ++j;
            }
            rec.x = mix(a.x, ex, t);
            rec.y = mix(a.y, ey, t);
            s.records.push_back(rec);
            continue;
        }
        // Skips end moves that lie before the next edge, remembering their position, so that edges
        // pair only with edges.
        while (j < endRecords.size() && endRecords[j].kind == ShapeRecord::Kind::StyleChange) {
            if (endRecords[j].hasMove) {
                ex = endRecords[j].x;
                ey = endRecords[j].y;
            }
            ++j;
        }
        // With no end edges left, the start edge is kept unblended.
        if (j >= endRecords.size()) {
            s.records.push_back(rec);
            continue;
        }
        const ShapeRecord& b = endRecords[j++];
        if (a.kind != b.kind)
            rec.kind = ShapeRecord::Kind::Curve; // a straight edge is a curve with its control at the middle
        rec.cx = mix(a.cx, b.cx, t);
        rec.cy = mix(a.cy, b.cy, t);
        rec.x = mix(a.x, b.x, t);
        rec.y = mix(a.y, b.y, t);
        // Follows the end pen, so a later start move without an end partner still has a target.
        ex = b.x;
        ey = b.y;
        s.records.push_back(rec);
    }
    return s;
}

} // namespace swf
