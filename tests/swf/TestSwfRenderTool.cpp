// swfrender's command line, which scripts outside the project rely on.
#include "SwfWriter.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace swftest;

class TestSwfRenderTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void info();
    void pngAfterFrames_data();
    void pngAfterFrames();
    void badInput_data();
    void badInput();

private:
    struct Result {
        int exitCode = -1;
        QString out, err;
    };
    Result run(const QStringList& args);
    QString write(const QString& name, const std::vector<uint8_t>& bytes);
    QString m_tool;
    QTemporaryDir m_dir;
    QString m_movie;
};

namespace {

// 40x20 px at 10 fps: a red square in frame 1 that turns into a blue one
// (another character at the same depth) in frame 3.
std::vector<uint8_t> twoColourMovie(Packing packing) {
    auto square = [](uint16_t id, uint8_t r, uint8_t g, uint8_t b) {
        ShapeWriter s;
        int f = s.addFill(r, g, b);
        s.change(-1, f, -1, true, 0, 0);
        s.lineTo(400, 0);
        s.lineTo(0, 400);
        s.lineTo(-400, 0);
        s.lineTo(0, -400);
        return s.define(id, 0, 400, 0, 400);
    };
    return movie({setBackground(0, 255, 0), square(1, 255, 0, 0), square(2, 0, 0, 255),
                  placeObject2(1, 1, false), showFrame(), showFrame(), removeObject2(1),
                  placeObject2(1, 2, false), showFrame()},
                 3, 40, 20, 10 << 8, packing, 9);
}

} // namespace

void TestSwfRenderTool::initTestCase() {
    m_tool = QString::fromLocal8Bit(qgetenv("TOVALIN_BINARY_DIR")) + "/bin/swfrender";
    if (!QFileInfo::exists(m_tool)) QSKIP("swfrender is not built");
    QVERIFY(m_dir.isValid());
    m_movie = write("movie.swf", twoColourMovie(Packing::Zlib));
}

QString TestSwfRenderTool::write(const QString& name, const std::vector<uint8_t>& bytes) {
    QFile f(m_dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return f.fileName();
}

TestSwfRenderTool::Result TestSwfRenderTool::run(const QStringList& args) {
    QProcess p;
    p.start(m_tool, args);
    Result r;
    if (!p.waitForFinished(30000)) return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void TestSwfRenderTool::info() {
    Result r = run({"--info", m_movie});
    QCOMPARE(r.exitCode, 0);
    for (const char* line : {"version: 9", "compression: zlib", "stage: 40 x 20 px", "frame rate: 10 fps",
                             "frame count: 3", "DefineShape3                 2",
                             "PlaceObject2                 2", "ShowFrame                    3"})
        QVERIFY2(r.out.contains(QLatin1String(line)), qPrintable(line + QString(" missing in:\n") + r.out));
}

void TestSwfRenderTool::pngAfterFrames_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<QString>("colour");
    QTest::newRow("first frame, stage size")
        << 1 << QString() << QSize(40, 20) << QPoint(10, 10) << "#ff0000";
    QTest::newRow("third frame") << 3 << QString() << QSize(40, 20) << QPoint(10, 10) << "#0000ff";
    QTest::newRow("fourth frame loops to the first")
        << 4 << QString() << QSize(40, 20) << QPoint(10, 10) << "#ff0000";
    QTest::newRow("given size, show all")
        << 1 << QString("80x80") << QSize(80, 80) << QPoint(20, 40) << "#ff0000";
    QTest::newRow("stage colour beside the square")
        << 1 << QString("80x80") << QSize(80, 80) << QPoint(60, 40) << "#00ff00";
}

void TestSwfRenderTool::pngAfterFrames() {
    QFETCH(int, frames);
    QFETCH(QString, size);
    QFETCH(QSize, expectedSize);
    QFETCH(QPoint, probe);
    QFETCH(QString, colour);
    const QString png = m_dir.filePath(QString("out-%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
    QStringList args{m_movie, "--frames", QString::number(frames), "--png", png};
    if (!size.isEmpty()) args << "--size" << size;
    Result r = run(args);
    QCOMPARE(r.exitCode, 0);
    QImage image(png);
    QCOMPARE(image.size(), expectedSize);
    QCOMPARE(QColor(image.pixel(probe)).name(), colour);
}

void TestSwfRenderTool::badInput_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no movie") << QStringList{"NOTMOVIE", "--frames", "1", "--png", "OUT"} << 1
                              << "not a Flash movie";
    QTest::newRow("missing file") << QStringList{"MISSING", "--frames", "1", "--png", "OUT"} << 1
                                  << "cannot open";
    QTest::newRow("info on no movie") << QStringList{"--info", "NOTMOVIE"} << 1 << "not a Flash movie";
    QTest::newRow("bad size") << QStringList{"MOVIE", "--frames", "1", "--png", "OUT", "--size", "big"} << 2
                              << "WxH";
    QTest::newRow("no png") << QStringList{"MOVIE", "--frames", "1"} << 2 << "usage";
}

void TestSwfRenderTool::badInput() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QString text = write("text.swf", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
    for (QString& a : args) {
        if (a == "NOTMOVIE")
            a = text;
        else if (a == "MISSING")
            a = m_dir.filePath("missing.swf");
        else if (a == "MOVIE")
            a = m_movie;
        else if (a == "OUT")
            a = m_dir.filePath("bad.png");
    }
    Result r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestSwfRenderTool)
#include "TestSwfRenderTool.moc"
