// Interpreter throughput: a loop-heavy frame script (arithmetic, string
// building, member access, function calls) run many times; prints actions
// per second of the thread's CPU time, the process's peak memory and what
// the collector did (every call leaves its locals and `arguments` behind).
//   bench_avm1 [ITERATIONS]
#include "MovieWithActions.h"

#include "swf/avm1/Runner.h"
#include "swf/player/Movie.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace {

double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void op(std::vector<uint8_t>& out, uint8_t code, const std::vector<uint8_t>& body = {}) {
    out.push_back(code);
    if (code >= 0x80) {
        out.push_back(static_cast<uint8_t>(body.size()));
        out.push_back(static_cast<uint8_t>(body.size() >> 8));
        out.insert(out.end(), body.begin(), body.end());
    }
}
std::vector<uint8_t> str(const std::string& s) {
    std::vector<uint8_t> b{0};
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return b;
}
std::vector<uint8_t> i32(int v) {
    return {7, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// function sq(x) { return x * x }  o = {n: 0}  s = ""
// for (i = 0; i < n; i++) { o.n = o.n + sq(i) % 7; if (i % 100 == 0) s = s + "x" }
std::vector<uint8_t> loopScript(int n) {
    std::vector<uint8_t> a;
    std::vector<uint8_t> body;
    op(body, 0x96, str("x"));
    op(body, 0x1C);
    op(body, 0x96, str("x"));
    op(body, 0x1C);
    op(body, 0x0C);
    op(body, 0x3E);
    // DefineFunction: name, one parameter, code size.
    std::vector<uint8_t> def{'s', 'q', 0, 1, 0, 'x', 0};
    def.push_back(static_cast<uint8_t>(body.size()));
    def.push_back(static_cast<uint8_t>(body.size() >> 8));
    op(a, 0x9B, def);
    a.insert(a.end(), body.begin(), body.end());
    op(a, 0x96, cat(cat(str("o"), str("n")), i32(0)));
    op(a, 0x96, i32(1));
    op(a, 0x43); // {n: 0}
    op(a, 0x1D);
    op(a, 0x96, cat(str("s"), str("")));
    op(a, 0x1D);
    op(a, 0x96, cat(str("i"), i32(0)));
    op(a, 0x1D);
    std::vector<uint8_t> loop;
    // o.n = o.n + sq(i) % 7
    op(loop, 0x96, str("o"));
    op(loop, 0x1C);
    op(loop, 0x96, str("n"));
    op(loop, 0x96, str("o"));
    op(loop, 0x1C);
    op(loop, 0x96, str("n"));
    op(loop, 0x4E);
    op(loop, 0x96, str("i"));
    op(loop, 0x1C);
    op(loop, 0x96, cat(i32(1), str("sq")));
    op(loop, 0x3D);
    op(loop, 0x96, i32(7));
    op(loop, 0x3F);
    op(loop, 0x47);
    op(loop, 0x4F);
    // if (i % 100 == 0) s = s + "x"
    std::vector<uint8_t> app;
    op(app, 0x96, cat(str("s"), str("s")));
    op(app, 0x1C);
    op(app, 0x96, str("x"));
    op(app, 0x47);
    op(app, 0x1D);
    op(loop, 0x96, str("i"));
    op(loop, 0x1C);
    op(loop, 0x96, i32(100));
    op(loop, 0x3F);
    op(loop, 0x96, i32(0));
    op(loop, 0x49);
    op(loop, 0x12);
    op(loop, 0x9D, {static_cast<uint8_t>(app.size()), 0});
    loop.insert(loop.end(), app.begin(), app.end());
    // i++
    op(loop, 0x96, cat(str("i"), str("i")));
    op(loop, 0x1C);
    op(loop, 0x50);
    op(loop, 0x1D);
    // while (i < n)
    std::vector<uint8_t> cond;
    op(cond, 0x96, str("i"));
    op(cond, 0x1C);
    op(cond, 0x96, i32(n));
    op(cond, 0x48);
    op(cond, 0x12);
    const int skip = static_cast<int>(loop.size()) + 5;
    op(cond, 0x9D, {static_cast<uint8_t>(skip), static_cast<uint8_t>(skip >> 8)});
    const int back = -static_cast<int>(cond.size() + loop.size() + 5);
    a.insert(a.end(), cond.begin(), cond.end());
    a.insert(a.end(), loop.begin(), loop.end());
    op(a, 0x99, {static_cast<uint8_t>(back), static_cast<uint8_t>(back >> 8)});
    op(a, 0x96, str("o"));
    op(a, 0x1C);
    op(a, 0x96, str("n"));
    op(a, 0x4E);
    op(a, 0x26);
    op(a, 0x07);
    a.push_back(0);
    return a;
}

} // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
    const auto actions = loopScript(iterations);
    const auto bytes = avm1test::movieWithActions(7, actions);
    swf::Movie movie;
    swf::avm1::Runner runner;
    runner.attach(movie);
    runner.setBudget(4'000'000'000ull);
    std::string last;
    runner.onTrace = [&](const std::string& s) { last = s; };
    const double t0 = threadMs();
    if (!movie.load(bytes)) return 1;
    const double ms = threadMs() - t0;
    const double count = static_cast<double>(runner.vm() ? runner.vm()->actionsRun() : 0);
    std::printf("loop script, %d iterations in the root and a sprite: %.0f actions in %.1f ms CPU: %.2f million "
                "actions/s (result %s)\n",
                iterations, count, ms, count / ms / 1e3, last.c_str());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (const swf::avm1::Vm* vm = runner.vm()) {
        const auto& heap = vm->heapStats();
        std::printf("peak memory %.1f MB; %llu collections freed %llu objects, longest %.2f ms, %zu objects live\n",
                    static_cast<double>(usage.ru_maxrss) / 1024.0, static_cast<unsigned long long>(heap.collections),
                    static_cast<unsigned long long>(heap.freed), heap.longestMs, vm->objectCount());
    }
    return 0;
}
