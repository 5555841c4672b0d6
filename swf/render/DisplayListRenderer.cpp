#include "swf/render/DisplayListRenderer.h"

#include <algorithm>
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

void DisplayListRenderer::render(const Movie& movie, Renderer& renderer, const QTransform& view) {
    if (movie.loadSerial() != m_serial) {
        m_shapes.clear();
        m_morphs.clear();
        m_serial = movie.loadSerial();
    }
    renderer.beginFrame(movie.background());
    if (movie.root()) drawSprite(*movie.root(), renderer, view, ColorTransform{}, false, 0);
    renderer.endFrame();
}

void DisplayListRenderer::drawSprite(const SpriteInstance& sprite, Renderer& r, const QTransform& t,
                                     const ColorTransform& cx, bool inMask, int layers) {
    std::vector<int> maskEnds;
    for (const auto& [depth, child] : sprite.children()) {
        // Masks nest: one placed inside another's depth range is itself
        // clipped by it, and the outer one stays in force until the inner
        // one ends, as Flash Player draws them.
        while (!maskEnds.empty() && depth > maskEnds.back()) {
            r.popMask();
            maskEnds.pop_back();
        }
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
        if (inMask || blend <= 1 || blend > 14) {
            drawObject(*child, r, ct, ccx, inMask, layers);
            continue;
        }
        // Alpha and erase act on the group they are in; Flash Player draws
        // nothing for them outside one.
        if ((blend == 11 || blend == 12) && layers == 0) continue;
        r.pushLayer();
        drawObject(*child, r, ct, ccx, inMask, layers + 1);
        r.popLayer(blend);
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
        drawSprite(*obj.sprite, r, t, cx, inMask, layers);
    } else if (auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&obj.character)) {
        if (m_drawer) m_drawer->draw(**raw, obj, t, cx, r);
    }
}

std::vector<DrawItem> DisplayListRenderer::collect(const Movie& movie, const QTransform& view) {
    std::vector<DrawItem> items;
    if (movie.root()) collectSprite(*movie.root(), view, ColorTransform{}, false, items);
    return items;
}

void DisplayListRenderer::collectSprite(const SpriteInstance& sprite, const QTransform& t,
                                        const ColorTransform& cx, bool inMask, std::vector<DrawItem>& out) {
    for (const auto& [depth, child] : sprite.children()) {
        const QTransform ct = toQTransform(child->matrix) * t;
        const ColorTransform ccx = cx * child->colorTransform;
        const bool isMask = child->clipDepth > 0;
        if (isMask && inMask) continue;
        if (!isMask && !inMask && (!child->visible || (ccx.mulA <= 0 && ccx.addA <= 0))) continue;
        if (child->sprite) {
            collectSprite(*child->sprite, ct, ccx, inMask || isMask, out);
            continue;
        }
        DrawItem item;
        item.toDevice = ct;
        item.colors = ccx;
        item.mask = isMask || inMask;
        auto rectOf = [](const Rect& r) { return QRectF(r.xMin, r.yMin, r.width(), r.height()); };
        if (auto* shape = std::get_if<std::shared_ptr<const Shape>>(&child->character)) {
            item.what = shape->get();
            item.deviceBounds = ct.mapRect(rectOf((*shape)->bounds));
        } else if (auto* morph = std::get_if<std::shared_ptr<const MorphShape>>(&child->character)) {
            item.what = morph->get();
            item.ratio = child->ratio;
            item.deviceBounds = ct.mapRect(rectOf((*morph)->startBounds) | rectOf((*morph)->endBounds));
        } else {
            // Drawn by a later stage: where is not known here, so anywhere.
            item.what = child.get();
            item.deviceBounds = QRectF(-1e6, -1e6, 2e6, 2e6);
        }
        out.push_back(item);
    }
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
    if (it == m_shapes.end()) it = m_shapes.emplace(&shape, ShapeGeometry::build(shape)).first;
    return it->second;
}

const ShapeGeometry& DisplayListRenderer::geometryOf(const MorphShape& morph, uint16_t ratio) {
    auto key = std::make_pair(&morph, ratio);
    auto it = m_morphs.find(key);
    if (it == m_morphs.end()) {
        if (m_morphs.size() >= kMaxMorphGeometries) m_morphs.clear();
        it = m_morphs.emplace(key, ShapeGeometry::build(morph.at(ratio / 65535.0))).first;
    }
    return it->second;
}

} // namespace swf
