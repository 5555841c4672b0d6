#pragma once
// The script heap's collector, as the rest of the engine sees it.
//
// Script objects are freed by a tracing collector (Vm::collectGarbage): what
// the roots reach lives, the rest goes. The roots are the global object and
// the built-ins, the clips on the display lists, the scripts running now
// (their scopes, registers, operand stacks and the values the running
// action took off them), timers, sounds, drags, registered classes, and
// whatever C++ state tells the collector about itself:
//   - an object's HostData marks what it refers to (HostData::trace);
//   - state kept outside objects (a table of loads, a map keyed by objects)
//     adds a HeapHook: `trace` marks what it keeps alive, `sweep` forgets
//     the objects that died;
//   - host code that keeps objects in locals while it calls into scripts
//     holds them with Vm::Hold.
// Collections happen only where nothing else can hold an object unseen:
// between frames (Vm::collectIfDue) and at the start of an action when no
// native function is running below it.
#include "swf/avm1/Value.h"

#include <functional>
#include <memory>
#include <vector>

namespace swf::avm1 {

class Marker {
public:
    // Objects are only queued here and asked for from memory; whether one
    // was marked already is seen when it leaves the queue, by which time its
    // first line has arrived.
    void mark(const Object* o) {
        if (o) {
            __builtin_prefetch(o, 1);
            m_work.push_back(o);
        }
    }
    void mark(const Value& v) {
        if (v.isObject()) mark(v.object());
    }
    void mark(const std::shared_ptr<Scope>& scope) {
        for (const Scope* s = scope.get(); s; s = s->parent.get())
            mark(s->object);
    }
    template <typename Range>
    void markAll(const Range& values) {
        for (const auto& v : values)
            mark(v);
    }

private:
    friend class Vm;
    explicit Marker(uint32_t epoch) : m_epoch(epoch) {}
    // Marks and traces everything queued, and all it reaches.
    void drain();
    uint64_t marked() const { return m_marked; }
    uint32_t m_epoch;
    uint64_t m_marked = 0;
    std::vector<const Object*> m_work;
};

struct HeapHook {
    // Marks the objects this state keeps alive (may be empty).
    std::function<void(Marker&)> trace;
    // Forgets the objects that did not survive (may be empty); `alive`
    // answers for any object the state refers to.
    std::function<void(const std::function<bool(const Object*)>& alive)> sweep;
};

struct HeapStats {
    size_t live = 0;           // objects the last collection found reachable
    uint64_t collections = 0;
    uint64_t freed = 0;        // objects freed in all
    // The pauses: the last collection's and the longest of collections
    // and of the parts of their sweeping done between frames.
    double lastMs = 0, longestMs = 0;
    double lastMarkMs = 0; // of lastMs, the marking
};

} // namespace swf::avm1
