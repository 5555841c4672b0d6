// The movie surface as the lesson windows use it: load by path, play,
// frame numbers from 0, go-to (past the end too), background bands, no menu,
// errors thrown.
#include "SwfWriter.h"
#include "surface/MovieSurface.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace swftest;

class TestMovieSurface : public QObject {
    Q_OBJECT

private slots:
    void init();
    void loadsPlaysAndCountsFromZero();
    void gotoFrameAndItsErrors();
    void gotoFrameOutsideTheMovie_data();
    void gotoFrameOutsideTheMovie();
    void loadErrorsKeepTheShownMovie();
    void showAllWithBackgroundBands();
    void repaintsOnlyWhenThePictureChanges();
    void partialRedrawsMatchAFullOne();
    void neverShowsAMenu();

private:
    QString write(const QString& name, const std::vector<uint8_t>& bytes);
    QTemporaryDir m_dir;
};

namespace {

// 100x50 px, 50 fps; a 50 px square moves right by 1 px per frame for 10 frames.
std::vector<uint8_t> movingSquare(int frames = 10) {
    std::vector<std::vector<uint8_t>> tags{setBackground(0, 0, 255), filledRect(1, 1000, 1000, 255, 0, 0),
                                           placeObject2(1, 1, false, true, 0, 0), showFrame()};
    for (int f = 1; f < frames; ++f) {
        tags.push_back(placeObject2(1, 0, true, true, f * 20, 0));
        tags.push_back(showFrame());
    }
    return movie(tags, static_cast<uint16_t>(frames), 100, 50, 50 << 8);
}

} // namespace

QString TestMovieSurface::write(const QString& name, const std::vector<uint8_t>& bytes) {
    QFile f(m_dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return f.fileName();
}

void TestMovieSurface::init() {
    QVERIFY(m_dir.isValid());
}

void TestMovieSurface::loadsPlaysAndCountsFromZero() {
    MovieSurface surface;
    QCOMPARE(surface.totalFrames(), 0);
    QCOMPARE(surface.currentFrame(), 0);
    surface.setMovie(write("a.swf", movingSquare()));
    QCOMPARE(surface.totalFrames(), 10);
    QCOMPARE(surface.currentFrame(), 0);
    surface.play();
    QTRY_VERIFY_WITH_TIMEOUT(surface.currentFrame() >= 3, 2000);
    // After its last frame the movie starts again.
    QTRY_VERIFY_WITH_TIMEOUT(surface.currentFrame() < 3, 2000);
}

void TestMovieSurface::gotoFrameAndItsErrors() {
    MovieSurface surface;
    QVERIFY_THROWS_EXCEPTION(std::exception, surface.gotoFrame(0));
    QVERIFY_THROWS_EXCEPTION(std::exception, surface.play());
    surface.setMovie(write("b.swf", movingSquare()));
    surface.stop();
    surface.gotoFrame(7);
    QCOMPARE(surface.currentFrame(), 7);
    surface.gotoFrame(2);
    QCOMPARE(surface.currentFrame(), 2);
    QCOMPARE(surface.movie().root()->children().at(1)->matrix.tx, 40.0);
}

void TestMovieSurface::gotoFrameOutsideTheMovie_data() {
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("arrived");
    QTest::addColumn<bool>("playing");
    QTest::newRow("the last frame") << 9 << 9 << true;
    QTest::newRow("one past the end: the last frame, stopped") << 10 << 9 << false;
    QTest::newRow("far past the end") << 1000000 << 9 << false;
    QTest::newRow("before the first: the first") << -1 << 0 << true;
}

void TestMovieSurface::gotoFrameOutsideTheMovie() {
    // The Flash control never failed a jump in a loaded movie; continuous
    // play pushes movies past their end and reads the frame afterwards.
    QFETCH(int, frame);
    QFETCH(int, arrived);
    QFETCH(bool, playing);
    MovieSurface surface;
    surface.setMovie(write("outside.swf", movingSquare()));
    surface.gotoFrame(4);
    QVERIFY(surface.isPlaying());
    surface.gotoFrame(frame);
    QCOMPARE(surface.currentFrame(), arrived);
    QCOMPARE(surface.isPlaying(), playing);
    QCOMPARE(surface.movie().root()->children().at(1)->matrix.tx, arrived * 20.0);
}

void TestMovieSurface::loadErrorsKeepTheShownMovie() {
    MovieSurface surface;
    surface.setMovie(write("c.swf", movingSquare(4)));
    QVERIFY_THROWS_EXCEPTION(std::exception, surface.setMovie(m_dir.filePath("missing.swf")));
    QVERIFY_THROWS_EXCEPTION(std::exception, surface.setMovie(write("text.swf", {'h', 'e', 'l', 'l', 'o', ' ',
                                                                                 'w', 'o', 'r', 'l', 'd'})));
    QCOMPARE(surface.totalFrames(), 4);
    surface.setMovie(write("d.swf", movingSquare(6)));
    QCOMPARE(surface.totalFrames(), 6);
}

void TestMovieSurface::showAllWithBackgroundBands() {
    MovieSurface surface;
    surface.resize(200, 200);
    surface.setBackgroundColor(0x00ff00);
    surface.setMovie(write("e.swf", movingSquare()));
    surface.stop();
    const QImage shot = surface.grab().toImage();
    // The 100x50 stage doubles to 200x100, centred: green bands of 50 px
    // above and below, the red square over the stage's blue.
    QCOMPARE(QColor(shot.pixel(100, 10)).name(), QString("#00ff00"));
    QCOMPARE(QColor(shot.pixel(100, 190)).name(), QString("#00ff00"));
    QCOMPARE(QColor(shot.pixel(20, 100)).name(), QString("#ff0000"));
    QCOMPARE(QColor(shot.pixel(150, 100)).name(), QString("#0000ff"));
}

void TestMovieSurface::repaintsOnlyWhenThePictureChanges() {
    // One frame, nothing moves: after the first picture the clock ticks on
    // without drawing again.
    MovieSurface surface;
    surface.resize(100, 50);
    surface.setMovie(
        write("f.swf", movie({filledRect(1, 1000, 1000, 255, 0, 0), placeObject2(1, 1, false), showFrame()}, 1, 100, 50, 50 << 8)));
    surface.show();
    QVERIFY(QTest::qWaitForWindowExposed(&surface));
    QTRY_VERIFY(surface.renderCount() >= 1);
    const int drawn = surface.renderCount();
    QTest::qWait(200);
    QCOMPARE(surface.renderCount(), drawn);

    surface.setMovie(write("g.swf", movingSquare()));
    const int before = surface.renderCount();
    QTRY_VERIFY_WITH_TIMEOUT(surface.renderCount() >= before + 3, 2000);
}

void TestMovieSurface::partialRedrawsMatchAFullOne() {
    // Moving and jumping redraw only the area that changed; the picture must
    // still be the one a full drawing gives.
    const QString path = write("h.swf", movingSquare());
    MovieSurface stepped;
    stepped.resize(240, 130);
    stepped.setMovie(path);
    stepped.stop();
    stepped.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stepped));
    QTRY_VERIFY(stepped.renderCount() >= 1);
    for (int f : {3, 9, 4, 5})
        stepped.gotoFrame(f);
    QCOMPARE(stepped.renderCount(), 5); // one full drawing, then four partial ones
    MovieSurface fresh;
    fresh.resize(240, 130);
    fresh.setMovie(path);
    fresh.stop();
    fresh.gotoFrame(5);
    QCOMPARE(stepped.grab().toImage(), fresh.grab().toImage());
}

void TestMovieSurface::neverShowsAMenu() {
    MovieSurface surface;
    surface.setMenu(true);
    QCOMPARE(surface.contextMenuPolicy(), Qt::PreventContextMenu);
    QCOMPARE(surface.widget(), static_cast<QWidget*>(&surface));
}

QTEST_MAIN(TestMovieSurface)
#include "TestMovieSurface.moc"
