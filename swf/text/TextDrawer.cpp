#include "swf/text/TextDrawer.h"

#include "swf/format/TagParser.h"
#include "swf/player/Seams.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace swf {

namespace {

// A field's background and border: a filled box and a frame one device
// pixel wide whatever the scale. `box` is in the units the geometry is
// drawn in; `inset` moves the frame's line inside the box.
ShapeGeometry frameGeometry(const EditTextDef& field, const QRectF& box, double inset) {
    ShapeGeometry g;
    g.layers.emplace_back();
    if (field.background) {
        ShapeGeometry::Fill fill;
        fill.style.kind = FillKind::Solid;
        fill.style.color = field.backgroundColor;
        fill.path.addRect(box);
        g.layers.back().fills.push_back(fill);
    }
    if (field.border) {
        ShapeGeometry::Line line;
        line.style.width = 20;
        line.style.noHScale = line.style.noVScale = true;
        line.style.color = field.borderColor;
        line.style.join = JoinStyle::Miter;
        // Drawn as four edges so that a field of no size still shows.
        const QRectF r = box.adjusted(inset, inset, -inset, -inset);
        line.path.moveTo(r.topLeft());
        line.path.lineTo(r.topRight());
        line.path.lineTo(r.bottomRight());
        line.path.lineTo(r.bottomLeft());
        line.path.closeSubpath();
        g.layers.back().lines.push_back(line);
    }
    g.bounds = box;
    return g;
}

// The same on whole device pixels (`box` in pixels), as Flash Player draws
// a field that is not rotated or sheared: the top edge and the left edge
// take the pixels from corner to corner, the right and bottom edges stop a
// pixel short of the bottom right corner.
ShapeGeometry pixelFrameGeometry(const EditTextDef& field, const QRectF& box) {
    ShapeGeometry g;
    g.layers.emplace_back();
    if (field.background) {
        ShapeGeometry::Fill fill;
        fill.style.kind = FillKind::Solid;
        fill.style.color = field.backgroundColor;
        fill.path.addRect(box);
        g.layers.back().fills.push_back(fill);
    }
    if (field.border) {
        ShapeGeometry::Fill edges;
        edges.style.kind = FillKind::Solid;
        edges.style.color = field.borderColor;
        const double l = box.left(), t = box.top(), r = box.right(), b = box.bottom();
        edges.path.setFillRule(Qt::WindingFill);
        edges.path.addRect(QRectF(l, t, r - l + 1, 1));
        edges.path.addRect(QRectF(l, t, 1, b - t + 1));
        edges.path.addRect(QRectF(r, t, 1, b - t));
        edges.path.addRect(QRectF(l, b, r - l, 1));
        g.layers.back().fills.push_back(edges);
    }
    g.bounds = box.adjusted(0, 0, 1, 1);
    return g;
}

QRectF rectOf(const Rect& r) {
    return QRectF(r.xMin, r.yMin, r.width(), r.height());
}

} // namespace

bool TextDrawer::isTextTag(uint16_t code) {
    return code == tags::DefineText || code == tags::DefineText2 || code == tags::DefineEditText;
}

void TextDrawer::setMovie(const Movie* movie) {
    m_movie = movie;
    m_serial = movie ? movie->loadSerial() : 0;
    m_fonts.reset(movie ? &movie->dictionary() : nullptr, movie ? movie->header().version : 0);
    m_geometry.clear();
    m_editTexts.clear();
    m_initialLayouts.clear();
    m_fields.clear();
}

void TextDrawer::sync() {
    if (m_movie && m_movie->loadSerial() != m_serial) setMovie(m_movie);
}

FieldTextSource* TextDrawer::source() const {
    if (m_source) return m_source;
    return m_movie ? dynamic_cast<FieldTextSource*>(m_movie->actionRunner()) : nullptr;
}

const Font* TextDrawer::font(uint16_t id) {
    if (!m_movie) return nullptr;
    sync();
    return m_fonts.font(id);
}

const EditTextDef* TextDrawer::editText(const RawCharacter& character) {
    if (!m_movie || character.tagCode != tags::DefineEditText) return nullptr;
    sync();
    auto it = m_editTexts.find(&character);
    if (it == m_editTexts.end())
        it = m_editTexts.emplace(&character, parseEditText(character.id, character.body, m_movie->header().version))
                 .first;
    return &it->second;
}

const ShapeGeometry* TextDrawer::geometry(const RawCharacter& character) {
    if (!m_movie || !isTextTag(character.tagCode)) return nullptr;
    sync();
    auto it = m_geometry.find(&character);
    if (it != m_geometry.end()) return &it->second;
    ShapeGeometry g;
    if (const EditTextDef* field = editText(character)) {
        FieldLayout layout = layoutField(*field, m_fonts);
        if (field->border || field->background) {
            g = frameGeometry(*field, rectOf(autoSizedBounds(*field, layout)), 10);
            for (auto& layer : layout.text.layers)
                g.layers.push_back(std::move(layer));
            g.bounds |= layout.text.bounds;
        } else {
            g = std::move(layout.text);
        }
    } else {
        g = layoutStatic(parseStaticText(character.tagCode, character.id, character.body));
    }
    // Kept as it is from here on: the renderer may keep its pixels.
    g.makeCacheable();
    return &m_geometry.emplace(&character, std::move(g)).first->second;
}

TextDrawer::LiveState TextDrawer::liveState(const EditTextDef& initial, const DisplayObject& object) const {
    FieldTextSource* src = source();
    LiveState state;
    state.live = src ? src->fieldDefinition(object) : nullptr;
    if (src) state.text = src->fieldText(object, state.live ? *state.live : initial);
    return state;
}

uint64_t TextDrawer::contentKey(const RawCharacter& character, const DisplayObject& object) {
    const EditTextDef* initial = editText(character);
    if (!initial) return 0;
    const LiveState state = liveState(*initial, object);
    const uint64_t revision = state.live ? state.live->revision : 0;
    return (revision * 0x9E3779B97F4A7C15ull) ^ (state.text ? qHash(*state.text) + 1 : 0);
}

bool TextDrawer::draw(const RawCharacter& character, const DisplayObject& object, const QTransform& toDevice,
                      const ColorTransform& colors, Renderer& renderer) {
    const EditTextDef* initial = editText(character);
    if (!initial) {
        const ShapeGeometry* g = geometry(character);
        if (!g) return false;
        renderer.drawShape(*g, toDevice, colors);
        return true;
    }
    const auto [live, text] = liveState(*initial, object);
    const EditTextDef& field = live ? *live : *initial;
    if (!live && !text) {
        auto it = m_initialLayouts.find(&character);
        if (it == m_initialLayouts.end()) {
            it = m_initialLayouts.emplace(&character, layoutField(field, m_fonts)).first;
            it->second.text.makeCacheable();
        }
        drawField(field, it->second, toDevice, colors, renderer);
        return true;
    }
    const QString shown = text ? *text : field.initialText;
    const uint64_t revision = live ? live->revision : 0;
    auto it = m_fields.find(&object);
    if (it == m_fields.end() || it->second.character != &character || it->second.revision != revision ||
        it->second.text != shown) {
        // Objects that went away leave entries behind; a bound keeps them
        // from piling up.
        if (it == m_fields.end() && m_fields.size() >= 4096) m_fields.clear();
        EditTextDef now = field;
        now.initialText = shown;
        m_fields[&object] = LiveField{&character, revision, shown, layoutField(now, m_fonts)};
        it = m_fields.find(&object);
        it->second.layout.text.makeCacheable();
    }
    EditTextDef now = field;
    now.initialText = shown;
    drawField(now, it->second.layout, toDevice, colors, renderer);
    return true;
}

void TextDrawer::drawField(const EditTextDef& field, const FieldLayout& layout, const QTransform& toDevice,
                           const ColorTransform& given, Renderer& renderer) {
    // Flash Player draws a field of device text, its box included, with the
    // colours of its parents' transforms but never see-through: their
    // alpha does not reach it.
    ColorTransform colors = given;
    if (!field.useOutlines) {
        colors.mulA = 1;
        colors.addA = 0;
    }
    const Rect bounds = autoSizedBounds(field, layout);
    const QRectF box = rectOf(bounds);
    const bool upright = std::abs(toDevice.m12()) < 1e-9 && std::abs(toDevice.m21()) < 1e-9;
    // Flash Player shows nothing of a field mirrored by a negative scale.
    if (upright && (toDevice.m11() < 0 || toDevice.m22() < 0)) return;
    if (field.border || field.background) {
        // A field of device text is not turned or sheared with its
        // parents: its box stays upright around where its corners go.
        if (upright || !field.useOutlines) {
            // Not rotated or sheared: Flash Player puts the box on whole
            // device pixels and the border on the pixels from its left
            // edge to its right edge, both included.
            const QRectF d = toDevice.mapRect(box);
            // Halves go up and left.
            auto snap = [](double v) { return std::ceil(v - 0.5); };
            const QRectF snapped(QPointF(snap(d.left()), snap(d.top())), QPointF(snap(d.right()), snap(d.bottom())));
            renderer.drawShape(pixelFrameGeometry(field, snapped), QTransform(), colors);
        } else {
            const double twipsPerPixel =
                1.0 / std::max(1e-9, std::sqrt(std::abs(toDevice.determinant())));
            renderer.drawShape(frameGeometry(field, box, twipsPerPixel / 2), toDevice, colors);
        }
    }
    if (layout.text.layers.empty() || layout.text.bounds.isEmpty()) return;
    // Device text is drawn from whole pixels, as the system draws it.
    QTransform textToDevice = toDevice;
    if (upright && !field.useOutlines)
        textToDevice.setMatrix(toDevice.m11(), 0, 0, 0, toDevice.m22(), 0, std::round(toDevice.dx()),
                               std::round(toDevice.dy()), 1);
    if (box.contains(layout.text.bounds)) {
        renderer.drawShape(layout.text, textToDevice, colors);
        return;
    }
    // Text past the field's edges is cut off at them.
    ShapeGeometry clip;
    clip.layers.emplace_back();
    ShapeGeometry::Fill area;
    area.style.kind = FillKind::Solid;
    area.path.addRect(box);
    clip.layers.back().fills.push_back(area);
    clip.bounds = box;
    renderer.pushMask();
    renderer.drawShape(clip, toDevice, colors);
    renderer.activateMask();
    renderer.drawShape(layout.text, textToDevice, colors);
    renderer.popMask();
}

ShapeGeometry TextDrawer::layoutStatic(const StaticText& text) {
    std::map<uint32_t, QPainterPath> byColor;
    const QTransform matrix = toQTransform(text.matrix);
    for (const TextRun& run : text.runs) {
        const Font* f = font(run.fontId);
        if (!f) continue;
        const double scale = run.height / f->emSize;
        double x = run.x;
        QPainterPath& path = byColor[textColorKey(run.color)];
        path.setFillRule(Qt::OddEvenFill);
        for (const auto& glyph : run.glyphs) {
            if (glyph.index < f->glyphs.size()) {
                const QTransform place(scale, 0, 0, scale, x, run.y);
                path.addPath((place * matrix).map(f->glyphs[glyph.index]));
            }
            x += glyph.advance;
        }
    }
    return solidFills(byColor);
}

} // namespace swf
