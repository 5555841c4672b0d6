#include "swf/button/MovieGraphics.h"

#include <variant>

namespace swf {

namespace {
constexpr int kMaxNesting = 32;
} // namespace

void MovieGraphics::setMovie(Movie* movie) {
    m_movie = movie;
    m_serial = movie ? movie->loadSerial() : 0;
    m_shapes.clear();
    m_bitmaps.setMovie(movie);
    m_texts.setMovie(movie);
    m_buttons.setMovie(movie);
    m_videos.setMovie(movie);
}

void MovieGraphics::attach(PainterRenderer& painter, DisplayListRenderer& renderer) {
    painter.setBitmapProvider(this);
    renderer.setCharacterDrawer(this);
}

QImage MovieGraphics::bitmap(uint16_t characterId) {
    if (QImage video = m_videos.drawingPicture(characterId); !video.isNull()) return video;
    return m_bitmaps.bitmap(characterId);
}

const ShapeGeometry& MovieGraphics::geometryOf(const Shape& shape) {
    if (m_movie && m_movie->loadSerial() != m_serial) {
        m_shapes.clear();
        m_serial = m_movie->loadSerial();
    }
    auto it = m_shapes.find(&shape);
    if (it == m_shapes.end()) it = m_shapes.emplace(&shape, ShapeGeometry::build(shape)).first;
    return it->second;
}

bool MovieGraphics::draw(const RawCharacter& character, const DisplayObject& object, const QTransform& toDevice,
                         const ColorTransform& colors, Renderer& renderer) {
    if (const ButtonDef* button = m_buttons.definition(character)) {
        drawButton(*button, m_buttons.stateOf(object), toDevice, colors, renderer, 0);
        return true;
    }
    if (m_videos.draw(character, object, toDevice, colors, renderer)) return true;
    return m_texts.draw(character, object, toDevice, colors, renderer);
}

uint64_t MovieGraphics::contentKey(const RawCharacter& character, const DisplayObject& object) {
    if (m_buttons.definition(character)) return static_cast<uint64_t>(m_buttons.stateOf(object)) + 1;
    return m_texts.contentKey(character, object);
}

void MovieGraphics::drawButton(const ButtonDef& button, ButtonState state, const QTransform& toDevice,
                               const ColorTransform& colors, Renderer& renderer, int nesting) {
    for (const ButtonRecord& rec : button.records) {
        if (!(rec.states & uint8_t(state))) continue;
        drawDefinition(rec.characterId, toQTransform(rec.matrix) * toDevice, colors * rec.colorTransform, renderer,
                       nesting + 1);
    }
}

void MovieGraphics::drawDefinition(uint16_t id, const QTransform& toDevice, const ColorTransform& colors,
                                   Renderer& renderer, int nesting) {
    if (!m_movie || nesting > kMaxNesting) return;
    const Character* c = m_movie->dictionary().find(id);
    if (!c) return;
    if (auto* shape = std::get_if<std::shared_ptr<const Shape>>(c)) {
        renderer.drawShape(geometryOf(**shape), toDevice, colors);
    } else if (auto* morph = std::get_if<std::shared_ptr<const MorphShape>>(c)) {
        const Shape start = (*morph)->at(0);
        renderer.drawShape(ShapeGeometry::build(start), toDevice, colors);
    } else if (auto* sprite = std::get_if<std::shared_ptr<const SpriteDefinition>>(c)) {
        const Timeline& tl = (*sprite)->timeline;
        if (tl.frames.empty()) return;
        // The first frame's placements, by depth, as the sprite first shows.
        std::map<int, const PlaceObject*> placed;
        for (const ControlTag& tag : tl.frames.front().tags)
            if (auto* p = std::get_if<PlaceObject>(&tag); p && p->characterId && !p->clipDepth) placed[p->depth] = p;
        for (const auto& [depth, p] : placed)
            drawDefinition(*p->characterId, toQTransform(p->matrix.value_or(Matrix{})) * toDevice,
                           colors * p->colorTransform.value_or(ColorTransform{}), renderer, nesting + 1);
    } else if (auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(c)) {
        if (const ButtonDef* inner = m_buttons.definition(**raw)) {
            drawButton(*inner, ButtonState::Up, toDevice, colors, renderer, nesting + 1);
        } else if (const ShapeGeometry* g = m_texts.geometry(**raw)) {
            renderer.drawShape(*g, toDevice, colors);
        }
    }
}

} // namespace swf
