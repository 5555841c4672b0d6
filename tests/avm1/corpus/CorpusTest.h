#pragma once
// One trace test of a reference suite: the movie, how the suite's own
// harness plays it, and what Flash Player traced.
#include "Approximations.h"

#include <functional>
#include <optional>
#include <string>

namespace corpus {

struct CorpusTest {
    std::string suite; // "ruffle" or "swfdec"
    std::string id; // the path below the shared corpus: "ruffle-suite/avm1/add2", "swfdec/trace/add2-5.swf"
    std::string group;        // for the summary: "ruffle-suite/avm1", "swfdec/add"
    std::string movie;        // the SWF's path
    std::string expectedPath; // output.txt, or swfdec's .trace (whose .org wins)
    // What Flash Player traced (read by expectedOutput() when it is judged:
    // the runner keeps no outputs while it forks the movies' processes).
    std::string expected;

    // How it is played (see swf::avm1::TraceOptions).
    int frames = 1;
    std::function<double(double framesPerSecond)> windowMs; // instead of frames when given
    std::string input;                                      // input events, or empty
    std::optional<double> clockStartMs;
    bool quitEnds = false;

    // How the output is compared: by lines (CR LF as LF, trailing line
    // breaks ignored, numbers within the approximations), or byte for byte
    // with a line break after every traced line.
    enum class Rule { Lines, Bytes };
    Rule rule = Rule::Lines;
    std::optional<Approximations> approximations;
};

} // namespace corpus
