/*
 * Drives a lesson window's continuous play against a scripted movie surface and checks when a tick
 * pushes a stalled movie on, moves to the next lesson or switches itself off. Each test that needs
 * a window gets one from openWindow(), which first writes a five-line package into a fresh
 * temporary folder. The table test calls Timer1Timer() by hand with scripted frame values, so one
 * tick is judged alone; the last three tests shorten the interval and let the real timer run. Two
 * further tests cover finding a window by its exact title and decoding X11 title text.
 */
#include "LessonFixtures.h"

#include "LessonEntry.h"
#include "LessonListBox.h"
#include "LessonWindow.h"
#include "TopLevelWindows.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QStringEncoder>
#include <QTimer>
#include <QtTest>

using lesson::LessonWindow;

namespace {

// A top-level window titled "提醒", as another box (or another program) shows.
std::unique_ptr<QWidget> reminderWindow() {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("提醒"));
    window->resize(120, 60);
    window->show();
    return window;
}

// Runs the event loop until done() or a few seconds have passed.
template <typename Done> void spinUntil(Done done) {
    // Gives up silently after 5 seconds, so a caller has to check its condition again afterwards.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

class TestContinuousPlay : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void theSwitch();
    void membersWithout_data();
    void membersWithout();
    void tick_data();
    void tick();
    void reminderTitleMustMatchExactly();
    void titlesOfOtherX11Programs_data();
    void titlesOfOtherX11Programs();
    void stopsItselfAtTheEndOfACategory();
    void goesOnBehindTheViewer();
    void timerTicksOnItsOwn();

private:
    LessonWindow* openWindow(const QString& key);

    // Owns the packages and the settings file of one test; made anew in init() so that no test
    // sees another's last lessons.
    std::unique_ptr<PackageFolder> m_folder;
    std::unique_ptr<RecordedBoxes> m_boxes;
    // Turns null by itself when the window is destroyed, which lets cleanup() delete it without
    // knowing whether close() already led to that.
    QPointer<LessonWindow> m_window;
    // Set by openWindow() and handed to the window; this class never deletes it, so it must not be
    // used before openWindow() or after cleanup().
    ScriptedFlash* m_flash = nullptr;
};

void TestContinuousPlay::init() {
    m_folder = std::make_unique<PackageFolder>();
    QVERIFY(m_folder->QVERIFY_ok);
    m_boxes = std::make_unique<RecordedBoxes>();
}

// The window goes first, while the box hook and the folder it may still use exist; the hook and
// the folder follow.
void TestContinuousPlay::cleanup() {
    if (m_window) m_window->close();
    // Runs deletions that closing may have posted, so that the QPointer below is up to date;
    // deleting null does nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_window.data();
    m_boxes.reset();
    m_folder.reset();
    // The opener set by a test captures that test's locals by reference and must not outlive it
    // into the next one.
    lesson::setExplanationOpener({});
}

LessonWindow* TestContinuousPlay::openWindow(const QString& key) {
    const lesson::LessonCategory& c = category(key);
    // The package has to be in the folder before the window is built on it. qFatal stands in for
    // QVERIFY, which returns without a value and so cannot be used in a function that returns a
    // pointer.
    if (!m_folder->write(c.packageFile, PackageFolder::lessonPackage(kFiveLines, kFiveLessons)))
        qFatal("cannot write the package");
    m_flash = new ScriptedFlash;
    m_window = new LessonWindow(c, {m_flash, m_folder->folder()});
    return m_window;
}

// The label names what the next click will do: "关闭" while play is on, "开启" while it is off. The
// plain "连 续" is seen just before the first click, hence the third click, which starts from the
// "off" label instead.
void TestContinuousPlay::theSwitch() {
    LessonWindow* w = openWindow("Dx");
    QAbstractButton* button = w->continuousButton();
    QTimer* timer = w->Timer1();
    QCOMPARE(button->text(), QStringLiteral("连 续"));
    QVERIFY(!timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    w->state().LastFrame = 42; // switching does not touch it

    button->click();
    QVERIFY(timer->isActive());
    QCOMPARE(button->text(), QStringLiteral("连续(关闭)"));
    button->click();
    QVERIFY(!timer->isActive());
    QCOMPARE(button->text(), QStringLiteral("连续(开启)"));
    button->click();
    QVERIFY(timer->isActive());
    QCOMPARE(button->text(), QStringLiteral("连续(关闭)"));
    QCOMPARE(w->state().LastFrame, 42);

    // Closing the window ends continuous play with it.
    w->close();
    // Reads the timer after close(), so the window must still exist here; a posted deletion is not
    // run before cleanup().
    QVERIFY(!timer->isActive());
}

void TestContinuousPlay::membersWithout_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("TFrmPoem") << "Poem";
    QTest::newRow("TFrmSzj") << "Szj";
}

// These categories have neither button nor timer, yet Timer1Timer() must remain callable. The one
// movie counted is the one loaded on opening.
void TestContinuousPlay::membersWithout() {
    QFETCH(QString, key);
    LessonWindow* w = openWindow(key);
    QVERIFY(!w->continuousButton());
    QVERIFY(!w->Timer1());
    QVERIFY(w->findChild<QTimer*>(QStringLiteral("Timer1")) == nullptr);
    w->Timer1Timer(); // nothing to run
    QCOMPARE(m_flash->movies.size(), std::size_t(1));
}

// The scripted reads follow the order in a tick: one to compare with LastFrame, one more as the
// base of the jump if the movie stalled, one to store in LastFrame and one for the end test. A
// tick without a push therefore takes three values and a tick with a push four.
void TestContinuousPlay::tick_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("lastFrame");
    QTest::addColumn<QList<int>>("currentReads"); // successive CurrentFrame answers
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("reminderOpen");
    QTest::addColumn<bool>("surfaceFails");
    QTest::addColumn<QList<int>>("gotos");
    QTest::addColumn<int>("lastFrameAfter");
    QTest::addColumn<int>("indexAfter");
    QTest::addColumn<bool>("onAfter");

    using L = QList<int>;
    QTest::newRow("moving, far from the end")
        << "Dx" << 1 << L{10, 10, 10} << 200 << false << false << L{} << 10 << 0 << true;
    QTest::newRow("still on frame 1 after a navigation is pushed on")
        << "Dx" << 1 << L{1, 1, 6, 6} << 200 << false << false << L{6} << 6 << 0 << true;
    // 50 equals LastFrame, so the movie counts as stalled; the jump goes to 52 + 5 = 57, 60 is
    // stored and 61 is tested against 200 - 36 = 164.
    QTest::newRow("every frame value is read at its step")
        << "Dx" << 50 << L{50, 52, 60, 61} << 200 << false << false << L{57} << 60 << 0 << true;
    // Frame 200 equals LastFrame but is also the total, so there is no jump and three reads
    // suffice. The next lesson sets LastFrame back to 1.
    QTest::newRow("stopped on its last frame is not pushed, and moves on")
        << "Dx" << 200 << L{200, 200, 200} << 200 << false << false << L{} << 1 << 1 << true;
    QTest::newRow("one frame before the margin of 36")
        << "Dx" << 1 << L{63, 63, 63} << 100 << false << false << L{} << 63 << 0 << true;
    // 100 - 36 = 64 is the first frame that counts as the end; 63 in the row above is not.
    QTest::newRow("at the margin of 36 the next lesson follows")
        << "Dx" << 1 << L{64, 64, 64} << 100 << false << false << L{} << 1 << 1 << true;
    QTest::newRow("TFrmChSong: 69 is before its margin of 30")
        << "ChSong" << 1 << L{69, 69, 69} << 100 << false << false << L{} << 69 << 0 << true;
    QTest::newRow("TFrmChSong: at its margin of 30")
        << "ChSong" << 1 << L{70, 70, 70} << 100 << false << false << L{} << 1 << 1 << true;
    QTest::newRow("TFrmBjx uses 36") << "Bjx" << 1 << L{69, 69, 69} << 100 << false << false << L{} << 1 << 1
                                     << true;
    // 20 - 36 is negative, so frame 3 already passes the end test.
    QTest::newRow("a movie shorter than the margin ends at once")
        << "Zy" << 1 << L{3, 3, 3} << 20 << false << false << L{} << 1 << 1 << true;
    // The push from 90 to 95 does not end the tick: 95 is past 64, so the next lesson follows at
    // once.
    QTest::newRow("pushed on and at the end in one tick")
        << "Dx" << 90 << L{90, 90, 95, 95} << 100 << false << false << L{95} << 1 << 1 << true;
    // LastFrame stays 64 rather than going back to 1, because no new lesson is loaded.
    QTest::newRow("a \"提醒\" window switches it off instead of moving on")
        << "Dx" << 1 << L{64, 64, 64} << 100 << true << false << L{} << 64 << 0 << false;
    // The title matters just at the end test; frame 6 is short of 64, so play stays on.
    QTest::newRow("a stalled movie is still pushed on under \"提醒\"")
        << "Dx" << 1 << L{1, 1, 6, 6} << 100 << true << false << L{6} << 6 << 0 << true;
    // The first read throws, so LastFrame keeps its 7 and the timer goes on to try again at the
    // next tick.
    QTest::newRow("a surface error leaves it on")
        << "Dx" << 7 << L{} << 100 << false << true << L{} << 7 << 0 << true;
}

void TestContinuousPlay::tick() {
    QFETCH(QString, key);
    QFETCH(int, lastFrame);
    QFETCH(QList<int>, currentReads);
    QFETCH(int, total);
    QFETCH(bool, reminderOpen);
    QFETCH(bool, surfaceFails);
    QFETCH(QList<int>, gotos);
    QFETCH(int, lastFrameAfter);
    QFETCH(int, indexAfter);
    QFETCH(bool, onAfter);

    LessonWindow* w = openWindow(key);
    w->SpeedButton1Click();
    // About 17 minutes, so the timer cannot fire during the test and use up scripted reads.
    w->Timer1()->setInterval(1000 * 1000); // only the ticks the test runs
    w->state().LastFrame = lastFrame;
    // Loaded after opening and switching on, so that reads made there cannot take values meant for
    // the tick.
    m_flash->currentReads.assign(currentReads.begin(), currentReads.end());
    m_flash->total = total;
    m_flash->failReads = surfaceFails;
    const std::size_t moviesBefore = m_flash->movies.size();
    // Declared outside the condition so that the window stays open during the tick.
    std::unique_ptr<QWidget> reminder;
    if (reminderOpen) reminder = reminderWindow();

    w->Timer1Timer();

    QCOMPARE(QList<int>(m_flash->gotos.begin(), m_flash->gotos.end()), gotos);
    QVERIFY(m_flash->currentReads.empty()); // no read left over, none missing
    QCOMPARE(w->state().LastFrame, lastFrameAfter);
    QCOMPARE(w->state().CurrentIndex, indexAfter);
    // Moving on loads exactly one movie; a push or a switch-off loads none.
    QCOMPARE(m_flash->movies.size(), moviesBefore + (indexAfter > 0 ? 1 : 0));
    QCOMPARE(w->Timer1()->isActive(), onAfter);
    QCOMPARE(w->continuousButton()->text(),
             onAfter ? QStringLiteral("连续(关闭)") : QStringLiteral("连续(开启)"));
    if (!gotos.isEmpty()) {
        // A push is a jump followed by Play.
        const int at = m_flash->log.indexOf(QStringLiteral("goto %1").arg(gotos[0]));
        QCOMPARE(m_flash->log.value(at + 1), QStringLiteral("play"));
    }
    QVERIFY(m_boxes->boxes.empty());
}

void TestContinuousPlay::reminderTitleMustMatchExactly() {
    // Also guards the later checks: a window left over from another test would already fail here.
    QVERIFY(!lesson::topLevelWindowTitled(QStringLiteral("提醒")));
    QWidget near;
    near.setWindowTitle(QStringLiteral("提醒 "));
    near.show();
    QVERIFY(!lesson::topLevelWindowTitled(QStringLiteral("提醒")));
    auto reminder = reminderWindow();
    QVERIFY(lesson::topLevelWindowTitled(QStringLiteral("提醒")));
    reminder.reset();
    QVERIFY(!lesson::topLevelWindowTitled(QStringLiteral("提醒")));
}

void TestContinuousPlay::titlesOfOtherX11Programs_data() {
    QTest::addColumn<QByteArray>("compoundText");
    QTest::addColumn<QString>("text");
    const QByteArray gb = QStringEncoder("GB18030").encode(QStringLiteral("提醒")); // EUC-CN bytes
    // The same codes for the left half, where bytes have the high bit clear.
    QByteArray gbLeft = gb;
    for (char& c : gbLeft)
        c = char(c & 0x7F);
    QTest::newRow("ASCII") << QByteArray("Reminder") << QStringLiteral("Reminder");
    QTest::newRow("Latin-1 in the right half") << QByteArray("caf\xE9") << QStringLiteral("café");
    QTest::newRow("GB2312 in the right half, as zh_CN locales write it")
        << QByteArray("\x1B$)A") + gb << QStringLiteral("提醒");
    // The closing escape returns the left half to ASCII, so that "!" is read as itself and not as
    // half of a two-byte character.
    QTest::newRow("GB2312 in the left half")
        << QByteArray("\x1B$(A") + gbLeft + "\x1B(B!" << QStringLiteral("提醒!");
    QTest::newRow("a UTF-8 segment") << QByteArray("\x1B%G") + QStringLiteral("提醒").toUtf8() + "\x1B%@"
                                     << QStringLiteral("提醒");
    QTest::newRow("JIS X 0208, as xmessage writes it") << QByteArray("\x1B$(BDs@C") << QStringLiteral("提醒");
    QTest::newRow("KS C 5601 in the right half") << QByteArray("\x1B$)C\xC7\xD1") << QStringLiteral("한");
    // One replacement character for each byte of the unknown set.
    QTest::newRow("a set it cannot read") << QByteArray("\x1B-L\xB0\xA1") << QStringLiteral("\uFFFD\uFFFD");
    // Text before the incomplete sequence is kept and the sequence itself dropped.
    QTest::newRow("a cut escape sequence") << QByteArray("ab\x1B$") << QStringLiteral("ab");
}

void TestContinuousPlay::titlesOfOtherX11Programs() {
    QFETCH(QByteArray, compoundText);
    QFETCH(QString, text);
    QCOMPARE(lesson::decodeCompoundText(compoundText), text);
}

void TestContinuousPlay::stopsItselfAtTheEndOfACategory() {
    // At the last line the next handler puts up its "提醒" box; ticks go on
    // under it, and the first one that meets the end test switches off.
    LessonWindow* w = openWindow("Dx");
    // Row 4 is the last of the five lines, so there is no lesson to move on to.
    w->ListBox1()->setCurrentRow(4);
    w->ListBox1Click();
    m_flash->total = 10; // always within the end margin
    m_flash->current = 5;
    int nested = 0;
    m_boxes->onBox = [&](const lesson::MessageBoxRequest& box) {
        ++nested;
        // The hook shows no real box, so this window supplies the title that the nested ticks look
        // for. The loop below runs inside the outer tick, as it would under a modal box.
        std::unique_ptr<QWidget> shown = reminderWindow();
        shown->setWindowTitle(box.caption);
        spinUntil([&] { return !w->Timer1()->isActive(); });
    };
    w->Timer1()->setInterval(5);
    w->SpeedButton1Click();
    spinUntil([&] { return !w->Timer1()->isActive(); });

    // A count of 1 shows that ticks under the open box did not put up a second one.
    QCOMPARE(nested, 1);
    QCOMPARE(m_boxes->texts(), QStringList{QStringLiteral("提醒|已经到最后一页")});
    QVERIFY(!w->Timer1()->isActive());
    QCOMPARE(w->continuousButton()->text(), QStringLiteral("连续(开启)"));
    QCOMPARE(w->state().CurrentIndex, 4);
}

void TestContinuousPlay::goesOnBehindTheViewer() {
    LessonWindow* w = openWindow("Xj");
    m_flash->total = 10;
    m_flash->current = 5;
    int indexWhileOpen = -1;
    // Stands in for the viewer and holds ExplanationClick() until two ticks have moved the index
    // from 0 to 2, since frame 5 of 10 is within the end margin.
    lesson::setExplanationOpener([&](const QString&) {
        spinUntil([&] { return w->state().CurrentIndex >= 2; });
        indexWhileOpen = w->state().CurrentIndex;
    });
    w->Timer1()->setInterval(5);
    w->SpeedButton1Click();
    w->ExplanationClick();
    QCOMPARE(indexWhileOpen, 2);
    QVERIFY(w->Timer1()->isActive());
}

void TestContinuousPlay::timerTicksOnItsOwn() {
    // The timer drives the ticks by itself: a movie that stays on one frame
    // is pushed on by 5 frames at every tick after the first one sees it.
    LessonWindow* w = openWindow("EnSong");
    m_flash->total = 1000;
    // With no scripted reads, currentFrame() returns this value until gotoFrame() changes it. The
    // first tick stores 300, the second finds it unchanged and jumps to 305, the third jumps from
    // there to 310.
    m_flash->current = 300;
    w->Timer1()->setInterval(5);
    w->SpeedButton1Click();
    QTRY_VERIFY(m_flash->gotos.size() >= 2);
    QCOMPARE(m_flash->gotos[0], 305);
    QCOMPARE(m_flash->gotos[1], 310);
    QCOMPARE(w->state().CurrentIndex, 0);
}

QTEST_MAIN(TestContinuousPlay)
#include "test_continuous_play.moc"
