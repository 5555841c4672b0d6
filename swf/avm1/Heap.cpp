// The collector: marks what the roots reach, frees the rest.
//
// Objects are kept in the order they were made, each with its number
// (`born`). That order lets the collector protect what C++ code may hold
// without telling anyone: while a script calls into another script, the
// action that made the call may keep values it took off the stack and
// objects it has just made in locals. So for every script frame below the
// running one, the values its current action took are roots, and so is every
// object made from the start of that action until the frame above it began.
// Host code that made objects since it last said it held none (the quiet
// point, between frames) is covered the same way up to the first script.
#include "swf/avm1/Activation.h"
#include "swf/avm1/Heap.h"
#include "swf/avm1/TextFieldClass.h"

#include <algorithm>
#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace swf::avm1 {

namespace {

// Below this many objects made since the last collection none is due; above
// it, one is due once the heap has grown by as much as survived the last.
constexpr uint64_t kMinGrowth = 20000;
// Freeing this many objects at once is worth giving pages back to the system.
constexpr uint64_t kTrimAfter = 50000;
// Between frames, the dead of a collection are freed this many objects of
// the heap at a time (a millisecond or two).
constexpr size_t kSweepStep = 16384;

} // namespace

void Object::trace(Marker& m) const {
    m.mark(proto);
    for (const Property& p : m_props) {
        m.mark(p.value);
        m.mark(p.getter);
        m.mark(p.setter);
    }
    m.markAll(elements);
    if (function) {
        m.mark(function->scope);
        m.mark(function->target);
    }
    m.mark(superThis);
    m.mark(superBase);
    if (host) host->trace(m);
    m.markAll(interfaces);
    for (const Watch& w : watches) {
        m.mark(w.callback);
        m.mark(w.data);
    }
    // Only the wrappers have a primitive.
    if (kind == ObjectKind::String || kind == ObjectKind::Number || kind == ObjectKind::Boolean ||
        kind == ObjectKind::Date)
        m.mark(primitive);
}

void Object::prefetchMembers() const {
    // The fields trace() reads take two lines (`primitive` a third, only
    // for wrappers); the first is here already.
    __builtin_prefetch(reinterpret_cast<const char*>(this) + 64);
    // Every line of the properties and of the first elements.
    auto ask = [](const void* from, size_t bytes) {
        const char* at = static_cast<const char*>(from);
        for (size_t i = 0; i < std::min<size_t>(bytes, 512); i += 64)
            __builtin_prefetch(at + i);
    };
    if (!m_props.empty()) ask(m_props.data(), m_props.size() * sizeof(Property));
    if (!elements.empty()) ask(elements.data(), elements.size() * sizeof(Value));
}

void Marker::drain() {
    // Marking waits on memory far more than it computes, so objects pass
    // through two short queues: in the first, the object's own lines are on
    // their way; in the second (marked now), its properties and elements.
    // Each queue holds a few objects so that their loads overlap.
    constexpr size_t kDepth = 16;
    const Object* arriving[kDepth];
    const Object* marked[kDepth];
    size_t arrivingCount = 0, arrivingHead = 0, markedCount = 0, markedHead = 0;
    for (;;) {
        while (arrivingCount < kDepth && !m_work.empty()) {
            arriving[(arrivingHead + arrivingCount++) % kDepth] = m_work.back();
            m_work.pop_back();
        }
        if (arrivingCount > 0 && (markedCount < kDepth || m_work.empty())) {
            const Object* o = arriving[arrivingHead];
            arrivingHead = (arrivingHead + 1) % kDepth;
            --arrivingCount;
            if (o->markedIn == m_epoch) continue;
            const_cast<Object*>(o)->markedIn = m_epoch;
            ++m_marked;
            o->prefetchMembers();
            if (markedCount == kDepth) {
                marked[markedHead]->trace(*this);
                marked[markedHead] = o;
                markedHead = (markedHead + 1) % kDepth;
            } else {
                marked[(markedHead + markedCount++) % kDepth] = o;
            }
            continue;
        }
        if (markedCount == 0) break;
        const Object* o = marked[markedHead];
        markedHead = (markedHead + 1) % kDepth;
        --markedCount;
        o->trace(*this);
    }
}

Vm::Hold::Hold(Vm& vm, std::vector<Value> values) : m_vm(vm), m_values(std::move(values)) {
    m_vm.m_holds.push_back(&m_values);
}

Vm::Hold::Hold(Vm& vm, const std::vector<Object*>& objects) : m_vm(vm) {
    m_values.assign(objects.begin(), objects.end());
    m_vm.m_holds.push_back(&m_values);
}

Vm::Hold::~Hold() {
    // Holds end in the reverse order they began, but not always (a hold
    // moved into a longer-lived scope): find ours.
    auto it = std::find(m_vm.m_holds.rbegin(), m_vm.m_holds.rend(), &m_values);
    if (it != m_vm.m_holds.rend()) m_vm.m_holds.erase(std::next(it).base());
}

void Vm::markRoots(Marker& m) {
    // The built-ins: native functions keep pointers to their prototypes and
    // constructors, whatever scripts do to the globals.
    for (const auto& o : m_arena) {
        if (o->born >= m_builtinsMade) break;
        m.mark(o.get());
    }
    m.mark(m_global);
    for (const auto& [sprite, o] : m_clips)
        m.mark(o);
    // Named shapes, buttons and texts keep their objects while they exist
    // (displayObjectGone forgets them).
    for (const auto& [display, o] : m_others)
        m.mark(o);
    for (const auto& [id, o] : m_classes)
        m.mark(o);
    m.markAll(removedLater);
    m.mark(m_callee);
    for (const auto& [id, iv] : m_intervals) {
        m.mark(iv.fn);
        m.mark(iv.self);
        m.markAll(iv.args);
    }
    // Sounds play on, and tell their objects, whether scripts hold them
    // or not.
    for (const Playing& p : m_playing)
        m.mark(p.sound);
    m.markAll(m_loadingSounds);
    // What the frame's scripts left on the stack they share.
    m.markAll(m_frameStack);
    if (m_drag) m.mark(m_drag->clip);
    for (const std::vector<Value>* held : m_holds)
        m.markAll(*held);
    if (m_textFields) m_textFields->trace(m);
    for (const HeapHook& hook : m_heapHooks)
        if (hook.trace) hook.trace(m);

    // Running scripts, innermost first.
    auto pinMadeBetween = [&](uint64_t from, uint64_t to) {
        if (from >= to) return;
        auto first = std::lower_bound(m_arena.begin(), m_arena.end(), from,
                                      [](const std::unique_ptr<Object>& o, uint64_t n) { return o->born < n; });
        for (auto it = first; it != m_arena.end() && (*it)->born < to; ++it)
            m.mark(it->get());
    };
    uint64_t aboveEntered = m_made;
    for (const ScriptFrame* f = m_topFrame; f; f = f->below) {
        const Activation& a = *f->act;
        m.mark(a.scope);
        m.mark(a.self);
        m.mark(a.target);
        m.mark(a.originalTarget);
        m.mark(a.locals);
        m.markAll(a.stack);
        m.markAll(a.registers);
        m.mark(a.returned);
        m.mark(a.callee);
        m.mark(a.base);
        m.mark(a.superObject);
        m.markAll(f->held);
        if (f != m_topFrame) pinMadeBetween(f->actionStart, aboveEntered);
        aboveEntered = f->entered;
    }
    if (m_topFrame) pinMadeBetween(m_quietMade, aboveEntered);
}

void Vm::forgetDeadInTables() {
    const uint32_t epoch = m_epoch;
    const uint64_t builtins = m_builtinsMade;
    const std::function<bool(const Object*)> alive = [epoch, builtins](const Object* o) {
        return !o || o->markedIn == epoch || o->born < builtins;
    };
    for (const HeapHook& hook : m_heapHooks)
        if (hook.sweep) hook.sweep(alive);
    if (m_textFields) m_textFields->forgetDead(alive);
}

void Vm::sweepSome(size_t budget) {
    if (!m_sweep.active) return;
    const uint32_t epoch = m_epoch;
    const uint64_t builtins = m_builtinsMade;
    auto alive = [epoch, builtins](const std::unique_ptr<Object>& o) {
        return o->markedIn == epoch || o->born < builtins;
    };
    const size_t stop = std::min(m_sweep.end, m_sweep.next + budget);
    const auto first = m_arena.begin() + static_cast<std::ptrdiff_t>(m_sweep.next);
    const auto last = m_arena.begin() + static_cast<std::ptrdiff_t>(stop);
    // stable_partition keeps the survivors in the order they were made; the
    // dead follow, in no particular order, and go.
    const auto kept = std::stable_partition(first, last, alive);
    if (m_gcStress) {
        // Under stress the dead are emptied and kept, not freed: a script
        // that still reaches one reads nothing, where a test sees it, and
        // memory checkers see the same through the emptied fields.
        for (auto it = kept; it != last; ++it) {
            Object& o = **it;
            o = Object(*this);
            o.born = UINT64_MAX;
            m_graveyard.push_back(std::move(*it));
        }
    }
    const size_t freed = static_cast<size_t>(last - kept);
    m_sweep.next = static_cast<size_t>(kept - m_arena.begin());
    m_arena.erase(kept, last);
    m_sweep.end -= freed;
    m_sweep.freed += freed;
    m_heapStats.freed += freed;
    if (m_sweep.next < m_sweep.end) return;

    m_sweep.active = false;
    if (m_sweep.freed > m_arena.size()) m_arena.shrink_to_fit();
#if defined(__GLIBC__)
    if (m_sweep.freed >= kTrimAfter) malloc_trim(0);
#endif
}

void Vm::collectGarbage() {
    collect(false);
}

void Vm::collect(bool spreadSweep) {
    const auto start = std::chrono::steady_clock::now();
    // What the last collection found dead goes before anything is marked
    // anew: only the objects of one marking are ever waiting to be freed.
    sweepSome(SIZE_MAX);
    // Epoch 0 is what new objects carry: never a marking's.
    if (++m_epoch == 0) {
        for (const auto& o : m_arena)
            o->markedIn = 0;
        m_epoch = 1;
    }
    Marker m(m_epoch);
    markRoots(m);
    m.drain();
    const auto marked = std::chrono::steady_clock::now();
    forgetDeadInTables();
    // The dead are unreachable for good: between frames they are freed a
    // part at a time from the next frame on. Objects made from now on are
    // past the end of the part to sweep.
    m_sweep = Sweep{true, 0, m_arena.size(), 0};
    if (!spreadSweep || m_gcStress) sweepSome(SIZE_MAX);
    m_heapStats.lastMarkMs = std::chrono::duration<double, std::milli>(marked - start).count();
    const uint64_t live = m.marked();
    m_heapStats.live = live;
    m_nextCollection = m_gcStress ? m_made + 1 : m_made + std::max(kMinGrowth, live);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++m_heapStats.collections;
    m_heapStats.lastMs = ms;
    m_heapStats.longestMs = std::max(m_heapStats.longestMs, ms);
}

void Vm::collectIfDue() {
    // Called by the host with no script running: what it made so far is
    // either reachable or garbage now.
    if (!m_topFrame && m_nativeDepth == 0) m_quietMade = m_made;
    if (m_nativeDepth > 0) return;
    if (m_made >= m_nextCollection) {
        collect(true);
    } else if (m_sweep.active) {
        const auto start = std::chrono::steady_clock::now();
        sweepSome(kSweepStep);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        m_heapStats.longestMs = std::max(m_heapStats.longestMs, ms);
    }
}

} // namespace swf::avm1
