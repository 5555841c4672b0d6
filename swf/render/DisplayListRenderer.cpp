#include "swf/render/DisplayListRenderer.h"

#include "swf/format/TagParser.h"
#include "swf/render/Filters.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace swf {

namespace {
// Morph shapes are rebuilt per ratio; a tween shows each ratio a few times at
// most, so a bounded cache is enough.
constexpr size_t kMaxMorphGeometries = 1024;
} // namespace

QTransform toQTransform(const Matrix& m) {
    return QTransform(m.a, m.b, m.c, m.d, m.tx, m.ty);
}

double viewScale(const QTransform& view) {
    return std::sqrt(std::abs(view.determinant())) * 20.0;
}

bool drawnAsBitmap(const DisplayObject& obj) {
    return obj.cacheAsBitmap || !obj.filters.empty() || obj.opaqueBackground || obj.scrollRect;
}

namespace {

QRectF rectOf(const Rect& r) {
    return QRectF(r.xMin, r.yMin, r.width(), r.height());
}

std::optional<QRectF> boundsOf(const DisplayObject& obj, int nesting) {
    if (obj.scrollRect) return QRectF(0, 0, obj.scrollRect->width(), obj.scrollRect->height());
    if (auto* shape = std::get_if<std::shared_ptr<const Shape>>(&obj.character)) return rectOf((*shape)->bounds);
    if (auto* morph = std::get_if<std::shared_ptr<const MorphShape>>(&obj.character))
        return rectOf((*morph)->startBounds) | rectOf((*morph)->endBounds);
    if (obj.sprite) {
        if (nesting > PlayerContext::kMaxNesting) return std::nullopt;
        QRectF all;
        if (const ClipDrawing* drawn = obj.sprite->drawing()) {
            // What scripts drew, with room for its strokes.
            double stroke = 0;
            for (const auto& layer : drawn->geometry.layers)
                for (const auto& line : layer.lines)
                    stroke = std::max(stroke, line.style.width / 2.0 + 20.0);
            if (!drawn->geometry.bounds.isNull())
                all = drawn->geometry.bounds.adjusted(-stroke, -stroke, stroke, stroke);
        }
        for (const auto& [depth, child] : obj.sprite->children()) {
            auto b = boundsOf(*child, nesting + 1);
            if (!b) return std::nullopt;
            if (b->isEmpty()) continue;
            all |= toQTransform(child->matrix).mapRect(*b);
        }
        return all;
    }
    if (auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&obj.character)) {
        // Texts and edit texts start with their bounds.
        const uint16_t code = (*raw)->tagCode;
        if (code == tags::DefineText || code == tags::DefineText2 || code == tags::DefineEditText) {
            BitReader r((*raw)->body);
            const Rect b = readRect(r);
            if (!r.overrun()) return rectOf(b);
        }
    }
    return std::nullopt;
}

// One rectangle as a shape, for backgrounds and scroll rectangles.
ShapeGeometry rectangle(const QRectF& rect, Rgba color) {
    ShapeGeometry g;
    ShapeGeometry::Fill fill;
    fill.style.color = color;
    fill.path.addRect(rect);
    g.layers.emplace_back();
    g.layers.back().fills.push_back(std::move(fill));
    g.bounds = rect;
    return g;
}

// Flash Player's focus rectangle: a yellow frame three pixels wide just
// inside the device pixels the focused clip's bounds cover, over all else.
std::optional<QRect> focusFrame(const Movie& movie, const QTransform& view) {
    const SpriteInstance* clip = movie.root() ? movie.root()->context().focusRect : nullptr;
    if (!clip || !clip->placement()) return std::nullopt;
    const std::optional<QRectF> bounds = localBounds(*clip->placement());
    if (!bounds || bounds->isEmpty()) return std::nullopt;
    const QRectF d = (toQTransform(clip->toRoot()) * view).mapRect(*bounds);
    const QRect frame(QPoint(int(std::lround(d.left())), int(std::lround(d.top()))),
                      QPoint(int(std::lround(d.right())) - 1, int(std::lround(d.bottom())) - 1));
    if (frame.isEmpty()) return std::nullopt;
    return frame;
}

ShapeGeometry focusFrameShape(const QRect& frame) {
    constexpr int kWidth = 3;
    ShapeGeometry g = rectangle(QRectF(frame), Rgba{255, 255, 0, 255});
    QPainterPath& path = g.layers.back().fills.back().path;
    path.setFillRule(Qt::OddEvenFill);
    const QRect inner = frame.adjusted(kWidth, kWidth, -kWidth, -kWidth);
    if (!inner.isEmpty()) path.addRect(QRectF(inner));
    return g;
}

size_t effectsDigest(const DisplayObject& obj) {
    if (!drawnAsBitmap(obj)) return 0;
    size_t h = 1469598103934665603ull;
    auto mix = [&h](double v) { h = (h ^ std::hash<double>{}(v)) * 1099511628211ull; };
    mix(obj.cacheAsBitmap);
    if (obj.opaqueBackground)
        mix((obj.opaqueBackground->r << 16) | (obj.opaqueBackground->g << 8) | obj.opaqueBackground->b);
    if (obj.scrollRect) {
        mix(obj.scrollRect->xMin);
        mix(obj.scrollRect->yMin);
        mix(obj.scrollRect->xMax);
        mix(obj.scrollRect->yMax);
    }
    for (const Filter& f : obj.filters) {
        mix(static_cast<int>(f.kind));
        for (double v : {double(f.blurX), double(f.blurY), double(f.passes), double(f.angle), double(f.distance),
                         double(f.strength), double(f.inner), double(f.knockout), double(f.compositeSource),
                         double(f.onTop), double(f.bias), double(f.divisor)})
            mix(v);
        for (Rgba c : {f.color, f.shadowColor, f.defaultColor})
            mix((c.r << 24) | (c.g << 16) | (c.b << 8) | c.a);
        for (float m : f.matrix)
            mix(m);
        for (float k : f.kernel)
            mix(k);
        for (const GradientStop& g : f.gradient)
            mix((g.ratio << 24) ^ (g.color.r << 16) ^ (g.color.g << 8) ^ g.color.b ^ (g.color.a << 4));
    }
    return h;
}

} // namespace

std::optional<Rect> scale9GridOf(const DisplayObject& obj) {
    if (obj.scale9Grid) return obj.scale9Grid;
    if (!obj.sprite) return std::nullopt;
    const Dictionary::Resolved def = obj.definition();
    if (!def.dictionary) return std::nullopt;
    const std::vector<uint8_t>* grid = def.dictionary->extra(tags::DefineScalingGrid, def.id);
    return grid ? parseScalingGrid(*grid) : std::nullopt;
}

double scale9Map(double v, double lo, double hi, double a, double b, double scale) {
    if (hi <= lo || scale <= 0) return v;
    a = std::clamp(a, lo, hi);
    b = std::clamp(b, a, hi);
    double left = (a - lo) / scale, right = (hi - b) / scale;
    // Scaled down below its corners: the corners shrink to fit.
    if (left + right > hi - lo) {
        const double k = (hi - lo) / (left + right);
        left *= k;
        right *= k;
    }
    const double newA = lo + left, newB = hi - right;
    if (v <= a) return a > lo ? lo + (v - lo) * (newA - lo) / (a - lo) : v;
    if (v >= b) return hi > b ? newB + (v - b) * (hi - newB) / (hi - b) : v;
    return newA + (v - a) * (newB - newA) / (b - a);
}

std::optional<QRectF> localBounds(const DisplayObject& obj) {
    return boundsOf(obj, 0);
}

QTransform DisplayListRenderer::showAll(const Rect& stage, QSize surface) {
    const double w = std::max(1, stage.width()) / 20.0;
    const double h = std::max(1, stage.height()) / 20.0;
    const double scale = std::min(surface.width() / w, surface.height() / h);
    const double dx = (surface.width() - w * scale) / 2.0;
    const double dy = (surface.height() - h * scale) / 2.0;
    QTransform t;
    t.translate(dx, dy);
    t.scale(scale / 20.0, scale / 20.0);
    t.translate(-stage.xMin, -stage.yMin);
    return t;
}

void DisplayListRenderer::render(const Movie& movie, Renderer& renderer, QSize surface) {
    render(movie, renderer, showAll(movie.stage(), surface));
}

void DisplayListRenderer::render(const Movie& movie, Renderer& renderer, const QTransform& view,
                                 const RootSlice& slice) {
    if (movie.loadSerial() != m_serial || movie.levelSerial() != m_levelSerial) {
        m_shapes.clear();
        m_morphs.clear();
        m_raster.clear();
        m_serial = movie.loadSerial();
        m_levelSerial = movie.levelSerial();
    }
    renderer.setRasterCache(&m_raster);
    m_scale = viewScale(view);
    m_bitmapPixels = 0;
    m_bitmapDepth = 0;
    renderer.beginFrame(movie.background());
    m_root = movie.root();
    m_slice = slice;
    if (movie.root()) drawSprite(*movie.root(), renderer, view, movie.root()->ownColorTransform(), false, 0);
    // Movies loaded into levels lie over all the root's depths, the higher
    // level over the lower.
    if (m_slice.takes(std::numeric_limits<int>::max()))
        for (const auto& [number, level] : movie.levels())
            if (level) drawSprite(*level, renderer, view, level->ownColorTransform(), false, 0);
    if (const auto frame = focusFrame(movie, view); frame && m_slice.takes(std::numeric_limits<int>::max()))
        renderer.drawShape(focusFrameShape(*frame), QTransform(), ColorTransform{});
    m_root = nullptr;
    m_slice = RootSlice{};
    renderer.endFrame();
}

std::optional<int> DisplayListRenderer::deepestCut(const Movie& movie, int below) {
    if (!movie.root()) return std::nullopt;
    std::optional<int> cut;
    int reach = std::numeric_limits<int>::min(); // the deepest depth a mask so far covers
    for (const auto& [depth, child] : movie.root()->children()) {
        if (child->sprite && child->sprite->maskedClip()) return std::nullopt;
        if (depth >= below) continue;
        if (child->clipDepth > 0) reach = std::max(reach, int(child->clipDepth));
        if (reach <= depth) cut = depth;
    }
    return cut;
}

void DisplayListRenderer::drawSprite(const SpriteInstance& sprite, Renderer& r, const QTransform& t,
                                     const ColorTransform& cx, bool inMask, int layers) {
    const bool root = &sprite == m_root;
    // What scripts drew into the clip lies beneath its children.
    if (const ClipDrawing* drawn = sprite.drawing(); drawn && (!root || m_slice.takes(DrawItem::kRootDrawing)))
        r.drawShape(drawn->geometry, t, cx);
    std::vector<int> maskEnds;
    for (const auto& [depth, child] : sprite.children()) {
        // A clip set as another's mask (setMask) is drawn only as that mask.
        if (child->sprite && child->sprite->maskedClip()) continue;
        // Masks nest: one placed inside another's depth range is itself
        // clipped by it, and the outer one stays in force until the inner
        // one ends, as Flash Player draws them.
        while (!maskEnds.empty() && depth > maskEnds.back()) {
            r.popMask();
            maskEnds.pop_back();
        }
        if (root && !m_slice.takes(depth)) continue;
        const QTransform ct = toQTransform(child->matrix) * t;
        const ColorTransform ccx = cx * child->colorTransform;
        if (child->clipDepth > 0) {
            // Inside a mask being drawn, masks of its own do not count.
            if (inMask) continue;
            r.pushMask();
            drawObject(*child, r, ct, ccx, true, layers);
            r.activateMask();
            maskEnds.push_back(child->clipDepth);
            continue;
        }
        if (!child->visible && !inMask) continue;
        const uint8_t blend = child->blendMode;
        if (!inMask && drawnAsBitmap(*child)) {
            if ((blend == 11 || blend == 12) && layers == 0) continue;
            if (ccx.mulA <= 0 && ccx.addA <= 0) continue;
            drawAsBitmap(*child, r, ct, ccx, layers);
            continue;
        }
        if (inMask && child->scrollRect) {
            // Inside a mask a scroll rectangle moves what it shows to the
            // origin but cuts nothing off, as Flash Player draws masks.
            const Rect& scroll = *child->scrollRect;
            drawObject(*child, r, QTransform::fromTranslate(-scroll.xMin, -scroll.yMin) * ct, ccx, true, layers);
            continue;
        }
        if (inMask || blend <= 1 || blend > 14) {
            drawObject(*child, r, ct, ccx, inMask, layers);
            continue;
        }
        // Alpha and erase act on the group they are in; Flash Player draws
        // nothing for them outside one.
        if ((blend == 11 || blend == 12) && layers == 0) continue;
        r.pushLayer();
        drawObject(*child, r, ct, ccx, inMask, layers + 1);
        const std::optional<QRectF> bounds = blend == 11 ? localBounds(*child) : std::nullopt;
        r.popLayer(blend, bounds ? ct.mapRect(*bounds).toAlignedRect() : QRect());
    }
    while (!maskEnds.empty()) {
        r.popMask();
        maskEnds.pop_back();
    }
}

void DisplayListRenderer::drawObject(const DisplayObject& obj, Renderer& r, const QTransform& t,
                                     const ColorTransform& cx, bool inMask, int layers) {
    if (!inMask && cx.mulA <= 0 && cx.addA <= 0) return; // fully transparent
    if (auto* shape = std::get_if<std::shared_ptr<const Shape>>(&obj.character)) {
        r.drawShape(geometryOf(**shape), t, cx);
    } else if (auto* morph = std::get_if<std::shared_ptr<const MorphShape>>(&obj.character)) {
        r.drawShape(geometryOf(**morph, obj.ratio), t, cx);
    } else if (obj.sprite) {
        // setMask: the mask clip's shapes, where it stands on the stage.
        const SpriteInstance* mask = inMask ? nullptr : obj.sprite->mask();
        if (mask && mask->placement()) {
            r.pushMask();
            const QTransform toMask = toQTransform(mask->toRoot()) * toQTransform(obj.sprite->toRoot()).inverted() * t;
            drawObject(*mask->placement(), r, toMask, ColorTransform{}, true, layers);
            r.activateMask();
        }
        const std::optional<Rect> grid = inMask ? std::nullopt : scale9GridOf(obj);
        if (grid)
            drawScale9(obj, *grid, r, t, cx, layers);
        else
            drawSprite(*obj.sprite, r, t, cx, inMask, layers);
        if (mask && mask->placement()) r.popMask();
    } else if (auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&obj.character)) {
        if (m_drawer) m_drawer->draw(**raw, obj, t, cx, r);
    }
}

void DisplayListRenderer::drawAsBitmap(const DisplayObject& obj, Renderer& r, const QTransform& ct,
                                       const ColorTransform& cx, int layers) {
    const QTransform t = r.snappedToPixels(ct, !obj.filters.empty(), m_scale);
    const std::optional<QRectF> bounds = localBounds(obj);
    const QMargins reach = Filters::reach(obj.filters, m_scale);
    const QRect picture = r.deviceArea().marginsAdded(reach);
    QRect area = bounds ? t.mapRect(*bounds).toAlignedRect().adjusted(-2, -2, 2, 2).marginsAdded(reach) : picture;
    // What lies further out than the filters reach cannot show.
    area &= picture;
    if (area.isEmpty()) return;
    // Past the budget of a picture (or too deep in other bitmaps) the object
    // is drawn as it is, without its effects, so that a movie of endless
    // filtered clips still draws in bounded time and memory.
    const qint64 pixels = qint64(std::min(area.width(), 4096)) * std::min(area.height(), 4096);
    if (m_bitmapDepth >= kMaxBitmapDepth || m_bitmapPixels + pixels > kMaxBitmapPixels) {
        drawObject(obj, r, ct, cx, false, layers);
        return;
    }
    m_bitmapPixels += pixels;
    ++m_bitmapDepth;
    r.pushBitmapLayer(area, !obj.filters.empty());
    if (obj.opaqueBackground && bounds) {
        Rgba c = *obj.opaqueBackground;
        c.a = 255;
        r.drawShape(rectangle(*bounds, c), t, ColorTransform{});
    }
    QTransform content = t;
    if (obj.scrollRect) {
        // The rectangle's top left comes to the object's origin, and only
        // the rectangle shows.
        content = QTransform::fromTranslate(-obj.scrollRect->xMin, -obj.scrollRect->yMin) * t;
        r.pushMask();
        r.drawShape(rectangle(*bounds, Rgba{}), t, ColorTransform{});
        r.activateMask();
    }
    drawObject(obj, r, content, ColorTransform{}, false, layers + 1);
    if (obj.scrollRect) r.popMask();
    Renderer::BitmapEffects effects;
    effects.filters = obj.filters;
    effects.scale = m_scale;
    effects.colors = cx;
    effects.blendMode = obj.blendMode <= 14 ? obj.blendMode : 0;
    if (bounds) effects.cover = t.mapRect(*bounds).toAlignedRect().marginsAdded(reach);
    r.popBitmapLayer(effects);
    --m_bitmapDepth;
}

void DisplayListRenderer::drawScale9(const DisplayObject& obj, const Rect& grid, Renderer& r, const QTransform& t,
                                     const ColorTransform& cx, int layers) {
    const std::optional<QRectF> bounds = localBounds(obj);
    const double sx = std::hypot(obj.matrix.a, obj.matrix.b), sy = std::hypot(obj.matrix.c, obj.matrix.d);
    if (!bounds || bounds->isEmpty() || sx <= 0 || sy <= 0) {
        drawSprite(*obj.sprite, r, t, cx, false, layers);
        return;
    }
    const QRectF b = *bounds;
    auto map = [&](QPointF p) {
        return QPointF(scale9Map(p.x(), b.left(), b.right(), grid.xMin, grid.xMax, sx),
                       scale9Map(p.y(), b.top(), b.bottom(), grid.yMin, grid.yMax, sy));
    };
    auto mapPath = [&](QPainterPath& path, const QTransform& toSprite) {
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            const QPointF p = map(toSprite.map(QPointF(e.x, e.y)));
            path.setElementPositionAt(i, p.x(), p.y());
        }
    };
    // Shapes placed directly in the sprite are sliced; anything else is
    // drawn as it is.
    for (const auto& [depth, child] : obj.sprite->children()) {
        if (child->clipDepth > 0 || !child->visible) continue;
        const Shape* shape = nullptr;
        if (auto* s = std::get_if<std::shared_ptr<const Shape>>(&child->character)) shape = s->get();
        const ColorTransform ccx = cx * child->colorTransform;
        const QTransform ct = toQTransform(child->matrix) * t;
        if (!shape) {
            drawObject(*child, r, ct, ccx, false, layers);
            continue;
        }
        ShapeGeometry g = geometryOf(*shape);
        g.cacheId = 0; // changed here, per placement
        for (auto& layer : g.layers) {
            for (auto& fill : layer.fills) {
                fill.style.matrix = child->matrix * fill.style.matrix;
                mapPath(fill.path, toQTransform(child->matrix));
            }
            for (auto& line : layer.lines)
                mapPath(line.path, toQTransform(child->matrix));
        }
        r.drawShape(g, t, ccx);
    }
}

std::vector<DrawItem> DisplayListRenderer::collect(const Movie& movie, const QTransform& view) {
    std::vector<DrawItem> items;
    m_scale = viewScale(view);
    m_root = movie.root();
    m_rootDepth = DrawItem::kRootDrawing;
    if (movie.root()) collectSprite(*movie.root(), view, movie.root()->ownColorTransform(), false, items);
    m_rootDepth = std::numeric_limits<int>::max();
    for (const auto& [number, level] : movie.levels())
        if (level) collectSprite(*level, view, level->ownColorTransform(), false, items);
    if (const auto frame = focusFrame(movie, view)) {
        DrawItem item;
        item.what = movie.root()->context().focusRect;
        item.deviceBounds = QRectF(*frame);
        item.content = qHash(*frame) + 1;
        item.rootDepth = std::numeric_limits<int>::max();
        items.push_back(item);
    }
    m_root = nullptr;
    return items;
}

void DisplayListRenderer::collectSprite(const SpriteInstance& sprite, const QTransform& t,
                                        const ColorTransform& cx, bool inMask, std::vector<DrawItem>& out) {
    if (const ClipDrawing* drawn = sprite.drawing()) {
        DrawItem item;
        item.what = drawn;
        item.toDevice = t;
        item.colors = cx;
        item.mask = inMask;
        item.effects = drawn->serial;
        item.deviceBounds = t.mapRect(drawn->geometry.bounds);
        item.rootDepth = m_rootDepth;
        out.push_back(item);
    }
    for (const auto& [depth, child] : sprite.children()) {
        if (&sprite == m_root) m_rootDepth = depth;
        const QTransform ct = toQTransform(child->matrix) * t;
        const ColorTransform ccx = cx * child->colorTransform;
        const bool isMask = child->clipDepth > 0;
        if (isMask && inMask) continue;
        if (!isMask && !inMask && (!child->visible || (ccx.mulA <= 0 && ccx.addA <= 0))) continue;
        const size_t first = out.size();
        collectObject(*child, ct, ccx, inMask || isMask, out);
        if (!isMask && !inMask && drawnAsBitmap(*child)) {
            // Its filters reach past what it draws, and a change of them
            // changes the picture.
            const QMargins reach = Filters::reach(child->filters, m_scale);
            const size_t digest = effectsDigest(*child);
            for (size_t i = first; i < out.size(); ++i) {
                out[i].deviceBounds = out[i].deviceBounds.marginsAdded(QMarginsF(reach) + QMarginsF(2, 2, 2, 2));
                out[i].effects ^= digest;
            }
        }
    }
}

void DisplayListRenderer::collectObject(const DisplayObject& obj, const QTransform& ct, const ColorTransform& ccx,
                                        bool inMask, std::vector<DrawItem>& out) {
    if (obj.sprite) {
        collectSprite(*obj.sprite, ct, ccx, inMask, out);
        return;
    }
    DrawItem item;
    item.toDevice = ct;
    item.colors = ccx;
    item.mask = inMask;
    item.rootDepth = m_rootDepth;
    if (auto* shape = std::get_if<std::shared_ptr<const Shape>>(&obj.character)) {
        item.what = shape->get();
        item.deviceBounds = ct.mapRect(rectOf((*shape)->bounds));
    } else if (auto* morph = std::get_if<std::shared_ptr<const MorphShape>>(&obj.character)) {
        item.what = morph->get();
        item.ratio = obj.ratio;
        item.deviceBounds = ct.mapRect(rectOf((*morph)->startBounds) | rectOf((*morph)->endBounds));
    } else {
        // Drawn by a later stage: where is not known here, so anywhere. A
        // video shows the picture its ratio names.
        item.what = &obj;
        item.ratio = obj.ratio;
        if (auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&obj.character); raw && m_drawer)
            item.content = m_drawer->contentKey(**raw, obj);
        item.deviceBounds = QRectF(-1e6, -1e6, 2e6, 2e6);
    }
    out.push_back(item);
}

QRect DisplayListRenderer::changedArea(const std::vector<DrawItem>& before,
                                       const std::vector<DrawItem>& after) {
    QRectF area;
    const size_t n = std::max(before.size(), after.size());
    for (size_t i = 0; i < n; ++i) {
        const DrawItem* a = i < before.size() ? &before[i] : nullptr;
        const DrawItem* b = i < after.size() ? &after[i] : nullptr;
        if (a && b && *a == *b) continue;
        if (a) area |= a->deviceBounds;
        if (b) area |= b->deviceBounds;
    }
    if (area.isEmpty()) return {};
    // Anti-aliasing and hairlines reach a little past a shape's bounds.
    return area.toAlignedRect().adjusted(-2, -2, 2, 2);
}

const ShapeGeometry& DisplayListRenderer::geometryOf(const Shape& shape) {
    auto it = m_shapes.find(&shape);
    if (it == m_shapes.end()) {
        it = m_shapes.emplace(&shape, ShapeGeometry::build(shape)).first;
        it->second.makeCacheable();
    }
    return it->second;
}

const ShapeGeometry& DisplayListRenderer::geometryOf(const MorphShape& morph, uint16_t ratio) {
    auto key = std::make_pair(&morph, ratio);
    auto it = m_morphs.find(key);
    if (it == m_morphs.end()) {
        if (m_morphs.size() >= kMaxMorphGeometries) m_morphs.clear();
        it = m_morphs.emplace(key, ShapeGeometry::build(morph.at(ratio / 65535.0))).first;
        it->second.makeCacheable();
    }
    return it->second;
}

} // namespace swf
