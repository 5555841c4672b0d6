#include "swf/player/SpriteInstance.h"

#include "swf/player/Seams.h"

#include <algorithm>
#include <vector>

namespace swf {

Dictionary::Resolved DisplayObject::definition() const {
    const Dictionary* in = dictionary ? dictionary : context ? context->dictionary : nullptr;
    return in ? in->resolve(characterId) : Dictionary::Resolved{};
}

DisplayObject::~DisplayObject() {
    sprite.reset();
    if (context && context->actions) context->actions->displayObjectGone(*this);
    if (context && context->objectCount > 0) --context->objectCount;
}

SpriteInstance::SpriteInstance(const Timeline& timeline, PlayerContext& context, int nesting,
                               const Dictionary* dictionary)
    : m_timeline(&timeline), m_context(&context), m_dictionary(dictionary), m_nesting(nesting) {}

SpriteInstance::~SpriteInstance() {
    setMask(nullptr);
    if (m_maskOf) m_maskOf->m_mask = nullptr;
    if (m_context->focusRect == this) m_context->focusRect = nullptr;
    if (m_context->actions) m_context->actions->timelineGone(*this);
    if (m_context->sound) m_context->sound->timelineGone(*this);
}

DisplayObject* SpriteInstance::childAt(int depth) {
    auto it = m_children.find(depth);
    return it == m_children.end() ? nullptr : it->second.get();
}

DisplayObject* SpriteInstance::placeScripted(uint16_t characterId, const Timeline* timeline, int depth,
                                             const std::string& name) {
    std::unique_ptr<DisplayObject> obj;
    if (characterId) {
        obj = create(characterId, depth, m_frame);
    } else if (timeline && m_nesting < PlayerContext::kMaxNesting &&
               m_context->objectCount < PlayerContext::kMaxObjects &&
               m_context->createdThisTick < PlayerContext::kMaxCreationsPerTick) {
        ++m_context->createdThisTick;
        obj = std::make_unique<DisplayObject>();
        obj->context = m_context;
        ++m_context->objectCount;
        obj->depth = depth;
        obj->placedFrame = m_frame;
        obj->sprite = std::make_unique<SpriteInstance>(*timeline, *m_context, m_nesting + 1);
        obj->sprite->m_parent = this;
        obj->sprite->m_placement = obj.get();
    }
    if (!obj) return nullptr;
    obj->name = name;
    DisplayObject* raw = obj.get();
    m_children[depth] = std::move(obj);
    touch();
    if (raw->sprite) raw->sprite->start();
    return raw;
}

Matrix SpriteInstance::toRoot() const {
    Matrix m;
    const SpriteInstance* cur = this;
    for (int guard = 0; cur->m_parent && cur->m_placement && guard <= PlayerContext::kMaxNesting; ++guard) {
        m = cur->m_placement->matrix * m;
        cur = cur->m_parent;
    }
    return m;
}

ClipDrawing& SpriteInstance::editDrawing() {
    if (!m_drawing) m_drawing = std::make_unique<ClipDrawing>();
    touch();
    return *m_drawing;
}

void SpriteInstance::clearDrawing() {
    if (!m_drawing) return;
    m_drawing.reset();
    touch();
}

void SpriteInstance::setDrawing(const ClipDrawing& copy) {
    m_drawing = std::make_unique<ClipDrawing>(copy);
    touch();
}

void SpriteInstance::setMask(SpriteInstance* mask) {
    if (mask == this) mask = nullptr;
    if (m_mask) m_mask->m_maskOf = nullptr;
    m_mask = nullptr;
    if (mask) {
        // A clip masks one clip at a time.
        if (mask->m_maskOf) mask->m_maskOf->m_mask = nullptr;
        if (mask->m_mask == this) mask->setMask(nullptr);
        mask->m_maskOf = this;
        m_mask = mask;
        // A clip layer of its timeline that becomes a mask this way stops
        // clipping the depths above it, also once it masks nothing again.
        if (mask->m_placement && mask->m_placement->clipDepth) mask->m_placement->clipDepth = 0;
    }
    touch();
}

bool SpriteInstance::removeAt(int depth) {
    if (!m_children.erase(depth)) return false;
    touch();
    return true;
}

void SpriteInstance::swapDepths(int a, int b) {
    if (a == b) return;
    auto x = m_children.extract(a);
    auto y = m_children.extract(b);
    if (!x.empty()) {
        x.key() = b;
        x.mapped()->depth = b;
        m_children.insert(std::move(x));
    }
    if (!y.empty()) {
        y.key() = a;
        y.mapped()->depth = a;
        m_children.insert(std::move(y));
    }
    touch();
}

void SpriteInstance::unloadContent(const Timeline& empty) {
    if (empty.frames.empty()) return;
    // The children go after the map is empty: their leaving may look here.
    auto gone = std::move(m_children);
    m_children.clear();
    m_placed.clear();
    gone.clear();
    m_drawing.reset();
    // Its stream sound ends with the frames that carried it.
    if (m_context->sound) m_context->sound->timelineGone(*this);
    m_timeline = &empty;
    m_frame = 0;
    m_playing = false;
    touch();
}

void SpriteInstance::loadContent(const Timeline& timeline, const Dictionary* dictionary) {
    if (timeline.frames.empty()) return;
    unloadContent(timeline);
    m_dictionary = dictionary;
    m_frame = -1;
    m_playing = true;
    start();
}

void SpriteInstance::start() {
    if (m_frame < 0 && frameCount() > 0) runFrame(0, Mode::Play);
}

void SpriteInstance::tick() {
    // Children that exist before this tick advance; those this frame places
    // show their first frame now and advance from the next tick.
    std::vector<std::pair<int, SpriteInstance*>> sprites;
    for (auto& [depth, child] : m_children)
        if (child->sprite) sprites.emplace_back(depth, child->sprite.get());
    // Flash Player runs the newest clips first; among siblings that is the
    // highest depth first.
    for (auto it = sprites.rbegin(); it != sprites.rend(); ++it) {
        auto& [depth, sprite] = *it;
        DisplayObject* still = childAt(depth);
        if (still && still->sprite.get() == sprite) sprite->tick();
    }
    if (!m_playing || frameCount() <= 1) return;
    int next = m_frame + 1;
    // A movie's root waits at the last frame its file holds for the frames
    // the header promised.
    if (!m_parent && m_timeline->loadedFrames >= 0 && next >= m_timeline->loadedFrames && next < frameCount())
        return;
    if (next >= frameCount()) {
        // Past the last frame the timeline starts again at the first, with
        // the display list that frame has.
        rewindTo(0);
        if (m_context->sound) m_context->sound->streamSeek(*this, 0);
        enterFrame(0, Mode::Play);
        return;
    }
    runFrame(next, Mode::Play);
}

void SpriteInstance::gotoFrame(int frame) {
    if (frameCount() == 0) return;
    frame = std::clamp(frame, 0, frameCount() - 1);
    if (frame == m_frame) return;
    if (frame > m_frame) {
        for (int f = m_frame + 1; f < frame; ++f)
            runFrame(f, Mode::Seek);
        runFrame(frame, Mode::Seek);
    } else {
        rewindTo(frame);
    }
    if (m_context->sound) m_context->sound->streamSeek(*this, frame);
    // Only the frame arrived at runs its actions.
    const Frame& f = m_timeline->frames[frame];
    if (m_context->actions)
        for (const auto& bytes : f.actions)
            m_context->actions->runFrameActions(*this, bytes);
    startPlaced();
}

void SpriteInstance::runFrame(int frame, Mode mode) {
    const Frame& f = m_timeline->frames[frame];
    m_frame = frame;
    for (const ControlTag& tag : f.tags) {
        if (auto* p = std::get_if<PlaceObject>(&tag)) {
            place(*p, frame);
        } else if (auto* r = std::get_if<RemoveObject>(&tag)) {
            if (m_children.erase(r->depth)) touch();
        } else if (auto* bg = std::get_if<BackgroundTag>(&tag)) {
            if (!m_context->backgroundSet) {
                m_context->background = bg->color;
                m_context->backgroundSet = true;
                touch();
            }
        }
    }
    if (mode == Mode::Play) {
        enterFrame(frame, mode);
        startPlaced();
    }
}

// Sprites placed by a frame show their first frame after the frame that
// placed them has queued its own actions, so that the parent's script runs
// before the child's, as in Flash Player.
void SpriteInstance::startPlaced() {
    std::vector<std::pair<int, SpriteInstance*>> placed;
    placed.swap(m_placed);
    for (auto& [depth, sprite] : placed) {
        DisplayObject* still = childAt(depth);
        if (still && still->sprite.get() == sprite) sprite->start();
    }
}

// The sounds and actions of a frame that playing reaches.
void SpriteInstance::enterFrame(int frame, Mode) {
    const Frame& f = m_timeline->frames[frame];
    if (SoundSink* sink = m_context->sound) {
        for (const ControlTag& tag : f.tags) {
            if (auto* s = std::get_if<StartSound>(&tag)) {
                sink->startSound(dictionary() ? dictionary()->sound(s->soundId) : nullptr, *s);
            } else if (auto* h = std::get_if<SoundStreamHead>(&tag)) {
                sink->streamHead(*this, *h);
            } else if (auto* b = std::get_if<SoundStreamBlockTag>(&tag)) {
                sink->streamBlock(*this, b->data);
            }
        }
    }
    if (ActionRunner* runner = m_context->actions)
        for (const auto& bytes : f.actions)
            runner->runFrameActions(*this, bytes);
}

std::unique_ptr<DisplayObject> SpriteInstance::create(uint16_t characterId, int depth, int frame) {
    const Dictionary::Resolved found = dictionary() ? dictionary()->resolve(characterId) : Dictionary::Resolved{};
    const Character* character = found.character;
    if (!character || m_context->objectCount >= PlayerContext::kMaxObjects ||
        m_context->createdThisTick >= PlayerContext::kMaxCreationsPerTick)
        return nullptr;
    ++m_context->createdThisTick;
    auto obj = std::make_unique<DisplayObject>();
    obj->context = m_context;
    ++m_context->objectCount;
    obj->characterId = characterId;
    obj->dictionary = m_dictionary;
    obj->depth = depth;
    obj->character = *character;
    obj->placedFrame = frame;
    if (auto* sprite = std::get_if<std::shared_ptr<const SpriteDefinition>>(character)) {
        if (m_nesting >= PlayerContext::kMaxNesting) return nullptr;
        const Dictionary* own = found.dictionary == m_context->dictionary ? nullptr : found.dictionary;
        obj->sprite = std::make_unique<SpriteInstance>((*sprite)->timeline, *m_context, m_nesting + 1, own);
        obj->sprite->m_parent = this;
        obj->sprite->m_placement = obj.get();
    }
    return obj;
}

namespace {

void applyPlacement(DisplayObject& obj, const PlaceObject& p) {
    if (p.matrix) obj.matrix = *p.matrix;
    if (p.colorTransform) obj.colorTransform = *p.colorTransform;
    if (p.ratio) obj.ratio = *p.ratio;
    if (p.name) obj.name = *p.name;
    if (p.clipDepth) obj.clipDepth = *p.clipDepth;
    if (p.visible) obj.visible = *p.visible;
    if (p.blendMode) obj.blendMode = *p.blendMode;
    if (p.hasFilters) obj.filters = p.filters;
    if (p.cacheAsBitmap) obj.cacheAsBitmap = *p.cacheAsBitmap;
    if (p.opaqueBackground) obj.opaqueBackground = *p.opaqueBackground;
    if (p.hasClipActions) obj.clipActions = &p.clipActions;
}

// Whether a move naming another character can put one of this kind in place
// of one of this kind: shapes, morphs and texts change into each other; a
// sprite or a button neither is replaced nor replaces.
bool replaceable(const Character& c) {
    if (std::get_if<std::shared_ptr<const SpriteDefinition>>(&c)) return false;
    const auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&c);
    return !raw || !*raw || ((*raw)->tagCode != 7 && (*raw)->tagCode != 34); // DefineButton, DefineButton2
}

void nameIfUnnamed(DisplayObject& obj, PlayerContext& context) {
    if (obj.name.empty()) obj.name = "instance" + std::to_string(++context.instanceNames);
}

} // namespace

void SpriteInstance::place(const PlaceObject& p, int frame) {
    DisplayObject* existing = childAt(p.depth);
    const bool isNew = p.version == 1 || !p.move;
    if (isNew) {
        // From Flash 6 on a new placement never takes an occupied depth:
        // the object there stays and the tag does nothing.
        if (!p.characterId || (existing && m_context->version >= 6)) return;
        auto obj = create(*p.characterId, p.depth, frame);
        if (!obj) return;
        applyPlacement(*obj, p);
        nameIfUnnamed(*obj, *m_context);
        DisplayObject* raw = obj.get();
        m_children[p.depth] = std::move(obj);
        touch();
        if (raw->sprite) m_placed.emplace_back(p.depth, raw->sprite.get());
        return;
    }
    if (!existing) return;
    // A move that names another character replaces shapes, morphs and
    // texts by shapes, morphs and texts; otherwise the object there stays
    // what it is and only moves.
    if (p.characterId && *p.characterId != existing->characterId && replaceable(existing->character) &&
        replaceableId(*p.characterId)) {
        // Replacing the character keeps the placement's properties.
        auto obj = create(*p.characterId, p.depth, frame);
        if (!obj) return;
        obj->matrix = existing->matrix;
        obj->colorTransform = existing->colorTransform;
        obj->ratio = existing->ratio;
        obj->name = existing->name;
        obj->clipDepth = existing->clipDepth;
        obj->visible = existing->visible;
        obj->blendMode = existing->blendMode;
        obj->filters = existing->filters;
        obj->cacheAsBitmap = existing->cacheAsBitmap;
        obj->opaqueBackground = existing->opaqueBackground;
        applyPlacement(*obj, p);
        DisplayObject* raw = obj.get();
        m_children[p.depth] = std::move(obj);
        touch();
        if (raw->sprite) m_placed.emplace_back(p.depth, raw->sprite.get());
        return;
    }
    applyPlacement(*existing, p);
    touch();
}

bool SpriteInstance::replaceableId(uint16_t characterId) const {
    const Character* c = dictionary() ? dictionary()->find(characterId) : nullptr;
    return !c || replaceable(*c);
}

void SpriteInstance::rewindTo(int target) {
    // What the timeline alone says is at each depth at the target frame.
    struct Wanted {
        uint16_t characterId = 0;
        int placedFrame = 0;
        PlaceObject merged; // a copy: its clip actions are not pointed at
        const std::vector<uint8_t>* clipActions = nullptr;
    };
    std::map<int, Wanted> wanted;
    for (int f = 0; f <= target; ++f) {
        for (const ControlTag& tag : m_timeline->frames[f].tags) {
            if (auto* p = std::get_if<PlaceObject>(&tag)) {
                const bool isNew = p->version == 1 || !p->move;
                auto it = wanted.find(p->depth);
                if (isNew) {
                    if (!p->characterId || (it != wanted.end() && m_context->version >= 6)) continue;
                    Wanted& w = wanted[p->depth] = Wanted{*p->characterId, f, *p, nullptr};
                    w.merged.hasClipActions = false;
                    w.merged.clipActions.clear();
                    w.clipActions = p->hasClipActions ? &p->clipActions : nullptr;
                    continue;
                }
                if (it == wanted.end()) continue;
                Wanted& w = it->second;
                if (p->characterId && *p->characterId != w.characterId && replaceableId(w.characterId) &&
                    replaceableId(*p->characterId)) {
                    w.characterId = *p->characterId;
                    w.placedFrame = f;
                }
                if (p->matrix) w.merged.matrix = p->matrix;
                if (p->colorTransform) w.merged.colorTransform = p->colorTransform;
                if (p->ratio) w.merged.ratio = p->ratio;
                if (p->name) w.merged.name = p->name;
                if (p->clipDepth) w.merged.clipDepth = p->clipDepth;
                if (p->visible) w.merged.visible = p->visible;
                if (p->blendMode) w.merged.blendMode = p->blendMode;
                if (p->hasFilters) {
                    w.merged.hasFilters = true;
                    w.merged.filters = p->filters;
                }
                if (p->cacheAsBitmap) w.merged.cacheAsBitmap = p->cacheAsBitmap;
                if (p->opaqueBackground) w.merged.opaqueBackground = p->opaqueBackground;
                if (p->hasClipActions) w.clipActions = &p->clipActions;
            } else if (auto* r = std::get_if<RemoveObject>(&tag)) {
                wanted.erase(r->depth);
            } else if (auto* bg = std::get_if<BackgroundTag>(&tag)) {
                if (!m_context->backgroundSet) {
                    m_context->background = bg->color;
                    m_context->backgroundSet = true;
                }
            }
        }
    }
    // Instances the timeline created at the same frame stay, with their own
    // state (a sprite keeps its frame); all others go.
    for (auto it = m_children.begin(); it != m_children.end();) {
        auto w = wanted.find(it->first);
        const DisplayObject& obj = *it->second;
        if ((w != wanted.end() && w->second.characterId == obj.characterId &&
             w->second.placedFrame == obj.placedFrame) ||
            it->first >= kScriptDepths)
            ++it;
        else
            it = m_children.erase(it);
    }
    m_frame = target;
    for (auto& [depth, w] : wanted) {
        DisplayObject* obj = childAt(depth);
        if (obj) {
            obj->matrix = Matrix{};
            obj->colorTransform = ColorTransform{};
            obj->ratio = 0;
            obj->clipDepth = 0;
            obj->visible = true;
            obj->blendMode = 0;
            obj->filters.clear();
            obj->cacheAsBitmap = false;
            obj->opaqueBackground.reset();
            applyPlacement(*obj, w.merged);
            obj->clipActions = w.clipActions;
            continue;
        }
        auto created = create(w.characterId, depth, w.placedFrame);
        if (!created) continue;
        applyPlacement(*created, w.merged);
        nameIfUnnamed(*created, *m_context);
        created->clipActions = w.clipActions;
        DisplayObject* raw = created.get();
        m_children[depth] = std::move(created);
        if (raw->sprite) raw->sprite->start();
    }
    touch();
}

} // namespace swf
