#pragma once
// Plays a movie's ActionScript 1/2: the engine's ActionRunner. Frame scripts
// are queued while the engine builds a frame's display list and run once the
// tick is complete, as Flash Player runs them; scripts that move a timeline
// (gotoAndPlay) queue the scripts of the frame they reach, which run in the
// same pass.
#include "swf/avm1/Vm.h"
#include "swf/avm1/TextFieldClass.h"
#include "swf/text/FieldTextSource.h"
#include "swf/player/Dictionary.h"
#include "swf/player/Seams.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace swf {
class Movie;
}

namespace swf::avm1 {

class Runner : public ActionRunner, public FieldTextSource {
public:
    Runner() = default;
    ~Runner() override;
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Becomes the movie's action runner; call before loading. The runner
    // detaches itself when destroyed.
    void attach(Movie& movie);

    void runFrameActions(SpriteInstance& timeline, std::span<const uint8_t> actions) override;
    void afterFrame(SpriteInstance& root) override;
    void timelineGone(SpriteInstance& timeline) override;
    void displayObjectGone(const DisplayObject& object) override;
    // Button actions run at once, as Flash Player runs them on the pointer
    // event, with the scripts of any frame they reach.
    void runButtonActions(SpriteInstance& timeline, const DisplayObject& button,
                          std::span<const uint8_t> actions) override;
    // onPress, onRelease, onRollOver ... of button objects.
    void buttonTransition(SpriteInstance& timeline, const DisplayObject& button, uint16_t condition) override;

    // What trace() says, one call per line; refusals and stopped scripts.
    std::function<void(const std::string&)> onTrace;
    std::function<void(const std::string&)> onLog;
    // fscommand(command, args) and getURL("FSCommand:...") as the movie
    // sends them to its host ("exec" is refused before it gets here).
    std::function<void(const std::string& command, const std::string& args)> onFsCommand;

    // Pointer events for the surface. A clip with handlers of its own
    // (onPress, onRelease, onRollOver, onRollOut, onReleaseOutside, or the
    // same as clip events) acts as a button; mouse down, up and move go to
    // every clip (onClipEvent(mouseDown), onMouseDown, ...). Scripts run at
    // once, as button actions do.
    enum class ClipPointer { Press, Release, ReleaseOutside, RollOver, RollOut };
    enum class Mouse { Down, Up, Move };
    bool clipTakesPointer(SpriteInstance& clip) override;
    void clipPointer(SpriteInstance& clip, ClipPointer event);
    // Every clip's mouse event, then the Mouse listeners. The position is
    // in the root's coordinates, in pixels (twips / 20): where _xmouse and
    // _ymouse are read from.
    void mouse(Mouse event);
    void mouse(Mouse event, double x, double y);
    // A key pressed or let go: Flash's key code (Key.LEFT is 37) and the
    // character it types (0 for none). Every clip's keyDown or keyUp event,
    // then the Key listeners.
    void key(bool down, int code, int ascii);

    Vm* vm() { return m_vm.get(); }
    // Edit fields as scripts left them, for the text drawer.
    const EditTextDef* fieldDefinition(const DisplayObject& field) override {
        return m_vm ? m_vm->textFields().definition(field) : nullptr;
    }
    std::optional<QString> fieldText(const DisplayObject& field, const EditTextDef& definition) override {
        return m_vm ? m_vm->textFields().boundText(field, definition) : std::nullopt;
    }
    // For edit texts bound to a variable: its value as text, read from the
    // timeline that holds the field.
    std::optional<std::string> variableText(SpriteInstance& timeline, const std::string& name) {
        return m_vm ? m_vm->readVariable(timeline, name) : std::nullopt;
    }
    // Actions allowed per frame before a script is stopped.
    void setBudget(uint64_t actions) { m_budget = actions; }
    // Fixes where the scripts' wall clock starts (milliseconds since 1970);
    // it then moves with the movie's time. For reproducible runs.
    void setClockStart(double epochMs) { m_clockStart = epochMs; }

private:
    struct Pending {
        SpriteInstance* timeline;
        std::span<const uint8_t> bytes;
    };
    void ensureVm(SpriteInstance& root);
    // Runs a clip's onClipEvent handlers for the events in `mask` (Flash's
    // event bits), then its method of that event when it has one.
    void clipEvent(SpriteInstance& clip, uint32_t mask, const char* method);
    // Runs the actions of a CLIPACTIONS record for the events in `mask`;
    // false once the object's clip went (a handler removed it).
    bool runClipActions(Object* object, const std::vector<uint8_t>& bytes, uint32_t mask, bool whileAlive);
    void load(SpriteInstance& clip);
    void construct(SpriteInstance& clip);
    // Clips placed since the last tick: every one's initialize event, then
    // every one's construct event (Flash 6 and later).
    void constructNew(SpriteInstance& root);
    void constructEvent(SpriteInstance& clip, Object* ctor);
    // The unload events of clips that left, children before their parent,
    // before the scripts that come next.
    void runUnloads();
    void finishRemovals();
    void drainQueue();
    // Runs `what` with a fresh budget and the scripts it queues, unless a
    // tick is already running them.
    template <typename F>
    void now(F&& what);
    uint32_t clipEventMask(SpriteInstance& clip);

    Movie* m_movie = nullptr;
    uint64_t m_serial = 0;
    std::unique_ptr<Vm> m_vm;
    std::deque<Pending> m_queue;
    std::set<SpriteInstance*> m_loaded;      // clips whose load event has fired
    std::set<SpriteInstance*> m_constructed; // ... and construct event
    std::map<SpriteInstance*, const std::vector<uint8_t>*> m_clipActions; // of loaded clips
    struct Unload {
        Object* object;
        const std::vector<uint8_t>* clipActions;
    };
    std::vector<Unload> m_unloads;
    bool m_draining = false;
    size_t m_initRun = 0; // DoInitAction scripts the root's frames reached so far
    // Init actions reached but waiting: those after a placement of their
    // frame (they run between the placed clips' initialize events) and
    // those of sprite definitions (they run when a clip of the sprite is
    // first placed). An init action runs for its sprite only once.
    std::vector<const Dictionary::InitAction*> m_initsThisFrame;
    std::vector<const Dictionary::InitAction*> m_initsOfSprites;
    std::set<uint16_t> m_initDone;
    void runInit(const Dictionary::InitAction& init);
    // Levels that unloadMovieNum emptied: they go once the tick's scripts
    // are over, so a script never outlives the timeline it runs in.
    std::vector<int> m_levelsToUnload;
    void unloadLevels();
    // Every clip of every level, in the order the clips of a tick run.
    void collectAll(std::vector<SpriteInstance*>& out);
    uint64_t m_budget = Vm::kDefaultBudget;
    std::optional<double> m_clockStart;
};

} // namespace swf::avm1
