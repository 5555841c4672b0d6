#include "Tally.h"

#include <cstdio>

namespace corpus {

namespace {

std::string row(const std::string& name, int tests, int matches) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%-44s %6d %6d %5.1f%%\n", name.c_str(), tests, matches,
                  tests ? 100.0 * matches / tests : 0.0);
    return buffer;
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
    if (m_groups.size() > 1) out += row("all suites", allTests, allMatches);
    return out;
}

} // namespace corpus
