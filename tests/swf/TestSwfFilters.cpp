// Flash 8 effects: filter lists read from PlaceObject3 bytes, the filter
// maths on known pixels (blur boxes and passes, colour matrix, convolution,
// shadow offsets), and objects drawn through bitmap layers (filters at the
// picture's edge, opaque backgrounds, scroll rectangles, scale-9 grids).
#include "SwfWriter.h"
#include "swf/format/TagParser.h"
#include "swf/player/Movie.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/Filters.h"
#include "swf/render/PainterRenderer.h"

#include <QtTest>

#include <cmath>
#include <cstring>

using namespace swftest;

class TestSwfFilters : public QObject {
    Q_OBJECT

private slots:
    void filterListOfEveryKind();
    void filterListCutShort_data();
    void filterListCutShort();
    void blurBoxes_data();
    void blurBoxes();
    void blurGrowsWithTheStageZoom();
    void colorMatrix();
    void convolutionEdges_data();
    void convolutionEdges();
    void shadowOffsets_data();
    void shadowOffsets();
    void innerShadowAndKnockout();
    void bevelLightsTheEdgesFacingTheLight();
    void bevelOverHalfTransparentObject_data();
    void bevelOverHalfTransparentObject();
    void gradientGlowPicksByStrength();
    void placedFilterDrawsPastTheObject();
    void lowQualityLayerCoversPixelCorners_data();
    void lowQualityLayerCoversPixelCorners();
    void lowQualityHairlineCoversCorners();
    void hugeBlurStaysBounded();
    void deepFilteredClipsStillDraw();
    void opaqueBackgroundAndScrollRect();
    void scale9Mapping_data();
    void scale9Mapping();
    void scale9KeepsCornersUnscaled();
};

namespace {

void fixed16(BitWriter& w, double v) {
    w.u32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536))));
}

void fixed8(BitWriter& w, double v) {
    w.u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 256))));
}

void float32(BitWriter& w, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    w.u32(bits);
}

void rgba(BitWriter& w, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    w.u8(r);
    w.u8(g);
    w.u8(b);
    w.u8(a);
}

// A filter list with one filter of each kind, in the order of their ids.
std::vector<uint8_t> everyKind() {
    BitWriter w;
    w.u8(8);
    // Drop shadow: inner, knockout, 3 passes.
    w.u8(0);
    rgba(w, 1, 2, 3, 4);
    fixed16(w, 5.5);
    fixed16(w, 6);
    fixed16(w, 0.5);
    fixed16(w, 7);
    fixed8(w, 1.5);
    w.u8(0x80 | 0x40 | 3);
    // Blur.
    w.u8(1);
    fixed16(w, 8);
    fixed16(w, 9);
    w.u8(2 << 3);
    // Glow: drawn with the object, 1 pass.
    w.u8(2);
    rgba(w, 10, 20, 30, 40);
    fixed16(w, 2);
    fixed16(w, 3);
    fixed8(w, 2);
    w.u8(0x20 | 1);
    // Bevel: highlight then shadow, full (on top), 2 passes.
    w.u8(3);
    rgba(w, 255, 255, 255, 255);
    rgba(w, 0, 0, 0, 128);
    fixed16(w, 4);
    fixed16(w, 4);
    fixed16(w, 1);
    fixed16(w, 3);
    fixed8(w, 1);
    w.u8(0x20 | 0x10 | 2);
    // Gradient glow with two stops.
    w.u8(4);
    w.u8(2);
    rgba(w, 255, 0, 0, 0);
    rgba(w, 255, 0, 0, 255);
    w.u8(0);
    w.u8(255);
    fixed16(w, 4);
    fixed16(w, 4);
    fixed16(w, 0);
    fixed16(w, 2);
    fixed8(w, 1);
    w.u8(0x20 | 1);
    // Convolution 3 by 1.
    w.u8(5);
    w.u8(3);
    w.u8(1);
    float32(w, 2);
    float32(w, 0.5f);
    float32(w, 1);
    float32(w, 0);
    float32(w, -1);
    rgba(w, 9, 8, 7, 6);
    w.u8(0x01); // preserve alpha, no clamp
    // Colour matrix: swaps red and blue.
    w.u8(6);
    const float m[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    for (float v : m)
        float32(w, v);
    // Gradient bevel with three stops.
    w.u8(7);
    w.u8(3);
    rgba(w, 0, 0, 0, 255);
    rgba(w, 0, 0, 0, 0);
    rgba(w, 255, 255, 255, 255);
    w.u8(0);
    w.u8(128);
    w.u8(255);
    fixed16(w, 5);
    fixed16(w, 5);
    fixed16(w, 0);
    fixed16(w, 4);
    fixed8(w, 1);
    w.u8(0x80 | 0x20 | 1);
    return w.bytes;
}

// A one-frame movie of `width` by `height` pixels.
std::vector<uint8_t> stage(int width, int height, const std::vector<std::vector<uint8_t>>& tags) {
    return movie(tags, 1, width, height);
}

// A solid square of `side` twips at the origin.
std::vector<uint8_t> square(uint16_t id, int side, uint8_t r, uint8_t g, uint8_t b) {
    ShapeWriter s;
    const int fill = s.addFill(r, g, b);
    s.change(0, fill, -1, true, 0, 0);
    s.lineTo(side, 0);
    s.lineTo(0, side);
    s.lineTo(-side, 0);
    s.lineTo(0, -side);
    return s.define(id, 0, side, 0, side);
}

// PlaceObject3 of a character at (x, y) pixels with a filter list, a cache
// flag and an opaque background as given.
std::vector<uint8_t> place3(uint16_t depth, uint16_t id, int x, int y, const std::vector<uint8_t>& filters,
                            bool cache = false, const QColor& background = QColor()) {
    BitWriter w;
    w.u8(0x02 | 0x04);
    w.u8((filters.empty() ? 0 : 0x01) | (cache ? 0x04 : 0) | (background.isValid() ? 0x40 : 0));
    w.u16(depth);
    w.u16(id);
    w.matrix(1, 0, 0, 1, x * 20, y * 20);
    w.append(filters);
    if (cache) w.u8(1);
    if (background.isValid())
        rgba(w, uint8_t(background.red()), uint8_t(background.green()), uint8_t(background.blue()), 255);
    return tag(70, w.bytes);
}

std::vector<uint8_t> oneFilter(const std::function<void(BitWriter&)>& write) {
    BitWriter w;
    w.u8(1);
    write(w);
    return w.bytes;
}

QImage draw(swf::Movie& m, QSize size, bool antialias = false) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    swf::PainterRenderer painter(image);
    painter.setAntialiasing(antialias);
    swf::DisplayListRenderer renderer;
    renderer.render(m, painter, size);
    return image;
}

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A 7 px square of one premultiplied colour in the middle of 13 x 13.
QImage squareIn13(QRgb color) {
    QImage image = blank(13, 13);
    for (int y = 3; y < 10; ++y)
        for (int x = 3; x < 10; ++x)
            image.setPixel(x, y, color);
    return image;
}

// A bevel without blur, one pixel away, lit from the top left.
swf::Filter sharpBevel(bool inner, swf::Rgba light, swf::Rgba shade) {
    swf::Filter f;
    f.kind = swf::FilterKind::Bevel;
    f.blurX = f.blurY = 0;
    f.distance = 1;
    f.angle = static_cast<float>(M_PI / 4);
    f.inner = inner;
    f.color = light;
    f.shadowColor = shade;
    return f;
}

} // namespace

void TestSwfFilters::filterListOfEveryKind() {
    const auto bytes = everyKind();
    swf::BitReader r(bytes);
    const auto list = swf::readFilters(r);
    QCOMPARE(list.size(), size_t(8));
    QVERIFY(r.atEnd());
    for (size_t i = 0; i < list.size(); ++i)
        QCOMPARE(int(list[i].kind), int(i));

    const swf::Filter& shadow = list[0];
    QCOMPARE(shadow.color, (swf::Rgba{1, 2, 3, 4}));
    QCOMPARE(shadow.blurX, 5.5f);
    QCOMPARE(shadow.blurY, 6.0f);
    QCOMPARE(shadow.angle, 0.5f);
    QCOMPARE(shadow.distance, 7.0f);
    QCOMPARE(shadow.strength, 1.5f);
    QVERIFY(shadow.inner && shadow.knockout && !shadow.compositeSource);
    QCOMPARE(int(shadow.passes), 3);

    QCOMPARE(list[1].blurX, 8.0f);
    QCOMPARE(list[1].blurY, 9.0f);
    QCOMPARE(int(list[1].passes), 2);

    const swf::Filter& glow = list[2];
    QCOMPARE(glow.color, (swf::Rgba{10, 20, 30, 40}));
    QCOMPARE(glow.distance, 0.0f);
    QCOMPARE(glow.strength, 2.0f);
    QVERIFY(!glow.inner && glow.compositeSource);

    const swf::Filter& bevel = list[3];
    QCOMPARE(bevel.color, (swf::Rgba{255, 255, 255, 255}));
    QCOMPARE(bevel.shadowColor, (swf::Rgba{0, 0, 0, 128}));
    QVERIFY(bevel.onTop && !bevel.inner);
    QCOMPARE(int(bevel.passes), 2);

    QCOMPARE(list[4].gradient.size(), size_t(2));
    QCOMPARE(int(list[4].gradient[1].ratio), 255);
    QCOMPARE(list[4].gradient[1].color, (swf::Rgba{255, 0, 0, 255}));

    const swf::Filter& conv = list[5];
    QCOMPARE(int(conv.matrixX), 3);
    QCOMPARE(int(conv.matrixY), 1);
    QCOMPARE(conv.divisor, 2.0f);
    QCOMPARE(conv.bias, 0.5f);
    QCOMPARE(conv.kernel, (std::vector<float>{1, 0, -1}));
    QCOMPARE(conv.defaultColor, (swf::Rgba{9, 8, 7, 6}));
    QVERIFY(conv.preserveAlpha && !conv.clamp);

    QCOMPARE(list[6].matrix[2], 1.0f);
    QCOMPARE(list[6].matrix[0], 0.0f);

    QCOMPARE(list[7].gradient.size(), size_t(3));
    QCOMPARE(int(list[7].gradient[1].ratio), 128);
    QVERIFY(list[7].inner);
}

void TestSwfFilters::filterListCutShort_data() {
    QTest::addColumn<int>("keep");
    QTest::addColumn<int>("filters");
    // The list holds what was whole before the cut.
    QTest::newRow("inside the first") << 10 << 0;
    QTest::newRow("inside the blur") << 27 << 1;
    QTest::newRow("whole") << -1 << 8;
}

void TestSwfFilters::filterListCutShort() {
    QFETCH(int, keep);
    QFETCH(int, filters);
    auto bytes = everyKind();
    if (keep >= 0) bytes.resize(static_cast<size_t>(keep));
    swf::BitReader r(bytes);
    QCOMPARE(int(swf::readFilters(r).size()), filters);

    // An unknown kind ends the list: its length cannot be known.
    std::vector<uint8_t> unknown = {2, 1, 0, 0, 4, 0, 0, 0, 4, 0, 1 << 3, 9, 1, 2, 3};
    swf::BitReader u(unknown);
    QCOMPARE(int(swf::readFilters(u).size()), 1);
}

void TestSwfFilters::blurBoxes_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("passes");
    QTest::addColumn<QList<double>>("weights"); // around the impulse, from its centre outwards
    QTest::newRow("1 leaves it") << 1.0 << 1 << QList<double>{1, 0};
    QTest::newRow("3 is a whole box") << 3.0 << 1 << QList<double>{1 / 3.0, 1 / 3.0, 0};
    QTest::newRow("2 weighs its ends half") << 2.0 << 1 << QList<double>{0.5, 0.25, 0};
    QTest::newRow("two passes of 3") << 3.0 << 2 << QList<double>{3 / 9.0, 2 / 9.0, 1 / 9.0, 0};
    QTest::newRow("no passes") << 5.0 << 0 << QList<double>{1, 0};
}

void TestSwfFilters::blurBoxes() {
    QFETCH(double, size);
    QFETCH(int, passes);
    QFETCH(QList<double>, weights);
    const int n = 11, c = 5;
    std::vector<float> plane(n * n, 0.0f);
    plane[c * n + c] = 1.0f;
    swf::Filters::blur(plane, n, n, size, 1.0, passes);
    for (int i = 0; i < weights.size(); ++i) {
        QVERIFY2(std::abs(plane[c * n + c + i] - weights[i]) < 1e-5, qPrintable(QString("offset %1").arg(i)));
        QVERIFY(std::abs(plane[c * n + c - i] - weights[i]) < 1e-5);
    }
    // The other axis is left alone, and nothing is lost.
    QCOMPARE(plane[(c + 1) * n + c], 0.0f);
    double sum = 0;
    for (float v : plane)
        sum += v;
    QVERIFY(std::abs(sum - 1.0) < 1e-5);
}

void TestSwfFilters::blurGrowsWithTheStageZoom() {
    // A blur of 2 stage pixels reaches half a stage pixel either side: one
    // device pixel on a stage zoomed twice, so a box of 3.
    QImage image = blank(9, 1);
    image.setPixel(4, 0, qRgba(255, 255, 255, 255));
    swf::Filter f;
    f.kind = swf::FilterKind::Blur;
    f.blurX = 2;
    f.blurY = 0;
    swf::Filters::apply(image, f, 2.0);
    QCOMPARE(qAlpha(image.pixel(3, 0)), 85);
    QCOMPARE(qAlpha(image.pixel(4, 0)), 85);
    QCOMPARE(qAlpha(image.pixel(5, 0)), 85);
    QCOMPARE(qAlpha(image.pixel(2, 0)), 0);
    QCOMPARE(swf::Filters::reach(f, 2.0).left(), 2);
}

void TestSwfFilters::colorMatrix() {
    QImage image = blank(2, 1);
    image.setPixel(0, 0, qPremultiply(qRgba(200, 100, 50, 255)));
    image.setPixel(1, 0, qPremultiply(qRgba(200, 100, 50, 128)));
    swf::Filter f;
    f.kind = swf::FilterKind::ColorMatrix;
    // Red takes blue, green halves and gains 10, alpha stays; blue from red.
    const float m[20] = {0, 0, 1, 0, 0, 0, 0.5f, 0, 0, 10, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    std::copy(std::begin(m), std::end(m), f.matrix);
    swf::Filters::apply(image, f, 1.0);
    QCOMPARE(qUnpremultiply(image.pixel(0, 0)), qRgba(50, 60, 200, 255));
    // On colours that are not premultiplied: half alpha keeps the colours.
    const QRgb half = qUnpremultiply(image.pixel(1, 0));
    QCOMPARE(qAlpha(half), 128);
    QVERIFY(std::abs(qRed(half) - 50) <= 2 && std::abs(qGreen(half) - 60) <= 2 && std::abs(qBlue(half) - 200) <= 2);
}

void TestSwfFilters::convolutionEdges_data() {
    QTest::addColumn<bool>("clamp");
    QTest::addColumn<bool>("preserveAlpha");
    QTest::addColumn<QList<int>>("reds");
    QTest::addColumn<int>("middleAlpha");
    // Kernel (1, 0, -1) plus 128 on opaque reds 10, 50, 90: the end pixels
    // read past the edges, the edge pixel again or the default red 110.
    QTest::newRow("clamped") << true << true << QList<int>{88, 48, 88} << 255;
    QTest::newRow("default colour") << false << true << QList<int>{188, 48, 68} << 255;
    // Alpha convolved too: 255 - 255 + 128 in the middle.
    QTest::newRow("alpha convolved too") << true << false << QList<int>{} << 128;
}

void TestSwfFilters::convolutionEdges() {
    QFETCH(bool, clamp);
    QFETCH(bool, preserveAlpha);
    QFETCH(QList<int>, reds);
    QFETCH(int, middleAlpha);
    QImage image = blank(3, 1);
    for (int x = 0; x < 3; ++x)
        image.setPixel(x, 0, qRgba(10 + 40 * x, 0, 0, 255));
    swf::Filter f;
    f.kind = swf::FilterKind::Convolution;
    f.matrixX = 3;
    f.matrixY = 1;
    f.kernel = {1, 0, -1};
    f.bias = 128;
    f.clamp = clamp;
    f.preserveAlpha = preserveAlpha;
    f.defaultColor = swf::Rgba{110, 0, 0, 0};
    swf::Filters::apply(image, f, 1.0);
    QCOMPARE(qAlpha(image.pixel(1, 0)), middleAlpha);
    for (int x = 0; x < reds.size(); ++x) {
        const QRgb c = qUnpremultiply(image.pixel(x, 0));
        QVERIFY2(std::abs(qRed(c) - reds[x]) <= 2,
                 qPrintable(QString("pixel %1: %2 instead of %3").arg(x).arg(qRed(c)).arg(reds[x])));
    }
}

void TestSwfFilters::shadowOffsets_data() {
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPoint>("shadow");
    QTest::newRow("right") << 0.0 << 4.0 << 1.0 << QPoint(14, 10);
    QTest::newRow("down") << M_PI / 2 << 4.0 << 1.0 << QPoint(10, 14);
    QTest::newRow("up left") << M_PI * 5 / 4 << std::sqrt(18.0) << 1.0 << QPoint(7, 7);
    QTest::newRow("negative distance") << 0.0 << -3.0 << 1.0 << QPoint(7, 10);
    QTest::newRow("zoomed stage") << 0.0 << 4.0 << 2.0 << QPoint(18, 10);
}

void TestSwfFilters::shadowOffsets() {
    QFETCH(double, angle);
    QFETCH(double, distance);
    QFETCH(double, scale);
    QFETCH(QPoint, shadow);
    QImage image = blank(24, 24);
    image.setPixel(10, 10, qRgba(255, 255, 255, 255));
    swf::Filter f;
    f.kind = swf::FilterKind::DropShadow;
    f.blurX = f.blurY = 0;
    f.angle = static_cast<float>(angle);
    f.distance = static_cast<float>(distance);
    f.color = swf::Rgba{0, 0, 255, 255};
    swf::Filters::apply(image, f, scale);
    QCOMPARE(image.pixel(shadow), qRgba(0, 0, 255, 255));
    // The object stays over its shadow.
    QCOMPARE(image.pixel(10, 10), qRgba(255, 255, 255, 255));
}

void TestSwfFilters::innerShadowAndKnockout() {
    // A 5 by 5 white square in a 9 by 9 picture.
    auto picture = [] {
        QImage image = blank(9, 9);
        for (int y = 2; y < 7; ++y)
            for (int x = 2; x < 7; ++x)
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
        return image;
    };
    swf::Filter f;
    f.kind = swf::FilterKind::DropShadow;
    f.blurX = f.blurY = 0;
    f.distance = 1;
    f.angle = 0;
    f.color = swf::Rgba{255, 0, 0, 255};

    // Inner: the shadow falls inside, on the edge away from the light, and
    // nothing shows outside.
    f.inner = true;
    QImage inner = picture();
    swf::Filters::apply(inner, f, 1.0);
    QCOMPARE(inner.pixel(2, 4), qRgba(255, 0, 0, 255));
    QCOMPARE(inner.pixel(4, 4), qRgba(255, 255, 255, 255));
    QCOMPARE(qAlpha(inner.pixel(7, 4)), 0);

    // Outer knockout: only the shadow outside the object.
    f.inner = false;
    f.knockout = true;
    QImage knocked = picture();
    swf::Filters::apply(knocked, f, 1.0);
    QCOMPARE(knocked.pixel(7, 4), qRgba(255, 0, 0, 255));
    QCOMPARE(qAlpha(knocked.pixel(4, 4)), 0);

    // Hidden object: the shadow alone, also under the object.
    f.knockout = false;
    f.compositeSource = false;
    QImage hidden = picture();
    swf::Filters::apply(hidden, f, 1.0);
    QCOMPARE(hidden.pixel(4, 4), qRgba(255, 0, 0, 255));
    QCOMPARE(qAlpha(hidden.pixel(2, 4)), 0);
}

void TestSwfFilters::bevelLightsTheEdgesFacingTheLight() {
    QImage image = squareIn13(qRgba(128, 128, 128, 255));
    swf::Filters::apply(image, sharpBevel(true, swf::Rgba{255, 255, 255, 255}, swf::Rgba{0, 0, 0, 255}), 1.0);
    // Light from the top left: the top left corner is lit, the bottom right
    // one shaded, the middle untouched and the outside empty.
    QCOMPARE(image.pixel(3, 3), qRgba(255, 255, 255, 255));
    QCOMPARE(image.pixel(9, 9), qRgba(0, 0, 0, 255));
    QCOMPARE(image.pixel(6, 6), qRgba(128, 128, 128, 255));
    QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
}

void TestSwfFilters::bevelOverHalfTransparentObject_data() {
    QTest::addColumn<bool>("inner");
    QTest::addColumn<QRgb>("lit"); // the lit corner of the object, premultiplied
    // A half-transparent red light, at half strength on the corner: an
    // inner bevel covers a quarter of the object there and leaves its
    // alpha; an outer one lies under the object's other half.
    QTest::newRow("inner") << true << qRgba(80, 48, 48, 128);
    QTest::newRow("outer") << false << qRgba(96, 64, 64, 160);
}

void TestSwfFilters::bevelOverHalfTransparentObject() {
    QFETCH(bool, inner);
    QFETCH(QRgb, lit);
    QImage image = squareIn13(qRgba(64, 64, 64, 128));
    swf::Filters::apply(image, sharpBevel(inner, swf::Rgba{255, 0, 0, 128}, swf::Rgba{0, 0, 0, 128}), 1.0);
    const QRgb got = image.pixel(3, 3);
    QVERIFY2(std::abs(qRed(got) - qRed(lit)) <= 1 && std::abs(qGreen(got) - qGreen(lit)) <= 1 &&
                 std::abs(qBlue(got) - qBlue(lit)) <= 1 && std::abs(qAlpha(got) - qAlpha(lit)) <= 1,
             qPrintable(QString::number(got, 16)));
}

void TestSwfFilters::gradientGlowPicksByStrength() {
    // A glow from transparent to opaque blue: where the object covers
    // fully, the last colour; half covered, halfway.
    QImage image = blank(5, 1);
    image.setPixel(2, 0, qRgba(255, 255, 255, 255));
    swf::Filter f;
    f.kind = swf::FilterKind::GradientGlow;
    f.blurX = 2;
    f.blurY = 0;
    f.distance = 0;
    f.gradient = {{0, swf::Rgba{0, 0, 255, 0}}, {255, swf::Rgba{0, 0, 255, 255}}};
    f.knockout = true;
    swf::Filters::apply(image, f, 1.0);
    QCOMPARE(qAlpha(image.pixel(1, 0)), 64);
    QCOMPARE(qBlue(image.pixel(1, 0)), 64);
    QCOMPARE(qAlpha(image.pixel(2, 0)), 0); // knocked out
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

void TestSwfFilters::placedFilterDrawsPastTheObject() {
    // A blue square at the picture's left edge with a red glow: the glow
    // shows around it, and the part of the square beyond the edge still
    // lights the picture.
    const auto glow = oneFilter([](BitWriter& w) {
        w.u8(2);
        rgba(w, 255, 0, 0, 255);
        fixed16(w, 9);
        fixed16(w, 9);
        fixed8(w, 1);
        w.u8(0x20 | 1);
    });
    swf::Movie m;
    QVERIFY(m.load(stage(40, 40, {setBackground(255, 255, 255), square(1, 400, 0, 0, 255),
                                  place3(1, 1, -10, 10, glow), showFrame()})));
    const QImage image = draw(m, QSize(40, 40));
    QCOMPARE(QColor(image.pixel(5, 15)).name(), QString("#0000ff"));
    const QColor around(image.pixel(5, 32));
    QVERIFY2(around.red() == 255 && around.green() < 200, qPrintable(around.name()));
    QCOMPARE(QColor(image.pixel(30, 15)).name(), QString("#ffffff"));
    // Beyond the glow's reach the picture is untouched.
    QCOMPARE(QColor(image.pixel(5, 2)).name(), QString("#ffffff"));
}

void TestSwfFilters::lowQualityLayerCoversPixelCorners_data() {
    // A square from `left` to `right` twips of its own, placed at `x`.
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // An edge just right of a corner leaves that pixel out, where its
    // centre would take it in.
    QTest::newRow("left edge past a corner") << 120 << 2 << 202 << 1 << 7 << 16;
    QTest::newRow("right edge past a corner") << 120 << -2 << 208 << 1 << 6 << 16;
    // The layer truncates the part of a position past a whole pixel.
    QTest::newRow("fraction dropped") << 135 << -2 << 198 << 1 << 6 << 15;
    // On a stage zoomed twice the points lie a quarter pixel further in.
    QTest::newRow("zoomed") << 120 << 2 << 202 << 2 << 12 << 31;
}

void TestSwfFilters::lowQualityLayerCoversPixelCorners() {
    // Without anti-aliasing Flash Player fills the pixels of a filtered
    // object whose top left corners the shape covers.
    QFETCH(int, x);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, zoom);
    QFETCH(int, first);
    QFETCH(int, last);
    ShapeWriter sw;
    const int fill = sw.addFill(0, 0, 255);
    sw.change(0, fill, -1, true, left, 0);
    sw.lineTo(right - left, 0);
    sw.lineTo(0, 200);
    sw.lineTo(left - right, 0);
    sw.lineTo(0, -200);
    const auto identity = oneFilter([](BitWriter& w) {
        w.u8(6);
        const float m[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
        for (float v : m)
            float32(w, v);
    });
    BitWriter p;
    p.u8(0x02 | 0x04);
    p.u8(0x01);
    p.u16(1);
    p.u16(1);
    p.matrix(1, 0, 0, 1, x, 200);
    p.append(identity);
    swf::Movie m;
    QVERIFY(m.load(stage(30, 30, {setBackground(255, 255, 255), sw.define(1, left, right, 0, 200), tag(70, p.bytes),
                                  showFrame()})));
    const QImage image = draw(m, QSize(30 * zoom, 30 * zoom));
    int from = -1, to = -1;
    for (int col = 0; col < image.width(); ++col) {
        if (QColor(image.pixel(col, 15 * zoom)).name() != "#0000ff") continue;
        if (from < 0) from = col;
        to = col;
    }
    QCOMPARE(from, first);
    QCOMPARE(to, last);
}

void TestSwfFilters::lowQualityHairlineCoversCorners() {
    // A hairline falling a pixel every two in a filtered object at low
    // quality: Flash Player fills every pixel whose corner lies in its
    // one-pixel band, which holds two corners in every other column, where
    // a traced line has one pixel a column.
    ShapeWriter sw;
    const int line = sw.addLine(20, 255, 0, 0);
    sw.change(-1, -1, line, true, 0, 0);
    sw.lineTo(200, 100);
    const auto identity = oneFilter([](BitWriter& w) {
        w.u8(6);
        const float m[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
        for (float v : m)
            float32(w, v);
    });
    swf::Movie m;
    QVERIFY(m.load(stage(30, 30, {setBackground(255, 255, 255), sw.define(1, 0, 200, 0, 100),
                                  place3(1, 1, 10, 10, identity), showFrame()})));
    const QImage image = draw(m, QSize(30, 30));
    QString columns;
    for (int x = 10; x <= 20; ++x) {
        int inColumn = 0;
        for (int y = 0; y < 30; ++y)
            inColumn += QColor(image.pixel(x, y)).name() == "#ff0000";
        columns += QString::number(inColumn);
    }
    QCOMPARE(columns, QString("12121212121"));
}

void TestSwfFilters::hugeBlurStaysBounded() {
    // The largest blur, 15 passes, on a stage zoomed a hundred times: the
    // layer is kept to what can show and the picture still comes out.
    const auto blur = oneFilter([](BitWriter& w) {
        w.u8(1);
        fixed16(w, 255);
        fixed16(w, 255);
        w.u8(15 << 3);
    });
    swf::Movie m;
    QVERIFY(m.load(stage(2, 2, {square(1, 20, 0, 0, 0), place3(1, 1, 0, 0, blur), showFrame()})));
    const QImage image = draw(m, QSize(200, 200));
    QVERIFY(!image.isNull());
    const QMargins reach = swf::Filters::reach(m.root()->children().begin()->second->filters, 100.0);
    QVERIFY(reach.left() <= 15 * 512 + 1);
}

void TestSwfFilters::deepFilteredClipsStillDraw() {
    // Twelve clips inside each other, each with a glow: past the deepest
    // bitmap layer the inner ones draw without their effects, but draw.
    const auto glow = oneFilter([](BitWriter& w) {
        w.u8(2);
        rgba(w, 255, 0, 0, 255);
        fixed16(w, 2);
        fixed16(w, 2);
        fixed8(w, 1);
        w.u8(0x20 | 1);
    });
    std::vector<std::vector<uint8_t>> tags = {setBackground(255, 255, 255), square(1, 200, 0, 0, 255)};
    for (uint16_t id = 2; id <= 13; ++id)
        tags.push_back(defineSprite(id, 1, {place3(1, static_cast<uint16_t>(id - 1), 0, 0, glow), showFrame()}));
    tags.push_back(place3(1, 13, 10, 10, glow));
    tags.push_back(showFrame());
    swf::Movie m;
    QVERIFY(m.load(movie(tags, 1, 40, 40)));
    const QImage image = draw(m, QSize(40, 40));
    QCOMPARE(QColor(image.pixel(15, 15)).name(), QString("#0000ff"));
    QCOMPARE(QColor(image.pixel(2, 2)).name(), QString("#ffffff"));
}

void TestSwfFilters::opaqueBackgroundAndScrollRect() {
    // A red square of 10 pixels placed at (5, 5) with a green opaque
    // background: its bounds show green where it draws nothing... which for
    // a full square is nowhere; a half-transparent square shows it through.
    ShapeWriter s;
    const int fill = s.addFill(255, 0, 0, 128);
    s.change(0, fill, -1, true, 0, 0);
    s.lineTo(200, 0);
    s.lineTo(0, 200);
    s.lineTo(-200, 0);
    s.lineTo(0, -200);
    swf::Movie m;
    QVERIFY(m.load(stage(30, 30, {setBackground(255, 255, 255), s.define(1, 0, 200, 0, 200),
                                  place3(1, 1, 5, 5, {}, false, QColor(0, 255, 0)), showFrame()})));
    QImage image = draw(m, QSize(30, 30));
    const QColor inside(image.pixel(10, 10));
    QVERIFY2(inside.red() > 100 && inside.green() > 100 && inside.blue() < 10, qPrintable(inside.name()));
    QCOMPARE(QColor(image.pixel(2, 2)).name(), QString("#ffffff"));

    // A scroll rectangle of 4 by 4 pixels from (2, 2) of the object: the
    // object moves up left by 2 and only 4 by 4 pixels show.
    auto* obj = m.root()->childAt(1);
    QVERIFY(obj);
    obj->opaqueBackground.reset();
    obj->scrollRect = swf::Rect{40, 120, 40, 120};
    image = draw(m, QSize(30, 30));
    QVERIFY(QColor(image.pixel(6, 6)).green() < 200);
    QVERIFY(QColor(image.pixel(8, 8)).green() < 200);
    QCOMPARE(QColor(image.pixel(9, 9)).name(), QString("#ffffff"));
    QCOMPARE(QColor(image.pixel(4, 4)).name(), QString("#ffffff"));
}

void TestSwfFilters::scale9Mapping_data() {
    QTest::addColumn<double>("v");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("mapped");
    // An object 0..100 with its grid's middle at 10..90.
    QTest::newRow("edge stays") << 0.0 << 3.0 << 0.0;
    QTest::newRow("corner shrinks by the scale") << 10.0 << 3.0 << 10 / 3.0;
    QTest::newRow("middle of the corner") << 5.0 << 3.0 << 5 / 3.0;
    QTest::newRow("centre stays") << 50.0 << 3.0 << 50.0;
    QTest::newRow("right corner") << 90.0 << 3.0 << 100 - 10 / 3.0;
    QTest::newRow("unscaled is unchanged") << 10.0 << 1.0 << 10.0;
    // Scaled down below its corners: they share what room there is.
    QTest::newRow("squeezed") << 10.0 << 0.1 << 50.0;
}

void TestSwfFilters::scale9Mapping() {
    QFETCH(double, v);
    QFETCH(double, scale);
    QFETCH(double, mapped);
    QVERIFY2(std::abs(swf::scale9Map(v, 0, 100, 10, 90, scale) - mapped) < 1e-9,
             qPrintable(QString::number(swf::scale9Map(v, 0, 100, 10, 90, scale))));
}

void TestSwfFilters::scale9KeepsCornersUnscaled() {
    // A sprite holding a 100 pixel square whose left 10 pixels are black
    // and the rest red, with a grid 10 pixels in from each side, placed 3
    // times as large: the black strip stays 10 pixels wide.
    ShapeWriter s;
    const int black = s.addFill(0, 0, 0);
    const int red = s.addFill(255, 0, 0);
    s.change(0, black, -1, true, 0, 0);
    s.lineTo(200, 0);
    s.change(red, black, -1);
    s.lineTo(0, 2000);
    s.change(0, black, -1);
    s.lineTo(-200, 0);
    s.lineTo(0, -2000);
    s.change(0, red, -1, true, 200, 0);
    s.lineTo(1800, 0);
    s.lineTo(0, 2000);
    s.lineTo(-1800, 0);
    BitWriter grid;
    grid.u16(2);
    grid.rect(200, 1800, 200, 1800);
    auto load = [&](swf::Movie& m, bool withGrid) {
        std::vector<std::vector<uint8_t>> tags = {setBackground(255, 255, 255), s.define(1, 0, 2000, 0, 2000),
                                                  defineSprite(2, 1, {placeObject2(1, 1, false), showFrame()})};
        if (withGrid) tags.push_back(tag(78, grid.bytes));
        tags.push_back(placeObject2(1, 2, false, true, 0, 0, -1, -1, 3.0));
        tags.push_back(showFrame());
        return m.load(movie(tags, 1, 300, 300));
    };
    swf::Movie sliced, plain;
    QVERIFY(load(sliced, true));
    QVERIFY(load(plain, false));
    QVERIFY(swf::scale9GridOf(*sliced.root()->childAt(1)).has_value());
    QVERIFY(!swf::scale9GridOf(*plain.root()->childAt(1)).has_value());
    const QImage a = draw(sliced, QSize(300, 300)), b = draw(plain, QSize(300, 300));
    QCOMPARE(QColor(a.pixel(5, 150)).name(), QString("#000000"));
    QCOMPARE(QColor(a.pixel(15, 150)).name(), QString("#ff0000"));
    QCOMPARE(QColor(b.pixel(15, 150)).name(), QString("#000000"));
    // The whole still fills the scaled size.
    QCOMPARE(QColor(a.pixel(295, 295)).name(), QString("#ff0000"));
}

QTEST_MAIN(TestSwfFilters)
#include "TestSwfFilters.moc"
