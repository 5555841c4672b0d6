#pragma once
// Pass counts per suite and group, and the table printed at the end of a run.
#include <map>
#include <string>

namespace corpus {

class Tally {
public:
    void add(const std::string& suite, const std::string& group, bool matches, double seconds);
    // Per suite: each group's tests and matches, then the suite's; then the
    // total over the suites.
    std::string table() const;

private:
    struct Count {
        int tests = 0;
        int matches = 0;
        double seconds = 0; // the movies' processes, added up
    };
    std::map<std::string, std::map<std::string, Count>> m_groups; // suite -> group -> count
};

} // namespace corpus
