// Enter and leave notifications raised at idle moments: leave before enter,
// one control under the pointer for the whole application, windows blocked by
// a modal window included.
#include "ControlUnderPointer.h"
#include "MYImage.h"
#include "MyRxlibgif.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QTest>
#include <QTimer>

using controls::ControlUnderPointer;
using controls::TMYImage;
using controls::TMyRxGIFAnimator;

namespace {

// Records the notifications a parent hears from its children.
class ParentEar : public QObject {
public:
    QStringList heard;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == controls::cmMouseEnterType() || event->type() == controls::cmMouseLeaveType()) {
            auto* notify = static_cast<controls::ControlNotifyEvent*>(event);
            heard << QStringLiteral("%1 %2").arg(event->type() == controls::cmMouseEnterType() ? "enter"
                                                                                               : "leave",
                                                 notify->control()->objectName());
        }
        return false;
    }
};

// A window like the launcher: a background picture, two icons and a caption.
struct Fixture {
    QWidget window;
    TMYImage* background;
    TMyRxGIFAnimator* left;
    TMyRxGIFAnimator* right;
    QLabel* caption;
    QStringList log;

    Fixture() {
        window.setObjectName("window");
        window.setGeometry(100, 100, 300, 200);
        background = new TMYImage(&window);
        background->setObjectName("background");
        background->setAlignClient(true);
        caption = new QLabel("caption", &window);
        caption->setObjectName("caption");
        caption->setGeometry(10, 70, 60, 14);
        left = new TMyRxGIFAnimator(&window);
        left->setObjectName("left");
        left->setGeometry(10, 10, 50, 50);
        right = new TMyRxGIFAnimator(&window);
        right->setObjectName("right");
        right->setGeometry(100, 10, 50, 50);
        for (auto* icon : {left, right}) {
            icon->OnMouseEnter = [this](QObject* s) { log << "enter " + s->objectName(); };
            icon->OnMouseLeave = [this](QObject* s) { log << "leave " + s->objectName(); };
        }
        background->OnMouseEnter = [this](QObject* s) { log << "enter " + s->objectName(); };
        background->OnMouseLeave = [this](QObject* s) { log << "leave " + s->objectName(); };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ControlUnderPointer::instance().reset();
    }
    QPoint at(int x, int y) const { return window.mapToGlobal(QPoint(x, y)); }
};

} // namespace

class TestControlUnderPointer : public QObject {
    Q_OBJECT
private slots:
    void raisesLeaveBeforeEnter_data();
    void raisesLeaveBeforeEnter();
    void emptyEventsOnlyTellTheParent();
    void blockedWindowStillHearsThePointer();
    void idleMomentRaisesTheNotifications();
    void controlDestroyedUnderThePointer();
};

void TestControlUnderPointer::raisesLeaveBeforeEnter_data() {
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("onto an icon") << QList<QPoint>{{5, 5}, {20, 20}}
                                  << QStringList{"enter background", "leave background", "enter left"};
    QTest::newRow("resting on an icon")
        << QList<QPoint>{{20, 20}, {21, 22}, {30, 30}} << QStringList{"enter left"};
    QTest::newRow("icon straight to icon")
        << QList<QPoint>{{20, 20}, {120, 20}} << QStringList{"enter left", "leave left", "enter right"};
    // The caption is a control of its own that raises nothing.
    QTest::newRow("icon to its caption") << QList<QPoint>{{20, 20}, {20, 75}, {20, 20}}
                                         << QStringList{"enter left", "leave left", "enter left"};
    // Only the controls found at the idle moments count, not those crossed.
    QTest::newRow("jump across the background")
        << QList<QPoint>{{20, 20}, {120, 20}, {20, 20}}
        << QStringList{"enter left", "leave left", "enter right", "leave right", "enter left"};
    QTest::newRow("off the window") << QList<QPoint>{{20, 20}, {-50, -50}, {-60, -60}}
                                    << QStringList{"enter left", "leave left"};
}

void TestControlUnderPointer::raisesLeaveBeforeEnter() {
    QFETCH(QList<QPoint>, path);
    QFETCH(QStringList, expected);
    Fixture f;
    for (const QPoint& p : path)
        ControlUnderPointer::instance().checkAt(f.at(p.x(), p.y()));
    QCOMPARE(f.log, expected);
}

void TestControlUnderPointer::emptyEventsOnlyTellTheParent() {
    Fixture f;
    f.left->OnMouseEnter = nullptr;
    f.left->OnMouseLeave = nullptr;
    ParentEar ear;
    f.window.installEventFilter(&ear);
    ControlUnderPointer::instance().checkAt(f.at(20, 20));
    ControlUnderPointer::instance().checkAt(f.at(120, 20));
    QCOMPARE(ear.heard, (QStringList{"enter left", "leave left", "enter right"}));
    QCOMPARE(f.log, QStringList{"enter right"});
}

void TestControlUnderPointer::blockedWindowStillHearsThePointer() {
    Fixture f;
    ControlUnderPointer::instance().checkAt(f.at(20, 20));
    QDialog modal;
    modal.setGeometry(f.window.geometry().left() + 200, f.window.geometry().top() + 120, 80, 60);
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&modal));
    QVERIFY(!f.window.isEnabled() || QApplication::activeModalWidget() == &modal);
    // Resting on the icon while the modal window opens: nothing.
    ControlUnderPointer::instance().checkAt(f.at(20, 20));
    QCOMPARE(f.log, QStringList{"enter left"});
    // The blocked window's icons still get their notifications.
    ControlUnderPointer::instance().checkAt(f.at(120, 20));
    QCOMPARE(f.log, (QStringList{"enter left", "leave left", "enter right"}));
    // Onto the modal window: a leave.
    ControlUnderPointer::instance().checkAt(f.at(230, 150));
    QCOMPARE(ControlUnderPointer::instance().current(), &modal);
    QCOMPARE(f.log.last(), QStringLiteral("leave right"));
}

void TestControlUnderPointer::idleMomentRaisesTheNotifications() {
    Fixture f;
    ControlUnderPointer::instance().install();
    // An event loop that waits: its idle moments are where the check runs.
    auto idleFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    QCursor::setPos(f.at(120, 20));
    idleFor(50);
    QVERIFY(f.log.contains("enter right"));
    QCursor::setPos(f.at(20, 20));
    idleFor(50);
    QVERIFY(f.log.contains("enter left"));
    ControlUnderPointer::instance().uninstall();
    const int leaveRight = int(f.log.indexOf("leave right"));
    QVERIFY(leaveRight >= 0 && leaveRight < f.log.indexOf("enter left"));
}

void TestControlUnderPointer::controlDestroyedUnderThePointer() {
    // A lesson window closing under the pointer takes its controls with it:
    // no leave can reach them, and the next control still gets its enter.
    Fixture f;
    ControlUnderPointer::instance().checkAt(f.at(120, 20));
    delete f.right;
    QCOMPARE(ControlUnderPointer::instance().current(), nullptr);
    ControlUnderPointer::instance().checkAt(f.at(20, 20));
    QCOMPARE(f.log, (QStringList{"enter right", "enter left"}));
}

QTEST_MAIN(TestControlUnderPointer)
#include "test_control_under_pointer.moc"
