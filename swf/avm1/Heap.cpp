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

} // namespace

void Object::trace(Marker& m) const {
    m.mark(proto);
    if (function) {
        m.mark(function->scope);
        m.mark(function->target);
    }
    m.markAll(elements);
    m.mark(primitive);
    m.mark(superThis);
    m.mark(superBase);
    m.markAll(interfaces);
    if (host) host->trace(m);
    for (const Watch& w : watches) {
        m.mark(w.callback);
        m.mark(w.data);
    }
    for (const auto& [key, p] : m_props) {
        m.mark(p.value);
        m.mark(p.getter);
        m.mark(p.setter);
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

void Vm::sweep() {
    const uint32_t epoch = m_epoch;
    const uint64_t builtins = m_builtinsMade;
    auto alive = [epoch, builtins](const Object* o) { return !o || o->markedIn == epoch || o->born < builtins; };
    const std::function<bool(const Object*)> aliveFn = alive;
    for (const HeapHook& hook : m_heapHooks)
        if (hook.sweep) hook.sweep(aliveFn);
    if (m_textFields) m_textFields->forgetDead(aliveFn);

    const size_t before = m_arena.size();
    auto kept = std::stable_partition(m_arena.begin(), m_arena.end(),
                                      [&](const std::unique_ptr<Object>& o) { return alive(o.get()); });
    // stable_partition keeps the survivors in the order they were made; the
    // dead follow, in no particular order, and go.
    if (m_gcStress) {
        // Under stress the dead are emptied and kept, not freed: a script
        // that still reaches one reads nothing, where a test sees it, and
        // memory checkers see the same through the emptied fields.
        for (auto it = kept; it != m_arena.end(); ++it) {
            Object& o = **it;
            o = Object(*this);
            o.born = UINT64_MAX;
            m_graveyard.push_back(std::move(*it));
        }
    }
    m_arena.erase(kept, m_arena.end());
    const size_t freed = before - m_arena.size();
    m_heapStats.freed += freed;
    m_heapStats.live = m_arena.size();
    if (freed * 2 > before) m_arena.shrink_to_fit();
#if defined(__GLIBC__)
    if (freed >= kTrimAfter) malloc_trim(0);
#endif
}

void Vm::collectGarbage() {
    const auto start = std::chrono::steady_clock::now();
    // Epoch 0 is what new objects carry: never a marking's.
    if (++m_epoch == 0) {
        for (const auto& o : m_arena)
            o->markedIn = 0;
        m_epoch = 1;
    }
    Marker m(m_epoch);
    markRoots(m);
    while (!m.m_work.empty()) {
        const Object* o = m.m_work.back();
        m.m_work.pop_back();
        o->trace(m);
    }
    const auto marked = std::chrono::steady_clock::now();
    sweep();
    m_heapStats.lastMarkMs = std::chrono::duration<double, std::milli>(marked - start).count();
    const uint64_t live = m_arena.size();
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
    if (m_made >= m_nextCollection) collectGarbage();
}

} // namespace swf::avm1
