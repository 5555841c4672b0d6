// NetStream from scripts: an FLV file beside the movie played on the frame
// clock into a video object, its status events, seeking to key frames,
// pausing, and the refusal of network addresses and paths outside the
// movie's folder.
#include "ActionWriter.h"
#include "SwfWriter.h"

#include "swf/avm1/Runner.h"
#include "swf/button/MovieGraphics.h"
#include "swf/player/Movie.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using avm1test::Op;

using avm1test::Actions;
using swf::avm1::Object;
using swf::avm1::Value;

class TestNetStream : public QObject {
    Q_OBJECT

private slots:
    void playsBesideTheMovie();
    void refusesOutsideTheFolder();
};

namespace {

// A movie with a 32x24 video object named "v" and `script` in its only
// frame, written into `folder` with the fixture FLV beside it.
QString writeMovie(const QString& folder, const Actions& script) {
    using namespace swftest;
    const auto video = namedVideoObject("v");
    Actions all = script;
    all.op(Op::Stop); // stop
    const auto bytes = movie({video[0], video[1], all.doAction(), showFrame()}, 1, 32, 24,
                             10 << 8);
    const QDir dir(folder);
    const QString path = dir.filePath("movie.swf");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return {};
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    QFile::copy(QString::fromLocal8Bit(qgetenv("TOVALIN_VIDEO_FIXTURES")) + "/grey-steps.flv",
                dir.filePath("grey-steps.flv"));
    return path;
}

// name = new NetStream(new NetConnection().connect(null)), tracing the code
// of each status event.
void newStream(Actions& a, const std::string& name) {
    a.str("nc").num(0).str("NetConnection").op(Op::NewObject).op(Op::SetVariable);
    a.null().num(1).getVariable("nc").callMethod("connect").op(Op::Pop);
    a.str(name).getVariable("nc").num(1).str("NetStream").op(Op::NewObject).op(Op::SetVariable);
    a.getVariable(name).setMember("onStatus", [](Actions& f) {
        Actions body;
        body.getVariable("info").str("code").op(Op::GetMember).trace();
        f.function({"info"}, body);
    });
}

void play(Actions& a, const std::string& stream, const std::string& file) {
    a.str(file).num(1).getVariable(stream).callMethod("play").op(Op::Pop);
}

int centreGrey(swf::Movie& movie, swf::MovieGraphics& graphics) {
    QImage image(32, 24, QImage::Format_ARGB32_Premultiplied);
    swf::PainterRenderer painter(image);
    swf::DisplayListRenderer renderer;
    graphics.attach(painter, renderer);
    renderer.render(movie, painter, image.size());
    return qGreen(image.pixel(16, 12));
}

} // namespace

void TestNetStream::playsBesideTheMovie() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Actions script;
    newStream(script, "ns");
    play(script, "ns", "grey-steps.flv");
    script.getVariable("ns").num(1).getVariable("v").callMethod("attachVideo").op(Op::Pop);
    const QString path = writeMovie(dir.path(), script);
    QVERIFY(!path.isEmpty());

    swf::Movie movie;
    swf::avm1::Runner runner;
    runner.attach(movie);
    QStringList trace;
    runner.onTrace = [&](const std::string& s) { trace << QString::fromStdString(s); };
    QVERIFY(movie.loadFile(path.toStdString()));
    swf::MovieGraphics graphics;
    graphics.setMovie(&movie);
    swf::avm1::Vm& vm = *runner.vm();
    Object* ns = vm.get(Value(vm.clipObject(movie.root())), "ns").object();
    QVERIFY(ns);
    auto near = [](int grey, int want) { return std::abs(grey - want) <= 3; };

    // The first tick brings the start; the clock runs from the next one
    // (10 frames a second, a picture every 100 ms, greys 40 + 20 n).
    movie.advance();
    QCOMPARE(trace, (QStringList{"NetStream.Play.Start", "NetStream.Buffer.Full"}));
    QVERIFY(near(centreGrey(movie, graphics), 40));
    for (int i = 0; i < 3; ++i)
        movie.advance();
    QCOMPARE(vm.toNumber(vm.getMember(ns, "time")), 0.3);
    QVERIFY(near(centreGrey(movie, graphics), 100));
    // A new picture is a change of the movie, inside the video's area.
    swf::DisplayListRenderer lister;
    const auto before = lister.collect(movie, QTransform());
    const uint64_t revision = movie.revision();
    movie.advance();
    QVERIFY(movie.revision() != revision);
    QVERIFY(!swf::DisplayListRenderer::changedArea(before, lister.collect(movie, QTransform())).isEmpty());

    // Seeking lands on the key frame at or before the time (400 ms), and a
    // paused stream keeps its picture.
    vm.callMethod(ns, "seek", {Value(0.65)});
    vm.callMethod(ns, "pause", {Value(true)});
    movie.advance();
    movie.advance();
    QVERIFY(near(centreGrey(movie, graphics), 120));
    QCOMPARE(trace.mid(2), (QStringList{"NetStream.Seek.Notify", "NetStream.Pause.Notify"}));
    vm.callMethod(ns, "pause", {Value(false)});
    movie.advance();
    movie.advance();
    QVERIFY(near(centreGrey(movie, graphics), 140));

    // Past the last picture the stream stops on it.
    for (int i = 0; i < 10; ++i)
        movie.advance();
    QVERIFY(near(centreGrey(movie, graphics), 180));
    QCOMPARE(trace.mid(5), (QStringList{"NetStream.Buffer.Flush", "NetStream.Play.Stop", "NetStream.Buffer.Empty"}));
}

void TestNetStream::refusesOutsideTheFolder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("inner"));
    Actions script;
    const char* names[] = {"a", "b", "c", "d", "e"};
    const char* files[] = {"http://example.org/grey-steps.flv", "rtmp://example.org/live", "../grey-steps.flv",
                           "missing.flv", "sub/../grey-steps.flv"};
    for (int i = 0; i < 5; ++i) {
        newStream(script, names[i]);
        play(script, names[i], files[i]);
    }
    // The movie sits in a subfolder, with a copy of the file one level up
    // that it must not reach.
    const QString path = writeMovie(dir.filePath("inner"), script);
    QVERIFY(!path.isEmpty());
    QVERIFY(QFile::copy(QDir(dir.path()).filePath("inner/grey-steps.flv"), dir.filePath("grey-steps.flv")));

    swf::Movie movie;
    swf::avm1::Runner runner;
    runner.attach(movie);
    QStringList trace, log;
    runner.onTrace = [&](const std::string& s) { trace << QString::fromStdString(s); };
    runner.onLog = [&](const std::string& s) { log << QString::fromStdString(s); };
    QVERIFY(movie.loadFile(path.toStdString()));
    movie.advance();
    QCOMPARE(log.size(), 3);
    QVERIFY(log[0].startsWith("refused NetStream.play(\"http://example.org/grey-steps.flv\")"));
    QVERIFY(log[1].startsWith("refused NetStream.play(\"rtmp://"));
    QVERIFY(log[2].contains("outside the movie's folder"));
    QCOMPARE(trace, (QStringList{"NetStream.Play.StreamNotFound", "NetStream.Play.StreamNotFound",
                                 "NetStream.Play.StreamNotFound", "NetStream.Play.StreamNotFound",
                                 "NetStream.Play.Start", "NetStream.Buffer.Full"}));
}

QTEST_MAIN(TestNetStream)
#include "TestNetStream.moc"

