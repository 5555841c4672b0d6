// Playing a movie headless for its trace output, as test harnesses ask:
// how many frames run (a count, or swfdec's time window at the movie's
// rate), a quit from the movie ending the run, a fixed wall clock and a
// limit on lines; and swfrender's --trace. The reference suites' trace
// tests themselves are played by avm1_corpus (tests/avm1/corpus).
#include "ActionWriter.h"

#include "swf/avm1/Trace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(swf::avm1::TraceOptions)

namespace {

using avm1test::Actions;
using avm1test::Op;

QString corpusRoot() {
    const QByteArray source = qgetenv("TOVALIN_SOURCE_DIR");
    return source.isEmpty() ? QString() : QString::fromLocal8Bit(source) + "/../shared/swf-corpus";
}

// A movie of one DoAction per frame at a header rate (8.8 fixed point),
// which loops when it runs past its last frame.
std::vector<uint8_t> movieOf(uint16_t rate88, const std::vector<Actions>& frames) {
    std::vector<std::vector<uint8_t>> tags;
    for (const Actions& f : frames) {
        tags.push_back(f.doAction());
        tags.push_back(swftest::showFrame());
    }
    return swftest::movie(tags, static_cast<uint16_t>(frames.size()), 100, 100, rate88);
}

Actions traced(const std::string& s) {
    return Actions().str(s).trace();
}

// Three frames tracing f1, f2, f3.
std::vector<Actions> threeFrames() {
    return {traced("f1"), traced("f2"), traced("f3")};
}

// Frame 2 asks to quit through `url` and traces before and after.
std::vector<Actions> quitInFrame2(const std::string& url) {
    Actions f2 = traced("f2 before");
    f2.getUrl(url, "");
    f2.str("f2 after").trace();
    return {traced("f1"), f2, traced("f3")};
}

swf::avm1::TraceOptions frames(int n) {
    swf::avm1::TraceOptions o;
    o.frames = n;
    return o;
}

// swfdec's run: frame 1, then ceil(10000 / fps) ms of ticks; quits count.
swf::avm1::TraceOptions swfdecWindow() {
    swf::avm1::TraceOptions o;
    o.windowMs = [](double fps) { return std::ceil(10000.0 / fps); };
    o.quitEnds = true;
    return o;
}

} // namespace

class TestAvm1Trace : public QObject {
    Q_OBJECT

private slots:
    void harnessRuns_data() {
        QTest::addColumn<QByteArray>("movie");
        QTest::addColumn<swf::avm1::TraceOptions>("options");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("framesShown");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<bool>("cut");

        const QStringList eleven{"f1", "f2", "f3", "f1", "f2", "f3", "f1", "f2", "f3", "f1", "f2"};
        auto bytes = [](const std::vector<uint8_t>& v) {
            return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
        };
        QTest::newRow("five frames of three loop") << bytes(movieOf(24 << 8, threeFrames())) << frames(5)
                                                   << QStringList{"f1", "f2", "f3", "f1", "f2"} << 5 << false << false;
        // Ten ticks fit in the window whatever the rate: ceil() only
        // rounds the window up by less than a millisecond.
        for (const auto& [name, rate88] : {std::pair{"window at 15 fps", 15 << 8}, std::pair{"window at 1 fps", 1 << 8},
                                          std::pair{"window at 0.2 fps", 51}, std::pair{"window at 31 fps", 31 << 8},
                                          std::pair{"window at 0 fps", 0}})
            QTest::newRow(name) << bytes(movieOf(static_cast<uint16_t>(rate88), threeFrames())) << swfdecWindow()
                                << eleven << 11 << false << false;
        QTest::newRow("FSCommand:quit ends the run at once")
            << bytes(movieOf(24 << 8, quitInFrame2("FSCommand:quit"))) << swfdecWindow()
            << QStringList{"f1", "f2 before"} << 2 << true << false;
        QTest::newRow("the prefix and command in any case")
            << bytes(movieOf(24 << 8, quitInFrame2("fscommand:QUIT"))) << swfdecWindow()
            << QStringList{"f1", "f2 before"} << 2 << true << false;
        QTest::newRow("other commands go on")
            << bytes(movieOf(24 << 8, quitInFrame2("FSCommand:fullscreen"))) << swfdecWindow()
            << QStringList{"f1", "f2 before", "f2 after", "f3", "f1", "f2 before", "f2 after", "f3",
                           "f1", "f2 before", "f2 after", "f3", "f1", "f2 before", "f2 after"}
            << 11 << false << false;
        QTest::newRow("a quit is only heard when asked") << bytes(movieOf(24 << 8, quitInFrame2("FSCommand:quit")))
                                                         << frames(3)
                                                         << QStringList{"f1", "f2 before", "f2 after", "f3"} << 3
                                                         << false << false;
        swf::avm1::TraceOptions limited = frames(3);
        limited.maxLines = 2;
        QTest::newRow("lines past the limit are dropped")
            << bytes(movieOf(24 << 8, threeFrames())) << limited << QStringList{"f1", "f2"} << 3 << false << true;
    }
    void harnessRuns() {
        QFETCH(QByteArray, movie);
        QFETCH(swf::avm1::TraceOptions, options);
        QFETCH(QStringList, lines);
        QFETCH(int, framesShown);
        QFETCH(bool, quit);
        QFETCH(bool, cut);
        QTemporaryDir dir;
        QFile swf(dir.filePath("movie.swf"));
        QVERIFY(swf.open(QIODevice::WriteOnly));
        swf.write(movie);
        swf.close();
        swf::avm1::TraceRun run;
        std::string error;
        QVERIFY2(swf::avm1::traceMovie(swf.fileName().toStdString(), options, run, &error), error.c_str());
        QStringList got;
        for (const std::string& l : run.lines)
            got << QString::fromStdString(l);
        QCOMPARE(got, lines);
        QCOMPARE(run.frames, framesShown);
        QCOMPARE(run.quit, quit);
        QCOMPARE(run.cut, cut);
    }

    // ImportAssets: the named symbols of a movie beside this one stand for
    // the ids the tag gives them. An imported sprite places its children
    // by its own movie's ids, its init actions run before the importing
    // frame's scripts, and that movie's own frames never play. An unknown
    // name, a file that is no movie, an empty address or one leaving the
    // folder imports nothing, and the movie plays on.
    void importAssets_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("lines");
        const QStringList nothing{"main frame 1", "main frame 2"};
        QTest::newRow("a sprite from the movie beside")
            << "lib.swf"
            << QStringList{"lib init outer", "main frame 1", "lib outer", "lib inner", "main frame 2"};
        QTest::newRow("in a subfolder") << "sub/lib.swf"
                                        << QStringList{"lib init outer", "main frame 1", "lib outer", "lib inner",
                                                       "main frame 2"};
        QTest::newRow("no such file") << "none.swf" << nothing;
        QTest::newRow("no movie") << "note.txt" << nothing;
        QTest::newRow("empty address") << "" << nothing;
        QTest::newRow("leaving the folder") << "sub/../../lib.swf" << nothing;
        QTest::newRow("absolute") << "/lib.swf" << nothing;
        QTest::newRow("web") << "http://example.org/lib.swf" << nothing;
    }
    void importAssets() {
        QFETCH(QString, url);
        QFETCH(QStringList, lines);
        using swftest::defineSprite;
        using swftest::placeObject2;
        using swftest::showFrame;
        using swftest::tag;
        auto initAction = [](uint16_t sprite, const Actions& a) {
            swftest::BitWriter w;
            w.u16(sprite);
            w.append(a.bytes);
            w.u8(0);
            return tag(59, w.bytes, true);
        };
        // The library: sprite 1 (inner) inside sprite 2, exported as
        // "outer" with an init action; its root frame traces too.
        swftest::BitWriter exports;
        exports.u16(1);
        exports.u16(2);
        exports.string("outer");
        const auto lib = swftest::movie(
            {defineSprite(1, 1, {traced("lib inner").doAction(), showFrame()}),
             defineSprite(2, 1, {traced("lib outer").doAction(), placeObject2(1, 1, false), showFrame()}),
             tag(56, exports.bytes), initAction(2, traced("lib init outer")), traced("lib root").doAction(),
             showFrame()},
            1, 100, 100, 24 << 8, swftest::Packing::Plain, 6);
        // The importer has a sprite 1 of its own; the import makes id 5
        // "outer" and id 6 a name the library does not export, and places
        // both.
        swftest::BitWriter imports;
        imports.string(url.toStdString());
        imports.u16(2);
        imports.u16(5);
        imports.string("outer");
        imports.u16(6);
        imports.string("missing");
        const auto main = swftest::movie({defineSprite(1, 1, {traced("main's own 1").doAction(), showFrame()}),
                                          tag(57, imports.bytes), traced("main frame 1").doAction(),
                                          placeObject2(1, 5, false), placeObject2(2, 6, false), showFrame(),
                                          traced("main frame 2").doAction(), showFrame()},
                                         2, 100, 100, 24 << 8, swftest::Packing::Plain, 6);
        QTemporaryDir outer;
        QVERIFY(outer.isValid());
        QDir(outer.path()).mkpath("movies/sub");
        const QString dir = outer.filePath("movies");
        auto write = [](const QString& path, const std::vector<uint8_t>& bytes) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) return false;
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
            return true;
        };
        // The library beside the movie, in a subfolder and (refused) in
        // the folder above.
        for (const QString& place : {dir + "/lib.swf", dir + "/sub/lib.swf", outer.filePath("lib.swf")})
            QVERIFY(write(place, lib));
        QVERIFY(write(dir + "/note.txt", {'n', 'o', 't', 'e'}));
        QVERIFY(write(dir + "/main.swf", main));
        swf::avm1::TraceRun run;
        std::string error;
        QVERIFY2(swf::avm1::traceMovie((dir + "/main.swf").toStdString(), frames(2), run, &error), error.c_str());
        QStringList got;
        for (const std::string& l : run.lines)
            got << QString::fromStdString(l);
        QCOMPARE(got, lines);
    }

    // A fixed start makes the scripts' Date read that start plus the
    // movie's own time (getTimer), frame after frame.
    void fixedClock() {
        // trace(new Date().getTime() - getTimer())
        Actions a;
        a.num(0).num(0).str("Date").op(Op::NewObject).callMethod("getTime").op(Op::GetTime).op(Op::Subtract).trace();
        QTemporaryDir dir;
        QFile swf(dir.filePath("clock.swf"));
        QVERIFY(swf.open(QIODevice::WriteOnly));
        const auto bytes = movieOf(10 << 8, {a, a});
        swf.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        swf.close();
        swf::avm1::TraceOptions options = frames(4);
        options.clockStartMs = 1035840244000.0;
        swf::avm1::TraceRun run;
        QVERIFY(swf::avm1::traceMovie(swf.fileName().toStdString(), options, run));
        QCOMPARE(run.lines, std::vector<std::string>(4, "1035840244000"));
    }

    // The tool prints what trace() says and nothing else on stdout; with
    // --input it plays the movie's scripted input.
    void swfrenderTrace_data() {
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<bool>("input");
        QTest::newRow("looping") << "ruffle-trace/avm1/looping" << "6" << false;
        QTest::newRow("a button clicked") << "ruffle/from_shumway/button3" << "4" << true;
    }
    void swfrenderTrace() {
        QFETCH(QString, movie);
        QFETCH(QString, frames);
        QFETCH(bool, input);
        const QString tool = QString::fromLocal8Bit(qgetenv("TOVALIN_BINARY_DIR")) + "/bin/swfrender";
        if (!QFile::exists(tool)) QSKIP("swfrender is not built");
        const QString dir = corpusRoot() + "/" + movie;
        if (corpusRoot().isEmpty() || !QFile::exists(dir + "/test.swf"))
            QSKIP("the shared reference corpus (../shared/swf-corpus) is not present");
        QStringList args{dir + "/test.swf", "--frames", frames, "--trace"};
        if (input) args << "--input" << dir + "/input.json";
        QProcess p;
        p.start(tool, args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QFile expected(dir + "/output.txt");
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                 QString::fromUtf8(expected.readAll()).remove('\r').trimmed());
    }
};

QTEST_GUILESS_MAIN(TestAvm1Trace)
#include "TestAvm1Trace.moc"
