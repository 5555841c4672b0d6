/*
 * Finds the tests of two suites on disk and describes each as a CorpusTest. For Ruffle it searches
 * folders for an output.txt beside a test.swf and takes frames and tolerances from test.toml; for
 * swfdec it lists one folder of movies and gives them all the same playing rules. Both lists come
 * back sorted by id. Discovery leaves the expected text unread; expectedOutput fetches it later,
 * choosing the way by the test's suite.
 */
#include "Suites.h"

#include "TomlFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace corpus {

namespace {

// A file that cannot be opened gives the same empty text as an empty one.
std::string readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

} // namespace

// Keeps at most two parts of the id: "ruffle-suite/avm1/add2" gives "ruffle-suite/avm1",
// "ruffle/add2" gives "ruffle", and an id without a slash stays whole.
std::string RuffleSuite::groupOf(const std::string& id) {
    const size_t first = id.find('/');
    if (first == std::string::npos) return id;
    const size_t second = id.find('/', first + 1);
    return second == std::string::npos ? id.substr(0, first) : id.substr(0, second);
}

CorpusTest RuffleSuite::test(const std::string& corpusRoot, const std::string& id) {
    const QString dir = QString::fromStdString(corpusRoot + "/" + id);
    CorpusTest t;
    t.suite = kName;
    t.id = id;
    t.group = groupOf(id);
    t.movie = (dir + "/test.swf").toStdString();
    t.expectedPath = (dir + "/output.txt").toStdString();
    if (QFile::exists(dir + "/input.json")) t.input = (dir + "/input.json").toStdString();
    t.rule = CorpusTest::Rule::Lines;

    const TomlFile toml = TomlFile::read((dir + "/test.toml").toStdString());
    // num_frames wins over num_ticks, and with neither the test keeps its default of one frame.
    // The floor of 1 covers zero and negative values.
    if (auto frames = toml.number("num_frames")) {
        t.frames = std::max(1, static_cast<int>(*frames));
    } else if (auto ticks = toml.number("num_ticks")) {
        t.frames = std::max(1, static_cast<int>(*ticks));
        // Ticks at a rate of their own: the frames that fit in the time
        // after the first.
        if (auto rate = toml.number("tick_rate"); rate && *rate > 0) {
            // 31 ticks at a rate of 60 give 30 * 1000 / 60 = 500 ms, because the first tick falls
            // at time zero.
            const double ms = (t.frames - 1) * 1000.0 / *rate;
            // The movie's own frame rate is ignored here. ms is captured by value, as the function
            // outlives this block.
            t.windowMs = [ms](double) { return ms; };
        }
    }
    // Without one of these keys approximations stays unset, which is different from a set one with
    // default tolerances.
    const bool approximate = toml.has("approximations.epsilon") || toml.has("approximations.max_relative") ||
                             toml.has("approximations.number_patterns") ||
                             toml.has("approximations.bare_numbers");
    if (approximate) {
        Approximations a;
        a.epsilon = toml.number("approximations.epsilon");
        a.maxRelative = toml.number("approximations.max_relative");
        a.numberPatterns = toml.strings("approximations.number_patterns");
        a.bareNumbers = toml.boolean("approximations.bare_numbers").value_or(false);
        t.approximations = a;
    }
    return t;
}

std::vector<CorpusTest> RuffleSuite::discover(const std::string& corpusRoot) {
    const QDir root(QString::fromStdString(corpusRoot));
    std::vector<std::string> ids;
    for (const char* folder : {"ruffle", "ruffle-trace", "ruffle-suite"}) {
        QDirIterator it(root.filePath(folder), {"output.txt"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString dir = QFileInfo(it.next()).absolutePath();
            // The id is the path relative to the root, from which test() builds the file paths
            // again.
            if (QFile::exists(dir + "/test.swf")) ids.push_back(root.relativeFilePath(dir).toStdString());
        }
    }
    // QDirIterator promises no order, so sorting makes the list the same from run to run.
    std::sort(ids.begin(), ids.end());
    std::vector<CorpusTest> tests;
    for (const std::string& id : ids)
        tests.push_back(test(corpusRoot, id));
    return tests;
}

std::string SwfdecSuite::groupOf(const std::string& name) {
    // "Add2-5.swf" is cut at the dash to "Add2", lowered to "add2", and loses its trailing digits
    // to become "add".
    std::string first = name.substr(0, name.find_first_of("-."));
    std::transform(first.begin(), first.end(), first.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    size_t end = first.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(first[end - 1])))
        --end;
    // A name made only of digits keeps them, so the group is never left without a name.
    if (end > 0) first.resize(end);
    return std::string(kName) + "/" + first;
}

std::string SwfdecSuite::expectedOutput(const std::string& tracePath) {
    const QString trace = QString::fromStdString(tracePath);
    // The .org file is preferred whenever it exists; the .trace then only shows whether a leading
    // '#' belongs to the output.
    if (!QFile::exists(trace + ".org")) return readAll(trace);
    std::string org = readAll(trace + ".org");
    // The note on top is not among what Flash Player printed, unless
    // the test's output itself starts that way.
    if (readAll(trace).rfind('#', 0) == 0) return org;
    // Takes off every leading '#' line, so "# note\n3\n" becomes "3\n". A note with no line break
    // leaves nothing, which also ends the loop.
    while (org.rfind('#', 0) == 0) {
        const size_t end = org.find('\n');
        org = end == std::string::npos ? std::string() : org.substr(end + 1);
    }
    return org;
}

std::string expectedOutput(const CorpusTest& test) {
    if (test.suite == SwfdecSuite::kName) return SwfdecSuite::expectedOutput(test.expectedPath);
    return readAll(QString::fromStdString(test.expectedPath));
}

std::vector<CorpusTest> SwfdecSuite::discover(const std::string& corpusRoot) {
    const QDir dir(QString::fromStdString(corpusRoot + "/swfdec/trace"));
    std::vector<CorpusTest> tests;
    QStringList movies = dir.entryList({"*.swf"}, QDir::Files, QDir::Name);
    for (const QString& name : movies) {
        const QString trace = dir.filePath(name + ".trace");
        // A movie without a .trace has nothing to be compared with and is left out.
        if (!QFile::exists(trace)) continue;
        CorpusTest t;
        t.suite = kName;
        t.id = "swfdec/trace/" + name.toStdString();
        t.group = groupOf(name.toStdString());
        t.movie = dir.filePath(name).toStdString();
        t.expectedPath = trace.toStdString();
        // Frame 1 at t = 0, then ceil(10000 / fps) ms: ten more ticks.
        t.windowMs = [](double fps) { return std::ceil(10000.0 / fps); };
        t.clockStartMs = kClockStartMs;
        t.quitEnds = true;
        t.rule = CorpusTest::Rule::Bytes;
        tests.push_back(std::move(t));
    }
    // Orders by plain string comparison, as the Ruffle list is, whatever order the directory
    // listing's name sort gave.
    std::sort(tests.begin(), tests.end(),
              [](const CorpusTest& a, const CorpusTest& b) { return a.id < b.id; });
    return tests;
}

} // namespace corpus
