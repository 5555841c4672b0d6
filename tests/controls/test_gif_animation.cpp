// The animated GIF control: frame composition as GIF89a prescribes, the
// clock's delay limits, and the Animate property's stop-and-resume.
#include "GifAnimation.h"
#include "GifBytes.h"
#include "GifWriter.h"
#include "MyRxlibgif.h"

#include <QSignalSpy>
#include <QTest>

using controls::GifAnimation;
using controls::TMyRxGIFAnimator;

namespace {

const QRgb R = qRgb(255, 0, 0), G = qRgb(0, 255, 0), B = qRgb(0, 0, 255), W = qRgb(255, 255, 255);
const QRgb T = 0; // fully transparent
const std::vector<QRgb> kTable = {R, G, B, W};

QList<QRgb> pixelsOf(const QImage& image) {
    QList<QRgb> out;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            out.append(qAlpha(p) == 0 ? T : p);
        }
    return out;
}

// Three frames of a 4 x 2 screen, each listing what the screen must show.
struct Composition {
    std::vector<GifBytesFrame> frames;
    QList<QList<QRgb>> expected;
};

} // namespace

class TestGifAnimation : public QObject {
    Q_OBJECT
private slots:
    void composesFrames_data();
    void composesFrames();
    void clampsDelays_data();
    void clampsDelays();
    void takesLargestOfSeveralControlBlocks();
    void refusesWhatIsNoGif_data();
    void refusesWhatIsNoGif();
    void keepsFramesBeforeACut();
    void writerRoundTrips();

    void controlTakesThePictureSize();
    void resumesFromTheFrameReached();
    void setAnimateToSameValueDoesNothing();
    void singleFrameNeverChanges();
    void hiddenControlKeepsItsFrame();
};

void TestGifAnimation::composesFrames_data() {
    QTest::addColumn<std::vector<GifBytesFrame>>("frames");
    QTest::addColumn<QList<QList<QRgb>>>("expected");

    const GifBytesFrame redScreen{0, 0, 4, 2, {0, 0, 0, 0, 0, 0, 0, 0}, 1};
    {
        // Disposal 1 (leave in place): the next frame draws over the red.
        GifBytesFrame blue{1, 0, 2, 1, {2, 2}, 1};
        QTest::newRow("leave in place")
            << std::vector<GifBytesFrame>{redScreen, blue}
            << QList<QList<QRgb>>{{R, R, R, R, R, R, R, R}, {R, B, B, R, R, R, R, R}};
    }
    {
        // Disposal 2 (restore to background): the green area is restored to
        // the background colour (index 0, red) before the blue comes.
        GifBytesFrame green{0, 0, 4, 2, {1, 1, 1, 1, 1, 1, 1, 1}, 2};
        GifBytesFrame blue{1, 0, 2, 1, {2, 2}, 1};
        QTest::newRow("restore to background colour")
            << std::vector<GifBytesFrame>{green, blue}
            << QList<QList<QRgb>>{{G, G, G, G, G, G, G, G}, {R, B, B, R, R, R, R, R}};
        // A frame with a transparent colour is restored to transparency, so
        // the parent's picture shows there.
        GifBytesFrame clear{0, 0, 4, 1, {1, 1, 1, 1}, 2, 3};
        QTest::newRow("restore to background, transparent")
            << std::vector<GifBytesFrame>{redScreen, clear, blue}
            << QList<QList<QRgb>>{
                   {R, R, R, R, R, R, R, R}, {G, G, G, G, R, R, R, R}, {T, B, B, T, R, R, R, R}};
    }
    {
        // Disposal 3 (restore to previous): the green row is undone before
        // the blue dot comes.
        GifBytesFrame green{0, 1, 4, 1, {1, 1, 1, 1}, 3};
        GifBytesFrame blue{1, 0, 1, 1, {2}, 1};
        QTest::newRow("restore to previous")
            << std::vector<GifBytesFrame>{redScreen, green, blue}
            << QList<QList<QRgb>>{
                   {R, R, R, R, R, R, R, R}, {R, R, R, R, G, G, G, G}, {R, B, R, R, R, R, R, R}};
    }
    {
        // The transparent index lets the frame below show through.
        GifBytesFrame holes{0, 0, 4, 2, {3, 1, 3, 1, 1, 3, 1, 3}, 1, 3};
        QTest::newRow("transparent colour")
            << std::vector<GifBytesFrame>{redScreen, holes}
            << QList<QList<QRgb>>{{R, R, R, R, R, R, R, R}, {R, G, R, G, G, R, G, R}};
    }
    {
        // Interlaced rows come in the order 0, 4, 2, 1, 3 for five rows;
        // the screen shows rows 0 and 1 (the first and fourth stored).
        GifBytesFrame rows{0, 0, 1, 5, {1, 0, 0, 2, 0}, 1};
        rows.interlaced = true;
        QTest::newRow("interlaced, two rows")
            << std::vector<GifBytesFrame>{redScreen, rows}
            << QList<QList<QRgb>>{{R, R, R, R, R, R, R, R}, {G, R, R, R, B, R, R, R}};
    }
    {
        // A frame reaching past the logical screen is cut at its edge.
        GifBytesFrame wide{2, 1, 4, 1, {2, 2, 1, 1}, 1};
        QTest::newRow("frame past the screen")
            << std::vector<GifBytesFrame>{redScreen, wide}
            << QList<QList<QRgb>>{{R, R, R, R, R, R, R, R}, {R, R, R, R, R, R, B, B}};
    }
    {
        // A local colour table replaces the global one for its frame only.
        GifBytesFrame local{0, 0, 2, 1, {0, 1}, 1};
        local.localTable = {W, B, R, G};
        GifBytesFrame global{2, 0, 2, 1, {1, 1}, 1};
        QTest::newRow("local colour table")
            << std::vector<GifBytesFrame>{redScreen, local, global}
            << QList<QList<QRgb>>{
                   {R, R, R, R, R, R, R, R}, {W, B, R, R, R, R, R, R}, {W, B, G, G, R, R, R, R}};
    }
}

void TestGifAnimation::composesFrames() {
    QFETCH(std::vector<GifBytesFrame>, frames);
    QFETCH(QList<QList<QRgb>>, expected);
    QString error;
    const auto animation = GifAnimation::fromData(gifBytes(4, 2, kTable, frames), &error);
    QVERIFY2(animation, qPrintable(error));
    QCOMPARE(animation->screenSize(), QSize(4, 2));
    QCOMPARE(animation->frameCount(), int(expected.size()));
    for (int i = 0; i < animation->frameCount(); ++i)
        QCOMPARE(pixelsOf(animation->frames()[size_t(i)].image), expected[i]);
}

void TestGifAnimation::clampsDelays_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shownMs");
    QTest::newRow("no delay") << 0 << 50;
    QTest::newRow("1/100 s") << 1 << 50;
    QTest::newRow("just under the floor") << 4 << 50;
    QTest::newRow("the floor") << 5 << 50;
    QTest::newRow("above the floor") << 6 << 60;
    QTest::newRow("one second") << 100 << 1000;
    QTest::newRow("the ceiling") << 1000 << 10000;
    QTest::newRow("over the ceiling") << 1001 << 10000;
    QTest::newRow("largest stored") << 65535 << 10000;
}

void TestGifAnimation::clampsDelays() {
    QFETCH(int, stored);
    QFETCH(int, shownMs);
    GifBytesFrame a{0, 0, 1, 1, {0}, 1};
    a.delays = {stored};
    GifBytesFrame b{0, 0, 1, 1, {1}, 1};
    const auto animation = GifAnimation::fromData(gifBytes(1, 1, kTable, {a, b}));
    QVERIFY(animation);
    QCOMPARE(animation->frames()[0].delayMs, shownMs);
}

void TestGifAnimation::takesLargestOfSeveralControlBlocks() {
    GifBytesFrame a{0, 0, 1, 1, {0}, 1};
    a.delays = {3, 7, 2};
    GifBytesFrame b{0, 0, 1, 1, {1}, 1};
    b.delays = {};
    const auto animation = GifAnimation::fromData(gifBytes(1, 1, kTable, {a, b}));
    QVERIFY(animation);
    QCOMPARE(animation->frameCount(), 2);
    QCOMPARE(animation->frames()[0].delayMs, 70);
    QCOMPARE(animation->frames()[1].delayMs, 50); // no control block at all
}

void TestGifAnimation::refusesWhatIsNoGif_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("PNG signature") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\0\0\0", 14);
    QTest::newRow("header only") << QByteArray("GIF89a");
    QTest::newRow("empty screen") << gifBytes(0, 0, kTable, {GifBytesFrame{0, 0, 1, 1, {0}, 1}});
    QTest::newRow("no frame") << gifBytes(2, 2, kTable, {});
}

void TestGifAnimation::refusesWhatIsNoGif() {
    QFETCH(QByteArray, bytes);
    QString error;
    QVERIFY(!GifAnimation::fromData(bytes, &error));
    QVERIFY(!error.isEmpty());
}

void TestGifAnimation::keepsFramesBeforeACut() {
    const QByteArray whole =
        gifBytes(2, 1, kTable, {GifBytesFrame{0, 0, 2, 1, {0, 1}, 1}, GifBytesFrame{0, 0, 2, 1, {2, 3}, 1}});
    // Every prefix either fails cleanly or yields whole frames only.
    for (qsizetype n = 0; n <= whole.size(); ++n) {
        const auto animation = GifAnimation::fromData(whole.first(n));
        if (animation) {
            QVERIFY(animation->frameCount() >= 1 && animation->frameCount() <= 2);
            QCOMPARE(animation->frames()[0].image.size(), QSize(2, 1));
        }
    }
    const auto all = GifAnimation::fromData(whole);
    QVERIFY(all);
    QCOMPARE(all->frameCount(), 2);
}

void TestGifAnimation::writerRoundTrips() {
    // The launcher's pictures come from our own GIF writer: its LZW codes
    // must outgrow 9 bits and survive a full dictionary (a busy picture).
    QImage noisy(96, 80, QImage::Format_ARGB32);
    uint32_t seed = 1;
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            noisy.setPixel(x, y, (x + y) % 17 == 0 ? 0u : (0xff000000u | ((seed >> 8) & 0x00c0c0c0u)));
        }
    QImage plain(96, 80, QImage::Format_ARGB32);
    plain.fill(qRgb(10, 200, 30));
    const QByteArray bytes = pictures::writeGif({{noisy, 7}, {plain, 120}});
    const auto animation = GifAnimation::fromData(bytes);
    QVERIFY(animation);
    QCOMPARE(animation->frameCount(), 2);
    QCOMPARE(animation->frames()[0].delayMs, 70);
    QCOMPARE(animation->frames()[1].delayMs, 1200);
    const QImage back = animation->frames()[0].image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            QCOMPARE(back.pixel(x, y), noisy.pixel(x, y)); // 64 colours: exact
    // Disposal 2 clears the busy frame before the plain one is drawn.
    QCOMPARE(animation->frames()[1].image.convertToFormat(QImage::Format_ARGB32).pixel(0, 0),
             qRgb(10, 200, 30));
}

namespace {

QByteArray countingGif(int frames, int delay = 5) {
    std::vector<GifBytesFrame> list;
    for (int i = 0; i < frames; ++i) {
        GifBytesFrame f{0, 0, 2, 2, std::vector<uint8_t>(4, uint8_t(i % 4)), 1};
        f.delays = {delay};
        list.push_back(f);
    }
    return gifBytes(2, 2, kTable, list);
}

} // namespace

void TestGifAnimation::controlTakesThePictureSize() {
    TMyRxGIFAnimator control;
    QVERIFY(control.setImage(gifBytes(7, 3, kTable, {GifBytesFrame{0, 0, 1, 1, {0}, 1}})));
    QCOMPARE(control.size(), QSize(7, 3));
    QVERIFY(!control.Animate());
    QCOMPARE(control.frameIndex(), 0);
    QVERIFY(!control.setImage("not a picture"));
    QVERIFY(!control.hasImage());
}

void TestGifAnimation::resumesFromTheFrameReached() {
    QWidget window;
    auto* control = new TMyRxGIFAnimator(&window);
    QVERIFY(control->setImage(countingGif(6)));
    window.show();
    QSignalSpy frames(control, &TMyRxGIFAnimator::frameChanged);
    control->setAnimate(true);
    QTRY_VERIFY(frames.size() >= 2);
    control->setAnimate(false);
    const int reached = control->frameIndex();
    QVERIFY(reached > 0);
    frames.clear();
    QTest::qWait(150); // three frame times: a stopped clock shows no frame
    QCOMPARE(frames.size(), 0);
    QCOMPARE(control->frameIndex(), reached);
    control->setAnimate(true);
    QTRY_VERIFY(!frames.isEmpty());
    // Goes on from there: no rewind to the first frame.
    QCOMPARE(frames.first().first().toInt(), (reached + 1) % 6);
    // And loops: the first frame follows the last.
    QTRY_VERIFY(std::any_of(frames.cbegin(), frames.cend(),
                            [](const QList<QVariant>& a) { return a.first().toInt() == 0; }));
}

void TestGifAnimation::setAnimateToSameValueDoesNothing() {
    QWidget window;
    auto* control = new TMyRxGIFAnimator(&window);
    QVERIFY(control->setImage(countingGif(3, 100))); // one second a frame
    window.show();
    QSignalSpy frames(control, &TMyRxGIFAnimator::frameChanged);
    control->setAnimate(true);
    QTest::qWait(600);
    control->setAnimate(true); // must not restart the frame's second
    QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, 800);
}

void TestGifAnimation::singleFrameNeverChanges() {
    QWidget window;
    auto* control = new TMyRxGIFAnimator(&window);
    QVERIFY(control->setImage(countingGif(1)));
    window.show();
    QSignalSpy frames(control, &TMyRxGIFAnimator::frameChanged);
    control->setAnimate(true);
    QTest::qWait(150);
    QCOMPARE(frames.size(), 0);
    QVERIFY(control->Animate());
}

void TestGifAnimation::hiddenControlKeepsItsFrame() {
    QWidget window; // never shown: the control is not visible
    auto* control = new TMyRxGIFAnimator(&window);
    QVERIFY(control->setImage(countingGif(4)));
    QSignalSpy frames(control, &TMyRxGIFAnimator::frameChanged);
    control->setAnimate(true);
    QTest::qWait(200);
    QCOMPARE(frames.size(), 0);
    window.show();
    QTRY_VERIFY(!frames.isEmpty());
    QCOMPARE(frames.first().first().toInt(), 1);
}

QTEST_MAIN(TestGifAnimation)
#include "test_gif_animation.moc"
