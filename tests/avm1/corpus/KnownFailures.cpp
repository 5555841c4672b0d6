/*
 * Reads, checks and rewrites a text list of tests that are expected to fail. parse splits the text
 * into a header, entries above the marker and entries below it, and the marker's place alone
 * decides which count as hand-written. updated merges those entries with a run's results into text
 * that parse can read back, while problems only reports on the list.
 */
#include "KnownFailures.h"

#include <QFile>

#include <algorithm>

namespace corpus {

namespace {

// Taking off \r as well lets a list with CR LF line ends parse the same.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::string entryLine(const std::string& id, const std::string& reason) {
    constexpr size_t kColumn = 64;
    std::string line = id;
    // A 10-character id gets 54 blanks here and one more below; an id of 64 or more gets two in
    // all, so id and reason never run together.
    line += id.size() < kColumn ? std::string(kColumn - id.size(), ' ') : std::string(1, ' ');
    return line + " " + reason + "\n";
}

// The first line has to start with kMarker: parse finds the boundary by that prefix, and without
// it these entries would read back as hand-written.
constexpr const char* kMarkerBlock =
    "# Found by the runner: what it saw when it wrote the list (avm1_corpus\n"
    "# --write-known-failures rewrites the entries below). Move an entry\n"
    "# above this comment once a reason is known.\n";

} // namespace

KnownFailures KnownFailures::parse(const std::string& text) {
    KnownFailures list;
    bool generated = false;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string raw = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string line = trim(raw);
        // Blank lines and comments join the header only before the first entry and the marker;
        // later ones are dropped, so they do not survive a rewrite.
        if (line.empty() || line[0] == '#') {
            if (line.rfind(kMarker, 0) == 0)
                generated = true;
            else if (list.m_entries.empty() && !generated)
                list.m_header += line + "\n";
            continue;
        }
        const size_t space = line.find_first_of(" \t");
        Entry e;
        e.id = line.substr(0, space);
        e.reason = space == std::string::npos ? std::string() : trim(line.substr(space));
        e.handWritten = !generated;
        e.line = number;
        list.m_entries.push_back(std::move(e));
    }
    return list;
}

KnownFailures KnownFailures::read(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return parse(f.readAll().toStdString());
}

const KnownFailures::Entry* KnownFailures::find(const std::string& id) const {
    for (const Entry& e : m_entries)
        if (e.id == id) return &e;
    return nullptr;
}

std::vector<std::string> KnownFailures::problems(const std::set<std::string>& tests) const {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const Entry& e : m_entries) {
        const std::string where = "line " + std::to_string(e.line) + ", " + e.id + ": ";
        if (e.reason.empty()) out.push_back(where + "no reason given");
        if (!tests.count(e.id)) out.push_back(where + "names no test of the suite");
        // The first listing of an id passes; each repeat is reported with its own line number.
        if (!seen.insert(e.id).second) out.push_back(where + "listed twice");
    }
    return out;
}

std::string KnownFailures::updated(const std::map<std::string, std::optional<std::string>>& seen,
                                   const std::set<std::string>& tests,
                                   const std::string& defaultHeader) const {
    std::string hand, found;
    std::map<std::string, std::string> generated;
    std::set<std::string> listed;
    for (const Entry& e : m_entries) {
        // Of entries with the same id the first wins, and its id stays in listed so that the loop
        // over seen does not add it again.
        if (!tests.count(e.id) || !listed.insert(e.id).second) continue;
        const auto it = seen.find(e.id);
        if (it != seen.end() && !it->second) continue; // matches now
        // A hand-written entry without a reason is treated like a generated one and moves below
        // the marker.
        if (e.handWritten && !e.reason.empty())
            hand += entryLine(e.id, e.reason);
        else if (it == seen.end())
            generated[e.id] = e.reason;
        else
            generated[e.id] = *it->second;
    }
    for (const auto& [id, reason] : seen)
        if (reason && !listed.count(id) && tests.count(id)) generated[id] = *reason;
    // The map puts these in id order, whereas hand-written entries keep the order they had. An
    // empty reason becomes "fails", since problems would object to a blank one.
    for (const auto& [id, reason] : generated)
        found += entryLine(id, reason.empty() ? "fails" : reason);
    std::string out = m_header.empty() ? defaultHeader : m_header;
    out += hand;
    if (!hand.empty() && !found.empty()) out += "\n";
    if (!found.empty()) out += kMarkerBlock + found;
    return out;
}

} // namespace corpus
