// The surface hands the pointer to the movie's buttons: the hand pointer
// over a button, its over and down looks, and right-button presses that
// never reach the movie.
#include "surface/MovieSurface.h"
#include "SwfWriter.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace swftest;

namespace {

// A 40x40 px stage, a 20 px button in its top left corner: red up, green
// over, blue down.
std::vector<uint8_t> buttonMovie() {
    BitWriter w;
    w.u16(10);
    w.u8(0);
    w.u16(0); // no actions
    for (auto [states, id] : {std::pair{0x09, 1}, std::pair{0x02, 2}, std::pair{0x04, 3}}) {
        w.u8(static_cast<uint8_t>(states));
        w.u16(static_cast<uint16_t>(id));
        w.u16(1);
        w.matrix(1, 0, 0, 1, 0, 0);
        w.u8(0);
    }
    w.u8(0);
    return movie({filledRect(1, 400, 400, 255, 0, 0), filledRect(2, 400, 400, 0, 255, 0), filledRect(3, 400, 400, 0, 0, 255), tag(34, w.bytes),
                  placeObject2(1, 10, false), showFrame()},
                 1, 40, 40);
}

} // namespace

class TestSurfacePointer : public QObject {
    Q_OBJECT

private slots:
    void pointerDrivesButtons_data();
    void pointerDrivesButtons();
};

void TestSurfacePointer::pointerDrivesButtons_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("button"); // Qt::MouseButton pressed there
    QTest::addColumn<QRgb>("hovered");
    QTest::addColumn<QRgb>("pressed");
    QTest::addColumn<bool>("hand");
    QTest::newRow("left press on the button") << QPoint(5, 5) << int(Qt::LeftButton) << qRgb(0, 255, 0)
                                              << qRgb(0, 0, 255) << true;
    QTest::newRow("right press never reaches it") << QPoint(5, 5) << int(Qt::RightButton) << qRgb(0, 255, 0)
                                                  << qRgb(0, 255, 0) << true;
    QTest::newRow("beside the button") << QPoint(30, 30) << int(Qt::LeftButton) << qRgb(255, 0, 0)
                                       << qRgb(255, 0, 0) << false;
}

void TestSurfacePointer::pointerDrivesButtons() {
    QFETCH(QPoint, at);
    QFETCH(int, button);
    QFETCH(QRgb, hovered);
    QFETCH(QRgb, pressed);
    QFETCH(bool, hand);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("button.swf");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const auto bytes = buttonMovie();
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    MovieSurface surface;
    surface.resize(40, 40);
    surface.setMovie(path);
    surface.show();
    QVERIFY(QTest::qWaitForWindowExposed(&surface));
    auto pixel = [&] { return surface.grab().toImage().pixel(QPoint(5, 5)); };
    QCOMPARE(pixel(), qRgb(255, 0, 0));
    // From elsewhere first: a move to where the pointer already is is no move.
    QTest::mouseMove(&surface, QPoint(39, 0));
    QTest::mouseMove(&surface, at);
    QCOMPARE(surface.cursor().shape(), hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QCOMPARE(pixel(), hovered);
    QTest::mousePress(&surface, Qt::MouseButton(button), {}, at);
    QCOMPARE(pixel(), pressed);
    QTest::mouseRelease(&surface, Qt::MouseButton(button), {}, at);
    QCOMPARE(pixel(), hovered);
}

QTEST_MAIN(TestSurfacePointer)
#include "TestSurfacePointer.moc"
