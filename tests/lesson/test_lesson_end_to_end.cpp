// A lesson window with a real package, real movies and the real movie
// surface: what the child sees, from opening to continuous play.
#include "LessonFixtures.h"
#include "SmallMovie.h"

#include "LessonListBox.h"
#include "LessonWindow.h"
#include "surface/MovieSurface.h"

#include "AudioOutput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

using lesson::LessonWindow;

namespace {

const QRgb kOpening = qRgb(200, 40, 40);
const QRgb kLessons[] = {qRgb(40, 160, 60), qRgb(40, 80, 200), qRgb(230, 200, 20)};

// The colour at the middle of the surface, as painted.
QRgb middle(QWidget* surface) {
    const QImage picture = surface->grab().toImage();
    return picture.pixel(picture.width() / 2, picture.height() / 2) | 0xFF000000u;
}

// A package of three lessons "L1" to "L3" in the colours of kLessons, each
// lessonFrames long, after an opening movie of 90 frames.
content::PackageWriter threeLessons(int lessonFrames, bool stopAtEnd) {
    content::PackageWriter writer;
    const auto rcdata = content::ResourceId::number(content::RT_RCDATA);
    // GBK captions, as the packages store them.
    const QByteArray list = "L1," + QByteArray("\xB5\xDA\xD2\xBB\xD5\xC2") + "\r\nL2,two\r\nL3,three";
    writer.add({rcdata, content::ResourceId::name("list"), 0x0804, list});
    writer.add({rcdata, content::ResourceId::name("Flash0"), 0x0804, lessontest::smallMovie(90, kOpening)});
    writer.add({rcdata, content::ResourceId::name("yw"), 0x0804, "<html><body>yw</body></html>"});
    for (int i = 0; i < 3; ++i) {
        writer.add({rcdata, content::ResourceId::name(QStringLiteral("L%1").arg(i + 1)), 0x0804,
                    lessontest::smallMovie(lessonFrames, kLessons[i], 0, stopAtEnd)});
    }
    return writer;
}

} // namespace

class TestLessonEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void playsTheCategory();
    void tickOnAMovieStoppedAtItsEnd_data();
    void tickOnAMovieStoppedAtItsEnd();
    void spacePausesMovieAndSound();
};

void TestLessonEndToEnd::playsTheCategory() {
    PackageFolder folder;
    QVERIFY(folder.QVERIFY_ok);
    // Short lessons: within the end margin from their first frame.
    QVERIFY(folder.write("dx.dll", threeLessons(20, false)));

    auto* surface = new MovieSurface;
    QPointer<LessonWindow> w =
        new LessonWindow(*lesson::findLessonCategory(u"Dx"), {surface, folder.folder()});
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->ListBox1()->item(0)->text(), QStringLiteral("L1,第一章"));

    // The opening movie plays: its frames, its colour, and it moves.
    QCOMPARE(surface->totalFrames(), 90);
    QTRY_COMPARE(middle(surface), kOpening);
    QTRY_VERIFY(surface->currentFrame() > 2);

    // "下一篇" plays the second line's movie through the other working file.
    QTest::mouseClick(w->nextButton(), Qt::LeftButton);
    QCOMPARE(surface->totalFrames(), 20);
    QTRY_COMPARE(middle(surface), kLessons[1]);
    QVERIFY(folder.exists("tmp1.swf") && !folder.exists("tmp.swf"));

    // Back to the first line by picking it.
    lesson::LessonListBox* box = w->ListBox1();
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualItemRect(box->item(0)).center());
    QTRY_COMPARE(middle(surface), kLessons[0]);

    // Continuous play walks to the last line; there the "提醒" box of the
    // next handler is up when the following tick meets the end test, and
    // continuous play switches itself off under it.
    bool boxSeen = false;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        auto* reminder = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!reminder || w->Timer1()->isActive()) return;
        boxSeen = reminder->windowTitle() == QStringLiteral("提醒") &&
                  reminder->text() == QStringLiteral("已经到最后一页");
        reminder->button(QMessageBox::Ok)->click();
    });
    closer.start(20);
    w->Timer1()->setInterval(100);
    w->continuousButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Timer1()->isActive(), 10000);
    QTRY_VERIFY(boxSeen);
    QCOMPARE(w->state().CurrentIndex, 2);
    QCOMPARE(w->continuousButton()->text(), QStringLiteral("连续(开启)"));
    QTRY_COMPARE(middle(surface), kLessons[2]);

    // Closing gives the package back and frees the window.
    w->exitButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.isNull());
    QVERIFY(!lesson::unitState(*lesson::findLessonCategory(u"Dx")).PackageModule);
}

void TestLessonEndToEnd::tickOnAMovieStoppedAtItsEnd_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("indexAfter");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("first line: the next lesson follows") << 0 << 1 << QStringList{};
    QTest::newRow("last line: the reminder, then continuous play goes off")
        << 2 << 2 << QStringList{QStringLiteral("提醒|已经到最后一页")};
}

void TestLessonEndToEnd::tickOnAMovieStoppedAtItsEnd() {
    // A lesson that has played to its end and stopped there, and a tick that
    // saw it there already (a tick under a box leaves LastFrame so): the
    // tick pushes it past its end and meets the end test in the same tick.
    QFETCH(int, line);
    QFETCH(int, indexAfter);
    QFETCH(QStringList, boxes);

    PackageFolder folder;
    QVERIFY(folder.QVERIFY_ok);
    QVERIFY(folder.write("dx.dll", threeLessons(90, true)));
    RecordedBoxes recorded;
    auto* surface = new MovieSurface;
    QPointer<LessonWindow> w =
        new LessonWindow(*lesson::findLessonCategory(u"Dx"), {surface, folder.folder()});
    const auto closeWindow = qScopeGuard([&] {
        if (w) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Ticks only when the test runs them.
    w->Timer1()->setInterval(1000 * 1000);
    // Under the box that the next handler puts up, the ticks go on; the
    // first one switches continuous play off.
    recorded.onBox = [&](const lesson::MessageBoxRequest& box) {
        QWidget shown;
        shown.setWindowTitle(box.caption);
        shown.show();
        w->Timer1Timer();
    };

    w->ListBox1()->selectLine(line);
    w->ListBox1Click();
    QCOMPARE(w->state().CurrentIndex, line);
    surface->gotoFrame(surface->totalFrames() - 1);
    QVERIFY(!surface->isPlaying()); // its own stop action
    w->state().LastFrame = surface->currentFrame();
    w->continuousButton()->click();

    w->Timer1Timer();
    QCOMPARE(w->state().CurrentIndex, indexAfter);
    QCOMPARE(recorded.texts(), boxes);
    QTRY_COMPARE(middle(surface), kLessons[indexAfter]);
    const bool stillOn = boxes.isEmpty();
    QCOMPARE(w->Timer1()->isActive(), stillOn);
    QCOMPARE(w->continuousButton()->text(),
             stillOn ? QStringLiteral("连续(关闭)") : QStringLiteral("连续(开启)"));
}

void TestLessonEndToEnd::spacePausesMovieAndSound() {
    PackageFolder folder;
    QVERIFY(folder.QVERIFY_ok);
    QVERIFY(folder.write("dx.dll", threeLessons(200, false)));
    // The program's sound output, without a device: it keeps time all the same.
    tovalin::audio::AudioPath audio(tovalin::audio::AudioPath::Backend::Null);
    MovieSurface::setAudioPath(&audio);
    auto resetAudio = qScopeGuard([] { MovieSurface::setAudioPath(nullptr); });
    auto* surface = new MovieSurface;
    QPointer<LessonWindow> w =
        new LessonWindow(*lesson::findLessonCategory(u"Dx"), {surface, folder.folder()});
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY(surface->currentFrame() > 2);

    QTest::keyClick(w->ListBox1(), Qt::Key_Space);
    QVERIFY(surface->isPaused());
    QVERIFY(audio.paused());
    const int frame = surface->currentFrame();
    const uint64_t sound = audio.mixer().framesRendered();
    QTest::qWait(300);
    // Neither the picture nor the sound went on.
    QCOMPARE(surface->currentFrame(), frame);
    QCOMPARE(audio.mixer().framesRendered(), sound);

    QTest::keyClick(w->ListBox1(), Qt::Key_Space);
    QVERIFY(!surface->isPaused());
    QTRY_VERIFY(surface->currentFrame() > frame + 2);
    QTRY_VERIFY(audio.mixer().framesRendered() > sound);

    // A window closed while paused leaves the sound output going.
    QTest::keyClick(w->ListBox1(), Qt::Key_Space);
    QVERIFY(audio.paused());
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.isNull());
    QVERIFY(!audio.paused());
}

QTEST_MAIN(TestLessonEndToEnd)
#include "test_lesson_end_to_end.moc"
