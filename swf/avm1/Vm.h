#pragma once
// The ActionScript 1/2 machine (AVM1): the stack interpreter of the actions
// of Flash 3 to 8, its objects and the built-ins lesson movies use.
#include "swf/avm1/Heap.h"
#include "swf/avm1/Value.h"
#include "swf/player/Seams.h"
#include "swf/player/Timeline.h"

#include <cstdint>
#include <span>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace swf {
class SpriteInstance;
struct DisplayObject;
class Dictionary;
} // namespace swf

namespace swf::avm1 {

class TextFields;

// A script throws with this (ActionThrow); it unwinds to the nearest try.
struct ScriptThrow {
    Value value;
};
// The budget ran out or the stack went too deep: the whole script stops.
struct ScriptAbort {
    std::string reason;
};

class Vm {
public:
    // Flash Player stopped scripts that ran too long (it asked the user after
    // some seconds); a children's player stops them silently after this many
    // actions per frame so the next frame still comes.
    static constexpr uint64_t kDefaultBudget = 2'000'000;
    // Function calls nest at most this deep (Flash Player: 256).
    static constexpr int kMaxCallDepth = 256;
    // Interpreter frames (calls and with/try blocks) together.
    static constexpr int kMaxNesting = 400;
    static constexpr uintptr_t kMaxStackBytes = 3u << 20;

    explicit Vm(int swfVersion);
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    int version() const { return m_version; }
    void setRoot(SpriteInstance* root, const Dictionary* dictionary);
    SpriteInstance* root() const { return m_root; }
    // Edit fields as TextField objects (TextFieldClass).
    TextFields& textFields() { return *m_textFields; }

    // Runs actions in the context of a clip (its timeline is the target,
    // `this` and the innermost scope). Returns false when the script was
    // stopped (budget, depth) or threw without a catch.
    bool runScript(SpriteInstance& clip, std::span<const uint8_t> bytes);
    bool runScript(Object* clip, const Code& code);
    // A variable as a script on `clip`'s timeline reads it ("score",
    // "_root.a.b", "/clip:var"), for edit texts bound to variables; nothing
    // when it is undefined.
    std::optional<std::string> readVariable(SpriteInstance& clip, const std::string& path);
    // Calls a function value (method of an event, interval callback).
    Value call(const Value& fn, Object* self, std::vector<Value> args);
    // Calls `self[name]` when it is a function; for clip events.
    void callMethod(Object* self, const std::string& name, std::vector<Value> args = {});

    void resetBudget(uint64_t actions = kDefaultBudget) { m_budget = actions; }
    // A new frame: what scripts left on the operand stack goes. Within one
    // frame every script, event handler and called frame shares the stack.
    void newFrame() { m_frameStack.clear(); }

    // The wall clock scripts read (Date), in milliseconds since 1970. A
    // player that fixes where it starts (a test harness) gets a clock that
    // then moves only with the movie's own time.
    void setClockStart(double epochMs) { m_clockStart = epochMs; }
    double wallClockMs() const;
    uint64_t actionsRun() const { return m_actionsRun; }

    std::function<void(const std::string&)> onTrace;
    std::function<void(const std::string&)> onLog; // refusals, aborted scripts
    std::function<void(const std::string& command, const std::string& args)> onFsCommand;

    // Conversions, by the movie's version.
    double toNumber(const Value& v);
    double stringToNumber(const std::string& s) const;
    std::string toString(const Value& v);
    bool toBoolean(const Value& v) const;
    Value toPrimitive(const Value& v);
    bool abstractEquals(const Value& a, const Value& b);
    static bool strictEquals(const Value& a, const Value& b);
    std::string typeOf(const Value& v) const;
    static std::string numberToString(double d);
    static int32_t toInt32(double d);
    // A string of the movie's own bytes as the machine holds strings (UTF-8).
    std::string literal(std::string raw) const;

    // Objects
    Object* newObject(Object* proto = nullptr);
    Object* newArray(std::vector<Value> elements = {});
    // An object the player makes as `{}` does: its own constructor is
    // Object, hidden and permanent (Math, Key, Selection...).
    Object* newPlainObject();
    // Every own property of `o`, __proto__ included, gets `flags` too.
    void addFlagsToAll(Object* o, uint16_t flags);
    Object* newFunction(NativeFunction fn, Object* prototype = nullptr);
    Object* clipObject(SpriteInstance* sprite);
    // The script object of a named display object that is no clip, when
    // scripts have reached it; null otherwise.
    Object* knownObject(const DisplayObject* d) const {
        auto it = m_others.find(d);
        return it == m_others.end() ? nullptr : it->second;
    }
    void spriteGone(SpriteInstance& sprite);
    // A named shape, text or button left for good: a new one made at its
    // address must not find its object, and the object lives on only while
    // scripts hold it.
    void displayObjectGone(const DisplayObject& object) { m_others.erase(&object); }
    Value get(const Value& target, const std::string& name);
    Value getMember(Object* o, const std::string& name);
    void setMember(Object* o, const std::string& name, const Value& v);
    bool hasMember(Object* o, const std::string& name);
    Object* construct(const Value& ctor, std::vector<Value> args);
    // What `new` gives the object it made: __constructor__ (from Flash 6),
    // and before Flash 7 a constructor, both hidden and deletable.
    void markConstructed(Object* o, Object* ctor);
    // Own properties as scripts see them (for-in, ASSetPropFlags,
    // hasOwnProperty, delete): the stored ones and the __proto__ link.
    // ownNames lists every one of them, hidden or not, the link first;
    // ownFlags gives the flags of one the movie's version may not see
    // (null: none); deleteMember removes one unless it is DontDelete.
    std::vector<std::string> ownNames(Object* o);
    uint16_t* ownFlags(Object* o, const std::string& name);
    bool deleteMember(Object* o, const std::string& name);
    bool isProtoName(const std::string& name) const;
    bool instanceOf(Object* o, Object* ctor);

    // The collector (see Heap.h). collectGarbage frees every object no
    // root reaches; collectIfDue does so when enough objects were made
    // since the last collection, and is what the host calls between
    // frames, when it holds no object of its own. It frees the dead a part
    // at a time: objectCount() includes those still waiting.
    void collectGarbage();
    void collectIfDue();
    // Collects at every chance after any object was made: for tests that
    // look for objects freed while still in use.
    void setCollectorStress(bool on) {
        m_gcStress = on;
        if (on) m_nextCollection = m_made + 1;
    }
    void addHeapHook(HeapHook hook) { m_heapHooks.push_back(std::move(hook)); }
    const HeapStats& heapStats() const { return m_heapStats; }
    size_t objectCount() const { return m_arena.size(); }
    // Keeps objects alive while host code holds them across calls into
    // scripts.
    class Hold {
    public:
        Hold(Vm& vm, std::vector<Value> values);
        Hold(Vm& vm, const std::vector<Object*>& objects);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Vm& m_vm;
        std::vector<Value> m_values;
    };

    Object* global() const { return m_global; }
    Object* objectProto() const { return m_objectProto; }
    Object* functionProto() const { return m_functionProto; }
    Object* arrayProto() const { return m_arrayProto; }

    // Clips
    SpriteInstance* parentOf(SpriteInstance* s, DisplayObject** self = nullptr);
    std::string targetPath(Object* clip);
    // The clip at an absolute dot path (_level0.a.b); null if none.
    Object* clipAtPath(const std::string& path);
    // A script's reference to a clip that left stands for the clip now at
    // the same path; without one it stays as it is.
    Object* liveClip(Object* clip);
    Object* resolveTarget(const std::string& path, Object* base);
    void gotoLabelOrFrame(Object* clip, const Value& frame, bool play);
    // A clip's scales and turn as scripts see them for its matrix.
    Object::ScaleState& scaleState(Object* clip, const Matrix& m);
    static void rememberScale(Object::ScaleState& st, const Matrix& m);

    // Clips made and removed by scripts; depths as scripts see them.
    Object* attachClip(Object* parent, uint16_t characterId, const std::string& name, double depth);
    Object* duplicateClip(Object* source, const std::string& name, double depth);
    // A clip with unload handlers (onUnload, onClipEvent(unload)) is not
    // removed at once: it moves to depth -32769 - depth, where scripts still
    // reach it, and waits in removedLater until the runner has run its
    // handlers and takes it away.
    void removeClip(Object* clip);
    std::vector<Object*> removedLater;
    static constexpr int kMaxRemovableDepth = 1048576;
    bool hasUnloadHandler(Object* clip, const DisplayObject& self);
    // unloadMovie: the clip stays, empty and stopped.
    void unloadClip(Object* clip);

    // Object.registerClass: clips of an exported symbol take that class.
    // applyClass gives a new clip its class's prototype (once) and returns
    // the constructor, which runClassConstructor then runs on it; null when
    // the clip's symbol has no class.
    bool registerClass(const std::string& symbol, const Value& ctor);
    Object* applyClass(Object* clip);
    void runClassConstructor(Object* clip, Object* ctor);
    // The export name's character (any case); 0 for none.
    uint16_t exportedId(const std::string& name) const;

    // Interval timers (setInterval), advanced by the runner in milliseconds.
    // Sounds started by scripts follow the same clock: their position, and
    // onSoundComplete once they have played to the end.
    void advanceTimers(double ms);
    // Called with the same milliseconds after the timers (NetStream).
    std::vector<std::function<void(double ms)>> clockListeners;
    // Called once a tick, after the enterFrame events of the clips that
    // were there before it: where loads end (the player hands a file over
    // no sooner than the frame after the one that asked for it).
    std::vector<std::function<void()>> loadListeners;
    // Make the script objects of named display objects that are no clips
    // (video objects); a maker returns null for objects it does not make,
    // and a plain object stands for those none makes.
    std::vector<std::function<Object*(Vm&, DisplayObject&)>> objectMakers;

    // loadMovie into a clip (the loader's): a file of the movie's folder
    // takes the clip's place on the frame clock.
    std::function<void(Object* clip, const std::string& url)> loadMovieInto;
    // loadMovieNum: a file of the movie's folder into a level (_level1 ...).
    std::function<void(int level, const std::string& url)> loadMovieNum;
    // The levels above the root (_level1 ...) as the player keeps them; the
    // runner sets these, and without them there is only _level0.
    struct Levels {
        // A level's root timeline, null when it is empty (0 is the root).
        std::function<SpriteInstance*(int level)> root;
        // The level a timeline without parent shows; -1 for none.
        std::function<int(const SpriteInstance* top)> number;
        // The movie takes the level's place; emptying it.
        std::function<void(int level, std::span<const uint8_t> movie)> load;
        std::function<void(int level)> unload;
    } levels;
    // _levelN as scripts name it ("_level1"): the level, or -1 when the
    // name is no level's.
    static int levelNumber(const std::string& name);
    // The clip of a level's root; null when the level is empty.
    Object* levelObject(int level);
    // The root of the level a clip is in: what _root names for its scripts.
    Object* rootOf(Object* clip);

    // Where the Sound object's sounds go; null plays nothing (positions and
    // onSoundComplete still follow the clock).
    std::function<SoundSink*()> soundSink;

    // While a go-to past a timeline's end runs: the frame scripts of that
    // timeline are not queued.
    const SpriteInstance* skipActionsOf = nullptr;

    // Keyboard and pointer, as the player hands them on: Key and Mouse
    // state and listeners. Positions are in the root's coordinates, in pixels.
    void keyEvent(bool down, int code, int ascii);
    bool keyDown(int code) const { return m_keysDown.count(code) != 0; }
    void mouseMoved(double x, double y);
    void broadcast(const std::string& object, const std::string& method, std::vector<Value> args = {});
    double mouseX() const { return m_mouseX; }
    double mouseY() const { return m_mouseY; }
    // startDrag: the clip follows the pointer (its centre, or keeping
    // where it was taken), within a rectangle of its parent's space
    // (pixels) when one is given; stopDrag ends it.
    struct DragBounds {
        double left, top, right, bottom;
    };
    void startDrag(Object* clip, bool lockCenter, std::optional<DragBounds> bounds);
    void stopDrag() { m_drag.reset(); }
    // The pointer in `clip`'s own coordinates (twips).
    void pointerIn(SpriteInstance* clip, double& x, double& y);
    // The topmost, innermost clip under the pointer apart from `dragged`
    // and what it holds; null for none.
    Object* dropTarget(SpriteInstance* dragged);
    // Mouse.hide() and Mouse.show(), for the surface's pointer.
    bool pointerHidden() const { return m_pointerHidden; }

    struct Interval {
        Value fn;
        Object* self = nullptr;
        std::string method;
        std::vector<Value> args;
        double period = 0;
        double due = 0;
        bool once = false; // setTimeout: runs once, then goes
    };

private:
    struct Activation;
    // One run of `execute`, for the collector: what the running action
    // took off the operand stack, and where the objects made during it
    // begin (see Heap.cpp).
    struct ScriptFrame {
        Activation* act = nullptr;
        ScriptFrame* below = nullptr;
        uint64_t entered = 0;     // objects made before it began
        uint64_t actionStart = 0; // ... before its current action began
        std::vector<Object*> held;
    };
    void markRoots(Marker& marker);
    // A collection; its dead are freed at once, or (spreadSweep) a part now
    // and the rest by later calls of collectIfDue.
    void collect(bool spreadSweep);
    // Tables keyed by objects drop the dead the last marking found.
    void forgetDeadInTables();
    // Frees the dead among the next `budget` objects of the arena.
    void sweepSome(size_t budget);
    // The arena from `next` to `end` still holds the dead of the last
    // marking; the objects before `next` and from `end` on are alive.
    struct Sweep {
        bool active = false;
        size_t next = 0, end = 0;
        size_t freed = 0;
    };
    Sweep m_sweep;
    enum class Flow { Normal, Return };
    Flow execute(Activation& act, std::span<const uint8_t> code);
    // `base`: the prototype level `super` starts above (null: self's
    // prototype); a function called by name (`method` false) has no super.
    Value callFunction(Object* fn, Object* self, std::vector<Value>& args, Object* base = nullptr,
                       bool method = true);
    Object* superObject(Activation& act);
    Value callSuperConstructor(Object* super, std::vector<Value>& args);
    Value getVariable(Activation& act, const std::string& name);
    void setVariable(Activation& act, const std::string& name, const Value& v);
    bool splitPath(Activation& act, const std::string& path, Object*& target, std::string& var);
    // The object at a path in a variable name ("a/b", "_root.a", "../a");
    // null if none.
    Object* resolvePath(Activation& act, const std::string& path);
    Object* findChild(SpriteInstance* s, const std::string& name);
    // The first frame whose label matches in any case; -1 for none.
    int frameOfLabel(SpriteInstance* s, const std::string& label);
    // A go-to past the last frame stops on the last frame without running
    // its scripts, as Flash Player does.
    void gotoFrameOf(SpriteInstance* s, int frame);
    Object* target(Activation& act);
    // SetTarget: the clip at `path` from the script's own target.
    Object* setTarget(Activation& act, const std::string& path);
    void installBuiltins();
    void installObjectClass();
    void installArrayClass();
    void installStringClass();
    void installNumberClass();
    void installErrorClass();
    void installMathClass();
    void installGlobalFunctions();
    void installColorClass();
    void installSound();
    void installInput();
    void advanceSounds();
    void stopScriptSounds(const SpriteInstance* channel, const SoundDefinition* sound);
    void installClipMethods(Object* proto);
    Object* ensureObject(const Value& v);
    // A new function's own members: its __proto__ and constructor, and a
    // prototype object whose constructor it is.
    void initFunction(Object* f, Object* prototype);
    // A script writes __proto__.
    void setProto(Object* o, const Value& v);

    int m_version;
    SpriteInstance* m_root = nullptr;
    const Dictionary* m_dictionary = nullptr;
    std::vector<std::unique_ptr<Object>> m_arena; // in the order made
    std::vector<std::unique_ptr<Object>> m_graveyard; // what stress collections found dead
    uint64_t m_made = 0;          // objects made so far
    uint64_t m_builtinsMade = 0;  // the built-ins, which live as long as the machine
    uint64_t m_quietMade = 0;     // objects made when the host last held none
    uint64_t m_nextCollection = 0;
    uint32_t m_epoch = 0;
    bool m_gcStress = false;
    int m_nativeDepth = 0;
    ScriptFrame* m_topFrame = nullptr;
    std::vector<const std::vector<Value>*> m_holds;
    std::vector<HeapHook> m_heapHooks;
    HeapStats m_heapStats;
    std::map<SpriteInstance*, Object*> m_clips;
    std::map<const DisplayObject*, Object*> m_others; // named display objects that are no clips
    Timeline m_emptyTimeline; // for createEmptyMovieClip
    std::map<uint16_t, Object*> m_classes; // registered classes by character id
    std::unique_ptr<TextFields> m_textFields;
    Object* m_global = nullptr;
    Object* m_objectProto = nullptr;
    Object* m_functionProto = nullptr;
    Object* m_functionCtor = nullptr; // every function's own `constructor`
    Object* m_arrayCtor = nullptr;    // ... and that of arrays the player makes
    Object* m_arrayProto = nullptr;
    Object* m_clipProto = nullptr;
    Object* m_stringProto = nullptr;
    Object* m_numberProto = nullptr;
    Object* m_booleanProto = nullptr;
    Object* m_errorProto = nullptr;
    uint64_t m_budget = kDefaultBudget;
    uint64_t m_actionsRun = 0;
    // Values scripts of this frame left on the stack (newFrame clears it).
    std::vector<Value> m_frameStack;
    // The constant pool the last ConstantPool action set: a script with none
    // of its own reads that one.
    std::vector<std::string> m_lastPool;
    int m_depth = 0;
    Object* m_callee = nullptr; // the script function running now (arguments.caller)
    int m_nesting = 0;
    uintptr_t m_stackBase = 0;
    double m_nowMs = 0;
    std::optional<double> m_clockStart;
    int m_nextInterval = 1;
    std::map<int, Interval> m_intervals;
    uint32_t m_random = 12345;

    // The sounds Sound objects started (their own state is their HostData),
    // and the Sound objects whose loadSound waits for the clock.
    struct Playing {
        Object* sound = nullptr; // the Sound object that started it
        const SpriteInstance* channel = nullptr;
        const SoundDefinition* definition = nullptr;
        double startedMs = 0, offsetMs = 0, lengthMs = 0;
        int loops = 1;
    };
    std::vector<Playing> m_playing;
    std::map<const SpriteInstance*, SoundSink::Mix> m_mixes;
    std::vector<Object*> m_loadingSounds;

    // Keyboard and pointer.
    void updateDrag();
    struct Drag {
        Object* clip = nullptr;
        double offsetX = 0, offsetY = 0; // twips, from the pointer to the clip's origin
        std::optional<DragBounds> bounds;
    };
    std::optional<Drag> m_drag;
    bool m_pointerHidden = false;
    std::set<int> m_keysDown;
    int m_lastKey = 0, m_lastAscii = 0;
    double m_mouseX = 0, m_mouseY = 0;

    friend class Builtins;
};

} // namespace swf::avm1
