#include "swf/button/Button.h"

#include "swf/format/BitReader.h"
#include "swf/format/TagParser.h"
#include "swf/player/Seams.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/ShapeGeometry.h"

#include <algorithm>
#include <variant>

namespace swf {

namespace {

// Sprites inside buttons inside sprites... a hit test goes no deeper.
constexpr int kMaxHitNesting = 32;

bool readRecord(BitReader& r, bool version2, ButtonRecord& rec) {
    const uint8_t flags = r.u8();
    if (flags == 0 || r.overrun()) return false;
    rec.states = flags & 0x0F;
    const bool hasBlend = flags & 0x20;
    const bool hasFilters = flags & 0x10;
    rec.characterId = r.u16();
    rec.depth = r.u16();
    rec.matrix = readMatrix(r);
    if (version2) {
        rec.colorTransform = readColorTransform(r, true);
        if (hasFilters) {
            // Filters are not drawn; read past them.
            const unsigned count = r.u8();
            for (unsigned i = 0; i < count && !r.overrun(); ++i) {
                const uint8_t type = r.u8();
                static const int sizes[] = {23, 9, 15, 27, -1, -1, -1, -1};
                if (type < 8 && sizes[type] > 0) {
                    r.skip(static_cast<size_t>(sizes[type]));
                } else if (type == 4 || type == 7) { // gradient glow / bevel
                    const unsigned n = r.u8();
                    r.skip(n * 5 + 19);
                } else if (type == 5) { // convolution
                    const unsigned x = r.u8(), y = r.u8();
                    r.skip(8 + x * y * 4 + 4 + 1);
                } else if (type == 6) { // colour matrix
                    r.skip(80);
                } else {
                    break;
                }
            }
        }
        if (hasBlend) rec.blendMode = r.u8();
    }
    return !r.overrun();
}

} // namespace

ButtonDef parseButton(uint16_t tagCode, uint16_t id, std::span<const uint8_t> body) {
    ButtonDef b;
    b.id = id;
    BitReader r(body);
    const bool v2 = tagCode == tags::DefineButton2;
    b.version = v2 ? 2 : 1;
    size_t actionOffset = 0;
    if (v2) {
        b.trackAsMenu = r.u8() & 0x01;
        const size_t at = r.position();
        actionOffset = r.u16();
        if (actionOffset) actionOffset += at;
    }
    ButtonRecord rec;
    while (readRecord(r, v2, rec)) {
        b.records.push_back(rec);
        rec = ButtonRecord{};
    }
    std::stable_sort(b.records.begin(), b.records.end(),
                     [](const ButtonRecord& x, const ButtonRecord& y) { return x.depth < y.depth; });
    if (!v2) {
        auto rest = r.bytes(r.remaining());
        b.actions.push_back(ButtonAction{buttonCondition::OverDownToOverUp, {rest.begin(), rest.end()}});
        return b;
    }
    // Condition actions: each starts with the size of itself (0 for the last).
    size_t pos = actionOffset;
    while (pos && pos + 4 <= body.size()) {
        BitReader a(body.subspan(pos));
        const size_t size = a.u16();
        const uint16_t conditions = static_cast<uint16_t>(a.u8() | (a.u8() << 8));
        const size_t end = size ? std::min(body.size(), pos + size) : body.size();
        if (end < pos + 4) break;
        b.actions.push_back(ButtonAction{conditions, {body.begin() + pos + 4, body.begin() + end}});
        if (!size) break;
        pos += size;
    }
    return b;
}

void addButtonExtras(ButtonDef& b, const Dictionary& dict) {
    if (const auto* cx = dict.extra(tags::DefineButtonCxform, b.id); cx && b.version == 1) {
        BitReader r(*cx);
        const ColorTransform t = readColorTransform(r, false);
        for (ButtonRecord& rec : b.records)
            rec.colorTransform = t;
    }
    if (const auto* sounds = dict.extra(tags::DefineButtonSound, b.id)) {
        const std::span<const uint8_t> body(*sounds);
        size_t pos = 0;
        for (StartSound& sound : b.sounds) {
            if (pos + 2 > body.size()) break;
            const uint16_t id = static_cast<uint16_t>(body[pos] | (body[pos + 1] << 8));
            if (id == 0) {
                pos += 2;
                continue;
            }
            // SOUNDINFO: flags, then in point, out point, loops, envelope as
            // the flags say.
            if (pos + 3 > body.size()) break;
            const uint8_t flags = body[pos + 2];
            size_t size = 1 + ((flags & 0x01) ? 4 : 0) + ((flags & 0x02) ? 4 : 0) + ((flags & 0x04) ? 2 : 0);
            if ((flags & 0x08) && pos + 2 + size < body.size()) size += 1 + body[pos + 2 + size] * size_t(8);
            const size_t end = std::min(body.size(), pos + 2 + size);
            sound = parseStartSound(tags::StartSound, body.subspan(pos, end - pos));
            pos = end;
        }
    }
}

void ButtonController::setMovie(Movie* movie) {
    m_movie = movie;
    m_defs.clear();
    m_hitShapes.clear();
    m_over = m_pressed = nullptr;
    m_overParent = m_pressedParent = nullptr;
    m_state = ButtonState::Up;
    m_serial = movie ? movie->loadSerial() : 0;
}

void ButtonController::sync() {
    if (m_movie && m_movie->loadSerial() != m_serial) setMovie(m_movie);
}

const ButtonDef* ButtonController::definition(const RawCharacter& c) {
    if (c.tagCode != tags::DefineButton && c.tagCode != tags::DefineButton2) return nullptr;
    sync();
    auto it = m_defs.find(&c);
    if (it == m_defs.end())
    {
        auto def = std::make_unique<ButtonDef>(parseButton(c.tagCode, c.id, c.body));
        if (m_movie) addButtonExtras(*def, m_movie->dictionary());
        it = m_defs.emplace(&c, std::move(def)).first;
    }
    return it->second.get();
}

ButtonState ButtonController::stateOf(const DisplayObject& button) const {
    return &button == m_over ? m_state : ButtonState::Up;
}

bool ButtonController::hitsCharacterId(uint16_t id, const QTransform& toStage, QPointF p, int nesting) {
    if (!m_movie || nesting > kMaxHitNesting) return false;
    const Character* c = m_movie->dictionary().find(id);
    if (!c) return false;
    const auto local = [&](bool& ok) { return toStage.inverted(&ok).map(p); };
    bool ok = false;
    if (auto* shape = std::get_if<std::shared_ptr<const Shape>>(c)) {
        const QPointF q = local(ok);
        if (!ok) return false;
        const Rect& b = (*shape)->bounds;
        if (q.x() < b.xMin || q.x() > b.xMax || q.y() < b.yMin || q.y() > b.yMax) return false;
        auto it = m_hitShapes.find(shape->get());
        if (it == m_hitShapes.end()) it = m_hitShapes.emplace(shape->get(), ShapeGeometry::build(**shape)).first;
        const ShapeGeometry& g = it->second;
        for (const auto& layer : g.layers)
            for (const auto& fill : layer.fills)
                if (fill.path.contains(q)) return true;
        return false;
    }
    if (auto* morph = std::get_if<std::shared_ptr<const MorphShape>>(c)) {
        const QPointF q = local(ok);
        const Rect& b = (*morph)->startBounds;
        return ok && q.x() >= b.xMin && q.x() <= b.xMax && q.y() >= b.yMin && q.y() <= b.yMax;
    }
    if (auto* sprite = std::get_if<std::shared_ptr<const SpriteDefinition>>(c)) {
        // A sprite in a button's hit state counts with its first frame.
        const Timeline& tl = (*sprite)->timeline;
        if (tl.frames.empty()) return false;
        for (const ControlTag& tag : tl.frames.front().tags) {
            auto* place = std::get_if<PlaceObject>(&tag);
            if (!place || !place->characterId) continue;
            const QTransform t = toQTransform(place->matrix.value_or(Matrix{})) * toStage;
            if (hitsCharacterId(*place->characterId, t, p, nesting + 1)) return true;
        }
        return false;
    }
    if (auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(c)) {
        // Texts hit within their bounds, after the bounds RECT of their body.
        const uint16_t code = (*raw)->tagCode;
        if (code != tags::DefineText && code != tags::DefineText2 && code != tags::DefineEditText) return false;
        BitReader r((*raw)->body);
        const Rect b = readRect(r);
        const QPointF q = local(ok);
        return ok && q.x() >= b.xMin && q.x() <= b.xMax && q.y() >= b.yMin && q.y() <= b.yMax;
    }
    return false;
}

bool ButtonController::hitsCharacter(const DisplayObject& obj, const QTransform& toStage, QPointF p, int nesting) {
    if (nesting > kMaxHitNesting) return false;
    if (obj.sprite) {
        for (const auto& [depth, child] : obj.sprite->children()) {
            if (child->clipDepth > 0) continue;
            if (hitsCharacter(*child, toQTransform(child->matrix) * toStage, p, nesting + 1)) return true;
        }
        return false;
    }
    if (auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&obj.character)) {
        if (const ButtonDef* def = definition(**raw)) {
            for (const ButtonRecord& rec : def->records)
                if ((rec.states & uint8_t(ButtonState::Hit)) &&
                    hitsCharacterId(rec.characterId, toQTransform(rec.matrix) * toStage, p, nesting + 1))
                    return true;
            return false;
        }
    }
    return hitsCharacterId(obj.characterId, toStage, p, nesting);
}

bool ButtonController::findIn(SpriteInstance& sprite, const QTransform& toStage, QPointF p, Hit& out) {
    const auto& children = sprite.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const DisplayObject& child = *it->second;
        if (child.clipDepth > 0 || !child.visible) continue;
        const QTransform t = toQTransform(child.matrix) * toStage;
        // Every mask whose range covers this depth must hold the point.
        bool masked = false;
        for (const auto& [depth, mask] : children) {
            if (depth >= child.depth) break;
            if (mask->clipDepth >= child.depth && mask->clipDepth > 0 &&
                !hitsCharacter(*mask, toQTransform(mask->matrix) * toStage, p, 0)) {
                masked = true;
                break;
            }
        }
        if (masked) continue;
        if (child.sprite) {
            // A clip with pointer handlers is hit as a whole, like a button.
            ActionRunner* runner = m_runner ? m_runner : (m_movie ? m_movie->actionRunner() : nullptr);
            if (runner && runner->clipTakesPointer(*child.sprite)) {
                if (hitsCharacter(child, t, p, 0)) {
                    out.object = &child;
                    out.parent = &sprite;
                    return true;
                }
                continue;
            }
            if (findIn(*child.sprite, t, p, out)) return true;
            continue;
        }
        auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&child.character);
        if (raw && definition(**raw) && hitsCharacter(child, t, p, 0)) {
            out.object = &child;
            out.parent = &sprite;
            return true;
        }
    }
    return false;
}

ButtonController::Hit ButtonController::find(QPointF p) {
    Hit hit;
    if (!m_movie || !m_movie->root()) return hit;
    sync();
    findIn(*m_movie->root(), QTransform(), p, hit);
    return hit;
}

const DisplayObject* ButtonController::hitTest(QPointF stageTwips) {
    return find(stageTwips).object;
}

bool ButtonController::contains(const SpriteInstance& sprite, const DisplayObject* object, int nesting) const {
    if (nesting > PlayerContext::kMaxNesting) return false;
    for (const auto& [depth, child] : sprite.children()) {
        if (child.get() == object) return true;
        if (child->sprite && contains(*child->sprite, object, nesting + 1)) return true;
    }
    return false;
}

bool ButtonController::holds(const SpriteInstance& sprite, const SpriteInstance* inner, int nesting) const {
    if (&sprite == inner) return true;
    if (nesting > kMaxHitNesting) return false;
    for (const auto& [depth, child] : sprite.children())
        if (child->sprite && holds(*child->sprite, inner, nesting + 1)) return true;
    return false;
}

// True when the tracked button is still on the stage, or a button of the
// same character stands at its depth in the same parent (a go-to backwards
// makes timeline objects anew; Flash Player keeps them).
bool ButtonController::stillThere(const DisplayObject*& object, SpriteInstance*& parent, Place& place) const {
    const SpriteInstance* root = m_movie ? m_movie->root() : nullptr;
    if (!root) return false;
    if (contains(*root, object, 0)) {
        place = {object->depth, object->characterId};
        return true;
    }
    if (!parent || !holds(*root, parent, 0)) return false;
    const DisplayObject* again = parent->childAt(place.depth);
    if (!again || again->characterId != place.characterId) return false;
    object = again;
    return true;
}

void ButtonController::forgetGone() {
    sync();
    if (m_over && !stillThere(m_over, m_overParent, m_overPlace)) {
        m_over = nullptr;
        m_overParent = nullptr;
        m_state = ButtonState::Up;
    }
    if (m_pressed && !stillThere(m_pressed, m_pressedParent, m_pressedPlace)) {
        m_pressed = nullptr;
        m_pressedParent = nullptr;
    }
}

void ButtonController::transition(uint16_t condition) {
    // An earlier action may have removed the button.
    forgetGone();
    const DisplayObject* button = m_over ? m_over : m_pressed;
    SpriteInstance* parent = m_over ? m_overParent : m_pressedParent;
    ActionRunner* runner = m_runner ? m_runner : (m_movie ? m_movie->actionRunner() : nullptr);
    if (!button || !parent) return;
    if (button->sprite) {
        if (runner) runner->buttonTransition(*parent, *button, condition);
        return;
    }
    auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&button->character);
    const ButtonDef* def = raw ? definition(**raw) : nullptr;
    if (!def) return;
    // The button's sound for this transition, through the movie's sound seam.
    const int soundIndex = condition == buttonCondition::OverUpToIdle       ? 0
                           : condition == buttonCondition::IdleToOverUp     ? 1
                           : condition == buttonCondition::OverUpToOverDown ? 2
                           : condition == buttonCondition::OverDownToOverUp ? 3
                                                                            : -1;
    if (soundIndex >= 0 && def->sounds[soundIndex].soundId && m_movie && m_movie->soundSink()) {
        const StartSound& s = def->sounds[soundIndex];
        m_movie->soundSink()->startSound(m_movie->dictionary().sound(s.soundId), s);
    }
    if (!runner) return;
    // The actions run from the definition itself: functions they define
    // point into its bytes and may be called frames later, so the bytes must
    // live as long as the movie, as the definition does. `keep` holds it
    // even if the actions remove the button or replace the movie.
    const std::shared_ptr<const ButtonDef> keep = m_defs.at(raw->get());
    for (const ButtonAction& a : keep->actions)
        if (a.conditions & condition) runner->runButtonActions(*parent, *button, a.actions);
    // Handlers of the button's script object, unless the actions removed it.
    forgetGone();
    if (button == m_over || button == m_pressed) runner->buttonTransition(*parent, *button, condition);
}

bool ButtonController::pointerMove(QPointF p) {
    forgetGone();
    const Hit hit = find(p);
    const bool held = m_pressed != nullptr;
    if (hit.object == m_over) return false;
    bool changed = false;
    if (m_over) {
        // Leaving: a held button goes out-down, another goes idle.
        transition(held && m_over == m_pressed ? buttonCondition::OverDownToOutDown : buttonCondition::OverUpToIdle);
        m_over = nullptr;
        m_overParent = nullptr;
        m_state = ButtonState::Up;
        changed = true;
    }
    if (hit.object && (!held || hit.object == m_pressed)) {
        m_over = hit.object;
        m_overParent = hit.parent;
        m_state = held ? ButtonState::Down : ButtonState::Over;
        transition(held ? buttonCondition::OutDownToOverDown : buttonCondition::IdleToOverUp);
        changed = true;
    }
    return changed;
}

bool ButtonController::pointerDown(QPointF p) {
    pointerMove(p);
    if (!m_over) return false;
    m_pressed = m_over;
    m_pressedParent = m_overParent;
    m_state = ButtonState::Down;
    transition(buttonCondition::OverUpToOverDown);
    return true;
}

bool ButtonController::pointerUp(QPointF p) {
    forgetGone();
    if (!m_pressed) return pointerMove(p);
    const Hit hit = find(p);
    const bool inside = hit.object == m_pressed;
    if (inside) {
        m_over = m_pressed;
        m_overParent = m_pressedParent;
        m_state = ButtonState::Over;
        transition(buttonCondition::OverDownToOverUp);
    } else {
        transition(buttonCondition::OutDownToIdle);
        m_over = nullptr;
        m_overParent = nullptr;
        m_state = ButtonState::Up;
    }
    m_pressed = nullptr;
    m_pressedParent = nullptr;
    pointerMove(p);
    return true;
}

bool ButtonController::pointerLeave() {
    forgetGone();
    if (!m_over || m_pressed) return false;
    transition(buttonCondition::OverUpToIdle);
    m_over = nullptr;
    m_overParent = nullptr;
    m_state = ButtonState::Up;
    return true;
}

} // namespace swf
