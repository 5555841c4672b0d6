#pragma once
// The two reference suites and how their own harnesses run a trace test.
#include "CorpusTest.h"

#include <string>
#include <vector>

namespace corpus {

// Ruffle's test folders (ruffle/, ruffle-trace/, ruffle-suite/): every
// folder with test.swf and output.txt. test.toml says how long it runs
// (num_frames, or num_ticks at the movie's rate or at tick_rate) and how
// numbers may differ ([approximations]); input.json is replayed.
class RuffleSuite {
public:
    static constexpr const char* kName = "ruffle";
    static std::vector<CorpusTest> discover(const std::string& corpusRoot);
    // The first two folders of the id: "ruffle-suite/from_gnash".
    static std::string groupOf(const std::string& id);
    // A folder's test, as its test.toml reads.
    static CorpusTest test(const std::string& corpusRoot, const std::string& id);
};

// swfdec's trace tests (swfdec/trace/<name>.swf with <name>.swf.trace, or
// .swf.trace.org where Flash Player's own output was kept): frame 1 at
// t = 0, then ceil(10000 / fps) ms of frame ticks, or until the movie asks
// to quit; a fixed wall clock; output compared byte for byte.
class SwfdecSuite {
public:
    static constexpr const char* kName = "swfdec";
    // 2002-10-28 21:24:04.000123 UTC.
    static constexpr double kClockStartMs = 1035840244000.123;
    static std::vector<CorpusTest> discover(const std::string& corpusRoot);
    // "swfdec/" and the name's first word, in lower case and without a
    // number at its end: "swfdec/goto" for goto2.swf and goto-frame-5.swf.
    static std::string groupOf(const std::string& name);
    // Flash Player's output for a test: .trace.org where there is one, less
    // the comment lines at its top that say why it was kept.
    static std::string expectedOutput(const std::string& tracePath);
};

// What Flash Player traced for a test, by its suite's rule.
std::string expectedOutput(const CorpusTest& test);

} // namespace corpus
