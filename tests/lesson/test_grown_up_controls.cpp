// The grown-up's controls in a lesson window: Space pauses and resumes, + and
// - set the volume, M mutes, all kept for the next run; and each category
// goes on from the lesson it played last.
#include "LessonFixtures.h"

#include "LessonListBox.h"
#include "LessonWindow.h"
#include "Preferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QtTest>

using lesson::LessonCategory;
using lesson::LessonWindow;
using lesson::SoundLevel;

namespace {

// Keys as a test writes them: " " Space, "+", "=", "-", "m", "M" (shifted),
// "^m" (Ctrl+M), "down".
void press(QWidget* to, const QString& key) {
    if (key == " ")
        QTest::keyClick(to, Qt::Key_Space);
    else if (key == "+")
        QTest::keyClick(to, Qt::Key_Plus, Qt::ShiftModifier);
    else if (key == "=")
        QTest::keyClick(to, Qt::Key_Equal);
    else if (key == "-")
        QTest::keyClick(to, Qt::Key_Minus);
    else if (key == "m")
        QTest::keyClick(to, Qt::Key_M);
    else if (key == "M")
        QTest::keyClick(to, Qt::Key_M, Qt::ShiftModifier);
    else if (key == "^m")
        QTest::keyClick(to, Qt::Key_M, Qt::ControlModifier);
    else if (key == "down")
        QTest::keyClick(to, Qt::Key_Down);
    else
        qFatal("unknown key %s", qPrintable(key));
}

} // namespace

class TestGrownUpControls : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void soundKeys_data();
    void soundKeys();
    void pauseTakesSpaceFromTheControls();
    void pausedContinuousPlayWaits();
    void keysOfOtherWindowsAreLeftAlone();
    void lastLesson_data();
    void lastLesson();
    void lastLessonIsPerCategory();

private:
    LessonWindow* openWindow(const char* key);
    void closeWindow();

    std::unique_ptr<PackageFolder> m_folder;
    std::unique_ptr<RecordedBoxes> m_boxes;
    QPointer<LessonWindow> m_window;
    ScriptedFlash* m_flash = nullptr;
    std::vector<double> m_gains; // what reached the sound output
};

void TestGrownUpControls::init() {
    m_folder = std::make_unique<PackageFolder>();
    QVERIFY(m_folder->QVERIFY_ok);
    m_boxes = std::make_unique<RecordedBoxes>();
    for (const LessonCategory& c : lesson::lessonCategories()) {
        lesson::unitState(c).CurrentIndex = 0;
        lesson::unitState(c).LastFrame = 0;
        QVERIFY(m_folder->write(c.packageFile, PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    }
    m_gains.clear();
    lesson::setSoundLevelOutput([this](double gain) { m_gains.push_back(gain); });
}

void TestGrownUpControls::cleanup() {
    closeWindow();
    lesson::setSoundLevelOutput({});
    m_boxes.reset();
    m_folder.reset();
}

LessonWindow* TestGrownUpControls::openWindow(const char* key) {
    m_flash = new ScriptedFlash;
    m_window = new LessonWindow(category(key), {m_flash, m_folder->folder()});
    return m_window;
}

void TestGrownUpControls::closeWindow() {
    if (m_window) m_window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_window.data();
}

void TestGrownUpControls::soundKeys_data() {
    QTest::addColumn<int>("volume"); // kept from an earlier run
    QTest::addColumn<bool>("muted");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("volumeAfter");
    QTest::addColumn<bool>("mutedAfter");
    QTest::addColumn<QList<double>>("gains");

    QTest::newRow("first run, softer")
        << 100 << false << QStringList{"-"} << 90 << false << QList<double>{0.9};
    QTest::newRow("louder stops at full")
        << 90 << false << QStringList{"+", "+"} << 100 << false << QList<double>{1.0, 1.0};
    QTest::newRow("= is + without shift")
        << 50 << false << QStringList{"="} << 60 << false << QList<double>{0.6};
    QTest::newRow("softer stops at silence")
        << 10 << false << QStringList{"-", "-"} << 0 << false << QList<double>{0.0, 0.0};
    QTest::newRow("m mutes and unmutes, the volume kept")
        << 70 << false << QStringList{"m", "M"} << 70 << false << QList<double>{0.0, 0.7};
    QTest::newRow("softer while muted stays muted")
        << 70 << true << QStringList{"-"} << 60 << true << QList<double>{0.0};
    QTest::newRow("louder ends a mute")
        << 70 << true << QStringList{"+"} << 80 << false << QList<double>{0.8};
    QTest::newRow("Ctrl+M and other keys are not the grown-up's")
        << 70 << false << QStringList{"^m", "down"} << 70 << false << QList<double>{};
}

void TestGrownUpControls::soundKeys() {
    QFETCH(int, volume);
    QFETCH(bool, muted);
    QFETCH(QStringList, keys);
    QFETCH(int, volumeAfter);
    QFETCH(bool, mutedAfter);
    QFETCH(QList<double>, gains);
    if (volume != 100 || muted) lesson::saveSoundLevel({volume, muted});
    LessonWindow* w = openWindow("Dx");
    for (const QString& key : keys)
        press(w->ListBox1(), key);
    QCOMPARE(std::vector<double>(gains.begin(), gains.end()), m_gains);
    // Kept for the next run: what a new start reads.
    QCOMPARE(lesson::loadSoundLevel(), (SoundLevel{volumeAfter, mutedAfter}));
    QVERIFY(!m_flash->paused);
}

void TestGrownUpControls::pauseTakesSpaceFromTheControls() {
    LessonWindow* w = openWindow("Dx");
    lesson::LessonListBox* list = w->ListBox1();
    const int moviesBefore = int(m_flash->movies.size());
    // The list has the focus; Space would pick its line, and the movie's
    // scripts hear keys once it was clicked: neither sees it.
    for (QWidget* to : {static_cast<QWidget*>(list), m_flash->widget()}) {
        press(to, " ");
        QVERIFY(m_flash->paused);
        press(to, " ");
        QVERIFY(!m_flash->paused);
    }
    QCOMPARE(int(m_flash->movies.size()), moviesBefore);
    QCOMPARE(m_flash->log.filter("paused"), (QStringList{"paused 1", "paused 0", "paused 1", "paused 0"}));
    // Picking a lesson while paused plays it.
    press(list, " ");
    list->setCurrentRow(3);
    w->ListBox1Click();
    QVERIFY(!m_flash->paused);
    QCOMPARE(m_flash->movies.back(), QByteArray("movie a4"));
}

void TestGrownUpControls::pausedContinuousPlayWaits() {
    LessonWindow* w = openWindow("Dx");
    m_flash->total = 100;
    m_flash->current = 99; // at the end of the opening movie
    w->SpeedButton1Click();
    QVERIFY(w->Timer1()->isActive());
    press(w->ListBox1(), " ");
    const QStringList before = m_flash->log;
    w->Timer1Timer();
    w->Timer1Timer();
    // Nothing was read or moved: the lesson does not go on while paused.
    QCOMPARE(m_flash->log, before);
    QCOMPARE(w->state().CurrentIndex, 0);
    press(w->ListBox1(), " ");
    w->Timer1Timer();
    QCOMPARE(w->state().CurrentIndex, 1);
    QCOMPARE(m_flash->movies.back(), QByteArray("movie a2"));
}

void TestGrownUpControls::keysOfOtherWindowsAreLeftAlone() {
    LessonWindow* w = openWindow("Dx");
    QWidget other;
    press(&other, " ");
    press(&other, "-");
    QVERIFY(!m_flash->paused);
    QVERIFY(m_gains.empty());
    QVERIFY(w);
}

void TestGrownUpControls::lastLesson_data() {
    QTest::addColumn<int>("stored");      // -1: none yet
    QTest::addColumn<int>("start");       // the line selected on opening
    QTest::addColumn<QByteArray>("next"); // what 下一篇 plays then

    QTest::newRow("first opening") << -1 << 0 << QByteArray("movie a2");
    QTest::newRow("the fourth line last time") << 3 << 3 << QByteArray("movie a5");
    QTest::newRow("a line the package no longer has") << 9 << 0 << QByteArray("movie a2");
}

void TestGrownUpControls::lastLesson() {
    QFETCH(int, stored);
    QFETCH(int, start);
    QFETCH(QByteArray, next);
    if (stored >= 0) lesson::saveLastLesson("Dx", stored);
    LessonWindow* w = openWindow("Dx");
    // The opening movie plays first all the same.
    QCOMPARE(m_flash->movies, std::vector<QByteArray>{"movie Flash0"});
    QCOMPARE(w->ListBox1()->currentRow(), start);
    QCOMPARE(w->state().CurrentIndex, start);
    w->SpeedButton3Click();
    QCOMPARE(m_flash->movies.back(), next);
    QCOMPARE(lesson::loadLastLesson("Dx"), start + 1);
}

void TestGrownUpControls::lastLessonIsPerCategory() {
    LessonWindow* w = openWindow("Qzw");
    w->ListBox1()->setCurrentRow(2);
    w->ListBox1Click();
    closeWindow();
    // Another category starts from its own first line.
    w = openWindow("Xj");
    QCOMPARE(w->ListBox1()->currentRow(), 0);
    closeWindow();
    // The next opening of the first, as after a restart, goes on from its line.
    lesson::unitState(category("Qzw")).CurrentIndex = 0;
    w = openWindow("Qzw");
    QCOMPARE(w->ListBox1()->currentRow(), 2);
    w->SpeedButton2Click();
    QCOMPARE(m_flash->movies.back(), QByteArray("movie a2"));
}

QTEST_MAIN(TestGrownUpControls)
#include "test_grown_up_controls.moc"
