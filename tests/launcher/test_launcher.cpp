// The launcher window: start-up with and without "Main.dll", hover gating by
// LauncherActive, presses on the icons, cues, the pointer and the order of
// the program's end.
#include "../common/FakeScreens.h"
#include "ControlUnderPointer.h"
#include "CursorWriter.h"
#include "Main.h"
#include "MessageBox.h"

#include "MemorySound.h"
#include "PackageWriter.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

using controls::ControlUnderPointer;
using launcher::TFrmMain;

namespace {

// Remembers what it was asked to play; a new cue replaces the one sounding.
class RecordingPlayer final : public MemorySoundPlayer {
public:
    // The whole history of cues, in order. Tests clear it when they want to count only what comes
    // next.
    QList<QByteArray> played;
    // The cue heard now: replaced by a new one, emptied by stop(). It shows whether a cue was cut
    // off, which the history cannot.
    QByteArray sounding;
    bool playWave(const QByteArray& wave) override {
        played << wave;
        sounding = wave;
        return true;
    }
    void stop() override { sounding.clear(); }
};

class RecordingFactory final : public launcher::LessonWindowFactory {
public:
    QStringList opened;
    // Runs inside openModal, and so stands for what the user does while a lesson window is open.
    std::function<void()> whileOpen;
    // Returns at once where a real window would wait for the user. The flag is read before
    // whileOpen runs, so it shows the state the launcher opened the window in.
    void openModal(const launcher::Category& category, QWidget*) override {
        opened << category.key;
        activeDuringOpen = LauncherActive;
        if (whileOpen) whileOpen();
        // Like the real lesson windows, leaves LauncherActive to the launcher.
    }
    // Starts as true, so a test that expects false also proves that a window was opened.
    bool activeDuringOpen = true;
};

// The start of a sound file with the cue's name as its data, so that cues can be told apart by
// comparing bytes. The header has zero bytes, hence the explicit length of 16.
QByteArray fakeWave(const QByteArray& tag) {
    return QByteArray("RIFF\x10\0\0\0WAVEdata", 16) + tag;
}

// The second frame is the first one upside down; both last 6 jiffies, a tenth of a second.
QByteArray dragonCursor() {
    QImage frame(32, 32, QImage::Format_ARGB32);
    frame.fill(QColor(0, 160, 60));
    return pictures::writeAni({frame, frame.mirrored()}, {1, 1}, {6, 6});
}

// What a launcher needs from outside, kept together. The launcher gets plain pointers to the
// player and the factory, so a Services must be declared before the window and outlive it.
struct Services {
    RecordingPlayer player;
    RecordingFactory lessons;
    QTemporaryDir folder;
    launcher::LauncherServices services() {
        launcher::LauncherServices s;
        s.sound = &player;
        s.lessons = &lessons;
        s.moduleFolder = folder.path();
        return s;
    }
    // Writes "Main.dll" with every cue except those left out.
    void writeModule(const QByteArrayList& leaveOut = {}, bool withDragon = true) {
        content::PackageWriter writer;
        // The cues come from the launcher's own icon table, so a new icon gets its cue here
        // without a change.
        for (const launcher::LauncherIcon& icon : launcher::iconTable()) {
            if (leaveOut.contains(icon.cue)) continue;
            writer.add({content::ResourceId::name("wav"),
                        content::ResourceId::name(QString::fromLatin1(icon.cue)), 0x0409,
                        fakeWave(icon.cue)});
        }
        if (withDragon)
            writer.add({content::ResourceId::number(content::RT_RCDATA), content::ResourceId::name("dragon"),
                        0x0409, dragonCursor()});
        QString error;
        // Written into the folder that services() hands out, where the launcher looks for it. It
        // must be called before the window is constructed, since the constructor opens the module.
        QVERIFY2(writer.write(folder.filePath("Main.dll"), &error), qPrintable(error));
    }
};

// What the last message box was given and how many there were. ownerVisible starts as true, so
// that the check for a hidden owner fails if no box came.
struct BoxRecord {
    QWidget* owner = nullptr;
    bool ownerVisible = true;
    QString text, caption;
    dialogs::BoxIcon icon = dialogs::BoxIcon::Information;
    int count = 0;
};

// Moves the pointer without a mouse: the tracker is told to look at the middle of the control, in
// screen coordinates. It finds the control entered and the one left by itself.
void enter(TFrmMain& window, QWidget* control) {
    ControlUnderPointer::instance().checkAt(control->mapToGlobal(control->rect().center()));
    Q_UNUSED(window);
}

} // namespace

class TestLauncher : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void missingModuleIsReportedBeforeTheLauncherShows();
    void moduleOpensSizesAndInstallsThePointer();
    void unloadableModuleIsSilent();
    void iconsStandAtTheirDesignedPlaces();
    void enterAnimatesAndPlaysTheCue();
    void leaveStopsTheAnimationOnly();
    void cueIsCutOffByTheNext();
    void missingCueStillAnimates();
    void anyButtonOpensTheLessonWindow_data();
    void anyButtonOpensTheLessonWindow();
    void lessonWindowGatesHover();
    void exitEndsTheProgramInOrder();
    void placeholderLessonWindowIsModal();
    void bigScreens_data();
    void bigScreens();
    void picturesOnADenseScreen();
    void keyboardWalksTheIcons_data();
    void keyboardWalksTheIcons();
    void keyboardOpens_data();
    void keyboardOpens();
    void keyboardWaitsForTheLessonWindow();
};

namespace {

// Keys to a widget; to its window as the platform sends them when the
// widget is a shown top-level window (the launcher takes no focus of its own).
void pressKeys(QWidget* to, const QString& keys) {
    // The keys are words separated by spaces and are pressed one after the other.
    for (const QString& key : keys.split(' ', Qt::SkipEmptyParts)) {
        const Qt::Key code = key == "down"    ? Qt::Key_Down
                             : key == "up"    ? Qt::Key_Up
                             : key == "left"  ? Qt::Key_Left
                             : key == "right" ? Qt::Key_Right
                             : key == "enter" ? Qt::Key_Return
                             : key == "pad"   ? Qt::Key_Enter
                             : key == "space" ? Qt::Key_Space
                                              : Qt::Key_unknown;
        // A misspelt word fails the test instead of sending a key that does nothing.
        QVERIFY2(code != Qt::Key_unknown, qPrintable(key));
        if (to->isWindow() && to->windowHandle() && to->isActiveWindow())
            QTest::keyClick(to->windowHandle(), code);
        else
            QTest::keyClick(to, code);
    }
}

} // namespace

namespace {

// How many colours a picture has where it is opaque: a picture grown
// smoothly has many more than the one it was grown from.
qsizetype opaqueColours(const QImage& image) {
    // Each colour is counted once, and partly transparent pixels are left out, so soft edges do
    // not raise the number.
    QSet<QRgb> seen;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) == 255) seen.insert(argb.pixel(x, y));
    return seen.size();
}

} // namespace

// The tracker and the flag are shared by the whole process and would carry over from the test
// before. The flag starts as false, so a test that finds it true knows that the launcher set it.
void TestLauncher::init() {
    ControlUnderPointer::instance().reset();
    LauncherActive = false;
}

// Runs after a failed test too. The hook and the cue player refer to locals of the test just
// ended, so both must be dropped before the next begins.
void TestLauncher::cleanup() {
    dialogs::setMessageBoxHook({});
    MainModule.reset();
    setCuePlayer(nullptr);
}

void TestLauncher::missingModuleIsReportedBeforeTheLauncherShows() {
    Services s;
    BoxRecord box;
    // The hook takes the place of the real box, which would wait for a user.
    dialogs::setMessageBoxHook(
        [&](QWidget* owner, const QString& text, const QString& caption, dialogs::BoxIcon icon) {
            // The old count is read before the record is replaced, so it goes on counting.
            box = {owner, owner && owner->isVisible(), text, caption, icon, box.count + 1};
            QVERIFY(LauncherActive); // set before the check
        });
    // The check is made in the constructor, so the box has come and gone before show() is called.
    TFrmMain window(s.services());
    QCOMPARE(box.count, 1);
    QCOMPARE(box.owner, &window);
    QVERIFY(!box.ownerVisible);
    QCOMPARE(box.text, QStringLiteral("找不到资源文件Main.dll"));
    QCOMPARE(box.caption, QStringLiteral("出错"));
    QVERIFY(box.icon == dialogs::BoxIcon::Error);
    QVERIFY(!MainModule);
    // Without the file the window keeps its designed size; with it, it covers the screen.
    QCOMPARE(window.size(), QSize(launcher::kDesignedWidth, launcher::kDesignedHeight));
    QVERIFY(!window.pointer().isInstalled());
    // The launcher works all the same, silently.
    setCuePlayer(&s.player);
    window.show();
    enter(window, window.icon(7));
    QVERIFY(window.icon(7)->Animate());
    // A player is set, so the silence comes from the missing module and not from a missing player.
    QVERIFY(s.player.played.isEmpty());
}

// The good case: no box, the window over the whole primary screen, and the animated pointer from
// the module in place.
void TestLauncher::moduleOpensSizesAndInstallsThePointer() {
    Services s;
    s.writeModule();
    int boxes = 0;
    dialogs::setMessageBoxHook([&](QWidget*, const QString&, const QString&, dialogs::BoxIcon) { ++boxes; });
    TFrmMain window(s.services());
    QCOMPARE(boxes, 0);
    QVERIFY(MainModule);
    QCOMPARE(window.geometry(), QGuiApplication::primaryScreen()->geometry());
    QVERIFY(window.pointer().isInstalled());
    QVERIFY(QGuiApplication::overrideCursor());
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
}

void TestLauncher::unloadableModuleIsSilent() {
    Services s;
    QFile junk(s.folder.filePath("Main.dll"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // Two right letters at the start but no module behind them, so opening must fail.
    junk.write("MZ but nothing else");
    junk.close();
    int boxes = 0;
    dialogs::setMessageBoxHook([&](QWidget*, const QString&, const QString&, dialogs::BoxIcon) { ++boxes; });
    TFrmMain window(s.services());
    // The box depends on whether the file exists, not on whether it can be opened. A broken module
    // just leaves the launcher without sound and pointer.
    QCOMPARE(boxes, 0);
    QVERIFY(!MainModule);
    QCOMPARE(window.geometry(), QGuiApplication::primaryScreen()->geometry()); // sized all the same
    // The pointer's picture is kept in the module, so there is none to install.
    QVERIFY(!window.pointer().isInstalled());
}

// Compares the window with the icon table, without a scale. bigScreens covers the windows that
// have grown.
void TestLauncher::iconsStandAtTheirDesignedPlaces() {
    Services s;
    s.writeModule();
    TFrmMain window(s.services());
    window.show();
    QList<QRect> taken;
    for (const launcher::LauncherIcon& entry : launcher::iconTable()) {
        auto* icon = window.icon(entry.control);
        QVERIFY(icon);
        QVERIFY2(icon->hasImage(), qPrintable(icon->objectName()));
        QCOMPARE(icon->geometry(), entry.place);
        QCOMPARE(icon->frameCount(), entry.frames);
        // An icon rests on its first frame until the pointer or a key reaches it.
        QVERIFY(!icon->Animate());
        QCOMPARE(icon->frameIndex(), 0);
        QLabel* caption = window.label(entry.label);
        QCOMPARE(caption->text(), entry.category.caption);
        QCOMPARE(caption->pos(), entry.captionPlace);
        taken << entry.place;
        // A caption is checked against the icon places of the whole table, its own included, since
        // an overlap would change which control is under the pointer.
        for (const launcher::LauncherIcon& other : launcher::iconTable())
            QVERIFY2(!caption->geometry().intersects(other.place), qPrintable(caption->objectName()));
    }
    // Each pair of icons once, by letting j start after i.
    for (int i = 0; i < taken.size(); ++i)
        for (int j = i + 1; j < taken.size(); ++j)
            QVERIFY(!taken[i].intersects(taken[j]));
    QCOMPARE(window.MYImage1->geometry(), window.rect());
    // The picture keeps its own size while the control around it takes the window's.
    QCOMPARE(window.MYImage1->picture().size(), QSize(1024, 768));
}

void TestLauncher::enterAnimatesAndPlaysTheCue() {
    Services s;
    s.writeModule();
    setCuePlayer(&s.player);
    TFrmMain window(s.services());
    window.show();
    // The top icon of the first column is MyRxGIFAnimator2, with "Main4_1".
    enter(window, window.icon(2));
    QVERIFY(window.icon(2)->Animate());
    QCOMPARE(s.player.played, QList<QByteArray>{fakeWave("Main4_1")});
    // The exit icon speaks as the others do.
    enter(window, window.icon(12));
    QCOMPARE(s.player.played.last(), fakeWave("quit"));
}

// Leaving an icon stops its movement but lets the cue play to its end.
void TestLauncher::leaveStopsTheAnimationOnly() {
    Services s;
    s.writeModule();
    setCuePlayer(&s.player);
    TFrmMain window(s.services());
    window.show();
    enter(window, window.icon(1));
    // From the icon straight onto its caption: a leave for the icon.
    enter(window, window.label(1));
    QVERIFY(!window.icon(1)->Animate());
    QCOMPARE(s.player.sounding, fakeWave("Main4_3")); // the cue plays on
    // The caption is a control of its own and has no cue, so the count stays at one.
    QCOMPARE(s.player.played.size(), 1);
}

void TestLauncher::cueIsCutOffByTheNext() {
    Services s;
    s.writeModule();
    setCuePlayer(&s.player);
    TFrmMain window(s.services());
    window.show();
    enter(window, window.icon(5));
    enter(window, window.icon(6));
    QCOMPARE(s.player.sounding, fakeWave("Main6_4"));
    // The pointer has to go elsewhere first: staying on the same icon is not an entry and would
    // play nothing.
    enter(window, window.MYImage1);
    enter(window, window.icon(6)); // again: the same cue from its start
    QCOMPARE(s.player.played,
             (QList<QByteArray>{fakeWave("Main6_3"), fakeWave("Main6_4"), fakeWave("Main6_4")}));
    // The player holds copies: releasing the module leaves them intact.
    MainModule.reset();
    // The sound must not depend on the module's memory, as the module is released before the
    // launcher is destroyed.
    QCOMPARE(s.player.sounding, fakeWave("Main6_4"));
}

void TestLauncher::missingCueStillAnimates() {
    Services s;
    // Leaves out the cue of icon 8 alone; the module itself opens normally.
    s.writeModule({"Main6_6"});
    setCuePlayer(&s.player);
    TFrmMain window(s.services());
    window.show();
    enter(window, window.icon(8));
    QVERIFY(window.icon(8)->Animate());
    QVERIFY(s.player.played.isEmpty());
}

// Different buttons and a modifier key, each on another icon, with the key of the category
// expected to open. Control numbers do not follow the order on the screen.
void TestLauncher::anyButtonOpensTheLessonWindow_data() {
    QTest::addColumn<int>("control");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("key");
    QTest::newRow("left on 《大学》") << 7 << Qt::LeftButton << Qt::KeyboardModifiers() << "Dx";
    QTest::newRow("right on 千字文") << 10 << Qt::RightButton << Qt::KeyboardModifiers() << "Qzw";
    QTest::newRow("middle on 英文儿歌") << 1 << Qt::MiddleButton << Qt::KeyboardModifiers() << "EnSong";
    QTest::newRow("shift-left at the corner of 百家姓")
        << 9 << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << "Bjx";
}

void TestLauncher::anyButtonOpensTheLessonWindow() {
    QFETCH(int, control);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, key);
    Services s;
    s.writeModule();
    TFrmMain window(s.services());
    window.show();
    // The press below goes through the window as a real one does, so the window must be on the
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Opens on the press, before any release.
    QTest::mousePress(window.icon(control), button, modifiers, QPoint(1, 1));
    // The press handler calls openModal directly, so the window is on record as soon as mousePress
    // returns.
    QCOMPARE(s.lessons.opened, QStringList{key});
    QVERIFY(!s.lessons.activeDuringOpen);
    // The factory did not touch the flag, so it was the launcher that turned hover back on.
    QVERIFY(LauncherActive);
    QTest::mouseRelease(window.icon(control), button, modifiers, QPoint(1, 1));
    QTest::mousePress(window.icon(control), button, modifiers, QPoint(1, 1));
    QCOMPARE(s.lessons.opened.size(), 2); // a new window each time
    QVERIFY(window.isVisible());
}

// While a lesson window is open, LauncherActive is false. Entering an icon then does nothing, but
// leaving one still stops its animation.
void TestLauncher::lessonWindowGatesHover() {
    Services s;
    s.writeModule();
    setCuePlayer(&s.player);
    TFrmMain window(s.services());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    enter(window, window.icon(7));
    QVERIFY(window.icon(7)->Animate());
    // Forgets the cue of the entry above, so that what is found later was played after this point.
    s.player.played.clear();
    s.lessons.whileOpen = [&] {
        // The pointer rests on the icon: nothing happens.
        enter(window, window.icon(7));
        // Still moving from before the window opened: opening a lesson does not stop the icon
        // under the pointer.
        QVERIFY(window.icon(7)->Animate());
        // Onto another icon: it neither animates nor sounds, and the one
        // left stops.
        enter(window, window.icon(9));
        QVERIFY(!window.icon(7)->Animate());
        QVERIFY(!window.icon(9)->Animate());
        QVERIFY(s.player.played.isEmpty());
    };
    // The steps above run inside this call, between the opening and the closing of the lesson
    // window.
    QTest::mousePress(window.icon(7), Qt::LeftButton);
    QCOMPARE(s.lessons.opened, QStringList{"Dx"});
    // Closed again: hover works as before.
    enter(window, window.icon(5));
    QVERIFY(window.icon(5)->Animate());
    QCOMPARE(s.player.played, QList<QByteArray>{fakeWave("Main6_3")});
}

// Runs the real application from start to end and records the order: the form closes within the
// press, then the event loop ends, the module is released and the form is destroyed.
void TestLauncher::exitEndsTheProgramInOrder() {
    Services s;
    s.writeModule();
    setCuePlayer(&s.player);
    QStringList steps;
    // Both flags start with the wrong value, so a step that is never reported fails the test.
    bool moduleOpenAtDestroy = true;
    bool pointerAtClose = false;
    // Once the launcher exists, the exit icon is pressed from the event loop.
    QTimer::singleShot(0, [&] {
        // runApplication makes the launcher itself, so the global is the only way to reach it.
        QVERIFY(FrmMain);
        FrmMain->onLifecycleStep = [&](const char* step) {
            steps << QString::fromLatin1(step);
            if (steps.last() == "FormClose") pointerAtClose = QGuiApplication::overrideCursor() != nullptr;
            if (steps.last() == "FormDestroy") moduleOpenAtDestroy = MainModule != nullptr;
        };
        QVERIFY(MainModule);
        // The right button ends the program as well as the left would.
        QTest::mousePress(FrmMain->icon(12), Qt::RightButton);
        // Placed after the press returns, this shows that closing happens inside the press and
        // destruction only later.
        steps << "pressed";
    });
    // Does not return until the program has ended, which is why the press was queued beforehand.
    const int code = launcher::runApplication(s.services());
    QCOMPARE(code, 0);
    QCOMPARE(steps, (QStringList{"FormClose", "pressed", "FormDestroy"}));
    QVERIFY(pointerAtClose);       // the pointer stays until the launcher is destroyed
    QVERIFY(!moduleOpenAtDestroy); // "Main.dll" released before that
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!FrmMain);
    QVERIFY(s.lessons.opened.isEmpty());
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Tovalin"));
}

void TestLauncher::placeholderLessonWindowIsModal() {
    QWidget launcherWindow;
    launcherWindow.setGeometry(0, 0, 1016, 704);
    launcherWindow.show();
    launcher::PlaceholderLessonWindowFactory factory;
    QString title;
    bool modal = false;
    // Turns null when the window is deleted, which is how the test sees that it freed itself.
    QPointer<QWidget> seen;
    LauncherActive = false; // as the press handler leaves it
    // openModal waits in an event loop of its own. The checks must be queued before the call, and
    // closing the window here is what lets it return.
    QTimer::singleShot(0, [&] {
        seen = QApplication::activeModalWidget();
        QVERIFY(seen);
        title = seen->windowTitle();
        modal = seen->isModal();
        QVERIFY(!LauncherActive);
        seen->close();
    });
    factory.openModal(launcher::iconOfControl(10)->category, &launcherWindow);
    QCOMPARE(title, QStringLiteral("千字文"));
    QVERIFY(modal);
    QVERIFY(LauncherActive); // its close handler gave the launcher back its hover
    // The window asks for its deletion through the event queue, and no event loop is running now,
    // so the request is carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!seen); // and it freed itself
    QCOMPARE(factory.opened(), 1);
}

// The places stretch with the width and the height separately, but pictures and captions grow by
// one factor, the smaller of the two, so they keep their shape. At 1920 x 1080 the factors are
// about 1.89 and 1.53, and the pictures take 1.53.
void TestLauncher::bigScreens_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<double>("sx"); // how the places follow the background
    QTest::addColumn<double>("sy");
    QTest::addColumn<double>("scale"); // how the pictures and captions grow

    QTest::newRow("the design") << QSize(1016, 704) << 1.0 << 1.0 << 1.0;
    QTest::newRow("twice the design") << QSize(2032, 1408) << 2.0 << 2.0 << 2.0;
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << 1920 / 1016.0 << 1080 / 704.0 << 1080 / 704.0;
    QTest::newRow("3840 x 2160") << QSize(3840, 2160) << 3840 / 1016.0 << 2160 / 704.0 << 2160 / 704.0;
    // The height alone would allow growth, but the width is below 1016, so nothing is scaled.
    QTest::newRow("narrower than the design keeps it") << QSize(800, 800) << 1.0 << 1.0 << 1.0;
}

void TestLauncher::bigScreens() {
    QFETCH(QSize, client);
    QFETCH(double, sx);
    QFETCH(double, sy);
    QFETCH(double, scale);
    Services s;
    s.writeModule();
    TFrmMain window(s.services());
    window.show();
    // Resized after it is shown, so the layout must follow a change and not only the first size.
    window.resize(client);
    QCOMPARE(window.MYImage1->geometry(), QRect(QPoint(0, 0), client)); // the background fills it
    for (const launcher::LauncherIcon& entry : launcher::iconTable()) {
        controls::TMyRxGIFAnimator* icon = window.icon(entry.control);
        const QRect at = icon->geometry();
        // Both coordinates are measured from the window's corner and rounded after scaling, not
        // before.
        QCOMPARE(at.topLeft(), QPoint(qRound(entry.place.x() * sx), qRound(entry.place.y() * sy)));
        // Grown, never out of shape.
        QCOMPARE(at.size(), QSize(qRound(entry.place.width() * scale), qRound(entry.place.height() * scale)));
        QLabel* caption = window.label(entry.label);
        QCOMPARE(caption->pos(),
                 QPoint(qRound(entry.captionPlace.x() * sx), qRound(entry.captionPlace.y() * sy)));
        QCOMPARE(caption->font().pixelSize(), qRound(14 * scale));
        // The whole caption still shows.
        QVERIFY(caption->width() >= caption->fontMetrics().horizontalAdvance(caption->text()));
    }
    // The picture is drawn at the icon's size, smoothly: a grown icon shows
    // colours between those of its picture, not blocks of them.
    controls::TMyRxGIFAnimator* monkey = window.icon(8);
    const QImage shown = monkey->grab().toImage();
    // grab() returns device pixels, so on a dense screen the image is larger than the widget's
    // size.
    QCOMPARE(shown.size(), monkey->size() * monkey->devicePixelRatio());
    // Blending adds colours, while repeating pixels would leave their number as it was. At the
    // designed size there is nothing to blend, so the check is left out.
    if (scale > 1.0) QVERIFY(opaqueColours(shown) > 2 * opaqueColours(monkey->currentImage()));
}

void TestLauncher::picturesOnADenseScreen() {
    // A screen with two device pixels to a pixel: the icons keep their
    // designed size in pixels and are drawn with all the device pixels,
    // smoothly, not as blocks of four.
    Services s;
    s.writeModule();
    TFrmMain window(s.services());
    // Forces the native window into being, as windowHandle() is null before that and the screen is
    // to be chosen before the window shows.
    window.winId();
    QScreen* dense = faketest::fakeScreen(QStringLiteral("4 dense"));
    QVERIFY(dense);
    window.windowHandle()->setScreen(dense);
    window.show();
    // The constructor sized the window for the primary screen; at the designed size nothing but
    // the screen's density can enlarge the pictures.
    window.resize(launcher::kDesignedWidth, launcher::kDesignedHeight);
    controls::TMyRxGIFAnimator* monkey = window.icon(8);
    QCOMPARE(monkey->devicePixelRatioF(), 2.0);
    // Sizes in widget pixels do not change with the density; only the drawing gets finer.
    QCOMPARE(monkey->size(), monkey->currentImage().size());
    const QImage shown = monkey->grab().toImage();
    QCOMPARE(shown.size(), monkey->size() * 2);
    QVERIFY(opaqueColours(shown) > 2 * opaqueColours(monkey->currentImage()));
    // The background, too.
    const QImage background = window.MYImage1->grab().toImage();
    QCOMPARE(background.size(), window.MYImage1->size() * 2);
}

// Up and down run through the columns as one ring, left and right keep the height and stop at the
// edges. The first arrow key lands on icon 2 whatever its direction.
void TestLauncher::keyboardWalksTheIcons_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<int>>("visited"); // the icon reached by each key, in control numbers

    // The columns, top to bottom: 2 1 3 4 | 5 6 7 8 | 10 9 12.
    QTest::newRow("the first key reaches the top of the first column") << "right" << QList<int>{2};
    QTest::newRow("down the column and on to the next")
        << "down down down down down" << QList<int>{2, 1, 3, 4, 5};
    QTest::newRow("up from the first wraps to the last") << "down up" << QList<int>{2, 12};
    // Icon 1 is second in its column, so right leads to 6, second in the next, and then to 9.
    QTest::newRow("right to the icon nearest in height") << "down down right right" << QList<int>{2, 1, 6, 9};
    QTest::newRow("left back") << "down down down down right left" << QList<int>{2, 1, 3, 4, 8, 4};
    // The second key finds no column to the left and stays on 2; the last finds none to the right
    // of 9.
    QTest::newRow("no column beyond the edges")
        << "down left down right right right" << QList<int>{2, 2, 1, 6, 9, 9};
}

void TestLauncher::keyboardWalksTheIcons() {
    QFETCH(QString, keys);
    QFETCH(QList<int>, visited);
    Services s;
    s.writeModule();
    setCuePlayer(&s.player);
    TFrmMain window(s.services());
    window.show();
    // 0 stands for no icon: until the first arrow key nothing is chosen and no frame is drawn.
    QCOMPARE(window.keyboardIcon(), 0);
    QVERIFY(!window.keyboardFocusFrame()->isVisible());
    QList<int> reached;
    QList<QByteArray> expectedCues;
    for (const QString& key : keys.split(' ')) {
        pressKeys(&window, key);
        reached << window.keyboardIcon();
        // As under the pointer: the icon reached animates and speaks, the
        // one left stops; the frame shows it.
        const int control = window.keyboardIcon();
        // Goes through the whole table, so it also finds an icon that was left but went on moving.
        for (const launcher::LauncherIcon& icon : launcher::iconTable())
            QCOMPARE(window.icon(icon.control)->Animate(), icon.control == control);
        // A key that does not move plays no cue again. For the visits 2 2 1 6 9 9 four cues are
        // expected. The first visit has no predecessor and counts as a move.
        if (reached.size() == 1 || reached.last() != reached.value(reached.size() - 2))
            expectedCues << fakeWave(launcher::iconOfControl(control)->cue);
        QWidget* frame = window.keyboardFocusFrame();
        QVERIFY(frame->isVisible());
        QVERIFY(frame->geometry().contains(window.icon(control)->geometry()));
    }
    QCOMPARE(reached, visited);
    QCOMPARE(s.player.played, expectedCues);
    QVERIFY(s.lessons.opened.isEmpty());
}

void TestLauncher::keyboardOpens_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<bool>("closed");

    QTest::newRow("enter opens the icon reached")
        << "down enter" << QStringList{launcher::iconOfControl(2)->category.key} << false;
    // Both keys are pressed on icon 1, so the same lesson is opened twice.
    QTest::newRow("space and the keypad's enter too")
        << "down down space pad"
        << QStringList{launcher::iconOfControl(1)->category.key, launcher::iconOfControl(1)->category.key}
        << false;
    // No icon has been reached, so there is nothing to open.
    QTest::newRow("nothing before an arrow key") << "enter space" << QStringList{} << false;
    // Down reaches icon 2, up wraps to 12, the exit icon. Enter then closes the window and opens
    // no lesson.
    QTest::newRow("the exit icon ends the program") << "down up enter" << QStringList{} << true;
}

void TestLauncher::keyboardOpens() {
    QFETCH(QString, keys);
    QFETCH(QStringList, opened);
    QFETCH(bool, closed);
    Services s;
    s.writeModule();
    TFrmMain window(s.services());
    window.show();
    // pressKeys sends the keys through the native window only while the widget is active, so this
    // wait decides which way they go.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pressKeys(&window, keys);
    QCOMPARE(s.lessons.opened, opened);
    QCOMPARE(window.isVisible(), !closed);
    if (!opened.isEmpty()) QVERIFY(!s.lessons.activeDuringOpen);
}

void TestLauncher::keyboardWaitsForTheLessonWindow() {
    Services s;
    s.writeModule();
    setCuePlayer(&s.player);
    TFrmMain window(s.services());
    window.show();
    pressKeys(&window, "down");
    s.player.played.clear();
    // While a lesson window is open the launcher's keys do nothing.
    s.lessons.whileOpen = [&] { pressKeys(&window, "down down enter"); };
    pressKeys(&window, "enter");
    QCOMPARE(s.lessons.opened.size(), 1);
    // The choice is still where it was, so the user goes on from the same icon once the lesson is
    // closed.
    QCOMPARE(window.keyboardIcon(), 2);
    QVERIFY(s.player.played.isEmpty());
}

// On the platform's usual screen, with others beside it (FakeScreens.h).
int main(int argc, char** argv) {
    // Takes the place of QTEST_MAIN because the tests need more than one screen:
    // picturesOnADenseScreen asks for one of them by name.
    return faketest::runOnFakeScreens<TestLauncher>(argc, argv);
}

#include "test_launcher.moc"
