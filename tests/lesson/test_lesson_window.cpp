/*
 * Opens a LessonWindow on packages built for the test, works its buttons, list, keys and raw mouse
 * events, and compares what reaches a scripted movie control, the working files in the folder and
 * the recorded message boxes. The package has to be in the folder before openWindow is called,
 * because constructing the window already loads the list and plays the opening movie. The state of
 * each category, the message filter and the hooks for boxes, explanation page and movie control
 * live outside the window, so init and cleanup reset what a test may leave behind. The third line
 * of the usual package has no comma and hands over no new movie, which explains many of the
 * expected sequences.
 */
#include "LessonFixtures.h"

#include "LessonEntry.h"
#include "LessonListBox.h"
#include "LessonWindow.h"
#include "ResourceModule.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

using lesson::LessonCategory;
using lesson::LessonWindow;

namespace {

// Counts the mouse presses that reach a widget.
class PressCounter : public QObject {
public:
    // Returning false lets the event go on to the widget, so counting changes nothing. Qt runs
    // filters on the application object before those on the receiver, so a press swallowed there
    // is never counted here.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        return false;
    }
    int presses = 0;
};

// Closing comes first so that the window goes through its own closing steps. No event loop runs
// between test steps, so a deletion put off by close() has to be carried out by hand. The QPointer
// is null if that freed the window, and the delete then does nothing; the function may therefore
// be called with no window at all.
void destroyWindow(QPointer<LessonWindow>& window) {
    if (window) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window.data();
}

// A left-button event for a viewport, as the platform sends it; moves carry
// the buttons held.
void sendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    // Qt reports a move with no button of its own; the button held during a drag shows only in the
    // held buttons. A release is the reverse: it names the left button, but the caller passes
    // NoButton as held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, to->mapToGlobal(at), button, held, Qt::NoModifier);
    // Delivery is synchronous: the list has handled the event when this returns, so callers can
    // compare results without waiting, and the event may live on the stack.
    QApplication::sendEvent(to, &event);
}

// Callers pass 1 to skip the opening movie, so {"movie Flash0", "movie a2", "movie a1"} gives
// "movie a2|movie a1". With nothing after the opening movie the result is empty, which equals the
// QByteArray() in the data rows.
QByteArray joinMovies(const std::vector<QByteArray>& movies, std::size_t from) {
    QByteArrayList parts;
    for (std::size_t i = from; i < movies.size(); ++i)
        parts << movies[i];
    return parts.join('|');
}

} // namespace

class TestLessonWindow : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init and cleanup around every data row, not just around every test function, so
    // each row gets a new folder, new boxes and reset state.
    void init();
    void cleanup();

    void opening_data();
    void opening();
    void navigation_data();
    void navigation();
    void oneClickOneLesson_data();
    void oneClickOneLesson();
    void workingFilesAlternate();
    void missingPackage_data();
    void missingPackage();
    void packageNameIgnoresLetterCase();
    void creationFailure_data();
    void creationFailure();
    void stateOutlivesTheWindow();
    void rightPressOverTheMovie_data();
    void rightPressOverTheMovie();
    void noFilterAfterClose();
    void filterTakesThePlaceOfTheOneBefore();
    void tooltipOfTheLineUnderThePointer();
    void listWithoutBorderUnderASkin();
    void explanationButton();
    void realMessageBoxes();
    void entryPoint();

private:
    // The test keeps the window through m_window, and the returned pointer is the same object: it
    // dangles once the window is closed or destroyed, so later checks have to go through m_window.
    LessonWindow* openWindow(const char* key, bool show = false);

    // Must outlive the window, which reads its package from here and writes its working files
    // here.
    std::unique_ptr<PackageFolder> m_folder;
    // While this object exists, boxes are recorded instead of shown; realMessageBoxes resets it to
    // get real ones.
    std::unique_ptr<RecordedBoxes> m_boxes;
    // A QPointer because the window can free itself on closing; it then turns null instead of
    // dangling.
    QPointer<LessonWindow> m_window;
    // Handed to the window in openWindow and not deleted by the tests. Each opening replaces it,
    // so its log and movies belong to the latest window only.
    ScriptedFlash* m_flash = nullptr;
};

void TestLessonWindow::init() {
    m_folder = std::make_unique<PackageFolder>();
    QVERIFY(m_folder->QVERIFY_ok);
    m_boxes = std::make_unique<RecordedBoxes>();
    // The state is shared by the whole process. Without this, the line reached in one test would
    // still be there when the next one starts.
    for (const LessonCategory& c : lesson::lessonCategories()) {
        lesson::unitState(c).CurrentIndex = 0;
        lesson::unitState(c).LastFrame = 0;
    }
}

// The window goes first, while the folder and the recorder it was opened with still exist.
// Clearing the hooks matters because explanationButton installs a lambda that refers to a local
// variable of that test. QtTest also runs this after a failed check, so a test that returned early
// still gets its window closed.
void TestLessonWindow::cleanup() {
    destroyWindow(m_window);
    m_boxes.reset();
    m_folder.reset();
    lesson::setExplanationOpener({});
    lesson::setFlashControlFactory({});
}

// A window left from an earlier opening is not destroyed here; a test that opens two has to call
// destroyWindow in between. Showing is needed only where the test depends on real layout, exposure
// or pointer position; tests that call the click handlers directly leave it out.
LessonWindow* TestLessonWindow::openWindow(const char* key, bool show) {
    m_flash = new ScriptedFlash;
    m_window = new LessonWindow(category(key), {m_flash, m_folder->folder()});
    if (show) {
        m_window->show();
        // QVERIFY cannot be used here, since on failure it returns without a value and this
        // function has to return a window.
        if (!QTest::qWaitForWindowExposed(m_window)) qWarning("window not exposed");
    }
    return m_window;
}

void TestLessonWindow::opening_data() {
    QTest::addColumn<QString>("key");
    for (const LessonCategory& c : lesson::lessonCategories())
        QTest::newRow(c.className) << QString(c.key);
}

void TestLessonWindow::opening() {
    QFETCH(QString, key);
    const LessonCategory& c = *lesson::findLessonCategory(key);
    QVERIFY(m_folder->write(c.packageFile, PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    lesson::unitState(c).CurrentIndex = 3; // left from an earlier opening
    LessonWindow* w = openWindow(c.key);

    QVERIFY(m_boxes->boxes.empty());
    QCOMPARE(w->windowTitle(), c.caption);
    QCOMPARE(w->Label1()->text(), c.title);
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w->size(), QSize(800, 600));
    QCOMPARE(w->ListBox1()->geometry(), c.layout.listBox1);
    QCOMPARE(w->Panel1()->geometry(), c.layout.panel1);
    // The movie leaves one pixel of the panel free on each side: in a panel 402 wide it starts at
    // x = 1 and is 400 wide.
    QCOMPARE(m_flash->geometry(), QRect(1, 1, c.layout.panel1.width() - 2, c.layout.panel1.height() - 2));

    // The buttons of the member.
    QCOMPARE(w->continuousButton() != nullptr, c.continuousPlay);
    // The timer exists only together with the continuous play button, so code that handles any
    // category has to check Timer1() for null.
    QCOMPARE(w->Timer1() != nullptr, c.continuousPlay);
    QCOMPARE(w->explanationButton() != nullptr, c.explanationPage);
    QCOMPARE(w->exitButton()->objectName(), QString(c.exitButton));
    QCOMPARE(w->exitButton()->text(), QStringLiteral("退出"));
    QCOMPARE(w->previousButton()->text(), QStringLiteral("上一篇"));
    QCOMPARE(w->nextButton()->text(), QStringLiteral("下一篇"));
    if (c.continuousPlay) {
        QCOMPARE(w->continuousButton()->text(), QStringLiteral("连 续"));
        QCOMPARE(w->continuousButton()->toolTip(), QStringLiteral("连续播放"));
        QCOMPARE(w->continuousButton()->geometry(), c.layout.continuous);
        QVERIFY(!w->Timer1()->isActive());
        // init left this at 0, so the 1 was set by the opening itself.
        QCOMPARE(w->state().LastFrame, 1);
    }
    if (c.explanationPage) QCOMPARE(w->explanationButton()->text(), QStringLiteral("译文"));

    // The list whole and unsorted, line 0 selected, the opening movie playing.
    QCOMPARE(w->ListBox1()->count(), 5);
    // The list shows the line as it stands, later commas included. The movie name is just the part
    // before the first comma, here "a2".
    QCOMPARE(w->ListBox1()->item(1)->text(), QStringLiteral("a2,second, with a comma"));
    QCOMPARE(w->ListBox1()->currentRow(), 0);
    QCOMPARE(w->state().CurrentIndex, 0);
    QVERIFY(w->state().PackageModule);
    // The whole log is compared, so both the order and the absence of further calls count: menu
    // and background are set before the movie is handed over, and play comes last.
    QCOMPARE(m_flash->log, (QStringList{"menu 0", "background 16777215", "movie", "play"}));
    QCOMPARE(m_flash->moviePaths.value(0), m_folder->path("tmp.swf"));
    QCOMPARE(m_flash->movies.at(0), QByteArray("movie Flash0"));
    // The page is written during opening, before anyone presses the explanation button, and only
    // for categories that have one.
    QCOMPARE(m_folder->exists("tmp.htm"), c.explanationPage);
}

void TestLessonWindow::navigation_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QByteArray>("played"); // movies handed over after the opening one
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("index");

    // Expected boxes are written as caption, a bar, then the text, the form RecordedBoxes::texts()
    // gives.
    const QString first = QStringLiteral("提醒|已经到最前一页");
    const QString last = QStringLiteral("提醒|已经到最后一页");
    QTest::newRow("next plays the second line")
        << QStringList{"next"} << QByteArray("movie a2") << QStringList{} << 1;
    // At either end of the list the step shows a box and hands over no movie, and the index stays.
    QTest::newRow("previous at the first line")
        << QStringList{"prev"} << QByteArray() << QStringList{first} << 0;
    QTest::newRow("previous on the second line plays the first")
        << QStringList{"next", "prev"} << QByteArray("movie a2|movie a1") << QStringList{} << 0;
    QTest::newRow("pick a line") << QStringList{"click 3"} << QByteArray("movie a4") << QStringList{} << 3;
    QTest::newRow("pick the first line plays its own movie")
        << QStringList{"click 0"} << QByteArray("movie a1") << QStringList{} << 0;
    QTest::newRow("pick the current line again")
        << QStringList{"click 1", "click 1"} << QByteArray("movie a2|movie a2") << QStringList{} << 1;
    QTest::newRow("arrow keys play every line reached")
        << QStringList{"down", "down", "down", "up"} << QByteArray("movie a2|movie a2|movie a4|movie a4")
        << QStringList{} << 2;
    QTest::newRow("a right click on a line picks nothing")
        << QStringList{"rclick 3"} << QByteArray() << QStringList{} << 0;
    QTest::newRow("escape does not close the window")
        << QStringList{"escape", "next"} << QByteArray("movie a2") << QStringList{} << 1;
    // Nothing has been played before this click, so the movie written last is still the opening
    // one, yet the index does move to 2.
    QTest::newRow("a line without a comma plays the movie written last")
        << QStringList{"click 2"} << QByteArray("movie Flash0") << QStringList{} << 2;
    QTest::newRow("next at the last line changes nothing")
        << QStringList{"click 4", "next"} << QByteArray("movie a5") << QStringList{last} << 4;
    QTest::newRow("next walks to the end")
        << QStringList{"next", "next", "next", "next", "next"}
        << QByteArray("movie a2|movie a2|movie a4|movie a5") << QStringList{last} << 4;
}

void TestLessonWindow::navigation() {
    QFETCH(QStringList, actions);
    QFETCH(QByteArray, played);
    QFETCH(QStringList, boxes);
    QFETCH(int, index);

    QVERIFY(m_folder->write("dx.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    LessonWindow* w = openWindow("Dx", true);
    lesson::LessonListBox* list = w->ListBox1();
    for (const QString& action : actions) {
        w->state().LastFrame = 99; // every navigation sets it to 1
        if (action == "next")
            QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        else if (action == "prev")
            QTest::mouseClick(w->previousButton(), Qt::LeftButton);
        else if (action == "down")
            QTest::keyClick(list, Qt::Key_Down);
        else if (action == "up")
            QTest::keyClick(list, Qt::Key_Up);
        else if (action == "escape")
            QTest::keyClick(w, Qt::Key_Escape);
        else if (action.startsWith("click ") || action.startsWith("rclick ")) {
            // Takes what follows the first space, so "rclick 3" and "click 3" both give row 3; the
            // first letter then decides the button. The click goes to the viewport because
            // visualItemRect is in viewport coordinates.
            const int row = action.section(' ', 1).toInt();
            QTest::mouseClick(list->viewport(), action.startsWith('r') ? Qt::RightButton : Qt::LeftButton, {},
                              list->visualItemRect(list->item(row)).center());
        }
        const bool navigates = action != "escape" && !action.startsWith("rclick");
        QCOMPARE(w->state().LastFrame, navigates ? 1 : 99);
    }
    QCOMPARE(joinMovies(m_flash->movies, 1), played);
    QCOMPARE(m_boxes->texts(), boxes);
    for (const auto& box : m_boxes->boxes) {
        QCOMPARE(box.icon, lesson::BoxIcon::Warning);
        QCOMPARE(box.owner, w);
    }
    // Index and selected row are kept in two places and have to agree after every kind of action,
    // including a refused step or a right click.
    QCOMPARE(w->state().CurrentIndex, index);
    QCOMPARE(list->currentRow(), index);
    QVERIFY(w->isVisible());
}

void TestLessonWindow::oneClickOneLesson_data() {
    // The lines under the pointer while the button is held, from the press
    // to the release; -1 is below the last line.
    QTest::addColumn<QList<int>>("path");
    QTest::addColumn<bool>("doubleClick"); // the same path clicked twice in quick succession
    QTest::addColumn<QByteArray>("played");
    // The opening movie occupies tmp.swf, so one lesson played puts its movie in tmp1.swf and a
    // second one goes back to tmp.swf. The file name thus tells an odd number of copies from an
    // even one.
    QTest::addColumn<QString>("workingFile"); // the working movie file that holds the last movie written
    QTest::addColumn<int>("index");

    using L = QList<int>;
    QTest::newRow("press on a line, release there")
        << L{1} << false << QByteArray("movie a2") << "tmp1.swf" << 1;
    QTest::newRow("press on one line, drag onto the next, release")
        << L{0, 1} << false << QByteArray("movie a2") << "tmp1.swf" << 1;
    // Only a5 may arrive. Playing every line crossed would also have handed over a2 and a4.
    QTest::newRow("drag across several lines")
        << L{1, 2, 3, 4} << false << QByteArray("movie a5") << "tmp1.swf" << 4;
    QTest::newRow("drag away and back to the line pressed")
        << L{3, 4, 3} << false << QByteArray("movie a4") << "tmp1.swf" << 3;
    QTest::newRow("a press below the last line picks nothing")
        << L{-1} << false << QByteArray() << "tmp.swf" << 0;
    // The first click writes a4 to tmp1.swf and the second writes it to tmp.swf, which is why this
    // row expects the opening file name again.
    QTest::newRow("a double click is two clicks")
        << L{3} << true << QByteArray("movie a4|movie a4") << "tmp.swf" << 3;
}

void TestLessonWindow::oneClickOneLesson() {
    // The list reports a click once, on release: one lesson is copied into a
    // working file and played, whatever lines the pointer crossed.
    QFETCH(QList<int>, path);
    QFETCH(bool, doubleClick);
    QFETCH(QByteArray, played);
    QFETCH(QString, workingFile);
    QFETCH(int, index);

    QVERIFY(m_folder->write("dx.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    LessonWindow* w = openWindow("Dx", true);
    lesson::LessonListBox* list = w->ListBox1();
    QWidget* viewport = list->viewport();
    auto pointAt = [&](int row) {
        if (row >= 0) return list->visualItemRect(list->item(row)).center();
        const QPoint below(5, list->visualItemRect(list->item(list->count() - 1)).bottom() + 20);
        return below.y() < viewport->height() ? below : QPoint();
    };
    QVERIFY(!pointAt(-1).isNull());

    sendMouse(viewport, QEvent::MouseButtonPress, pointAt(path.first()), Qt::LeftButton);
    // A path of one line has no moves; longer paths send one move for every line after the first,
    // including the one where the button is released.
    for (int row : path.mid(1))
        sendMouse(viewport, QEvent::MouseMove, pointAt(row), Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, pointAt(path.last()), Qt::NoButton);
    if (doubleClick) {
        // Qt sends a double click event in place of the second press, so the full sequence is
        // press, release, double click, release.
        sendMouse(viewport, QEvent::MouseButtonDblClick, pointAt(path.first()), Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseButtonRelease, pointAt(path.last()), Qt::NoButton);
    }

    QCOMPARE(joinMovies(m_flash->movies, 1), played);
    QCOMPARE(w->state().CurrentIndex, index);
    QCOMPARE(list->currentRow(), index);
    const QString other = workingFile == "tmp.swf" ? "tmp1.swf" : "tmp.swf";
    // Only one working file may remain, since the earlier one is removed when the next is written.
    QVERIFY2(!m_folder->exists(other), qPrintable(other + " was written"));
    // With nothing played, the file still holds the opening movie; otherwise it holds the last one
    // in the joined list.
    QCOMPARE(m_folder->read(workingFile),
             played.isEmpty() ? QByteArray("movie Flash0") : played.split('|').last());
}

void TestLessonWindow::workingFilesAlternate() {
    QVERIFY(m_folder->write("dx.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    LessonWindow* w = openWindow("Dx");
    QCOMPARE(m_folder->read("tmp.swf"), QByteArray("movie Flash0"));
    QVERIFY(!m_folder->exists("tmp1.swf"));
    w->SpeedButton3Click();
    // The file used before is deleted once the other is in use, so the two do not pile up.
    QVERIFY(!m_folder->exists("tmp.swf"));
    QCOMPARE(m_folder->read("tmp1.swf"), QByteArray("movie a2"));
    QCOMPARE(m_flash->moviePaths.last(), m_folder->path("tmp1.swf"));
    w->SpeedButton3Click(); // the comma-less line: nothing is written, tmp1.swf plays again
    QCOMPARE(m_flash->moviePaths.last(), m_folder->path("tmp1.swf"));
    w->SpeedButton3Click();
    QCOMPARE(m_flash->moviePaths.last(), m_folder->path("tmp.swf"));
    QCOMPARE(m_folder->read("tmp.swf"), QByteArray("movie a4"));
}

void TestLessonWindow::missingPackage_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    for (const LessonCategory& c : lesson::lessonCategories())
        QTest::newRow(c.className) << QString(c.key) << c.missingMessage;
}

void TestLessonWindow::missingPackage() {
    QFETCH(QString, key);
    QFETCH(QString, message);
    // The expected message otherwise comes from the same table the window uses; spelling one out
    // checks the text itself, with its small "c".
    if (key == "ChSong") QCOMPARE(message, QStringLiteral("找不到资源文件chSong.dll"));
    LessonWindow* w = openWindow(qPrintable(key));
    QCOMPARE(m_boxes->texts(), QStringList{QStringLiteral("出错|") + message});
    QCOMPARE(m_boxes->boxes[0].icon, lesson::BoxIcon::Error);
    QCOMPARE(m_boxes->boxes[0].owner, w);
    QCOMPARE(w->ListBox1()->count(), 0);
    // No module is kept and no working file written, but the window exists and its handlers can
    // still be called.
    QVERIFY(!w->state().PackageModule);
    QVERIFY(m_flash->movies.empty());
    QVERIFY(!m_folder->exists("tmp.swf") && !m_folder->exists("tmp1.swf"));

    // With an empty list, previous, next and continuous play change nothing.
    w->SpeedButton2Click();
    w->SpeedButton3Click();
    // Categories without continuous play have no timer; for them only the previous and next
    // handlers are tried.
    if (w->Timer1()) {
        w->SpeedButton1Click();
        w->Timer1Timer();
        // With no lines the tick has to end before the movie control is asked for anything it logs
        // as "current".
        QVERIFY(!m_flash->log.contains("current"));
    }
    // Still only the box about the package. Index 0 in an empty list is both first and last, yet
    // neither reminder appears.
    QCOMPARE(m_boxes->boxes.size(), std::size_t(1));
    QVERIFY(m_flash->movies.empty());
    QCOMPARE(w->state().CurrentIndex, 0);
}

// The name on disk differs from both spellings, so on a file system that tells letter case apart
// the package is found only if the lookup ignores it.
void TestLessonWindow::packageNameIgnoresLetterCase() {
    // The table names "ChSong.dll" and hands the loader "chSong.dll".
    QVERIFY(m_folder->write("CHSONG.DLL", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    LessonWindow* w = openWindow("ChSong");
    QVERIFY(m_boxes->boxes.empty());
    QCOMPARE(w->ListBox1()->count(), 5);
    QCOMPARE(m_flash->movies.at(0), QByteArray("movie Flash0"));
}

void TestLessonWindow::creationFailure_data() {
    QTest::addColumn<QByteArray>("packageBytes");
    QTest::addColumn<QString>("errorText"); // empty: any text
    // Tells the two stages of failure apart: a file that is no module leaves PackageModule empty,
    // while a module with a missing or empty list stays loaded until the window is closed.
    QTest::addColumn<bool>("moduleLoaded");

    QString error;
    QTest::newRow("not a module") << QByteArray("this is not a module") << QString() << false;
    QTest::newRow("no list") << PackageFolder::lessonPackage("", kFiveLessons, true, false).build(&error)
                             << QStringLiteral("Resource list not found.") << true;
    QTest::newRow("list without lines") << PackageFolder::lessonPackage("", kFiveLessons).build(&error)
                                        << QStringLiteral("List index out of bounds (0).") << true;
}

void TestLessonWindow::creationFailure() {
    QFETCH(QByteArray, packageBytes);
    QFETCH(QString, errorText);
    QFETCH(bool, moduleLoaded);
    QVERIFY(m_folder->writeRaw("dx.dll", packageBytes));
    // A value other than 0, so the check below can tell whether the opening got as far as setting
    // the index.
    lesson::unitState(category("Dx")).CurrentIndex = 3;
    LessonWindow* w = openWindow("Dx");

    // The framework's error report, and the window opens all the same.
    QCOMPARE(m_boxes->boxes.size(), std::size_t(1));
    const lesson::MessageBoxRequest& box = m_boxes->boxes[0];
    QCOMPARE(box.caption, QGuiApplication::applicationDisplayName());
    QCOMPARE(box.icon, lesson::BoxIcon::Error);
    QVERIFY(!box.text.isEmpty());
    if (!errorText.isEmpty()) QCOMPARE(box.text, errorText);
    QCOMPARE(w->ListBox1()->count(), 0);
    QVERIFY(m_flash->movies.empty());
    QCOMPARE(bool(w->state().PackageModule), moduleLoaded);
    // The index goes to 0 only when the list was read and taking its first line failed. With no
    // module or no list the opening stops earlier and the 3 stays.
    QCOMPARE(w->state().CurrentIndex, moduleLoaded && errorText.startsWith("List") ? 0 : 3);
    w->close();
    // Closing releases the module even when the opening broke off halfway.
    QVERIFY(!lesson::unitState(category("Dx")).PackageModule);
}

void TestLessonWindow::stateOutlivesTheWindow() {
    QVERIFY(m_folder->write("dx.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    QVERIFY(m_folder->write("xj.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    LessonWindow* w = openWindow("Dx");
    QVERIFY(lesson::applicationMessageFilter() != nullptr);
    w->SpeedButton3Click();
    w->SpeedButton3Click();
    destroyWindow(m_window);
    // A reference, not a copy: the checks below read the live state while windows come and go.
    const lesson::LessonUnitState& dx = lesson::unitState(category("Dx"));
    QVERIFY(!dx.PackageModule);
    QCOMPARE(dx.CurrentIndex, 2);
    QVERIFY(lesson::applicationMessageFilter() == nullptr);

    // Another category keeps its own set.
    openWindow("Xj")->SpeedButton3Click();
    QCOMPARE(lesson::unitState(category("Xj")).CurrentIndex, 1);
    QCOMPARE(dx.CurrentIndex, 2);
    destroyWindow(m_window);

    // Opening again loads the package again and starts at the line played
    // last (test_grown_up_controls has the cases).
    openWindow("Dx");
    QVERIFY(dx.PackageModule);
    QCOMPARE(dx.CurrentIndex, 2);
    // openWindow made a new movie control, so entry 0 is the first movie of the second window: the
    // opening movie again, even though the index is 2.
    QCOMPARE(m_flash->movies.at(0), QByteArray("movie Flash0"));
}

// Pointer position and receiver are separate columns, because a press can be sent to one widget
// while the pointer rests over another. Only the pointer being over the movie, together with the
// right button, blocks a press.
void TestLessonWindow::rightPressOverTheMovie_data() {
    QTest::addColumn<QString>("pointerOver");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("delivered");

    QTest::newRow("right press on the movie") << "movie"
                                              << "movie" << int(Qt::RightButton) << false;
    QTest::newRow("left press on the movie") << "movie"
                                             << "movie" << int(Qt::LeftButton) << true;
    QTest::newRow("right press on the list") << "list"
                                             << "list" << int(Qt::RightButton) << true;
    QTest::newRow("right press on a button") << "button"
                                             << "button" << int(Qt::RightButton) << true;
    QTest::newRow("decided by the pointer, not the target") << "movie"
                                                            << "list" << int(Qt::RightButton) << false;
    QTest::newRow("press for the movie with the pointer elsewhere")
        << "list"
        << "movie" << int(Qt::RightButton) << true;
}

void TestLessonWindow::rightPressOverTheMovie() {
    QFETCH(QString, pointerOver);
    QFETCH(QString, target);
    QFETCH(int, button);
    QFETCH(bool, delivered);

    QVERIFY(m_folder->write("dx.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    LessonWindow* w = openWindow("Dx", true);
    auto widgetFor = [&](const QString& name) -> QWidget* {
        if (name == "movie") return m_flash;
        if (name == "list") return w->ListBox1()->viewport();
        return w->nextButton();
    };
    QWidget* over = widgetFor(pointerOver);
    QWidget* receiver = widgetFor(target);
    // QTest sends the press to a widget without regard to where the pointer is, so the pointer has
    // to be placed separately for the window to judge by it.
    QCursor::setPos(over->mapToGlobal(over->rect().center()));
    // A precondition: if something else lay over the widget, the rows would not test what their
    // names say.
    QCOMPARE(QApplication::widgetAt(QCursor::pos()), over);

    PressCounter counter;
    // Sits on the receiver, behind whatever filters the application, so 0 presses means the event
    // was stopped on its way.
    receiver->installEventFilter(&counter);
    QTest::mousePress(receiver, Qt::MouseButton(button), {}, receiver->rect().center());
    // Completes the click so that no widget is left in a pressed state.
    QTest::mouseRelease(receiver, Qt::MouseButton(button), {}, receiver->rect().center());
    QCOMPARE(counter.presses, delivered ? 1 : 0);
}

void TestLessonWindow::noFilterAfterClose() {
    QVERIFY(m_folder->write("dx.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    LessonWindow* w = openWindow("Dx", true);
    QWidget other;
    // Takes the place on the screen where the window was, so a filter left behind that judged by
    // position would catch the press meant for this widget.
    other.setGeometry(w->geometry());
    w->close();
    // The window frees itself after close(), but only when deferred deletions are delivered, which
    // nothing else does here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_window);
    QVERIFY(lesson::applicationMessageFilter() == nullptr);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QCursor::setPos(other.mapToGlobal(other.rect().center()));
    PressCounter counter;
    other.installEventFilter(&counter);
    QTest::mousePress(&other, Qt::RightButton, {}, other.rect().center());
    QCOMPARE(counter.presses, 1);
}

void TestLessonWindow::filterTakesThePlaceOfTheOneBefore() {
    PressCounter earlier;
    // Installed before the opening, so the window finds the place taken and has to replace this
    // filter rather than add to it.
    lesson::setApplicationMessageFilter(&earlier);
    QVERIFY(m_folder->write("dx.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    LessonWindow* w = openWindow("Dx", true);
    QVERIFY(lesson::applicationMessageFilter() != &earlier);
    QTest::mouseClick(w->ListBox1()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    // The click on the list would have been counted if the earlier filter still saw the
    // application's events.
    QCOMPARE(earlier.presses, 0);
    destroyWindow(m_window);
    // Closing leaves the application with no filter at all.
    QVERIFY(lesson::applicationMessageFilter() == nullptr);
}

void TestLessonWindow::tooltipOfTheLineUnderThePointer() {
    QVERIFY(m_folder->write("dx.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    LessonWindow* w = openWindow("Dx", true);
    lesson::LessonListBox* list = w->ListBox1();
    // The move carries no buttons, so it is pointing and not dragging, and it goes straight to the
    // viewport without moving the real pointer.
    auto moveTo = [list](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
    };
    moveTo(list->visualItemRect(list->item(1)).center());
    QCOMPARE(list->toolTip(), QStringLiteral("a2,second, with a comma"));
    // Below the last line: no line, the text stays.
    const QPoint below(5, list->visualItemRect(list->item(4)).bottom() + 30);
    // Makes sure the point 30 pixels under the last line is still inside the list; outside it the
    // next check would prove nothing.
    QVERIFY(below.y() < list->viewport()->height());
    moveTo(below);
    QCOMPARE(list->toolTip(), QStringLiteral("a2,second, with a comma"));
    moveTo(list->visualItemRect(list->item(4)).center());
    QCOMPARE(list->toolTip(), QStringLiteral("a5,fifth"));
    QCOMPARE(list->currentRow(), 0); // pointing is not picking
    QCOMPARE(m_flash->movies.size(), std::size_t(1));
}

void TestLessonWindow::listWithoutBorderUnderASkin() {
    // A skin that gives lists a rounded frame, as the program's does: the
    // lesson list keeps the skin's colours, but not its frame.
    const QColor base(255, 255, 255), frame(0, 0, 255);
    // Applies to the whole application, so the guard that follows has to take it back even when a
    // check returns early; otherwise later tests would run under this skin.
    qApp->setStyleSheet(
        QStringLiteral("QListWidget { background: %1; border: 2px solid %2; border-radius: 7px; }")
            .arg(base.name(), frame.name()));
    const auto noSkin = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    QVERIFY(m_folder->write("dx.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    LessonWindow* w = openWindow("Dx", true);
    lesson::LessonListBox* list = w->ListBox1();

    // A border of 2 pixels would leave the viewport inset by 2 on each side; equal rectangles mean
    // that no room is kept for a frame.
    QCOMPARE(list->viewport()->geometry(), list->rect());
    const QImage painted = list->grab().toImage();
    const int right = painted.width() - 1, bottom = painted.height() - 1;
    // The selected line is painted in its own colour, so its edge could not be compared with the
    // base colour.
    const int line = list->visualItemRect(list->item(2)).center().y(); // a line not selected
    // Points on the outermost pixels, where a straight border would show blue; the corners are
    // where the rounding of 7 pixels would show.
    const struct {
        const char* where;
        QPoint at;
    } edges[] = {
        {"left edge of a line", {0, line}},
        {"right edge of a line", {right, line}},
        {"left edge below the lines", {0, bottom / 2}},
        {"right edge below the lines", {right, bottom / 2}},
        {"bottom left corner", {0, bottom}},
        {"bottom right corner", {right, bottom}},
    };
    for (const auto& edge : edges) {
        const QColor seen = painted.pixelColor(edge.at);
        QVERIFY2(seen == base, qPrintable(QStringLiteral("%1: %2").arg(edge.where, seen.name())));
    }
}

void TestLessonWindow::explanationButton() {
    QVERIFY(m_folder->write("dx.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    QStringList opened;
    // Takes the place of opening the page and notes the folder it is given. It refers to a local
    // list, so it must not be called after this test; cleanup removes it.
    lesson::setExplanationOpener([&](const QString& folder) { opened << folder; });
    LessonWindow* w = openWindow("Dx", true);
    QTest::mouseClick(w->explanationButton(), Qt::LeftButton);
    QTest::mouseClick(w->explanationButton(), Qt::LeftButton);
    // Each click asks for the page anew, with the folder of the package and not the path of the
    // page.
    QCOMPARE(opened, (QStringList{m_folder->folder(), m_folder->folder()}));
    QCOMPARE(m_folder->read("tmp.htm"), QByteArray("<html><body>page</body></html>"));
}

void TestLessonWindow::realMessageBoxes() {
    // The boxes themselves: caption, icon and one OK button, owned by the window.
    m_boxes.reset();
    QVERIFY(m_folder->write("dx.dll", PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    LessonWindow* w = openWindow("Dx", true);
    QString seen;
    // Has to be queued before the click: the handler does not return until the box is closed, so
    // only a timer run by the box's own event loop can look at it. If no box appears, the text
    // stays empty and the comparison fails.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen = QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(box->windowTitle(), box->text())
                   .arg(box->icon() == QMessageBox::Warning ? "warning" : "other")
                   .arg(box->buttons().size())
                   .arg(box->parentWidget() == w ? "owned" : "not owned");
        // Ends the box's event loop and lets SpeedButton2Click return.
        box->button(QMessageBox::Ok)->click();
    });
    w->SpeedButton2Click();
    QCOMPARE(seen, QStringLiteral("提醒|已经到最前一页|warning|1|owned"));
}

void TestLessonWindow::entryPoint() {
    // An unknown key opens nothing and returns at once.
    lesson::openLessonWindow(QStringLiteral("Nothing"), nullptr);
    // A real key: modal, and the window frees itself once closed.
    QPointer<LessonWindow> opened;
    QString seenTitle;
    // openLessonWindow takes no movie control from the caller, so the scripted one has to come in
    // through the factory.
    lesson::setFlashControlFactory([](QWidget* parent) { return new ScriptedFlash(parent); });
    // Queued first because openLessonWindow blocks until the window is closed; the timer fires in
    // its modal loop and closes it.
    QTimer::singleShot(0, this, [&] {
        opened = qobject_cast<LessonWindow*>(QApplication::activeModalWidget());
        if (!opened) return;
        seenTitle = opened->windowTitle();
        QVERIFY(dynamic_cast<ScriptedFlash*>(opened->Flash1()->widget()) != nullptr);
        opened->close();
    });
    // The key is found whatever its letter case: "dx" opens the category the other tests call
    // "Dx".
    lesson::openLessonWindow(QStringLiteral("dx"), nullptr);
    QCOMPARE(seenTitle, QStringLiteral("大学"));
    QVERIFY(opened.isNull());
    // The package is looked for beside the program, here the test program.
    const bool packageBesideProgram = QFileInfo::exists(QCoreApplication::applicationDirPath() + "/dx.dll");
    // This window is not given the test's folder, so the count depends on the program's own
    // directory: one box about the package if dx.dll is not there, none if it is. The box is
    // recorded, so it does not block.
    QCOMPARE(m_boxes->boxes.size(), std::size_t(packageBesideProgram ? 0 : 1));
    QVERIFY(lesson::applicationMessageFilter() == nullptr);
}

// Creates the QApplication that widgets need before the test object is built. The moc output is
// included after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestLessonWindow)
#include "test_lesson_window.moc"
