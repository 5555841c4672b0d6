#pragma once
// Plays one test's movie in this process, as its suite's harness plays it.
// Wants a QGuiApplication (device text is measured with the system's fonts).
#include "CorpusTest.h"
#include "Outcome.h"

#include <string>

namespace corpus {

class MoviePlayer {
public:
    // Lines kept of a movie that traces without end.
    static constexpr size_t kMaxLines = 500'000;
    static Outcome play(const CorpusTest& test);
};

// An outcome as bytes, for the pipe from a movie's process to the runner.
class OutcomeWire {
public:
    static std::string encode(const Outcome& outcome);
    static bool decode(const std::string& bytes, Outcome& outcome);
};

} // namespace corpus
