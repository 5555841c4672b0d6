/*
 * Counts test results under a suite and a group and lays them out as a fixed-width text table.
 * Each add() updates one group's count; table() only reads the counts, summing groups into a
 * suite's row and suites into a last total. The maps are ordered by name, so the rows come out
 * sorted whatever order the tests finished in.
 */
#include "Tally.h"

#include <cstdio>

namespace corpus {

namespace {

// The name padded to 44 characters (not bytes: swfdec has a test named in
// Cyrillic).
std::string padded(const std::string& name) {
    size_t chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx; leaving them out counts one per code point.
    for (unsigned char c : name)
        chars += (c & 0xC0) != 0x80;
    return name + std::string(chars < 44 ? 44 - chars : 0, ' ');
}

std::string row(const std::string& name, int tests, int matches) {
    char buffer[64];
    // A row without tests shows 0.0% rather than dividing by zero.
    std::snprintf(buffer, sizeof buffer, " %6d %6d %5.1f%%\n", tests, matches,
                  tests ? 100.0 * matches / tests : 0.0);
    return padded(name) + buffer;
}

} // namespace

void Tally::add(const std::string& suite, const std::string& group, bool matches, double seconds) {
    Count& c = m_groups[suite][group];
    ++c.tests;
    c.matches += matches;
    c.seconds += seconds;
}

std::string Tally::table() const {
    std::string out;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%-44s %6s %6s %6s\n", "group", "tests", "match", "");
    int allTests = 0, allMatches = 0;
    for (const auto& [suite, groups] : m_groups) {
        out += buffer;
        int tests = 0, matches = 0;
        double seconds = 0;
        for (const auto& [group, c] : groups) {
            out += row("  " + group, c.tests, c.matches);
            tests += c.tests;
            matches += c.matches;
            seconds += c.seconds;
        }
        out += row(suite, tests, matches);
        char time[96];
        std::snprintf(time, sizeof time, "  (%.0f s in the movies' processes)\n\n", seconds);
        out += time;
        allTests += tests;
        allMatches += matches;
    }
    // With a single suite, its own row already is the total.
    if (m_groups.size() > 1) out += row("all suites", allTests, allMatches);
    return out;
}

} // namespace corpus
