#pragma once
// A suite's list of tests that do not match Flash Player yet: one line per
// test, its id and why. Entries above the runner's marker line have reasons
// written by hand; below it are the ones the runner wrote from what it saw,
// which --write-known-failures rewrites. Hand-written reasons are kept for
// as long as their test fails.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corpus {

class KnownFailures {
public:
    // The comment above the entries the runner wrote.
    static constexpr const char* kMarker = "# Found by the runner";

    struct Entry {
        std::string id;
        std::string reason;
        bool handWritten = false;
        int line = 0;
    };

    static KnownFailures parse(const std::string& text);
    // A missing file reads as an empty list.
    static KnownFailures read(const std::string& path);

    const Entry* find(const std::string& id) const;
    const std::vector<Entry>& entries() const { return m_entries; }

    // What is wrong with the list itself: entries without a reason, naming
    // no test of `tests`, or given twice. One message per entry.
    std::vector<std::string> problems(const std::set<std::string>& tests) const;

    // The list after a run. `seen` has the tests that ran: a reason for each
    // that failed, nothing for each that matched. Tests that matched leave
    // it, as do entries naming no test of `tests`; hand-written reasons stay
    // while their test fails; every other failure is listed with what was
    // seen; entries of tests that did not run stay as they are. The header
    // comment is kept (`defaultHeader` when the list had none).
    std::string updated(const std::map<std::string, std::optional<std::string>>& seen,
                        const std::set<std::string>& tests, const std::string& defaultHeader) const;

private:
    std::string m_header; // the comment lines before the first entry
    std::vector<Entry> m_entries;
};

} // namespace corpus
