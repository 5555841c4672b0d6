// A lesson window with a real package, real movies and the real movie
// surface: what the child sees, from opening to continuous play.
#include "LessonFixtures.h"
#include "SmallMovie.h"

#include "LessonListBox.h"
#include "LessonWindow.h"
#include "surface/MovieSurface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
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

} // namespace

class TestLessonEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void playsTheCategory();
};

void TestLessonEndToEnd::playsTheCategory() {
    PackageFolder folder;
    QVERIFY(folder.QVERIFY_ok);
    content::PackageWriter writer;
    const auto rcdata = content::ResourceId::number(content::RT_RCDATA);
    // GBK captions, as the packages store them.
    const QByteArray list = "L1," + QByteArray("\xB5\xDA\xD2\xBB\xD5\xC2") + "\r\nL2,two\r\nL3,three";
    writer.add({rcdata, content::ResourceId::name("list"), 0x0804, list});
    writer.add({rcdata, content::ResourceId::name("Flash0"), 0x0804, lessontest::smallMovie(90, kOpening)});
    writer.add({rcdata, content::ResourceId::name("yw"), 0x0804, "<html><body>yw</body></html>"});
    for (int i = 0; i < 3; ++i) {
        // Short lessons: within the end margin from their first frame.
        writer.add({rcdata, content::ResourceId::name(QStringLiteral("L%1").arg(i + 1)), 0x0804,
                    lessontest::smallMovie(20, kLessons[i])});
    }
    QVERIFY(folder.write("dx.dll", writer));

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

QTEST_MAIN(TestLessonEndToEnd)
#include "test_lesson_end_to_end.moc"
