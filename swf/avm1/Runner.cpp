#include "swf/avm1/Runner.h"
#include "swf/avm1/Names.h"

#include "swf/format/BitReader.h"
#include "swf/player/Movie.h"

#include <algorithm>

namespace swf::avm1 {

Runner::~Runner() {
    if (m_movie) m_movie->setActionRunner(nullptr);
}

void Runner::attach(Movie& movie) {
    // Whatever was pending belongs to the movie played before.
    m_queue.clear();
    m_loaded.clear();
    m_constructed.clear();
    m_clipActions.clear();
    m_unloads.clear();
    m_movie = &movie;
    movie.setActionRunner(this);
}

void Runner::ensureVm(SpriteInstance& root) {
    const uint64_t serial = m_movie ? m_movie->loadSerial() : 0;
    if (m_vm && serial == m_serial && m_vm->root() == &root) return;
    m_serial = serial;
    m_loaded.clear();
    m_constructed.clear();
    m_clipActions.clear();
    m_unloads.clear();
    m_vm = std::make_unique<Vm>(m_movie ? m_movie->header().version : 10);
    m_vm->setRoot(&root, m_movie ? &m_movie->dictionary() : nullptr);
    if (m_clockStart) m_vm->setClockStart(*m_clockStart);
    m_initRun = 0;
    m_initsThisFrame.clear();
    m_initsOfSprites.clear();
    m_initDone.clear();
    m_vm->onTrace = [this](const std::string& s) {
        if (onTrace) onTrace(s);
    };
    m_vm->onLog = [this](const std::string& s) {
        if (onLog) onLog(s);
    };
    m_vm->soundSink = [this]() -> SoundSink* { return m_movie ? m_movie->soundSink() : nullptr; };
    // Clips waiting for their unload events keep their objects.
    m_vm->addHeapHook({[this](Marker& m) {
                           for (const Unload& u : m_unloads)
                               m.mark(u.object);
                       },
                       {}});
    m_levelsToUnload.clear();
    m_vm->levels.root = [this](int level) { return m_movie ? m_movie->level(level) : nullptr; };
    m_vm->levels.number = [this](const SpriteInstance* top) { return m_movie ? m_movie->levelOf(top) : -1; };
    m_vm->levels.load = [this](int level, std::span<const uint8_t> bytes) {
        if (!m_movie) return;
        // A movie loaded where one is to go this tick takes its place.
        std::erase(m_levelsToUnload, level);
        if (level == 0) {
            if (onLog) onLog("refused a movie into _level0: the lesson's own movie stays");
            return;
        }
        m_movie->loadLevel(level, bytes);
    };
    m_vm->levels.unload = [this](int level) {
        if (level > 0 && m_levelsToUnload.size() < 1000) m_levelsToUnload.push_back(level);
    };
    m_vm->onFsCommand = [this](const std::string& command, const std::string& args) {
        // fscommand("exec") would start a program: never.
        if (sameName(command, "exec", 6)) {
            if (onLog) onLog("refused fscommand(\"exec\", \"" + args + "\")");
            return;
        }
        if (onFsCommand) onFsCommand(command, args);
    };
}

void Runner::runFrameActions(SpriteInstance& timeline, std::span<const uint8_t> actions) {
    if (m_vm && m_vm->skipActionsOf == &timeline) return;
    m_queue.push_back({&timeline, actions});
}

namespace {

constexpr uint32_t kLoad = 0x1, kEnterFrame = 0x2, kUnload = 0x4, kInitialize = 0x200, kConstruct = 0x40000;

// Every clip below the root, in the order Flash Player runs them: the
// newest first, which is children before their parent and the higher
// depth before the lower.
void collect(SpriteInstance& s, std::vector<SpriteInstance*>& out) {
    const auto& children = s.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (it->second->sprite) collect(*it->second->sprite, out);
    out.push_back(&s);
}

} // namespace

bool Runner::runClipActions(Object* object, const std::vector<uint8_t>& bytes, uint32_t mask, bool whileAlive) {
    // CLIPACTIONS: reserved u16, all events, then records of event flags,
    // length, (key code,) actions; flags are 16 bits before Flash 6.
    const bool wide = m_vm->version() >= 6;
    BitReader r(bytes);
    r.u16();
    if (wide) r.u32(); else r.u16();
    while (!r.overrun()) {
        const uint32_t flags = wide ? r.u32() : r.u16();
        if (flags == 0 || r.overrun()) break;
        uint32_t size = r.u32();
        if (wide && (flags & 0x20000)) {
            r.u8();
            size = size > 0 ? size - 1 : 0;
        }
        auto actions = r.bytes(std::min<size_t>(size, r.remaining()));
        if (flags & mask) m_vm->runScript(object, Code{nullptr, actions});
        if (whileAlive && !object->clip) return false;
    }
    return true;
}

void Runner::clipEvent(SpriteInstance& clip, uint32_t mask, const char* method) {
    DisplayObject* self = nullptr;
    m_vm->parentOf(&clip, &self);
    Object* object = m_vm->clipObject(&clip);
    if (self && self->clipActions && !self->clipActions->empty() &&
        !runClipActions(object, *self->clipActions, mask, true))
        return;
    if (method) m_vm->callMethod(object, method);
}

void Runner::load(SpriteInstance& clip) {
    if (!m_loaded.insert(&clip).second) return;
    // The root of a level has no load event of its own.
    if (&clip == m_vm->root() || !clip.parent()) return;
    DisplayObject* self = nullptr;
    m_vm->parentOf(&clip, &self);
    if (self && self->clipActions) m_clipActions[&clip] = self->clipActions;
    construct(clip);
    if (m_loaded.count(&clip)) clipEvent(clip, kLoad, "onLoad");
}

void Runner::runInit(const Dictionary::InitAction& init) {
    if (m_vm->root() && m_initDone.insert(init.spriteId).second) m_vm->runScript(*m_vm->root(), init.bytes);
}

void Runner::constructNew(SpriteInstance& root) {
    std::vector<SpriteInstance*> clips;
    collect(root, clips);
    std::vector<SpriteInstance*> fresh;
    for (auto it = clips.rbegin(); it != clips.rend(); ++it)
        if (*it != m_vm->root() && (*it)->parent() && m_constructed.insert(*it).second) fresh.push_back(*it);
    // A handler may remove clips: those gone leave m_constructed. Registered
    // classes and the construct event came with Flash 6; the initialize
    // event is older. An init action that follows placements in its frame
    // runs after the initialize events of the clips placed before it.
    const bool classes6 = m_vm->version() >= 6;
    std::vector<Object*> classes;
    size_t nextInit = 0;
    for (SpriteInstance* c : fresh) {
        DisplayObject* self = c->placement();
        if (self && c->parent() == &root && self->placedFrame == root.currentFrame()) {
            while (nextInit < m_initsThisFrame.size()) {
                const auto& before = m_initsThisFrame[nextInit]->placedBefore;
                if (std::find(before.begin(), before.end(), self->depth) != before.end()) break;
                runInit(*m_initsThisFrame[nextInit++]);
            }
        }
        if (self && !m_initsOfSprites.empty()) {
            // The init actions a sprite's definition holds, as a clip of it
            // comes.
            std::vector<const Dictionary::InitAction*> now;
            auto& waiting = m_initsOfSprites;
            for (auto it = waiting.begin(); it != waiting.end();)
                if ((*it)->inSprite == self->characterId && !self->dictionary) {
                    now.push_back(*it);
                    it = waiting.erase(it);
                } else {
                    ++it;
                }
            for (const auto* init : now)
                runInit(*init);
        }
        if (m_constructed.count(c)) clipEvent(*c, kInitialize, nullptr);
    }
    for (; nextInit < m_initsThisFrame.size(); ++nextInit)
        runInit(*m_initsThisFrame[nextInit]);
    m_initsThisFrame.clear();
    // The classes come with the construct events, after every init action
    // of the frame: one that follows a placement still gives the clip its
    // class.
    for (SpriteInstance* c : fresh)
        classes.push_back(classes6 && m_constructed.count(c) ? m_vm->applyClass(m_vm->clipObject(c)) : nullptr);
    Vm::Hold hold(*m_vm, classes);
    for (size_t i = 0; classes6 && i < fresh.size(); ++i)
        if (m_constructed.count(fresh[i])) constructEvent(*fresh[i], classes[i]);
}

// The construct event sets up what the clip's class (Object.registerClass)
// reads: component parameters come before the constructor runs.
void Runner::constructEvent(SpriteInstance& clip, Object* ctor) {
    clipEvent(clip, kConstruct, nullptr);
    if (ctor && m_constructed.count(&clip)) m_vm->runClassConstructor(m_vm->clipObject(&clip), ctor);
}

void Runner::runUnloads() {
    if (m_unloads.empty()) return;
    std::vector<Unload> unloads;
    unloads.swap(m_unloads);
    if (!m_vm->root()) return;
    std::vector<Object*> objects;
    for (const Unload& u : unloads)
        objects.push_back(u.object);
    Vm::Hold hold(*m_vm, objects);
    for (auto it = unloads.rbegin(); it != unloads.rend(); ++it) {
        // Its unload handlers see it where it was.
        it->object->unloading = true;
        if (it->clipActions && !it->clipActions->empty())
            runClipActions(it->object, *it->clipActions, kUnload, false);
        m_vm->callMethod(it->object, "onUnload");
        it->object->unloading = false;
    }
}

// A new clip's initialize and (Flash 6 and later) construct events come as
// it is placed, before the scripts of the frame that placed it.
void Runner::construct(SpriteInstance& clip) {
    if (!m_constructed.insert(&clip).second || &clip == m_vm->root() || !clip.parent()) return;
    if (m_vm->version() < 6) {
        clipEvent(clip, kInitialize, nullptr);
        return;
    }
    Object* ctor = m_vm->applyClass(m_vm->clipObject(&clip));
    clipEvent(clip, kInitialize, nullptr);
    if (m_constructed.count(&clip)) constructEvent(clip, ctor);
}

void Runner::afterFrame(SpriteInstance& root) {
    if (m_draining) return;
    ensureVm(root);
    m_draining = true;
    m_vm->resetBudget(m_budget);
    m_vm->newFrame();
    if (m_movie) m_vm->advanceTimers(1000.0 / m_movie->frameRate());
    // DoInitAction scripts (class definitions, #initclip) run once, in file
    // order, when the root first reaches their frame: before that frame's
    // scripts and the events of the clips it placed. They run in the root's
    // context.
    // Those after a placement of their frame, and those of sprite
    // definitions, wait for the clips (constructNew).
    if (m_movie) {
        const auto& inits = m_movie->dictionary().initActions;
        m_initsThisFrame.clear();
        while (m_initRun < inits.size() && inits[m_initRun].frame <= root.currentFrame() && m_vm->root()) {
            const Dictionary::InitAction& init = inits[m_initRun++];
            if (init.inSprite)
                m_initsOfSprites.push_back(&init);
            else if (!init.placedBefore.empty() && init.frame == root.currentFrame())
                m_initsThisFrame.push_back(&init);
            else
                runInit(init);
        }
    }
    // Clips that were there before this tick hear enterFrame first.
    std::vector<SpriteInstance*> clips;
    collectAll(clips);
    std::vector<SpriteInstance*> before;
    for (SpriteInstance* c : clips)
        if (m_loaded.count(c)) before.push_back(c);
    for (SpriteInstance* c : before)
        if (m_loaded.count(c)) clipEvent(*c, kEnterFrame, "onEnterFrame");
    // Loads asked for in an earlier tick end here: their events, and a
    // loaded movie's first frame with this frame's scripts.
    for (size_t i = 0; i < m_vm->loadListeners.size() && m_vm->root(); ++i)
        m_vm->loadListeners[i]();
    constructNew(root);
    if (m_movie)
        for (const auto& [n, top] : m_movie->levels())
            if (m_vm->root() && m_movie->level(n) == top) constructNew(*top);
    drainQueue();
    clips.clear();
    collectAll(clips);
    for (SpriteInstance* c : clips)
        if (!m_loaded.count(c) && m_vm->root()) load(*c);
    unloadLevels();
    if (m_vm) m_vm->newFrame();
    m_draining = false;
    // Between frames the runner holds no object: a good time to collect.
    if (m_vm->root()) m_vm->collectIfDue();
}

void Runner::collectAll(std::vector<SpriteInstance*>& out) {
    // The higher levels first, as the newer clips come first.
    if (m_movie) {
        const auto levels = m_movie->levels();
        for (auto it = levels.rbegin(); it != levels.rend(); ++it)
            collect(*it->second, out);
    }
    if (m_vm && m_vm->root()) collect(*m_vm->root(), out);
}

void Runner::unloadLevels() {
    std::vector<int> levels;
    levels.swap(m_levelsToUnload);
    for (int level : levels)
        if (m_movie) m_movie->unloadLevel(level);
    // Their unload events come with the next scripts.
    if (!levels.empty() && m_vm && m_vm->root()) drainQueue();
}

void Runner::drainQueue() {
    // Scripts may queue more (a go-to reaches another frame); a bound keeps
    // two clips sending each other back and forth from hanging the tick. A
    // new clip's load event comes just before its first script.
    runUnloads();
    finishRemovals();
    for (int guard = 0; !m_queue.empty() && guard < 100000; ++guard) {
        Pending p = m_queue.front();
        m_queue.pop_front();
        load(*p.timeline);
        if (m_loaded.count(p.timeline)) m_vm->runScript(*p.timeline, p.bytes);
        finishRemovals();
    }
    m_queue.clear();
}

// Clips that removeMovieClip kept for their unload handlers: the handlers
// run after the script that removed them, in the order they were removed,
// and then the clips go.
void Runner::finishRemovals() {
    auto& later = m_vm->removedLater;
    for (int guard = 0; !later.empty() && guard < 100000; ++guard) {
        Object* object = later.front();
        later.erase(later.begin());
        Vm::Hold hold(*m_vm, std::vector<Object*>{object});
        SpriteInstance* clip = object->clip;
        DisplayObject* self = nullptr;
        SpriteInstance* parent = clip ? m_vm->parentOf(clip, &self) : nullptr;
        if (!parent || !self) continue;
        if (self->clipActions && !self->clipActions->empty())
            runClipActions(object, *self->clipActions, kUnload, false);
        m_vm->callMethod(object, "onUnload");
        // A handler may have moved the clip or taken it away already.
        self = nullptr;
        if (object->clip != clip || m_vm->parentOf(clip, &self) != parent || !self) continue;
        m_loaded.erase(clip);
        parent->removeAt(self->depth);
    }
    later.clear();
}

void Runner::runButtonActions(SpriteInstance& timeline, const DisplayObject&, std::span<const uint8_t> actions) {
    if (m_draining || !m_movie || !m_movie->root()) {
        m_queue.push_back({&timeline, actions});
        return;
    }
    ensureVm(*m_movie->root());
    m_draining = true;
    m_vm->resetBudget(m_budget);
    m_vm->runScript(timeline, actions);
    drainQueue();
    if (m_vm) m_vm->newFrame();
    m_draining = false;
}

void Runner::buttonTransition(SpriteInstance&, const DisplayObject& button, uint16_t condition) {
    // Button condition bits and the handlers Flash Player calls for them.
    static constexpr struct {
        uint16_t condition;
        const char* method;
    } kHandlers[] = {{0x0001, "onRollOver"}, {0x0002, "onRollOut"},       {0x0004, "onPress"},
                     {0x0008, "onRelease"},  {0x0010, "onDragOut"},       {0x0020, "onDragOver"},
                     {0x0040, "onReleaseOutside"}};
    if (!m_vm) return;
    if (button.sprite) {
        // A clip acting as a button: its clip events and handlers.
        static constexpr struct {
            uint16_t condition;
            ClipPointer event;
        } kClip[] = {{0x0001, ClipPointer::RollOver},
                     {0x0002, ClipPointer::RollOut},
                     {0x0004, ClipPointer::Press},
                     {0x0008, ClipPointer::Release},
                     {0x0040, ClipPointer::ReleaseOutside}};
        for (const auto& c : kClip)
            if (c.condition == condition) clipPointer(*button.sprite, c.event);
        return;
    }
    Object* object = m_vm->knownObject(&button);
    if (!object) return;
    for (const auto& h : kHandlers)
        if (h.condition == condition) now([&] { m_vm->callMethod(object, h.method); });
}

namespace {

struct PointerEvent {
    uint32_t bit;
    const char* method;
};
// Clip event bits of Flash 6 and later for button-like clips.
constexpr PointerEvent kPointer[] = {{0x400, "onPress"},
                                     {0x800, "onRelease"},
                                     {0x1000, "onReleaseOutside"},
                                     {0x2000, "onRollOver"},
                                     {0x4000, "onRollOut"}};
constexpr PointerEvent kMouse[] = {{0x10, "onMouseDown"}, {0x20, "onMouseUp"}, {0x08, "onMouseMove"}};

} // namespace

template <typename F>
void Runner::now(F&& what) {
    if (m_draining || !m_movie || !m_movie->root()) return;
    ensureVm(*m_movie->root());
    m_draining = true;
    m_vm->resetBudget(m_budget);
    what();
    drainQueue();
    if (m_vm) m_vm->newFrame();
    m_draining = false;
}

uint32_t Runner::clipEventMask(SpriteInstance& clip) {
    DisplayObject* self = nullptr;
    if (!m_vm) return 0;
    m_vm->parentOf(&clip, &self);
    if (!self || !self->clipActions || self->clipActions->size() < 4) return 0;
    BitReader r(*self->clipActions);
    r.u16();
    return m_vm->version() >= 6 ? r.u32() : r.u16();
}

bool Runner::clipTakesPointer(SpriteInstance& clip) {
    if (!m_movie || !m_movie->root()) return false;
    ensureVm(*m_movie->root());
    if (clipEventMask(clip) & 0x7C00) return true;
    Object* o = m_vm->clipObject(&clip);
    for (const auto& e : kPointer) {
        Value fn = m_vm->getMember(o, e.method);
        if (fn.object() && fn.object()->isFunction()) return true;
    }
    return false;
}

void Runner::clipPointer(SpriteInstance& clip, ClipPointer event) {
    const PointerEvent& e = kPointer[static_cast<int>(event)];
    now([&] { clipEvent(clip, e.bit, e.method); });
}

void Runner::mouse(Mouse event) {
    const PointerEvent& e = kMouse[static_cast<int>(event)];
    now([&] {
        std::vector<SpriteInstance*> clips;
        collectAll(clips);
        for (SpriteInstance* c : clips)
            if (m_loaded.count(c)) clipEvent(*c, e.bit, e.method);
        m_vm->broadcast("Mouse", e.method);
    });
}

void Runner::mouse(Mouse event, double x, double y) {
    if (m_movie && m_movie->root()) {
        ensureVm(*m_movie->root());
        m_vm->mouseMoved(x, y);
    }
    mouse(event);
}

void Runner::key(bool down, int code, int ascii) {
    if (!m_movie || !m_movie->root()) return;
    ensureVm(*m_movie->root());
    m_vm->keyEvent(down, code, ascii);
    const PointerEvent e = down ? PointerEvent{0x40, nullptr} : PointerEvent{0x80, nullptr};
    now([&] {
        std::vector<SpriteInstance*> clips;
        collectAll(clips);
        for (SpriteInstance* c : clips)
            if (m_loaded.count(c)) clipEvent(*c, e.bit, e.method);
        m_vm->broadcast("Key", down ? "onKeyDown" : "onKeyUp");
    });
}

void Runner::timelineGone(SpriteInstance& timeline) {
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&](const Pending& p) { return p.timeline == &timeline; }),
                  m_queue.end());
    if (m_vm && m_loaded.count(&timeline) && &timeline != m_vm->root()) {
        auto actions = m_clipActions.find(&timeline);
        // Flash Player keeps at most this many unload events waiting.
        if (m_unloads.size() < 10000)
            m_unloads.push_back({m_vm->clipObject(&timeline), actions == m_clipActions.end() ? nullptr : actions->second});
    }
    if (m_vm && &timeline == m_vm->root()) m_unloads.clear();
    m_clipActions.erase(&timeline);
    m_loaded.erase(&timeline);
    m_constructed.erase(&timeline);
    if (m_vm) m_vm->spriteGone(timeline);
}

void Runner::displayObjectGone(const DisplayObject& object) {
    if (m_vm) m_vm->displayObjectGone(object);
}

} // namespace swf::avm1
