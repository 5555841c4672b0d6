// The launcher window: start-up with and without "Main.dll", hover gating by
// LauncherActive, presses on the icons, cues, the pointer and the order of
// the program's end.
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

using controls::ControlUnderPointer;
using launcher::TFrmMain;

namespace {

// Remembers what it was asked to play; a new cue replaces the one sounding.
class RecordingPlayer final : public MemorySoundPlayer {
public:
    QList<QByteArray> played;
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
    std::function<void()> whileOpen;
    void openModal(const launcher::Category& category, QWidget*) override {
        opened << category.key;
        activeDuringOpen = LauncherActive;
        if (whileOpen) whileOpen();
        // Like the real lesson windows, leaves LauncherActive to the launcher.
    }
    bool activeDuringOpen = true;
};

QByteArray fakeWave(const QByteArray& tag) {
    return QByteArray("RIFF\x10\0\0\0WAVEdata", 16) + tag;
}

QByteArray dragonCursor() {
    QImage frame(32, 32, QImage::Format_ARGB32);
    frame.fill(QColor(0, 160, 60));
    return pictures::writeAni({frame, frame.mirrored()}, {1, 1}, {6, 6});
}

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
        QVERIFY2(writer.write(folder.filePath("Main.dll"), &error), qPrintable(error));
    }
};

struct BoxRecord {
    QWidget* owner = nullptr;
    bool ownerVisible = true;
    QString text, caption;
    dialogs::BoxIcon icon = dialogs::BoxIcon::Information;
    int count = 0;
};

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
};

void TestLauncher::init() {
    ControlUnderPointer::instance().reset();
    LauncherActive = false;
}

void TestLauncher::cleanup() {
    dialogs::setMessageBoxHook({});
    MainModule.reset();
    setCuePlayer(nullptr);
}

void TestLauncher::missingModuleIsReportedBeforeTheLauncherShows() {
    Services s;
    BoxRecord box;
    dialogs::setMessageBoxHook(
        [&](QWidget* owner, const QString& text, const QString& caption, dialogs::BoxIcon icon) {
            box = {owner, owner && owner->isVisible(), text, caption, icon, box.count + 1};
            QVERIFY(LauncherActive); // set before the check
        });
    TFrmMain window(s.services());
    QCOMPARE(box.count, 1);
    QCOMPARE(box.owner, &window);
    QVERIFY(!box.ownerVisible);
    QCOMPARE(box.text, QStringLiteral("找不到资源文件Main.dll"));
    QCOMPARE(box.caption, QStringLiteral("出错"));
    QVERIFY(box.icon == dialogs::BoxIcon::Error);
    QVERIFY(!MainModule);
    QCOMPARE(window.size(), QSize(launcher::kDesignedWidth, launcher::kDesignedHeight));
    QVERIFY(!window.pointer().isInstalled());
    // The launcher works all the same, silently.
    setCuePlayer(&s.player);
    window.show();
    enter(window, window.icon(7));
    QVERIFY(window.icon(7)->Animate());
    QVERIFY(s.player.played.isEmpty());
}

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
    junk.write("MZ but nothing else");
    junk.close();
    int boxes = 0;
    dialogs::setMessageBoxHook([&](QWidget*, const QString&, const QString&, dialogs::BoxIcon) { ++boxes; });
    TFrmMain window(s.services());
    QCOMPARE(boxes, 0);
    QVERIFY(!MainModule);
    QCOMPARE(window.geometry(), QGuiApplication::primaryScreen()->geometry()); // sized all the same
    QVERIFY(!window.pointer().isInstalled());
}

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
        QVERIFY(!icon->Animate());
        QCOMPARE(icon->frameIndex(), 0);
        QLabel* caption = window.label(entry.label);
        QCOMPARE(caption->text(), entry.category.caption);
        QCOMPARE(caption->pos(), entry.captionPlace);
        taken << entry.place;
        for (const launcher::LauncherIcon& other : launcher::iconTable())
            QVERIFY2(!caption->geometry().intersects(other.place), qPrintable(caption->objectName()));
    }
    for (int i = 0; i < taken.size(); ++i)
        for (int j = i + 1; j < taken.size(); ++j)
            QVERIFY(!taken[i].intersects(taken[j]));
    QCOMPARE(window.MYImage1->geometry(), window.rect());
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
    enter(window, window.icon(12));
    QCOMPARE(s.player.played.last(), fakeWave("quit"));
}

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
    enter(window, window.MYImage1);
    enter(window, window.icon(6)); // again: the same cue from its start
    QCOMPARE(s.player.played,
             (QList<QByteArray>{fakeWave("Main6_3"), fakeWave("Main6_4"), fakeWave("Main6_4")}));
    // The player holds copies: releasing the module leaves them intact.
    MainModule.reset();
    QCOMPARE(s.player.sounding, fakeWave("Main6_4"));
}

void TestLauncher::missingCueStillAnimates() {
    Services s;
    s.writeModule({"Main6_6"});
    setCuePlayer(&s.player);
    TFrmMain window(s.services());
    window.show();
    enter(window, window.icon(8));
    QVERIFY(window.icon(8)->Animate());
    QVERIFY(s.player.played.isEmpty());
}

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
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Opens on the press, before any release.
    QTest::mousePress(window.icon(control), button, modifiers, QPoint(1, 1));
    QCOMPARE(s.lessons.opened, QStringList{key});
    QVERIFY(!s.lessons.activeDuringOpen);
    QVERIFY(LauncherActive);
    QTest::mouseRelease(window.icon(control), button, modifiers, QPoint(1, 1));
    QTest::mousePress(window.icon(control), button, modifiers, QPoint(1, 1));
    QCOMPARE(s.lessons.opened.size(), 2); // a new window each time
    QVERIFY(window.isVisible());
}

void TestLauncher::lessonWindowGatesHover() {
    Services s;
    s.writeModule();
    setCuePlayer(&s.player);
    TFrmMain window(s.services());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    enter(window, window.icon(7));
    QVERIFY(window.icon(7)->Animate());
    s.player.played.clear();
    s.lessons.whileOpen = [&] {
        // The pointer rests on the icon: nothing happens.
        enter(window, window.icon(7));
        QVERIFY(window.icon(7)->Animate());
        // Onto another icon: it neither animates nor sounds, and the one
        // left stops.
        enter(window, window.icon(9));
        QVERIFY(!window.icon(7)->Animate());
        QVERIFY(!window.icon(9)->Animate());
        QVERIFY(s.player.played.isEmpty());
    };
    QTest::mousePress(window.icon(7), Qt::LeftButton);
    QCOMPARE(s.lessons.opened, QStringList{"Dx"});
    // Closed again: hover works as before.
    enter(window, window.icon(5));
    QVERIFY(window.icon(5)->Animate());
    QCOMPARE(s.player.played, QList<QByteArray>{fakeWave("Main6_3")});
}

void TestLauncher::exitEndsTheProgramInOrder() {
    Services s;
    s.writeModule();
    setCuePlayer(&s.player);
    QStringList steps;
    bool moduleOpenAtDestroy = true;
    bool pointerAtClose = false;
    // Once the launcher exists, the exit icon is pressed from the event loop.
    QTimer::singleShot(0, [&] {
        QVERIFY(FrmMain);
        FrmMain->onLifecycleStep = [&](const char* step) {
            steps << QString::fromLatin1(step);
            if (steps.last() == "FormClose") pointerAtClose = QGuiApplication::overrideCursor() != nullptr;
            if (steps.last() == "FormDestroy") moduleOpenAtDestroy = MainModule != nullptr;
        };
        QVERIFY(MainModule);
        QTest::mousePress(FrmMain->icon(12), Qt::RightButton);
        steps << "pressed";
    });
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
    QPointer<QWidget> seen;
    LauncherActive = false; // as the press handler leaves it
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!seen); // and it freed itself
    QCOMPARE(factory.opened(), 1);
}

QTEST_MAIN(TestLauncher)
#include "test_launcher.moc"
