#include "swf/render/PainterRenderer.h"

#include "swf/render/Filters.h"
#include "swf/render/GradientTable.h"
#include "swf/render/PathCut.h"
#include "swf/render/RasterCache.h"
#include "swf/render/ShapeGeometry.h"

#include <QLinearGradient>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace swf {

namespace {

// Gradients live in a square of 32768 twips centred on the origin, mapped
// into the shape by the fill's matrix.
constexpr double kGradientHalf = 16384.0;

// How far the content of a filtered object is moved down and right at low
// quality, where Flash Player fills the pixels whose top left corners a
// shape covers and the painter those whose centres it covers: half a
// pixel, a hair less. On a zoomed stage Flash Player's points move less,
// by this much divided by the zoom.
constexpr double kCorner = 0.5 - 1.0 / 256;

// How far aliased strokes move up and left, in pixels: enough to settle a
// pixel centre lying on an edge, too little to show otherwise.
constexpr double kAliasedNudge = 1.0 / 256;

QColor toColor(Rgba c) {
    return QColor(c.r, c.g, c.b, c.a);
}

// Flash Player applies a colour transform to a bitmap's straight (not
// premultiplied) colours.
QImage colorTransformed(const QImage& image, const ColorTransform& cx) {
    if (cx.isIdentity()) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const Rgba c = cx.apply(Rgba{uint8_t(qRed(row[x])), uint8_t(qGreen(row[x])), uint8_t(qBlue(row[x])),
                                         uint8_t(qAlpha(row[x]))});
            row[x] = qRgba(c.r, c.g, c.b, c.a);
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The gradient's colour table as hard-edged stops: entry i covers
// positions (i + shift)/256 up to (i + 1 + shift)/256. Runs of equal
// entries share one stop pair.
QGradientStops gradientStops(const Gradient& g, const ColorTransform& cx, double shift) {
    QGradientStops stops;
    if (g.stops.empty()) return stops;
    const GradientTable::Entries table = GradientTable::build(g, cx);
    constexpr double kEntry = 1.0 / GradientTable::kSize;
    constexpr double kEdge = kEntry / 64;
    for (int i = 0; i < GradientTable::kSize;) {
        int j = i + 1;
        while (j < GradientTable::kSize && table[j] == table[i])
            ++j;
        stops.append({i == 0 ? 0.0 : (i + shift) * kEntry, toColor(table[i])});
        stops.append({j == GradientTable::kSize ? 1.0 : (j + shift) * kEntry - kEdge, toColor(table[i])});
        i = j;
    }
    return stops;
}

bool isRadial(const FillStyle& fill) {
    return fill.kind == FillKind::RadialGradient || fill.kind == FillKind::FocalGradient;
}

// Flash Player works out a radial gradient's colour at each pixel's top
// left corner, where the painter looks at its centre: in the painter's
// coordinates under `toDevice`, the move that shows the colour of each
// corner at the centre beside it.
QTransform cornerSampled(const QTransform& toDevice) {
    bool invertible = false;
    const QTransform back = toDevice.inverted(&invertible);
    if (!invertible) return {};
    return toDevice * QTransform::fromTranslate(0.5, 0.5) * back;
}

// A radial gradient worked out pixel by pixel, as Flash Player does: at
// each pixel's top left corner, entry i showing from i + 1 entries out
// (the painter's own gradients place band edges only to a quarter of an
// entry). `area` is in device pixels, `toDevice` takes the shape's
// coordinates there. Null when the gradient's square is flat.
constexpr int kMaxGradientPixels = 4 * 1024 * 1024;

QImage radialPicture(const FillStyle& fill, const ColorTransform& cx, const QTransform& toDevice,
                     const QRect& area) {
    const QTransform matrix(fill.matrix.a, fill.matrix.b, fill.matrix.c, fill.matrix.d, fill.matrix.tx,
                            fill.matrix.ty);
    bool invertible = false;
    const QTransform fromDevice = (matrix * toDevice).inverted(&invertible);
    if (!invertible || fill.gradient.stops.empty()) return {};
    const GradientTable::Entries table = GradientTable::build(fill.gradient, cx);
    std::array<QRgb, GradientTable::kSize> colors;
    for (int i = 0; i < GradientTable::kSize; ++i)
        colors[i] = qPremultiply(qRgba(table[i].r, table[i].g, table[i].b, table[i].a));
    constexpr double kEntries = GradientTable::kSize;
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < area.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            const QPointF g = fromDevice.map(QPointF(area.x() + x, area.y() + y));
            double v = std::hypot(g.x(), g.y()) / kGradientHalf * kEntries;
            v = v >= 0 ? std::min(v, 1e9) : 0; // and NaN to 0
            if (fill.gradient.spread == SpreadMode::Repeat) {
                v = std::fmod(v, kEntries);
            } else if (fill.gradient.spread == SpreadMode::Reflect) {
                v = std::fmod(v, 2 * kEntries);
                if (v >= kEntries) v = 2 * kEntries - v;
            }
            row[x] = colors[std::clamp(static_cast<int>(std::floor(v)) - 1, 0, GradientTable::kSize - 1)];
        }
    }
    return image;
}

Qt::PenCapStyle toCap(CapStyle c) {
    switch (c) {
    case CapStyle::None:
        return Qt::FlatCap;
    case CapStyle::Square:
        return Qt::SquareCap;
    default:
        return Qt::RoundCap;
    }
}

Qt::PenJoinStyle toJoin(JoinStyle j) {
    switch (j) {
    case JoinStyle::Bevel:
        return Qt::BevelJoin;
    case JoinStyle::Miter:
        return Qt::MiterJoin;
    default:
        return Qt::RoundJoin;
    }
}

} // namespace

namespace {

// Copies an area of 32-bit pixels to `at` in another image. Rows are
// reached from bits() taken once: each non-const scanLine() of an image
// that has been shown runs Qt's image cache hooks.
void copyPixels(const QImage& from, const QRect& area, QImage& to, QPoint at) {
    uchar* const toBits = to.bits();
    const size_t rowBytes = static_cast<size_t>(area.width()) * 4;
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(toBits + (at.y() + y) * to.bytesPerLine() + at.x() * 4,
                    from.constScanLine(area.y() + y) + area.x() * 4, rowBytes);
}

} // namespace

PainterRenderer::PainterRenderer(QImage& target) : m_target(&target) {}
PainterRenderer::~PainterRenderer() = default;

std::unique_ptr<QPainter> PainterRenderer::startPainter(QImage& image, QPoint origin, bool clipped) {
    auto painter = std::make_unique<QPainter>(&image);
    painter->setRenderHint(QPainter::Antialiasing, m_antialias);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (clipped && !m_clip.isNull()) painter->setClipRect(m_clip.translated(-origin) & image.rect());
    return painter;
}

void PainterRenderer::beginFrame(Rgba background) {
    m_layers.clear();
    m_cornerLayers = 0;
    const QRect all(QPoint(0, 0), m_target->size());
    const QRect area = m_clip.isNull() ? all : (m_clip & all);
    // A part of the picture is drawn on an image of about its size (the
    // scratch image, or a view of the target): the painter works out
    // shapes over its whole image, whatever the clip.
    m_view = QImage();
    m_onScratch = false;
    m_origin = QPoint(0, 0);
    m_part = area;
    if (area != all && !area.isEmpty() && m_target->depth() == 32) {
        m_origin = area.topLeft();
        if (m_scratch) {
            // Sizes go up in steps so that parts of similar sizes share one.
            const QSize need((area.width() + 63) / 64 * 64, (area.height() + 63) / 64 * 64);
            if (m_scratch->format() != m_target->format() || m_scratch->width() < area.width() ||
                m_scratch->height() < area.height() || m_scratch->width() > 2 * need.width() ||
                m_scratch->height() > 2 * need.height())
                *m_scratch = QImage(need, m_target->format());
            m_onScratch = !m_scratch->isNull();
        }
        if (!m_onScratch) {
            const qsizetype stride = m_target->bytesPerLine();
            uchar* first = m_target->bits() + area.y() * stride + area.x() * 4;
            m_view = QImage(first, area.width(), area.height(), stride, m_target->format());
        }
    }
    if (m_backdrop && m_backdrop->size() == m_target->size() && m_backdrop->format() == m_target->format() &&
        m_target->depth() == 32 && !area.isEmpty()) {
        copyPixels(*m_backdrop, area, base(), area.topLeft() - m_origin);
        m_painter = startPainter(base(), m_origin, true);
    } else {
        m_painter = startPainter(base(), m_origin, true);
        m_painter->fillRect(area.translated(-m_origin), QColor(background.r, background.g, background.b));
    }
    m_maskBuilding = 0;
    m_maskParts.clear();
    m_activeMasks = 0;
}

void PainterRenderer::endFrame() {
    while (!m_layers.empty())
        popLayer(0);
    while (m_activeMasks > 0)
        popMask();
    m_painter.reset();
    if (m_onScratch) {
        copyPixels(*m_scratch, m_part.translated(-m_origin), *m_target, m_part.topLeft());
        m_onScratch = false;
    }
    m_view = QImage();
}

QRect PainterRenderer::deviceArea() const {
    return QRect(QPoint(0, 0), m_target->size());
}

QTransform PainterRenderer::snappedToPixels(const QTransform& t, bool filtered, double zoom) const {
    // Cached bitmaps go to the nearest pixel. Filtered ones without
    // anti-aliasing are truncated, and their content is drawn to cover
    // pixel corners (kCorner).
    if (filtered && !m_antialias) {
        const double corner = kCorner / std::max(1.0, zoom);
        return QTransform(t.m11(), t.m12(), t.m21(), t.m22(), std::floor(t.dx()) + corner,
                          std::floor(t.dy()) + corner);
    }
    return QTransform(t.m11(), t.m12(), t.m21(), t.m22(), std::round(t.dx()), std::round(t.dy()));
}

void PainterRenderer::startLayer(const QRect& area, bool clipped, bool corners) {
    Layer layer;
    layer.corners = corners;
    m_cornerLayers += corners;
    layer.image = std::make_unique<QImage>(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.image->fill(Qt::transparent);
    layer.origin = area.topLeft();
    layer.below = std::move(m_painter);
    layer.belowOrigin = m_origin;
    layer.activeMasks = m_activeMasks;
    m_activeMasks = 0;
    m_origin = area.topLeft();
    m_painter = startPainter(*layer.image, m_origin, clipped);
    m_layers.push_back(std::move(layer));
}

void PainterRenderer::pushLayer() {
    if (!m_painter) return;
    // As large as the image below, so that blends by hand line up.
    const QImage& below = m_layers.empty() ? base() : *m_layers.back().image;
    startLayer(QRect(m_origin, below.size()), true);
}

void PainterRenderer::pushBitmapLayer(const QRect& wanted, bool filtered) {
    if (!m_painter) return;
    QRect area = wanted;
    if (area.width() > kMaxLayerSide || area.height() > kMaxLayerSide ||
        qint64(area.width()) * area.height() > kMaxLayerPixels) {
        // Too large to hold: only what the picture shows.
        area &= deviceArea();
    }
    if (area.isEmpty()) area = QRect(wanted.topLeft(), QSize(1, 1));
    // Not clipped to the area being redrawn: filters spread what lies
    // outside it into it.
    startLayer(area, false, filtered && !m_antialias);
}

namespace {

// Blends Flash Player has and QPainter has not, pixel by pixel on
// premultiplied colours.
void blendByHand(QImage& below, const QImage& layer, uint8_t mode, const QRect& area) {
    uchar* const belowBits = below.bits(); // once: see beginFrame()
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb* d = reinterpret_cast<QRgb*>(belowBits + y * below.bytesPerLine());
        const QRgb* s = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const int sa = qAlpha(s[x]);
            if (sa == 0) continue;
            const int da = qAlpha(d[x]);
            auto channel = [&](int dc, int sc) {
                if (mode == 9) // subtract: the layer's colour is taken away
                    return std::max(0, dc - sc * da / 255);
                // invert: where the layer covers, what is below is inverted
                // as if it lay on black (a group's clear pixels turn white),
                // by as much as the layer covers.
                return (dc * (255 - sa) + (255 - dc) * sa) / 255;
            };
            // Invert covers what is below as a shape over it would.
            const int a = mode == 9 ? da : da + sa - da * sa / 255;
            d[x] = qRgba(channel(qRed(d[x]), qRed(s[x])), channel(qGreen(d[x]), qGreen(s[x])),
                         channel(qBlue(d[x]), qBlue(s[x])), a);
        }
    }
}

// The smallest rectangle holding every pixel of the image with some alpha.
QRect paintedArea(const QImage& image, const QRect& within) {
    int left = within.right() + 1, right = within.left() - 1, top = within.bottom() + 1,
        bottom = within.top() - 1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x) {
            if (qAlpha(line[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return left > right ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A clipped bitmap fill shows the bitmap once, and past its sides its edge
// pixels drawn on as far as the shape reaches. Returns the bitmap grown so
// (and where its top left lies in bitmap pixels), or a null image when the
// shape stays within the bitmap (or would need a huge picture).
std::pair<QImage, QPoint> edgesDrawnOn(const QImage& bitmap, const QTransform& toShape, const QRectF& shape) {
    constexpr qint64 kMaxPixels = 4 << 20;
    bool invertible = false;
    const QTransform toBitmap = toShape.inverted(&invertible);
    if (!invertible || bitmap.isNull()) return {};
    // Half a pixel of slack: a shape drawn just around its bitmap needs none.
    const QRectF reach = toBitmap.mapRect(shape).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRect own = bitmap.rect();
    const QRect grown = own | QRect(QPoint(int(std::floor(std::max(reach.left(), -1e6))),
                                           int(std::floor(std::max(reach.top(), -1e6)))),
                                    QPoint(int(std::ceil(std::min(reach.right(), 1e6))),
                                           int(std::ceil(std::min(reach.bottom(), 1e6)))));
    if (grown == own || qint64(grown.width()) * grown.height() > kMaxPixels) return {};
    const QImage source = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(grown.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        const QRgb* from =
            reinterpret_cast<const QRgb*>(source.constScanLine(std::clamp(y + grown.top(), 0, own.height() - 1)));
        QRgb* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            to[x] = from[std::clamp(x + grown.left(), 0, own.width() - 1)];
    }
    return {out, grown.topLeft()};
}

QPainter::CompositionMode compositionFor(uint8_t mode) {
    switch (mode) {
    case 3:
        return QPainter::CompositionMode_Multiply;
    case 4:
        return QPainter::CompositionMode_Screen;
    case 5:
        return QPainter::CompositionMode_Lighten;
    case 6:
        return QPainter::CompositionMode_Darken;
    case 7:
        return QPainter::CompositionMode_Difference;
    case 8:
        return QPainter::CompositionMode_Plus;
    case 11:
        return QPainter::CompositionMode_DestinationIn;
    case 12:
        return QPainter::CompositionMode_DestinationOut;
    case 13:
        return QPainter::CompositionMode_Overlay;
    case 14:
        return QPainter::CompositionMode_HardLight;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

} // namespace

PainterRenderer::Layer PainterRenderer::takeLayer() {
    while (m_activeMasks > 0)
        popMask();
    m_painter->end();
    Layer layer = std::move(m_layers.back());
    m_layers.pop_back();
    m_painter = std::move(layer.below);
    m_origin = layer.belowOrigin;
    m_activeMasks = layer.activeMasks;
    m_cornerLayers -= layer.corners;
    return layer;
}

void PainterRenderer::popLayer(uint8_t blendMode, const QRect& cover) {
    if (m_layers.empty()) return;
    Layer layer = takeLayer();
    composite(*layer.image, layer.origin, blendMode, cover);
}

void PainterRenderer::popBitmapLayer(const BitmapEffects& effects) {
    if (m_layers.empty()) return;
    Layer layer = takeLayer();
    for (const Filter& f : effects.filters)
        Filters::apply(*layer.image, f, effects.scale);
    if (!effects.colors.isIdentity()) *layer.image = colorTransformed(*layer.image, effects.colors);
    composite(*layer.image, layer.origin, effects.blendMode, effects.cover);
}

void PainterRenderer::composite(const QImage& image, QPoint origin, uint8_t blendMode, const QRect& cover) {
    QImage& below = m_layers.empty() ? base() : *m_layers.back().image;
    // Where the layer lies in the image below.
    const QPoint at = origin - m_origin;
    QRect area = QRect(at, image.size()) & below.rect();
    if (!m_clip.isNull()) area &= m_clip.translated(-m_origin);
    if (area.isEmpty()) return;
    const QRect source = area.translated(-at);
    if (blendMode == 9 || blendMode == 10) {
        // Worked out on a copy and drawn back through the painter, so that
        // the masks active below still limit where the blend shows.
        QImage blended = below.copy(area);
        blendByHand(blended, image.copy(source), blendMode, blended.rect());
        m_painter->save();
        m_painter->resetTransform();
        m_painter->setCompositionMode(QPainter::CompositionMode_Source);
        m_painter->drawImage(area.topLeft(), blended);
        m_painter->restore();
        return;
    }
    m_painter->save();
    m_painter->resetTransform();
    m_painter->setCompositionMode(compositionFor(blendMode));
    if (blendMode == 11 || blendMode == 12) {
        // Alpha and erase change the whole group below, also outside the
        // layer's own shapes. Erase takes the group away where the layer
        // is. Alpha gives the group the layer's alpha within the bounds of
        // the object blended, clear parts of it included; outside them the
        // group stays as it is. Without bounds, where the layer has paint.
        QRect target = source;
        if (blendMode == 11)
            target &= cover.isEmpty() ? paintedArea(image, source) : cover.translated(-origin);
        if (!target.isEmpty()) m_painter->drawImage(target.topLeft() + at, image, target);
    } else {
        m_painter->drawImage(area.topLeft(), image, source);
    }
    m_painter->restore();
}

QBrush PainterRenderer::brushFor(const FillStyle& fill, const ColorTransform& cx, const QImage& picture) {
    const QTransform matrix(fill.matrix.a, fill.matrix.b, fill.matrix.c, fill.matrix.d, fill.matrix.tx,
                            fill.matrix.ty);
    switch (fill.kind) {
    case FillKind::Solid:
        return QBrush(toColor(cx.apply(fill.color)));
    case FillKind::LinearGradient:
    case FillKind::RadialGradient:
    case FillKind::FocalGradient: {
        QGradient gradient;
        if (fill.kind == FillKind::LinearGradient) {
            gradient = QLinearGradient(-kGradientHalf, 0, kGradientHalf, 0);
        } else {
            double focal =
                fill.kind == FillKind::FocalGradient ? fill.gradient.focalPoint * kGradientHalf : 0.0;
            // A radial gradient's colour table sits one entry further out
            // than a linear gradient's: entry i shows from (i + 1) / 256 of
            // the square's half width, the last one only past the edge.
            gradient = QRadialGradient(QPointF(0, 0), kGradientHalf, QPointF(focal, 0));
        }
        gradient.setStops(
            gradientStops(fill.gradient, cx, fill.kind == FillKind::LinearGradient ? 0.0 : 1.0));
        // Flash Player blends gradient colours before applying their alpha,
        // so a fade from transparent black to white passes through grey.
        gradient.setInterpolationMode(QGradient::ComponentInterpolation);
        gradient.setSpread(fill.gradient.spread == SpreadMode::Reflect  ? QGradient::ReflectSpread
                           : fill.gradient.spread == SpreadMode::Repeat ? QGradient::RepeatSpread
                                                                        : QGradient::PadSpread);
        QBrush brush(gradient);
        brush.setTransform(matrix);
        return brush;
    }
    default: {
        QImage image = !picture.isNull() ? picture : m_bitmaps ? m_bitmaps->bitmap(fill.bitmapId) : QImage();
        if (image.isNull()) return QBrush(Qt::NoBrush);
        QBrush brush(colorTransformed(image, cx));
        brush.setTransform(matrix);
        return brush;
    }
    }
}

void PainterRenderer::drawShape(const ShapeGeometry& shape, const QTransform& t, const ColorTransform& cx) {
    if (!m_painter) return;
    if (m_maskBuilding > 0) {
        // Masks take the shapes' filled areas; colour and alpha do not matter.
        for (const auto& layer : shape.layers)
            for (const auto& fill : layer.fills)
                m_maskParts.push_back(t.map(fill.path));
        return;
    }
    if (drawCached(shape, t, cx)) return;
    QPainter& p = *m_painter;
    // While a part is redrawn, fills and strokes are cut to what can show
    // of it: the part itself, or all of a layer, whose filters may spread it.
    const QRect seen = m_layers.empty() ? partRect() : QRect(0, 0, p.device()->width(), p.device()->height());
    const QRectF shown = (m_view.isNull() && !m_onScratch) ? QRectF() : QRectF(seen).adjusted(-2, -2, 2, 2);
    paintShape(p, shape, t, toImage(), cx, seen, shown);
}

namespace {

// How far past its path's control points a shape's strokes can paint, in
// device pixels under `t`.
double strokeReach(const ShapeGeometry& shape, const QTransform& t) {
    const double stretch = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    double reach = 0;
    for (const auto& layer : shape.layers)
        for (const auto& line : layer.lines) {
            const LineStyle& s = line.style;
            const double width = std::max({s.width * stretch, s.width / 20.0, 1.0});
            const double joins = s.join == JoinStyle::Miter ? std::max(1.0f, s.miterLimit) : 1.0;
            // Square caps reach half the width times the square root of two.
            reach = std::max(reach, width * std::max(joins, 1.5) / 2.0);
        }
    return reach;
}

} // namespace

namespace {

// One premultiplied colour times an alpha of 0..255, all four channels
// at once, two by two.
inline uint32_t timesAlpha(uint32_t c, uint32_t a) {
    uint32_t rb = (c & 0xff00ff) * a;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint32_t ag = ((c >> 8) & 0xff00ff) * a;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return ag | rb;
}

inline void overOne(uint32_t& d, uint32_t c) {
    const uint32_t alpha = c >> 24;
    if (alpha == 0) return;
    d = alpha == 255 ? c : c + timesAlpha(d, 255 - alpha);
}

} // namespace

void layOver(QImage& below, const RasterCache::Picture& picture, QPoint at, const QRect& limit) {
    const QImage& image = picture.image;
    const QRect area = QRect(at, image.size()) & limit & below.rect();
    if (area.isEmpty()) return;
    const bool spans = picture.rows.size() == static_cast<size_t>(image.height());
    uchar* const belowBits = below.bits(); // once: see copyPixels()
    const qsizetype belowStride = below.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // The row's pixels with any alpha, in the picture's own columns.
        int from = area.left() - at.x(), to = area.right() + 1 - at.x();
        if (spans) {
            const auto [first, end] = picture.rows[static_cast<size_t>(y - at.y())];
            from = std::max(from, first);
            to = std::min(to, end);
        }
        if (from >= to) continue;
        auto* d = reinterpret_cast<uint32_t*>(belowBits + y * belowStride) + (from + at.x());
        const auto* s = reinterpret_cast<const uint32_t*>(image.constScanLine(y - at.y())) + from;
        const int n = to - from;
        int x = 0;
#ifdef __SSE2__
        // Four at a time where all four are opaque or all clear: the
        // inside of a shape and the space around it.
        const __m128i alphas = _mm_set1_epi32(static_cast<int>(0xff000000u));
        for (; x + 4 <= n; x += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i a = _mm_and_si128(four, alphas);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alphas)) == 0xffff) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), four);
                continue;
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xffff) continue;
            for (int i = x; i < x + 4; ++i)
                overOne(d[i], s[i]);
        }
#endif
        for (; x < n; ++x)
            overOne(d[x], s[x]);
    }
}

bool PainterRenderer::drawCached(const ShapeGeometry& shape, const QTransform& t, const ColorTransform& cx) {
    // Without anti-aliasing a pixel is the shape's or not by where its
    // centre falls, and any move of the shape within a pixel shows: such
    // shapes are drawn where they are. Inside a filtered layer at low
    // quality strokes are drawn another way, and a projective or broken
    // transform has no whole-pixel moves.
    if (!m_cache || m_cache->budget() == 0 || shape.cacheId == 0 || !m_antialias || m_cornerLayers > 0 ||
        !t.isAffine())
        return false;
    const double dx = t.dx(), dy = t.dy();
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::abs(dx) > 1e7 || std::abs(dy) > 1e7) return false;
    for (double v : {t.m11(), t.m12(), t.m21(), t.m22()})
        if (!std::isfinite(v)) return false;
    const double wholeX = std::floor(dx), wholeY = std::floor(dy);
    RasterCache::Key key;
    key.shape = shape.cacheId;
    key.m11 = t.m11();
    key.m12 = t.m12();
    key.m21 = t.m21();
    key.m22 = t.m22();
    // Near a whole pixel the fraction rounds up to the next one.
    constexpr int kSteps = RasterCache::kSubpixelSteps;
    int subX = static_cast<int>(std::lround((dx - wholeX) * kSteps));
    int subY = static_cast<int>(std::lround((dy - wholeY) * kSteps));
    const int carryX = subX / kSteps, carryY = subY / kSteps;
    key.subX = subX % kSteps;
    key.subY = subY % kSteps;
    key.colors = cx;
    key.antialias = m_antialias;
    // The shape with its origin in the first pixel, where the key puts it.
    const QTransform local(t.m11(), t.m12(), t.m21(), t.m22(), double(key.subX) / kSteps, double(key.subY) / kSteps);
    QRectF extent;
    for (const auto& layer : shape.layers) {
        for (const auto& fill : layer.fills)
            extent |= local.mapRect(fill.path.controlPointRect());
        for (const auto& line : layer.lines)
            extent |= local.mapRect(line.path.controlPointRect());
    }
    if (extent.isNull()) return false;
    const double reach = strokeReach(shape, t) + 2;
    const QRect area = extent.adjusted(-reach, -reach, reach, reach).toAlignedRect();
    const QPoint whole(int(wholeX) + carryX, int(wholeY) + carryY);
    // Nothing of a shape wholly outside the image being painted can show.
    QRect visible(m_origin, m_painter->device() ? QSize(m_painter->device()->width(), m_painter->device()->height())
                                                : QSize());
    if (m_layers.empty() && !m_clip.isNull()) visible &= m_clip;
    if (!area.translated(whole).intersects(visible)) return true;
    const RasterCache::Picture* picture = m_cache->find(key);
    if (!picture) {
        // A shape much larger than the picture (a zoomed-in background) is
        // drawn as far as it shows, each time.
        const QRect device = deviceArea();
        const double most = std::max(4.0 * device.width() * device.height(), 512.0 * 512.0);
        if (!(double(area.width()) * area.height() <= most) || area.width() > 8192 || area.height() > 8192)
            return false;
        if (size_t(area.width()) * size_t(area.height()) * 4 > m_cache->largestPicture()) return false;
        RasterCache::Picture made;
        made.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        // Cleared by hand: the painter's fill hands large images to worker
        // threads, whose waking costs more than the clearing.
        std::memset(made.image.bits(), 0, static_cast<size_t>(made.image.sizeInBytes()));
        made.offset = area.topLeft();
        {
            QPainter p(&made.image);
            p.setRenderHint(QPainter::Antialiasing, m_antialias);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            paintShape(p, shape, local, QTransform::fromTranslate(-area.x(), -area.y()), cx, made.image.rect(),
                       QRectF());
        }
        made.findRows();
        picture = m_cache->insert(key, std::move(made));
    }
    const QPoint at = whole + picture->offset - m_origin;
    QPainter& p = *m_painter;
    QImage* image = m_activeMasks == 0 && p.device()->devType() == QInternal::Image
                        ? static_cast<QImage*>(p.device())
                        : nullptr;
    if (image && image->format() == QImage::Format_ARGB32_Premultiplied) {
        // No mask in force: only the painter's clip rectangle limits it.
        QRect limit = image->rect();
        if (p.hasClipping()) {
            p.save();
            p.resetTransform();
            limit &= p.clipBoundingRect().toAlignedRect();
            p.restore();
        }
        layOver(*image, *picture, at, limit);
        return true;
    }
    p.save();
    p.resetTransform();
    p.drawImage(at, picture->image);
    p.restore();
    return true;
}

void PainterRenderer::paintShape(QPainter& p, const ShapeGeometry& shape, const QTransform& t,
                                 const QTransform& toImg, const ColorTransform& cx, const QRect& seen,
                                 const QRectF& shown) {
    p.setTransform(t * toImg);
    const double scale =
        std::sqrt((t.m11() * t.m11() + t.m12() * t.m12() + t.m21() * t.m21() + t.m22() * t.m22()) / 2.0);
    for (const auto& layer : shape.layers) {
        p.setPen(Qt::NoPen);
        for (const auto& fill : layer.fills) {
            QBrush brush = brushFor(fill.style, cx, fill.image);
            if (brush.style() == Qt::NoBrush) continue;
            if (fill.style.isBitmap()) {
                // Smoothing as the fill asks. A clipped bitmap is drawn once
                // inside the shape rather than tiled.
                p.setRenderHint(QPainter::SmoothPixmapTransform, fill.style.smoothedBitmap());
                if (!fill.style.repeatingBitmap()) {
                    p.save();
                    p.setClipPath(fill.path, Qt::IntersectClip);
                    p.setTransform(brush.transform() * t * toImg);
                    const QImage texture = brush.textureImage();
                    const auto [padded, at] = edgesDrawnOn(texture, brush.transform(), fill.path.boundingRect());
                    p.drawImage(at, padded.isNull() ? texture : padded);
                    p.restore();
                } else {
                    p.fillPath(fill.path, brush);
                }
                p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                continue;
            }
            if (isRadial(fill.style)) {
                const QTransform toDevice = t * toImg;
                const QRect area = toDevice.map(fill.path).boundingRect().toAlignedRect() & seen;
                if (area.isEmpty()) continue;
                if (fill.style.kind == FillKind::RadialGradient &&
                    qint64(area.width()) * area.height() <= kMaxGradientPixels) {
                    const QImage picture = radialPicture(fill.style, cx, toDevice, area);
                    if (!picture.isNull()) {
                        QBrush painted(picture);
                        painted.setTransform(QTransform::fromTranslate(area.x(), area.y()));
                        p.save();
                        p.setTransform(QTransform());
                        fillInArea(p, toDevice.map(fill.path), painted, shown);
                        p.restore();
                        continue;
                    }
                }
                brush.setTransform(brush.transform() * cornerSampled(toDevice));
            }
            fillInArea(p, fill.path, brush, shown);
        }
        // Without anti-aliasing Flash Player gives a pixel whose centre lies
        // just on a stroke's edge to the stroke when the edge is above or
        // left of it, and not when it is below or right of it; the painter
        // decides such pixels the other way round, so strokes are drawn a
        // hair up and to the left.
        const QTransform strokeImg =
            m_antialias ? toImg : toImg * QTransform::fromTranslate(-kAliasedNudge, -kAliasedNudge);
        for (const auto& line : layer.lines) {
            const LineStyle& s = line.style;
            // Flash Player scales strokes with the object unless told not
            // to, and never draws one thinner than a pixel.
            double devicePx = (s.noHScale || s.noVScale) ? s.width / 20.0 : s.width * scale;
            devicePx = std::max(devicePx, 1.0);
            QBrush brush = s.hasFill ? brushFor(s.fill, cx) : QBrush(toColor(cx.apply(s.color)));
            if (brush.style() == Qt::NoBrush) continue;
            // An object stretched more one way than the other stretches its
            // strokes with it, as long as they stay a pixel wide.
            const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
            if (!s.noHScale && !s.noVScale && std::abs(sx - sy) > 0.02 * std::max(sx, sy) &&
                s.width * std::min(sx, sy) >= 1.0) {
                if (s.hasFill && isRadial(s.fill))
                    brush.setTransform(brush.transform() * cornerSampled(t * toImg));
                QPen pen(brush, s.width, Qt::SolidLine, toCap(s.startCap), toJoin(s.join));
                pen.setMiterLimit(std::max(1.0f, s.miterLimit));
                p.setTransform(t * strokeImg);
                strokeInArea(p, line.path, pen, shown);
                p.setTransform(t * toImg);
                continue;
            }
            if (s.hasFill)
                brush.setTransform(brush.transform() * t *
                                   (isRadial(s.fill) ? cornerSampled(toImg) : QTransform()));
            QPen pen(brush, devicePx, Qt::SolidLine, toCap(s.startCap), toJoin(s.join));
            pen.setMiterLimit(std::max(1.0f, s.miterLimit));
            if (m_cornerLayers > 0) {
                // Inside a filtered object at low quality a stroke covers
                // pixel corners as fills do: its outline is filled rather
                // than traced with the painter's one-pixel pen, which
                // leaves out corners of slanting hairlines.
                p.setTransform(toImg);
                p.fillPath(QPainterPathStroker(pen).createStroke(t.map(line.path)), pen.brush());
            } else {
                p.setTransform(strokeImg);
                strokeInArea(p, t.map(line.path), pen, shown);
            }
            p.setTransform(t * toImg);
        }
    }
}

void PainterRenderer::pushMask() {
    if (m_maskBuilding++ == 0) m_maskParts.clear();
}

void PainterRenderer::activateMask() {
    if (m_maskBuilding == 0 || --m_maskBuilding > 0) return;
    QPainterPath mask;
    if (m_maskParts.size() == 1) {
        mask = m_maskParts.front();
    } else {
        mask.setFillRule(Qt::WindingFill);
        for (auto& part : m_maskParts)
            mask = mask.united(part);
    }
    m_maskParts.clear();
    if (!m_painter) return;
    m_painter->save();
    m_painter->setTransform(toImage());
    m_painter->setClipPath(mask, Qt::IntersectClip);
    ++m_activeMasks;
}

void PainterRenderer::popMask() {
    if (m_activeMasks == 0 || !m_painter) return;
    m_painter->restore();
    --m_activeMasks;
}

} // namespace swf
