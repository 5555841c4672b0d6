#pragma once
// Compares what a movie traced with what Flash Player traced, by the rule of
// the test's suite, and says in a line what was seen when they differ.
#include "CorpusTest.h"
#include "Outcome.h"

#include <functional>
#include <string>
#include <vector>

namespace corpus {

struct Verdict {
    bool matches = false;
    std::string reason; // empty when it matches
};

class TraceCheck {
public:
    using LineEquality = std::function<bool(const std::string& actual, const std::string& expected)>;

    static Verdict judge(const CorpusTest& test, const Outcome& outcome);

    // Both sides as lines, as the suite's rule reads them, and when two
    // lines count as the same: for reasons and diffs.
    static std::vector<std::string> expectedLines(const CorpusTest& test);
    static std::vector<std::string> actualLines(const CorpusTest& test, const Outcome& outcome);
    static LineEquality lineEquality(const CorpusTest& test);

    // The first difference between two outputs that differ, in words:
    // `no output`, `stops after 4 of 9 lines`, `line 3: expected "x" got "y"`.
    static std::string describe(const std::vector<std::string>& expected,
                                const std::vector<std::string>& actual, const LineEquality& same);
    // A traced line in a reason: control characters and bytes that are not
    // UTF-8 escaped, long lines shortened.
    static std::string quote(const std::string& line, size_t maxChars = 60);
};

} // namespace corpus
