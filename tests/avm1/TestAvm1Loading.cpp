// Loading movies and text on the frame clock as Flash Player does: a load
// ends no sooner than after the enterFrame events of the next tick, a big
// file comes over several ticks, and the events come in their order
// (onLoadStart, onLoadProgress, onLoadComplete, the movie's first frame,
// then onLoadInit a tick later). Movies go into levels too, where _root is
// the level's root and unloadMovieNum takes effect at the tick's end.
#include "ActionWriter.h"

#include "swf/avm1/Runner.h"
#include "swf/player/Movie.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <string>
#include <vector>

using avm1test::Actions;
using avm1test::Op;

namespace {

// trace(text + name), name read as a variable.
Actions& traceWith(Actions& a, const std::string& text, const std::string& name) {
    return a.str(text).getVariable(name).op(Op::Add2).trace();
}

// A one-frame movie whose script traces "child", the clip it runs in and
// its _root; `padding` bytes of metadata make the file bigger.
std::vector<uint8_t> childMovie(size_t padding) {
    Actions a;
    a.str("child ").getVariable("this").op(Op::Add2).str(" ").op(Op::Add2).getVariable("_root").op(Op::Add2).trace();
    std::vector<std::vector<uint8_t>> tags;
    if (padding) tags.push_back(swftest::tag(77, std::vector<uint8_t>(padding, 'x'), true));
    tags.push_back(a.doAction());
    tags.push_back(swftest::showFrame());
    return swftest::movie(tags, 1);
}

// The main movie: `frames` frames, each with its script (none when empty);
// the root traces "enterFrame" on every enterFrame event.
QByteArray mainMovie(std::vector<Actions> frames) {
    Actions setup;
    setup.str("onEnterFrame").function({}, Actions().str("enterFrame").trace()).op(Op::SetVariable);
    setup.bytes.insert(setup.bytes.end(), frames[0].bytes.begin(), frames[0].bytes.end());
    frames[0] = setup;
    std::vector<std::vector<uint8_t>> tags;
    for (const Actions& f : frames) {
        if (!f.bytes.empty()) tags.push_back(f.doAction());
        tags.push_back(swftest::showFrame());
    }
    const auto bytes = swftest::movie(tags, static_cast<uint16_t>(frames.size()));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A MovieClipLoader `l` whose listener (itself) traces every event, and a
// clip `a` to load into.
Actions loaderAndClip() {
    Actions a;
    a.str("l").num(0).str("MovieClipLoader").op(Op::NewObject).op(Op::SetVariable);
    for (const char* event : {"onLoadStart", "onLoadComplete", "onLoadInit"})
        a.getVariable("l").setMember(event, [&](Actions& v) { v.function({"t"}, Actions().str(event).trace()); });
    a.getVariable("l").setMember("onLoadProgress", [](Actions& v) {
        Actions body;
        traceWith(body, "onLoadProgress ", "loaded");
        v.function({"t", "loaded", "total"}, body);
    });
    a.getVariable("l").setMember("onLoadError", [](Actions& v) {
        Actions body;
        traceWith(body, "onLoadError ", "e");
        v.function({"t", "e"}, body);
    });
    a.num(1).str("a").callFunction("createEmptyMovieClip", 2).op(Op::Pop);
    return a;
}

Actions loadClip(const std::string& url) {
    Actions a = loaderAndClip();
    a.getVariable("a").str(url).num(2).getVariable("l").callMethod("loadClip").op(Op::Pop);
    a.str("asked").trace();
    return a;
}

std::vector<std::string> play(const std::vector<uint8_t>& main, const std::map<std::string, std::vector<uint8_t>>& files,
                              int frames) {
    QTemporaryDir dir;
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        QFile f(dir.filePath(QString::fromStdString(name)));
        if (f.open(QIODevice::WriteOnly)) f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    };
    write("main.swf", main);
    for (const auto& [name, bytes] : files)
        write(name, bytes);
    swf::Movie movie;
    swf::avm1::Runner runner;
    runner.attach(movie);
    std::vector<std::string> lines;
    runner.onTrace = [&](const std::string& s) { lines.push_back(s); };
    if (!movie.loadFile(dir.filePath("main.swf").toStdString())) return {"could not load"};
    for (int i = 1; i < frames; ++i)
        movie.advance();
    return lines;
}

} // namespace

class TestAvm1Loading : public QObject {
    Q_OBJECT

private slots:
    // What a load started in the first frame traces over the next frames;
    // "{size}" is the child movie's size in bytes.
    void loadOrder_data() {
        QTest::addColumn<QByteArray>("main");
        QTest::addColumn<size_t>("padding");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QStringList>("expected");
        const QStringList clipLoad{"asked",       "enterFrame", "onLoadStart", "onLoadProgress {size}", "onLoadComplete",
                                   "child _level0.a _level0", "enterFrame", "onLoadInit", "enterFrame"};
        QTest::newRow("a movie into a clip: after the next enterFrame, its first frame before onLoadInit")
            << mainMovie({loadClip("child.swf")}) << size_t(0) << 4 << clipLoad;
        QTest::newRow("a big movie comes 64 KiB a frame, the clip's old content meanwhile")
            << mainMovie({loadClip("child.swf")}) << size_t(100000) << 5
            << QStringList{"asked",          "enterFrame",        "onLoadStart", "onLoadProgress 65536",
                           "enterFrame",     "onLoadProgress {size}", "onLoadComplete",
                           "child _level0.a _level0", "enterFrame", "onLoadInit", "enterFrame"};
        QTest::newRow("a missing file: onLoadError after the next enterFrame")
            << mainMovie({loadClip("missing.swf")}) << size_t(0) << 3
            << QStringList{"asked", "enterFrame", "onLoadError URLNotFound", "enterFrame"};
        QTest::newRow("a web address is refused after the next enterFrame")
            << mainMovie({loadClip("http://example.com/child.swf")}) << size_t(0) << 3
            << QStringList{"asked", "enterFrame", "onLoadError IllegalRequest", "enterFrame"};
        QTest::newRow("a movie into a level: its _root is the level")
            << mainMovie({Actions().getUrl("child.swf", "_level1").str("asked").trace()}) << size_t(0) << 3
            << QStringList{"asked", "enterFrame", "child _level1 _level1", "enterFrame"};
        {
            // unloadMovieNum in the third frame: the level is there until
            // that tick's scripts are over.
            Actions unload;
            unload.getUrl("", "_level1");
            traceWith(unload, "after unloadMovieNum ", "_level1");
            Actions next;
            traceWith(next, "next frame ", "_level1");
            QTest::newRow("unloadMovieNum empties the level at the end of the tick")
                << mainMovie({Actions().getUrl("child.swf", "_level1").str("asked").trace(), Actions(), unload, next})
                << size_t(0) << 4
                << QStringList{"asked",      "enterFrame", "child _level1 _level1", "enterFrame",
                               "after unloadMovieNum _level1", "enterFrame", "next frame undefined"};
        }
        {
            Actions vars;
            vars.str("v").num(0).str("LoadVars").op(Op::NewObject).op(Op::SetVariable);
            vars.getVariable("v").setMember("onLoad", [](Actions& v) {
                Actions body;
                traceWith(body, "onLoad ", "ok");
                v.function({"ok"}, body);
            });
            vars.str("vars.txt").num(1).getVariable("v").callMethod("load").op(Op::Pop).str("asked").trace();
            QTest::newRow("LoadVars.load: onLoad after the next enterFrame")
                << mainMovie({vars}) << size_t(0) << 3 << QStringList{"asked", "enterFrame", "onLoad true", "enterFrame"};
        }
    }
    void loadOrder() {
        QFETCH(QByteArray, main);
        QFETCH(size_t, padding);
        QFETCH(int, frames);
        QFETCH(QStringList, expected);
        const std::vector<uint8_t> child = childMovie(padding);
        const std::string text = "a=1";
        const auto lines = play(std::vector<uint8_t>(main.begin(), main.end()), {{"child.swf", child}, {"vars.txt", std::vector<uint8_t>(text.begin(), text.end())}},
                                frames);
        QStringList got;
        for (const std::string& l : lines)
            got << QString::fromStdString(l);
        expected.replaceInStrings("{size}", QString::number(child.size()));
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestAvm1Loading)
#include "TestAvm1Loading.moc"
