// The movie in a lesson window is drawn at the size it is shown at, in the
// screen's device pixels: enlarged (F11) it is drawn again at its new size,
// not stretched; on a screen of ratio 2 it is drawn with twice the pixels.
#include "../common/FakeScreens.h"
#include "LessonFixtures.h"

#include "LessonListBox.h"
#include "LessonWindow.h"
#include "SwfWriter.h"
#include "surface/MovieSurface.h"

#include <QPointer>
#include <QWindow>
#include <QtTest>

using lesson::LessonWindow;

namespace {

// One still frame: a red square over the blue stage, both with straight edges
// that blur when a picture is stretched.
QByteArray stillMovie() {
    using namespace swftest;
    const std::vector<uint8_t> bytes = movie({setBackground(0, 0, 255), filledRect(1, 2000, 2000, 255, 0, 0),
                                              placeObject2(1, 1, false, true, 1000, 600), showFrame()},
                                             1, 400, 300);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

void putOn(QWidget* widget, const QString& screen) {
    widget->winId();
    if (QScreen* on = faketest::fakeScreen(screen)) widget->windowHandle()->setScreen(on);
}

} // namespace

class TestEnlargedMovie : public QObject {
    Q_OBJECT
private slots:
    void drawnAtTheShownSize_data();
    void drawnAtTheShownSize();
};

void TestEnlargedMovie::drawnAtTheShownSize_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<double>("scale");

    QTest::newRow("full HD") << "1 full HD" << qreal(1) << 1.8;
    QTest::newRow("two device pixels to a pixel") << "4 dense" << qreal(2) << 800 / 600.0;
}

void TestEnlargedMovie::drawnAtTheShownSize() {
    QFETCH(QString, screen);
    QFETCH(qreal, ratio);
    QFETCH(double, scale);
    PackageFolder folder;
    QVERIFY(folder.QVERIFY_ok);
    RecordedBoxes boxes;
    content::PackageWriter package = PackageFolder::lessonPackage(kFiveLines, kFiveLessons, false);
    package.add({content::ResourceId::number(content::RT_RCDATA), content::ResourceId::name("Flash0"), 0x0804,
                 stillMovie()});
    QVERIFY(folder.write("dx.dll", package));
    QVERIFY(folder.writeRaw("still.swf", stillMovie()));

    auto* surface = new MovieSurface;
    QPointer<LessonWindow> w =
        new LessonWindow(*lesson::findLessonCategory(u"Dx"), {surface, folder.folder()});
    auto closeWindow = qScopeGuard([&] { delete w.data(); });
    putOn(w, screen);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(surface->devicePixelRatioF(), ratio);
    QCOMPARE(surface->totalFrames(), 1);
    QTRY_COMPARE(surface->pictureSize(), surface->size() * ratio);
    const QSize before = surface->size();

    QTest::keyClick(w->ListBox1(), Qt::Key_F11);
    QTRY_COMPARE(w->geometry(), faketest::fakeScreen(screen)->geometry());
    QVERIFY(qAbs(surface->width() - before.width() * scale) <= 3);
    QVERIFY(qAbs(surface->height() - before.height() * scale) <= 3);
    const QImage shown = surface->grab().toImage();
    QCOMPARE(surface->pictureSize(), surface->size() * ratio);
    // The very picture the movie gives when drawn at that size.
    MovieSurface fresh;
    putOn(&fresh, screen);
    fresh.resize(surface->size());
    fresh.setMovie(folder.path("still.swf"));
    QCOMPARE(shown, fresh.grab().toImage());

    QTest::keyClick(w->ListBox1(), Qt::Key_F11);
    QTRY_COMPARE(surface->size(), before);
    surface->grab();
    QCOMPARE(surface->pictureSize(), before * ratio);
}

int main(int argc, char** argv) {
    return faketest::runOnFakeScreens<TestEnlargedMovie>(argc, argv);
}

#include "test_lesson_enlarged_movie.moc"
