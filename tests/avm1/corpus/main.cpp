// avm1_corpus: plays every trace test of the reference suites (Ruffle's and
// swfdec's) as each suite's own harness does, each movie in a process of its
// own, and compares what the scripts traced with what Flash Player traced.
// Prints the matches per suite and group; fails when a test fails without
// being in its suite's known-failures list, when a listed test matches, or
// when the list itself is wrong. See --help.
#include "content/AnsiCodePage.h"
#include "KnownFailures.h"
#include "MoviePool.h"
#include "Suites.h"
#include "Tally.h"
#include "TraceCheck.h"
#include "UnifiedDiff.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace corpus;

namespace {

constexpr int kSkipped = 77; // CTest's SKIP_RETURN_CODE: no corpus here

const char* kUsage = R"(usage: avm1_corpus [options]
Plays the trace tests of the shared reference suites and compares their
output with Flash Player's.

  --suite NAME            ruffle or swfdec (again for both; default: both)
  --filter REGEX          only tests whose id matches, e.g. 'swfdec/trace/goto'
  --diff                  print a diff (expected, traced) for each failing test
  --trace                 print everything each test traced
  --log                   print each test's refusals, stopped scripts and stderr
  --list                  print the tests' ids and groups without playing them
  --write-known-failures  rewrite the suites' known-failures lists from this run
  --jobs N                movies played at once (default: the processors)
  --timeout SECONDS       a movie's time limit (default 60; 180 when built
                          with AddressSanitizer)
  --corpus DIR            the shared corpus (default: the source tree's
                          ../shared/swf-corpus)
  --lists DIR             where the known-failures lists are (default: the
                          source tree's tests/avm1)

A test's id is its path below the corpus: ruffle-suite/avm1/add2,
swfdec/trace/goto-frame-5.swf. Exit status: 0 when every result is as the
lists say, 1 when not, 77 when the corpus is not there.
)";

// Empty paths, an empty suite list and 0 jobs mean "not given"; parse replaces them with defaults,
// so the rest of the program does not meet them.
struct Settings {
    std::vector<std::string> suites;
    QString filter;
    bool diff = false, trace = false, log = false, list = false, write = false;
    int jobs = 0;
    // A guard against hangs, not a goal: the slowest movies that do end take
    // seconds, several times that under the sanitizers.
    double timeout = MoviePool::underSanitizer() ? 180 : 60;
    std::string corpus, lists;
};

// The environment variable wins over the path set at build time, and the current directory is the
// last resort. Both default paths, the corpus and the lists, hang on this.
std::string sourceDir() {
    const QByteArray env = qgetenv("TOVALIN_SOURCE_DIR");
    if (!env.isEmpty()) return env.toStdString();
#ifdef CORPUS_DEFAULT_SOURCE_DIR
    return CORPUS_DEFAULT_SOURCE_DIR;
#else
    return ".";
#endif
}

// False makes main print the usage and exit with 2; --help ends the process right here.
bool parse(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument whatever it looks like and moves i past it, so the loop does not
        // read it as an option. At the end of the line it gives an empty string: a last --jobs
        // becomes 0 and is refused, a last --filter lets every test through.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--suite") {
            const std::string v = value();
            if (v != RuffleSuite::kName && v != SwfdecSuite::kName) return false;
            s.suites.push_back(v);
        } else if (a == "--filter") {
            s.filter = QString::fromStdString(value());
        } else if (a == "--diff") {
            s.diff = true;
        } else if (a == "--trace") {
            s.trace = true;
        } else if (a == "--log") {
            s.log = true;
        } else if (a == "--list") {
            s.list = true;
        } else if (a == "--write-known-failures") {
            s.write = true;
        } else if (a == "--jobs") {
            s.jobs = std::atoi(value().c_str());
            if (s.jobs < 1) return false;
        } else if (a == "--timeout") {
            s.timeout = std::atof(value().c_str());
            if (s.timeout <= 0) return false;
        } else if (a == "--corpus") {
            s.corpus = value();
        } else if (a == "--lists") {
            s.lists = value();
        } else {
            return false;
        }
    }
    // Defaults are filled in after the loop, so sourceDir is only asked for a path that was not
    // given.
    if (s.suites.empty()) s.suites = {RuffleSuite::kName, SwfdecSuite::kName};
    if (s.corpus.empty()) s.corpus = sourceDir() + "/../shared/swf-corpus";
    if (s.lists.empty()) s.lists = sourceDir() + "/tests/avm1";
    if (s.jobs == 0) s.jobs = MoviePool::processors();
    return true;
}

std::string listPath(const Settings& s, const std::string& suite) {
    return s.lists + "/known-failures-" + suite + ".txt";
}

std::string defaultHeader(const std::string& suite) {
    return "# " + suite +
           " trace tests whose output does not match Flash Player's yet, one per\n"
           "# line: the test's id (its path below the shared corpus), then why.\n"
           "# avm1_corpus fails for a test that fails unlisted, for a listed test\n"
           "# that matches, and for an entry without a reason or test.\n";
}

void printOutput(const char* title, const std::string& id, const std::vector<std::string>& lines) {
    std::printf("---- %s of %s (%zu lines)\n", title, id.c_str(), lines.size());
    for (const std::string& l : lines)
        std::printf("%s\n", l.c_str());
}

} // namespace

// Runs in stages: settings, finding the tests, playing them, judging and printing, then the check
// against the lists. Status 2 stands for a run that could not be set up or a list that could not
// be written, apart from the 1 for results that disagree with the lists.
int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!QDir(QString::fromStdString(settings.corpus)).exists()) {
        std::printf("the shared reference corpus is not there (%s): nothing to play\n",
                    settings.corpus.c_str());
        return kSkipped;
    }
    const QRegularExpression filter(settings.filter);
    // An invalid pattern matches nothing, so without this check a typing error would play no tests
    // and could still end with status 0.
    if (!filter.isValid()) {
        std::fprintf(stderr, "avm1_corpus: --filter: %s\n", qPrintable(filter.errorString()));
        return 2;
    }
    // The Date output of the references was recorded as UTC, on systems
    // whose ANSI code page (the one Flash 5 movies' strings are read in) was
    // Western European.
    setenv("TZ", "UTC0", 1);
    if (!content::AnsiCodePage::setName("windows-1252")) {
        std::fputs("avm1_corpus: no windows-1252 decoder\n", stderr);
        return 2;
    }

    // Every test of the suites asked for (the lists are checked against
    // all of them), and those the filter lets through.
    std::map<std::string, std::vector<CorpusTest>> suites;
    // The map keeps a suite once even if it was named twice, and the later loops go through the
    // suites in the order of their names.
    for (const std::string& suite : settings.suites)
        suites[suite] = suite == RuffleSuite::kName ? RuffleSuite::discover(settings.corpus)
                                                    : SwfdecSuite::discover(settings.corpus);
    // These point into `suites`, which must not change from here on. The pattern may match
    // anywhere in an id, so 'goto' finds swfdec/trace/goto-frame-5.swf; a match of the whole id
    // needs ^ and $.
    std::vector<const CorpusTest*> chosen;
    for (const auto& [suite, tests] : suites)
        for (const CorpusTest& t : tests)
            if (settings.filter.isEmpty() || filter.match(QString::fromStdString(t.id)).hasMatch())
                chosen.push_back(&t);
    if (settings.list) {
        for (const CorpusTest* t : chosen)
            std::printf("%-70s %s\n", t->id.c_str(), t->group.c_str());
        return 0;
    }
    std::printf("playing %zu trace tests, %d at a time\n", chosen.size(), settings.jobs);
    // A redirected stdout would otherwise hold this line back while the movies play, and a child
    // forked with the text still in the buffer could print it a second time.
    std::fflush(stdout);

    // Sized up front because each outcome is stored by its index, in whatever order the movies
    // end. The report below can then follow the order of `chosen`, the same from run to run for
    // the same tests found in the same order.
    std::vector<Outcome> outcomes(chosen.size());
    size_t finished = 0;
    // The counter rewrites its own line with a carriage return, which suits a terminal but would
    // clutter a log.
    const bool progress = isatty(STDERR_FILENO);
    MoviePool(settings.jobs, settings.timeout).run(chosen, [&](size_t index, Outcome&& outcome) {
        outcomes[index] = std::move(outcome);
        // `finished` advances only while progress is shown, since && stops before the increment
        // otherwise. It is no count of the outcomes for other uses.
        if (progress && (++finished % 20 == 0 || finished == chosen.size()))
            std::fprintf(stderr, "\r%zu of %zu", finished, chosen.size());
    });
    if (progress) std::fprintf(stderr, "\n");

    Tally tally;
    // An empty optional is a match; a test that was not played has no entry at all, so the two are
    // not confused.
    std::map<std::string, std::map<std::string, std::optional<std::string>>> seen; // suite -> id -> reason
    std::vector<std::pair<double, std::string>> slowest;
    for (size_t i = 0; i < chosen.size(); ++i) {
        // A copy, because the test is const here and judge needs its expected text. The text lives
        // for one turn of the loop, so those of all tests are not held at once.
        CorpusTest t = *chosen[i];
        t.expected = expectedOutput(t);
        const Outcome& o = outcomes[i];
        const Verdict v = TraceCheck::judge(t, o);
        tally.add(t.suite, t.group, v.matches, o.seconds);
        seen[t.suite][t.id] = v.matches ? std::nullopt : std::optional<std::string>(v.reason);
        slowest.emplace_back(o.seconds, t.id);
        // A plain full run stays quiet here and names only the failures that disagree with the
        // lists, further down. With a filter or an output option each failure is named, known or
        // not.
        if (!v.matches && (!settings.filter.isEmpty() || settings.diff || settings.trace || settings.log))
            std::printf("FAIL %s: %s\n", t.id.c_str(), v.reason.c_str());
        else if (settings.trace || settings.log)
            std::printf("MATCH %s\n", t.id.c_str());
        // For a movie that did not play through, the reason tells how it ended and a diff of its
        // lines would not explain it.
        if (!v.matches && settings.diff && o.end == Outcome::End::Played)
            std::printf("%s", UnifiedDiff::of(TraceCheck::expectedLines(t), TraceCheck::actualLines(t, o),
                                              TraceCheck::lineEquality(t))
                                  .c_str());
        if (settings.trace) {
            printOutput("traced", t.id, o.lines);
            std::printf("---- %d frames shown%s%s\n", o.frames, o.quit ? ", then the movie quit" : "",
                        o.cut ? ", lines past the limit dropped" : "");
        }
        if (settings.log) {
            printOutput("log", t.id, o.log);
            if (!o.errorOutput.empty())
                std::printf("---- stderr of %s\n%s\n", t.id.c_str(), o.errorOutput.c_str());
        }
    }
    std::printf("\n%s", tally.table().c_str());
    // Sorting from the back puts the largest pair first: the longest time, and for equal times the
    // id that sorts last.
    std::sort(slowest.rbegin(), slowest.rend());
    std::printf("slowest movies:");
    // Fewer than five tests may have been chosen, or none.
    const size_t shown = std::min<size_t>(5, slowest.size());
    for (size_t i = 0; i < shown; ++i)
        std::printf(" %s (%.1f s)%s", slowest[i].second.c_str(), slowest[i].first, i + 1 < shown ? "," : "");
    std::printf("\n\n");

    int problems = 0;
    for (const auto& [suite, tests] : suites) {
        const std::string path = listPath(settings, suite);
        const KnownFailures known = KnownFailures::read(path);
        // All tests found in the suite, not just the chosen ones: with --filter, the list's
        // entries for tests left out must still count as having a test.
        std::set<std::string> ids;
        for (const CorpusTest& t : tests)
            ids.insert(t.id);
        // Makes an empty map for a suite of which the filter left nothing, so its list is still
        // checked below.
        const auto& results = seen[suite];
        if (settings.write) {
            // The new text is finished before the file is opened, because opening it for writing
            // empties it.
            const std::string text = known.updated(results, ids, defaultHeader(suite));
            QFile f(QString::fromStdString(path));
            if (!f.open(QIODevice::WriteOnly) ||
                f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
                std::fprintf(stderr, "avm1_corpus: cannot write %s\n", path.c_str());
                return 2;
            }
            // Reading the text back makes the counts and the changes below those the next run will
            // see in the file.
            const KnownFailures now = KnownFailures::parse(text);
            std::vector<std::string> off, on;
            // Compared by id alone: a test that stays listed with another reason appears as
            // neither taken off nor added.
            for (const auto& e : known.entries())
                if (!now.find(e.id)) off.push_back(e.id);
            for (const auto& e : now.entries())
                if (!known.find(e.id)) on.push_back(e.id);
            std::printf("%s: wrote %zu known failures to %s (%zu before)\n", suite.c_str(),
                        now.entries().size(), path.c_str(), known.entries().size());
            // The name `ids` here hides the set above and means one of the two lists of changes.
            // Beyond 50 changes only their number is printed.
            for (const auto& [what, ids] : {std::pair{"taken off", &off}, std::pair{"added", &on}}) {
                if (ids->size() > 50)
                    std::printf("  %s: %zu tests\n", what, ids->size());
                else
                    for (const std::string& id : *ids)
                        std::printf("  %s: %s\n", what, id.c_str());
            }
            // Writing takes the place of checking: no problems are counted for this suite, so a
            // run that writes its lists ends with 0.
            continue;
        }
        int failing = 0, listedFailing = 0;
        const std::string listName = "known-failures-" + suite + ".txt";
        for (const std::string& p : known.problems(ids)) {
            std::printf("%s %s\n", listName.c_str(), p.c_str());
            ++problems;
        }
        // Goes through the played tests only, so a listed test the filter left out is not
        // reported. A listed failure and an unlisted match are as they should be; the other two
        // pairings count as problems. The reason seen now is not compared with the one in the
        // list.
        for (const auto& [id, reason] : results) {
            const KnownFailures::Entry* entry = known.find(id);
            if (reason) ++failing;
            if (reason && entry) ++listedFailing;
            if (reason && !entry) {
                std::printf("fails and is not a known failure: %s: %s\n", id.c_str(), reason->c_str());
                ++problems;
            } else if (!reason && entry) {
                std::printf("matches now, take it off %s: %s\n", listName.c_str(), id.c_str());
                ++problems;
            }
        }
        if (!results.empty())
            std::printf("%s: %zu played, %d fail, %d of them known failures\n", suite.c_str(), results.size(),
                        failing, listedFailing);
    }
    // Faults of the lists and of the results add up: one unlisted failure and one entry without a
    // test make 2, and any number above 0 gives status 1.
    if (problems) {
        std::printf(
            "\n%d results or entries disagree with the known-failures lists (--filter and --diff show\n"
            "why a test fails; --write-known-failures updates the lists)\n",
            problems);
        return 1;
    }
    return 0;
}
