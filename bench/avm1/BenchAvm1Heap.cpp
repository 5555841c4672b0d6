// The collector's cost: how long a frame stops for a collection with a
// heap of N live objects (default 100,000: objects of a few members in
// arrays, strings and functions among them) and for the sweeping spread
// over the frames after it, and how the memory of a movie that makes
// garbage every frame holds up over a long run.
//   bench_avm1_heap [LIVE_OBJECTS] [FRAMES]   (0 skips that part; each part
//   is best run alone, as the first leaves its memory to the allocator)
#include "ActionWriter.h"
#include "MovieWithActions.h"

#include "swf/avm1/Runner.h"
#include "swf/avm1/Vm.h"
#include "swf/player/Movie.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using avm1test::Actions;
using avm1test::Op;
using swf::avm1::Object;
using swf::avm1::Value;
using swf::avm1::Vm;

namespace {

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// The thread's CPU time: a loaded machine does not inflate it.
double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void pauses(int live) {
    Vm vm(8);
    Object* keep = vm.newArray();
    vm.setMember(vm.global(), "keep", keep);
    for (int i = 0; i < live / 4; ++i) {
        Object* o = vm.newObject();
        vm.setMember(o, "n", i);
        vm.setMember(o, "name", "item " + std::to_string(i));
        Object* list = vm.newArray({Value(i), Value(o)});
        vm.setMember(o, "list", list);
        Object* point = vm.newObject();
        vm.setMember(point, "x", i);
        vm.setMember(o, "at", point);
        Object* f = vm.newFunction(nullptr);
        vm.setMember(o, "f", f);
        keep->elements.push_back(o);
    }
    // Frames that each leave garbage behind, with the collector called
    // between them as the player calls it: a collection when one is due,
    // else a part of the last one's sweeping.
    std::vector<double> collections, steps;
    uint64_t seen = vm.heapStats().collections;
    for (int frame = 0; frame < 600; ++frame) {
        for (int g = 0; g < 2500; ++g)
            vm.newObject();
        const double t0 = threadMs();
        vm.collectIfDue();
        const double ms = threadMs() - t0;
        if (vm.heapStats().collections != seen) {
            seen = vm.heapStats().collections;
            collections.push_back(ms);
        } else if (ms > 0.01) {
            steps.push_back(ms);
        }
    }
    std::sort(collections.begin(), collections.end());
    std::sort(steps.begin(), steps.end());
    if (collections.empty()) return;
    std::printf("collection with %llu live objects: median %.2f ms CPU, longest %.2f ms CPU (%zu collections); "
                "sweeping between frames: median %.2f ms, longest %.2f ms (%zu steps)\n",
                static_cast<unsigned long long>(vm.heapStats().live), collections[collections.size() / 2],
                collections.back(), collections.size(), steps.empty() ? 0.0 : steps[steps.size() / 2],
                steps.empty() ? 0.0 : steps.back(), steps.size());
}

// Each frame: o = {a: [n, n + 1], s: "item " + n}; g = mk(n) (a closure over
// its argument); list = [o, g, String(n) + "abc"]; n++.
std::vector<uint8_t> garbageScript() {
    Actions a;
    Actions inner, mk;
    inner.getVariable("k").op(Op::Return);
    mk.function({}, inner).op(Op::Return);
    a.str("mk").function({"k"}, mk).op(Op::SetVariable);
    a.str("o").str("a").getVariable("n").num(1).op(Op::Add2).getVariable("n").num(2).op(Op::InitArray);
    a.str("s").str("item ").getVariable("n").op(Op::Add2).num(2).op(Op::InitObject).op(Op::SetVariable);
    a.str("g").getVariable("n").num(1).str("mk").op(Op::CallFunction).op(Op::SetVariable);
    a.str("list").getVariable("n").num(1).str("String").op(Op::CallFunction).str("abc").op(Op::Add2);
    a.getVariable("g").getVariable("o").num(3).op(Op::InitArray).op(Op::SetVariable);
    a.str("n").getVariable("n").op(Op::Increment).op(Op::SetVariable);
    a.bytes.push_back(0);
    return a.bytes;
}

void soak(int frames) {
    const auto script = garbageScript();
    const auto bytes = avm1test::movieWithActions(8, script);
    swf::Movie movie;
    swf::avm1::Runner runner;
    runner.attach(movie);
    if (!movie.load(bytes)) return;
    double at10 = 0;
    const int tenth = std::max(1, frames / 10);
    for (int f = 1; f <= frames; ++f) {
        movie.advance();
        if (f == tenth) at10 = residentMb();
    }
    const double atEnd = residentMb();
    const auto& heap = runner.vm()->heapStats();
    std::printf("%d frames of garbage: resident %.1f MB after frame %d, %.1f MB after frame %d (%+.1f %%); "
                "%llu collections, longest %.2f ms, %zu objects live\n",
                frames, at10, tenth, atEnd, frames, (atEnd - at10) / at10 * 100.0,
                static_cast<unsigned long long>(heap.collections), heap.longestMs, runner.vm()->objectCount());
}

} // namespace

int main(int argc, char** argv) {
    const int live = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 100000;
    if (live > 0) pauses(live);
    if (frames > 0) soak(std::max(frames, 10));
    return 0;
}
