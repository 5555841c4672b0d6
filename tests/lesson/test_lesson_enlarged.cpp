// A lesson window shown enlarged (F11): it fills its screen, everything in it
// grows by one scale in the designed proportions, with bands of the window's
// colour where the screen's shape differs; F11 or Escape bring it back.
#include "../common/FakeScreens.h"
#include "LessonFixtures.h"

#include "LessonListBox.h"
#include "LessonWindow.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWindow>
#include <QtTest>

#include <cmath>

using lesson::LessonCategory;
using lesson::LessonWindow;

namespace {

// Keys as a test writes them: "F11", "Escape", "^F11" (Ctrl+F11), "F11 held"
// (a repeat of a held key).
void press(QWidget* to, const QString& key) {
    if (key == "F11") {
        QTest::keyClick(to, Qt::Key_F11);
    } else if (key == "Escape") {
        QTest::keyClick(to, Qt::Key_Escape);
    } else if (key == "^F11") {
        QTest::keyClick(to, Qt::Key_F11, Qt::ControlModifier);
    } else if (key == "F11 held") {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(to, &repeat);
    } else {
        qFatal("unknown key %s", qPrintable(key));
    }
}

// Where a designed rectangle is shown: its edges scaled into the shown area,
// to the pixel either way.
bool placedAt(const QRect& actual, const QRect& designed, const QRect& area, double scale) {
    auto near = [](int a, double b) { return std::abs(a - b) <= 1.0; };
    return near(actual.left(), area.left() + designed.left() * scale) &&
           near(actual.top(), area.top() + designed.top() * scale) &&
           near(actual.left() + actual.width(), area.left() + (designed.left() + designed.width()) * scale) &&
           near(actual.top() + actual.height(), area.top() + (designed.top() + designed.height()) * scale);
}

const QColor kWindowColour(240, 202, 166);

} // namespace

class TestEnlargedWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fillsTheScreen_data();
    void fillsTheScreen();
    void keys_data();
    void keys();

private:
    LessonWindow* openOn(const QString& key, const QString& screen);

    std::unique_ptr<PackageFolder> m_folder;
    std::unique_ptr<RecordedBoxes> m_boxes;
    QPointer<LessonWindow> m_window;
};

void TestEnlargedWindow::init() {
    m_folder = std::make_unique<PackageFolder>();
    QVERIFY(m_folder->QVERIFY_ok);
    m_boxes = std::make_unique<RecordedBoxes>();
    for (const LessonCategory& c : lesson::lessonCategories()) {
        lesson::unitState(c).CurrentIndex = 0;
        QVERIFY(m_folder->write(c.packageFile, PackageFolder::lessonPackage(kFiveLines, kFiveLessons)));
    }
}

void TestEnlargedWindow::cleanup() {
    if (m_window) m_window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_window.data();
    m_boxes.reset();
    m_folder.reset();
}

LessonWindow* TestEnlargedWindow::openOn(const QString& key, const QString& screen) {
    m_window = new LessonWindow(category(key), {new ScriptedFlash, m_folder->folder()});
    m_window->winId();
    if (QScreen* on = faketest::fakeScreen(screen)) m_window->windowHandle()->setScreen(on);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window)) return nullptr;
    return m_window;
}

void TestEnlargedWindow::fillsTheScreen_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<double>("scale"); // the smaller of the screen's two scales over 800 x 600
    QTest::addColumn<QRect>("area");   // where the designed client area is shown

    QTest::newRow("a screen of the window's size") << "Dx"
                                                   << "0 usual" << 1.0 << QRect(0, 0, 800, 600);
    QTest::newRow("full HD: bands left and right") << "Dx"
                                                   << "1 full HD" << 1.8 << QRect(240, 0, 1440, 1080);
    QTest::newRow("4K, a member without continuous play") << "Poem"
                                                          << "2 4K" << 3.6 << QRect(480, 0, 2880, 2160);
    QTest::newRow("portrait: bands above and below") << "Qzw"
                                                     << "3 portrait" << 1.28 << QRect(0, 256, 1024, 768);
    QTest::newRow("two device pixels to a pixel") << "Szj"
                                                  << "4 dense" << 800 / 600.0 << QRect(106, 0, 1067, 800);
}

void TestEnlargedWindow::fillsTheScreen() {
    QFETCH(QString, key);
    QFETCH(QString, screen);
    QFETCH(double, scale);
    QFETCH(QRect, area);
    LessonWindow* w = openOn(key, screen);
    QVERIFY(w);
    const QRect normal = w->geometry();
    QCOMPARE(normal.size(), QSize(800, 600));
    const lesson::LessonLayout& layout = w->category().layout;
    QWidget* image = w->findChild<QWidget*>(QStringLiteral("Image1"));
    QVERIFY(image);

    press(w->ListBox1(), "F11");
    QVERIFY(w->isEnlarged());
    QTRY_COMPARE(w->geometry(), faketest::fakeScreen(screen)->geometry());
    QCOMPARE(w->shownArea(), area);
    QVERIFY(qFuzzyCompare(w->shownScale(), scale));
    QCOMPARE(image->geometry(), area);
    QVERIFY(placedAt(w->Label1()->geometry(), layout.label1, area, scale));
    QVERIFY(placedAt(w->ListBox1()->geometry(), layout.listBox1, area, scale));
    QVERIFY(placedAt(w->Panel1()->geometry(), layout.panel1, area, scale));
    QCOMPARE(w->Flash1()->widget()->geometry(), w->Panel1()->rect().adjusted(1, 1, -1, -1));
    // Captions and lines grow with the rest.
    QCOMPARE(w->Label1()->font().pixelSize(), qRound(35 * scale));
    QCOMPARE(w->ListBox1()->font().pixelSize(), qRound(14 * scale));
    QCOMPARE(w->ListBox1()->visualItemRect(w->ListBox1()->item(1)).height(), qRound(14 * scale));
    const qreal ratio = w->devicePixelRatioF();
    const std::pair<QAbstractButton*, QRect> buttons[] = {{w->continuousButton(), layout.continuous},
                                                          {w->explanationButton(), layout.explanation},
                                                          {w->previousButton(), layout.previous},
                                                          {w->nextButton(), layout.next},
                                                          {w->exitButton(), layout.exit}};
    for (const auto& [button, designed] : buttons) {
        if (!button) continue;
        QVERIFY2(placedAt(button->geometry(), designed, area, scale), qPrintable(button->objectName()));
        QCOMPARE(button->iconSize(), QSize(qRound(32 * scale), qRound(32 * scale)));
        // The picture is made for the size it is shown at, in device pixels,
        // rather than left at its own 32 pixels for the style to blow up.
        const QPixmap picture = button->icon().pixmap(button->iconSize(), ratio);
        QCOMPARE(picture.size(), button->iconSize() * ratio);
    }
    // The bands take the window's colour; the area shows the background picture.
    const QImage shot = w->grab().toImage();
    QCOMPARE(shot.size(), w->size() * ratio);
    auto at = [&](int x, int y) { return QColor(shot.pixel(int(x * ratio), int(y * ratio))); };
    if (area.left() > 0) {
        QCOMPARE(at(area.left() / 2, w->height() / 2), kWindowColour);
        QCOMPARE(at(w->width() - area.left() / 2, w->height() / 2), kWindowColour);
    }
    if (area.top() > 0) {
        QCOMPARE(at(w->width() / 2, area.top() / 2), kWindowColour);
        QCOMPARE(at(w->width() / 2, w->height() - area.top() / 2), kWindowColour);
    }
    QVERIFY(at(area.left() + 2, area.top() + 2) != kWindowColour);

    // And back, to the designed places.
    press(w->ListBox1(), "F11");
    QVERIFY(!w->isEnlarged());
    QTRY_COMPARE(w->geometry(), normal);
    QCOMPARE(w->shownArea(), QRect(0, 0, 800, 600));
    QCOMPARE(image->geometry(), QRect(0, 0, 800, 600));
    QCOMPARE(w->Panel1()->geometry(), layout.panel1);
    QCOMPARE(w->ListBox1()->geometry(), layout.listBox1);
    QCOMPARE(w->exitButton()->geometry(), layout.exit);
    QCOMPARE(w->exitButton()->iconSize(), QSize(32, 32));
    QCOMPARE(w->Label1()->font().pixelSize(), 35);
    QCOMPARE(w->ListBox1()->visualItemRect(w->ListBox1()->item(1)).height(), 14);
}

void TestEnlargedWindow::keys_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("enlarged");

    QTest::newRow("F11 enlarges") << QStringList{"F11"} << true;
    QTest::newRow("F11 again brings it back") << QStringList{"F11", "F11"} << false;
    QTest::newRow("Escape brings it back") << QStringList{"F11", "Escape"} << false;
    // Escape never closed a lesson window, and still does not.
    QTest::newRow("Escape at the usual size does nothing") << QStringList{"Escape"} << false;
    QTest::newRow("a second Escape does nothing") << QStringList{"F11", "Escape", "Escape"} << false;
    QTest::newRow("a held F11 switches once") << QStringList{"F11", "F11 held", "F11 held"} << true;
    QTest::newRow("Ctrl+F11 is not the grown-up's") << QStringList{"^F11"} << false;
}

void TestEnlargedWindow::keys() {
    QFETCH(QStringList, keys);
    QFETCH(bool, enlarged);
    LessonWindow* w = openOn("Dx", "1 full HD");
    QVERIFY(w);
    // From the list, which has the focus, and from the movie, which hears
    // keys once it was clicked.
    for (QWidget* to : {static_cast<QWidget*>(w->ListBox1()), w->Flash1()->widget()}) {
        for (const QString& key : keys)
            press(to, key);
        QCOMPARE(w->isEnlarged(), enlarged);
        QCOMPARE(bool(w->windowState() & Qt::WindowFullScreen), enlarged);
        QVERIFY(w->isVisible());
        if (enlarged) press(to, "F11");
    }
    QCOMPARE(w->ListBox1()->currentRow(), 0); // no key reached the list
    QVERIFY(m_boxes->boxes.empty());
}

int main(int argc, char** argv) {
    return faketest::runOnFakeScreens<TestEnlargedWindow>(argc, argv);
}

#include "test_lesson_enlarged.moc"
