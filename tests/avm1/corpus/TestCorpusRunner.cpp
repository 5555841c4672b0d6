// The corpus runner's pieces: how each suite's output is compared (Ruffle's
// lines and approximations, swfdec's bytes), the reasons it writes for a
// failure, the diff, test.toml, the expected output of swfdec tests, the
// known-failures lists, and the process pool that keeps a crash or a hang
// to its own movie.
#include "Approximations.h"
#include "KnownFailures.h"
#include "MoviePool.h"
#include "Suites.h"
#include "TomlFile.h"
#include "TraceCheck.h"
#include "UnifiedDiff.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace corpus;

// Lets Outcome::End be a column type in reasons_data(): QTest::addColumn and QFETCH find types
// through Qt's meta-type system. The macro specialises a Qt template, so it stands at global
// scope, ahead of the first use.
Q_DECLARE_METATYPE(corpus::Outcome::End)

namespace {

// Leaves end at its default. The rows of rules() that expect a match pass only if that default
// counts as a normal end; reasons() overwrites it.
Outcome played(std::vector<std::string> lines) {
    Outcome o;
    o.lines = std::move(lines);
    return o;
}

// Has no approximations of its own; approximations() adds them to the returned test.
CorpusTest ruffleTest(const std::string& expected) {
    CorpusTest t;
    t.rule = CorpusTest::Rule::Lines;
    t.expected = expected;
    return t;
}

// The expected text is compared whole, so callers must include the line break after the last line.
CorpusTest swfdecTest(const std::string& expected) {
    CorpusTest t;
    t.rule = CorpusTest::Rule::Bytes;
    t.expected = expected;
    return t;
}

// Lists are compared as QStringList because QCOMPARE then names the first differing element when
// it fails.
QStringList qlist(const std::vector<std::string>& v) {
    QStringList out;
    for (const std::string& s : v)
        out << QString::fromStdString(s);
    return out;
}

std::vector<std::string> lines(const QStringList& l) {
    std::vector<std::string> out;
    for (const QString& s : l)
        out.push_back(s.toStdString());
    return out;
}

} // namespace

// QtTest runs each private slot as a test and first calls the slot of the same name ending in
// _data, if there is one, to fill the rows that QFETCH reads. The class has no data members, so no
// test depends on another having run before it.
class TestCorpusRunner : public QObject {
    Q_OBJECT

private slots:
    // Ruffle reads output.txt with CR LF as LF and ignores line breaks at
    // the end; swfdec wants every byte, a line break after every line.
    void rules_data() {
        QTest::addColumn<bool>("swfdec");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("traced");
        QTest::addColumn<bool>("matches");
        QTest::newRow("ruffle: same lines") << false << QByteArray("a\nb\n") << QStringList{"a", "b"} << true;
        QTest::newRow("ruffle: CR LF") << false << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"} << true;
        // Only a CR right before an LF is dropped. The expected line stays three characters long,
        // a, CR and b, and so differs from "ab".
        QTest::newRow("ruffle: a lone CR is a character")
            << false << QByteArray("a\rb\n") << QStringList{"ab"} << false;
        // The three breaks at the end of the expected text go, leaving "a". The traced side's
        // empty last line is ignored in the same way.
        QTest::newRow("ruffle: trailing line breaks")
            << false << QByteArray("a\n\n\n") << QStringList{"a", ""} << true;
        // Breaks are dropped at the end only: this is three expected lines against two traced
        // ones.
        QTest::newRow("ruffle: an empty line inside counts")
            << false << QByteArray("a\n\nb\n") << QStringList{"a", "b"} << false;
        // One traced string holding a line break has to compare as two lines, so the lines can't
        // be paired up before they are split.
        QTest::newRow("ruffle: a traced line break splits")
            << false << QByteArray("a\nb") << QStringList{"a\nb"} << true;
        QTest::newRow("ruffle: nothing expected, nothing traced")
            << false << QByteArray() << QStringList{} << true;
        QTest::newRow("swfdec: every line ends")
            << true << QByteArray("a\nb\n") << QStringList{"a", "b"} << true;
        QTest::newRow("swfdec: an empty trace") << true << QByteArray() << QStringList{} << true;
        // One empty traced line makes the text "\n", which is one byte against none.
        QTest::newRow("swfdec: one empty line is not nothing")
            << true << QByteArray() << QStringList{""} << false;
        // Three expected bytes (a, CR, LF) against the two that the trace gives (a, LF).
        QTest::newRow("swfdec: CR LF is kept") << true << QByteArray("a\r\n") << QStringList{"a"} << false;
        // The trace becomes "a\nb\n", one byte longer than the expected text.
        QTest::newRow("swfdec: a missing last break")
            << true << QByteArray("a\nb") << QStringList{"a", "b"} << false;
        QTest::newRow("swfdec: an extra empty line")
            << true << QByteArray("a\n") << QStringList{"a", ""} << false;
    }
    void rules() {
        QFETCH(bool, swfdec);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, traced);
        QFETCH(bool, matches);
        const CorpusTest t = swfdec ? swfdecTest(expected.toStdString()) : ruffleTest(expected.toStdString());
        const Verdict v = TraceCheck::judge(t, played(lines(traced)));
        QCOMPARE(v.matches, matches);
        // Pins the reason to the verdict: it is empty exactly when the test matches, so a failure
        // can't go unexplained.
        QCOMPARE(v.reason.empty(), matches);
    }

    void approximations_data() {
        QTest::addColumn<QString>("toml");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("traced");
        QTest::addColumn<bool>("matches");
        const QString eps = "epsilon = 0.001\n";
        // The difference is 0.0004, under the epsilon of 0.001; in the next row it is 0.002 and
        // fails.
        QTest::newRow("a whole-line number within epsilon") << eps << "0.3"
                                                            << "0.3004" << true;
        QTest::newRow("... and beyond it") << eps << "0.3"
                                           << "0.302" << false;
        // No epsilon is given and the relative tolerance is zero, so only the double's own
        // epsilon, about 2.2e-16, is left; a difference of 1e-7 is far beyond it.
        QTest::newRow("default epsilon is the double's") << "max_relative = 0\n"
                                                         << "1"
                                                         << "1.0000001" << false;
        // The tolerance grows with the numbers: 1e-6 times 1000000.5 is about 1, and the
        // difference is 0.5.
        QTest::newRow("relative to the larger number") << "max_relative = 1e-6\n"
                                                       << "1000000"
                                                       << "1000000.5" << true;
        // NaN is unequal to itself under ==, so a plain test of the difference would refuse this
        // pair.
        QTest::newRow("NaN is close to NaN") << eps << "NaN"
                                             << "NaN" << true;
        QTest::newRow("Infinity only to itself") << eps << "Infinity"
                                                 << "-Infinity" << false;
        // The numbers are within epsilon, but without bare_numbers or a pattern a line is compared
        // as a number only when it is one from end to end.
        QTest::newRow("text around numbers, without bare_numbers") << eps << "x=0.3"
                                                                   << "x=0.3004" << false;
        // The differences are 0.0004 and 0.0005; each pair is checked against epsilon by itself.
        QTest::newRow("bare_numbers: every number in the line") << eps + "bare_numbers = true\n"
                                                                << "x=0.3 y=2"
                                                                << "x=0.3004 y=2.0005" << true;
        // Both pairs of numbers are close enough here; the y against the z is what fails.
        QTest::newRow("bare_numbers: the text must still match") << eps + "bare_numbers = true\n"
                                                                 << "x=0.3 y=2"
                                                                 << "x=0.3004 z=2" << false;
        // The first two numbers agree, so pairing them up without comparing the counts would
        // wrongly pass.
        QTest::newRow("bare_numbers: as many numbers") << eps + "bare_numbers = true\n"
                                                       << "1 2"
                                                       << "1 2 3" << false;
        // The pattern is escaped twice: four backslashes in C++ are two in the TOML text, which
        // the parser reads as the single one of \d. The captured 45.0 and 45.0002 differ by
        // 0.0002.
        QTest::newRow("a pattern's group is the number")
            << eps + "number_patterns = [\"angle=([\\\\d.]+)\"]" + "\n"
            << "angle=45.0 x"
            << "angle=45.0002 x" << true;
        QTest::newRow("a pattern: the rest of the line exactly")
            << eps + "number_patterns = [\"angle=([\\\\d.]+)\"]" + "\n"
            << "angle=45.0 x"
            << "angle=45.0002 y" << false;
        // The first match is equal and the second is off by 0.1, so a check of the first match
        // alone would pass.
        QTest::newRow("a pattern: every match of it")
            << eps + "number_patterns = [\"(\\\\d+\\\\.\\\\d+)\"]" + "\n"
            << "1.5 2.5"
            << "1.5 2.6" << false;
        // The difference of 0.0001 is within epsilon, but with no match there is no number to
        // compare loosely.
        QTest::newRow("a pattern that matches neither line: exact")
            << eps + "number_patterns = [\"angle=([\\\\d.]+)\"]" + "\n"
            << "x 1"
            << "x 1.0001" << false;
        // strtod() would read 0x10 as 16 and find the two equal, so the comparison needs a
        // stricter idea of a number.
        QTest::newRow("hex is no number") << eps << "0x10"
                                          << "16" << false;
    }
    void approximations() {
        QFETCH(QString, toml);
        QFETCH(QString, expected);
        QFETCH(QString, traced);
        QFETCH(bool, matches);
        // The header puts the row's keys under "approximations.", the names looked up below.
        const TomlFile file = TomlFile::parse(("[approximations]\n" + toml).toStdString());
        Approximations a;
        // A key that the row leaves out gives an empty optional, which is how the rows without
        // epsilon get the default.
        a.epsilon = file.number("approximations.epsilon");
        a.maxRelative = file.number("approximations.max_relative");
        a.numberPatterns = file.strings("approximations.number_patterns");
        a.bareNumbers = file.boolean("approximations.bare_numbers").value_or(false);
        // The extra first line exists to be left out in the second check below, which must fail
        // even where the row's numbers are close enough.
        CorpusTest t = ruffleTest("first\n" + expected.toStdString() + "\n");
        t.approximations = a;
        QCOMPARE(TraceCheck::judge(t, played({"first", traced.toStdString()})).matches, matches);
        // Approximations never excuse a missing line.
        QVERIFY(!TraceCheck::judge(t, played({traced.toStdString()})).matches);
    }

    void toml() {
        const TomlFile t = TomlFile::parse("num_ticks=60  # a comment\n"
                                           "known_failure = true\n"
                                           "title = \"a # in a string\"\n"
                                           "[player_options]\n"
                                           "with_renderer = { optional = true, quality = \"high\" }\n"
                                           "[approximations]\n"
                                           "number_patterns = [\n"
                                           "    \"angle (.+)\",   # one\n"
                                           "    'raw\\d',\n"
                                           "]\n"
                                           "epsilon = 1_000.5\n"
                                           "[subtests.fp9]\n"
                                           "output_path = \"output.fp9.txt\"\n");
        // No blanks around the equals sign, and a comment after the value.
        QCOMPARE(t.number("num_ticks"), std::optional<double>(60));
        QCOMPARE(t.boolean("known_failure"), std::optional<bool>(true));
        QCOMPARE(t.string("title"), std::optional<std::string>("a # in a string"));
        // The array runs over four lines with a comment inside and a comma after its last item.
        // The single-quoted item keeps its backslash, as such strings have no escapes.
        QCOMPARE(t.strings("approximations.number_patterns"),
                 (std::vector<std::string>{"angle (.+)", "raw\\d"}));
        // The underscore between digits is dropped: 1_000.5 reads as 1000.5.
        QCOMPARE(t.number("approximations.epsilon"), std::optional<double>(1000.5));
        QCOMPARE(t.string("subtests.fp9.output_path"), std::optional<std::string>("output.fp9.txt"));
        // The inline table is kept as one value under its own key; its inner keys are not looked
        // up here.
        QVERIFY(t.has("player_options.with_renderer"));
        QVERIFY(!t.has("num_frames"));
        // Keys are found by their full dotted name only: epsilon stands under [approximations], so
        // the bare name must be unknown.
        QVERIFY(!t.has("epsilon"));
    }

    // A failure's reason says what was seen, in one line.
    void reasons_data() {
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<Outcome::End>("end");
        QTest::addColumn<QStringList>("traced");
        QTest::addColumn<QString>("reason");
        const QStringList abc{"a", "b", "c"};
        using E = Outcome::End;
        QTest::newRow("no output") << abc << E::Played << QStringList{} << "no output (expected 3 lines)";
        QTest::newRow("stops early") << abc << E::Played << QStringList{"a"} << "stops after 1 of 3 lines";
        // The 2 is the surplus, three traced lines less the one expected, and the quoted line is
        // the first beyond it.
        QTest::newRow("goes on") << QStringList{"a"} << E::Played << abc
                                 << "2 lines more after the expected 1: \"b\"";
        QTest::newRow("expected none")
            << QStringList{} << E::Played << QStringList{"x"} << "expected no output, got 1 line: \"x\"";
        // The third line differs too, but the reason stops at the first difference.
        QTest::newRow("first different line")
            << abc << E::Played << QStringList{"a", "x", "y"} << "line 2: expected \"b\" got \"x\"";
        // Quotes, backslashes, tabs and control bytes are escaped, so the reason can't break out
        // of its quotes or its line.
        QTest::newRow("quotes and controls escaped")
            << QStringList{"say \"hi\""} << E::Played << QStringList{"say\t\x01hi\\"}
            << "line 1: expected \"say \\\"hi\\\"\" got \"say\\t\\x01hi\\\\\"";
        // In this row and the two after it nothing was traced, yet the reason is how the process
        // ended and not "no output": the end is looked at before the lines.
        QTest::newRow("crash") << abc << E::Crashed << QStringList{} << "crashes (signal 11, SIGSEGV)";
        QTest::newRow("hang") << abc << E::TimedOut << QStringList{} << "times out";
        QTest::newRow("no movie") << abc << E::NotLoaded << QStringList{} << "does not load: not a movie";
    }
    void reasons() {
        QFETCH(QStringList, expected);
        QFETCH(Outcome::End, end);
        QFETCH(QStringList, traced);
        QFETCH(QString, reason);
        Outcome o = played(lines(traced));
        o.end = end;
        // The code is the signal's number for a crash; the other ends in this table don't need
        // one.
        o.code = end == Outcome::End::Crashed ? SIGSEGV : 0;
        // Set for every row, although only the "no movie" reason shows it; the exact comparison
        // proves that it stays out of the others.
        o.error = "not a movie";
        // An empty list must become an empty text: joining it and adding the break would instead
        // expect one empty line.
        const Verdict v = TraceCheck::judge(
            swfdecTest(expected.isEmpty() ? "" : (expected.join('\n') + '\n').toStdString()), o);
        QVERIFY(!v.matches);
        QCOMPARE(QString::fromStdString(v.reason), reason);
    }
    // Long lines are cut at a character, bytes that are not UTF-8 shown as
    // escapes, so a list stays one valid line per test.
    void quoting() {
        // The limit counts the characters kept; the quotes and the dots come on top of it.
        QCOMPARE(TraceCheck::quote("abcdef", 3), std::string("\"abc...\""));
        // The first character takes two bytes, so a limit of 2 keeps three bytes. Cutting by bytes
        // would lose the t.
        QCOMPARE(TraceCheck::quote("\xc3\xa9t\xc3\xa9", 2), std::string("\"\xc3\xa9t...\""));
        // The literal is split because b is a hex digit and would otherwise become part of the
        // \xff escape.
        QCOMPARE(TraceCheck::quote("a\xff"
                                   "b"),
                 std::string("\"a\\xffb\""));
        // The first two bytes of a three-byte sequence with the third missing: each is escaped by
        // itself.
        QCOMPARE(TraceCheck::quote("\xe4\xb8"), std::string("\"\\xe4\\xb8\""));
    }
    // A sanitizer's report is named without the paths in it.
    void sanitizerReports() {
        Outcome o;
        o.end = Outcome::End::Crashed;
        // Ends by a signal, as in the crash row above, but the report in errorOutput takes
        // precedence over the signal's name.
        o.code = SIGABRT;
        // The address, the path and the function vary between builds and runs; the reason keeps
        // just the tool and the kind of error, so it stays the same in a list.
        o.errorOutput = "==12==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020 at pc\n"
                        "SUMMARY: AddressSanitizer: heap-use-after-free /src/swf/avm1/Vm.cpp:10 in f\n";
        QCOMPARE(TraceCheck::judge(swfdecTest("a\n"), o).reason,
                 std::string("stops on a sanitizer's report (AddressSanitizer: heap-use-after-free)"));
        o.end = Outcome::End::Exited;
        o.code = 1;
        // Here the path and position come first and the operands last. Both are cut, leaving the
        // text between "runtime error" and the values.
        o.errorOutput = "/src/swf/avm1/Vm.cpp:3:5: runtime error: signed integer overflow: 1 + 2147483647\n";
        QCOMPARE(TraceCheck::judge(swfdecTest("a\n"), o).reason,
                 std::string("stops on a sanitizer's report (runtime error: signed integer overflow)"));
        // The same end and status without a report fall back to the plain exit reason.
        o.errorOutput.clear();
        QCOMPARE(TraceCheck::judge(swfdecTest("a\n"), o).reason,
                 std::string("exits with status 1 before its end"));
    }

    void diff() {
        const std::vector<std::string> expected{"1", "2", "3", "4",  "5",  "6",
                                                "7", "8", "9", "10", "11", "12"};
        std::vector<std::string> traced = expected;
        traced[1] = "two";                 // a change near the top
        traced.erase(traced.begin() + 10); // and a line missing near the end
        const std::string d = UnifiedDiff::of(
            expected, traced, [](auto& a, auto& b) { return a == b; }, 2);
        QCOMPARE(QString::fromStdString(d), QString("--- expected\n+++ traced\n"
                                                    "@@ -1,4 +1,4 @@\n 1\n-2\n+two\n 3\n 4\n"
                                                    "@@ -9,4 +9,3 @@\n 9\n 10\n-11\n 12\n"));
        QCOMPARE(UnifiedDiff::of({"a"}, {}, [](auto& a, auto& b) { return a == b; }),
                 std::string("--- expected\n+++ traced\n@@ -1,1 +0,0 @@\n-a\n"));
    }

    void swfdecGroups_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("group");
        QTest::newRow("first word") << "movieclip-set-prototype-5.swf"
                                    << "swfdec/movieclip";
        QTest::newRow("letter case") << "String-split-6.swf"
                                     << "swfdec/string";
        // The digit belongs to the word itself, so cutting at a dash is not enough; the extension
        // has to go as well.
        QTest::newRow("number at the end") << "goto2.swf"
                                           << "swfdec/goto";
        QTest::newRow("no dash") << "xscale.swf"
                                 << "swfdec/xscale";
        // The cut is at the first dash, so the digits and dots further on play no part.
        QTest::newRow("versions inside") << "crash-0.5.2-cvs-too-many-changes.swf"
                                         << "swfdec/crash";
    }
    void swfdecGroups() {
        QFETCH(QString, name);
        QFETCH(QString, group);
        QCOMPARE(QString::fromStdString(SwfdecSuite::groupOf(name.toStdString())), group);
    }

    // Where swfdec kept its own output, .trace.org holds Flash Player's, with
    // a note on top that Flash Player did not print.
    void swfdecExpected() {
        // The folder and its files are deleted when dir goes out of scope, also when a check fails
        // and returns early.
        QTemporaryDir dir;
        // The QFile closes as the lambda returns, so the text is written out before
        // expectedOutput() opens the file.
        auto write = [&](const QString& name, const QByteArray& text) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write("a.swf.trace", "ours\n");
        // The two comment lines on top are dropped; the one after "flash 1" is output and must
        // stay, so stripping ends at the first other line.
        write("a.swf.trace.org", "# rounds wrong\n# since 0.5\nflash 1\n# not a note\n");
        write("b.swf.trace", "only\n");
        write("c.swf.trace", "# traced\n");
        // A leading # is not always a note: this line is the whole output, and it must come back
        // rather than leave an empty text.
        write("c.swf.trace.org", "# traced by flash\n");
        QCOMPARE(SwfdecSuite::expectedOutput(dir.filePath("a.swf.trace").toStdString()),
                 std::string("flash 1\n# not a note\n"));
        // Without a .trace.org, the .trace itself is the expected output.
        QCOMPARE(SwfdecSuite::expectedOutput(dir.filePath("b.swf.trace").toStdString()),
                 std::string("only\n"));
        QCOMPARE(SwfdecSuite::expectedOutput(dir.filePath("c.swf.trace").toStdString()),
                 std::string("# traced by flash\n"));
    }

    void knownFailureProblems() {
        const KnownFailures list = KnownFailures::parse("# header\n"
                                                        "a/one   crashes\n"
                                                        "a/two\n"
                                                        "a/gone  was renamed\n"
                                                        "a/one   again\n");
        const auto problems = list.problems({"a/one", "a/two"});
        // The problems come in the order of the lines, and the second a/one is the one reported,
        // not the first.
        QCOMPARE(qlist(problems),
                 (QStringList{"line 3, a/two: no reason given", "line 4, a/gone: names no test of the suite",
                              "line 5, a/one: listed twice"}));
        // For an id listed twice, find() gives the first entry.
        QCOMPARE(list.find("a/one")->reason, std::string("crashes"));
        QVERIFY(!list.find("a/three"));
    }

    // Rewriting a list after a run: hand-written reasons stay while their
    // test fails, tests that match and entries naming no test leave, the
    // runner's own entries are written afresh, tests that did not run keep
    // their entries.
    void knownFailureUpdate() {
        // The "# Found by the runner:" comment divides the list: entries above it are
        // hand-written, those below are the runner's own and may be rewritten.
        const KnownFailures list = KnownFailures::parse("# our list\n"
                                                        "t/hand-fails    needs swapDepths\n"
                                                        "t/hand-fixed    needs duplicateMovieClip\n"
                                                        "t/hand-unrun    needs focus\n"
                                                        "t/removed       needs a test\n"
                                                        "# Found by the runner: ...\n"
                                                        "# more comment\n"
                                                        "t/seen-fails    line 1: old\n"
                                                        "t/seen-fixed    no output\n"
                                                        "t/seen-unrun    times out\n");
        // t/removed is missing here, so its entry names no test; the two t/new ids are tests that
        // the list doesn't have yet.
        const std::set<std::string> tests{"t/hand-fails", "t/hand-fixed", "t/hand-unrun", "t/seen-fails",
                                          "t/seen-fixed", "t/seen-unrun", "t/new-fails",  "t/new-fixed"};
        // A string is the reason for a failure seen in this run, nullopt means that the test
        // matched, and an id that is absent did not run.
        const std::map<std::string, std::optional<std::string>> seen{
            {"t/hand-fails", "line 2: x"},
            {"t/hand-fixed", std::nullopt},
            {"t/seen-fails", "line 1: new"},
            {"t/seen-fixed", std::nullopt},
            {"t/new-fails", "crashes (signal 6, SIGABRT)"},
            {"t/new-fixed", std::nullopt}};
        // Parsing the updated text again also checks that the written list can be read back with
        // its two sections intact.
        const KnownFailures after = KnownFailures::parse(list.updated(seen, tests, "# default\n"));
        QStringList got;
        for (const auto& e : after.entries())
            got << QString::fromStdString((e.handWritten ? "hand " : "seen ") + e.id + ": " + e.reason);
        QCOMPARE(got, (QStringList{"hand t/hand-fails: needs swapDepths", "hand t/hand-unrun: needs focus",
                                   "seen t/new-fails: crashes (signal 6, SIGABRT)",
                                   "seen t/seen-fails: line 1: new", "seen t/seen-unrun: times out"}));
        // rfind() from position 0 tests for a prefix: the list's own header stays on top and the
        // default one is not put in its place.
        QVERIFY(list.updated(seen, tests, "# default\n").rfind("# our list\n", 0) == 0);
        // A list with no header of its own gets the default one.
        QVERIFY(KnownFailures().updated({}, {}, "# default\n") == "# default\n");
    }

    // Each movie's process ends on its own: a crash, a hang past the time
    // limit and an early exit fail only their test; output of any size
    // comes through.
    void pool() {
        std::vector<CorpusTest> tests(5);
        const char* names[] = {"crash", "hang", "exit", "big", "fine"};
        // The id is what the function given to the pool uses to choose how each process behaves.
        for (size_t i = 0; i < tests.size(); ++i)
            tests[i].id = names[i];
        // These are pointers into tests, so that vector must not grow or go away while the pool
        // runs.
        std::vector<const CorpusTest*> chosen;
        for (const CorpusTest& t : tests)
            chosen.push_back(&t);
        // Runs in the movie's own process, so raise() and _exit() end that process and not the
        // test program. The checks below see nothing of it but the Outcome that the pool hands
        // over.
        MoviePool pool(2, 1.0, [](const CorpusTest& t) {
            if (t.id == "crash") {
                signal(SIGSEGV, SIG_DFL); // not QtTest's handler, which would report the crash
                raise(SIGSEGV);
            }
            // Sleeps so long that the pool's time limit has to end it; if it ever woke up, it
            // would return "fine" as a played movie.
            if (t.id == "hang") std::this_thread::sleep_for(std::chrono::seconds(30));
            // Ends the process at once, without exit handlers or flushing stdio buffers. No
            // Outcome is returned, so the status 3 is all there is to report.
            if (t.id == "exit") _exit(3);
            Outcome o;
            // Two million characters, far more than the 64 KiB that a Linux pipe holds by default:
            // a pool that waited for the process to end before reading a pipe would hang here.
            if (t.id == "big")
                o.lines.assign(20000, std::string(100, 'x'));
            else
                o.lines = {"fine"};
            // The log, frame count and quit flag get values that stand out, to show that more than
            // the lines reaches the caller.
            o.log = {"refused something"};
            o.frames = 11;
            o.quit = true;
            return o;
        });
        std::vector<Outcome> outcomes(tests.size());
        std::vector<int> heard(tests.size(), 0);
        pool.run(chosen, [&](size_t i, Outcome&& o) {
            // Stored by index, since the processes can finish in another order than they were
            // chosen in.
            outcomes[i] = std::move(o);
            ++heard[i];
        });
        // Each test is reported exactly once, whether its process crashed, hung, left early or
        // finished.
        QCOMPARE(heard, std::vector<int>(tests.size(), 1));
        QCOMPARE(outcomes[0].end, Outcome::End::Crashed);
        QCOMPARE(outcomes[0].code, SIGSEGV);
        QCOMPARE(outcomes[1].end, Outcome::End::TimedOut);
        QCOMPARE(outcomes[2].end, Outcome::End::Exited);
        QCOMPARE(outcomes[2].code, 3);
        QCOMPARE(outcomes[3].end, Outcome::End::Played);
        QCOMPARE(outcomes[3].lines.size(), size_t(20000));
        QCOMPARE(outcomes[4].lines, std::vector<std::string>{"fine"});
        QCOMPARE(outcomes[4].log, std::vector<std::string>{"refused something"});
        QCOMPARE(outcomes[4].frames, 11);
        // The function never sets cut, so it must arrive as false.
        QVERIFY(outcomes[4].quit && !outcomes[4].cut);
    }
};

QTEST_APPLESS_MAIN(TestCorpusRunner)
#include "TestCorpusRunner.moc"
