// From edges to pixels: fill0/fill1 assembly, style changes, gradients in
// the gradient square, colour transforms through sprites, masks, morphs and
// "show all" scaling.
#include "SwfWriter.h"
#include "swf/format/MovieFile.h"
#include "swf/format/TagParser.h"
#include "swf/player/Movie.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/GradientTable.h"
#include "swf/render/PainterRenderer.h"
#include "swf/render/RasterCache.h"
#include "swf/render/ShapeGeometry.h"

#include <QtTest>

using namespace swftest;

class TestSwfRender : public QObject {
    Q_OBJECT

private slots:
    void edgeAssembly_data();
    void edgeAssembly();
    void newStylesStartALayer();
    void gradientMapping_data();
    void gradientMapping();
    void radialBandEdge();
    void gradientTable_data();
    void gradientTable();
    void colorTransformThroughSprites();
    void levelsDrawOverTheRoot();
    void masksByClipDepth();
    void masksNest();
    void blendModes_data();
    void blendModes();
    void blendsOntoAGroup_data();
    void blendsOntoAGroup();
    void morphByRatio();
    void showAllLetterboxes();
    void partialRedraws_data();
    void partialRedraws();
    void keptPixelsMatchDrawnOnes_data();
    void keptPixelsMatchDrawnOnes();
    void keptPixelsFollowWhatShows();
    void keptPixelsStayInBudget();
};

namespace {

swf::Shape parse(const std::vector<uint8_t>& defineTag) {
    auto tags = swf::splitTags(defineTag);
    return swf::parseShape(tags.at(0).code, tags.at(0).body);
}

QImage draw(const std::vector<uint8_t>& bytes, QSize size, int ticks = 0) {
    swf::Movie m;
    if (!m.load(bytes)) return {};
    for (int i = 0; i < ticks; ++i)
        m.advance();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    swf::PainterRenderer painter(image);
    painter.setAntialiasing(false);
    swf::DisplayListRenderer renderer;
    renderer.render(m, painter, size);
    return image;
}

QString at(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y)).name();
}

// Two squares side by side sharing one edge, written as Flash authoring
// tools write them: the outline in pieces, out of order, the shared edge
// once with fill0 on its left and fill1 on its right.
std::vector<uint8_t> twoSquares() {
    ShapeWriter s;
    int red = s.addFill(255, 0, 0);
    int blue = s.addFill(0, 0, 255);
    // Blue's outline first, in two pieces, with blue as fill1...
    s.change(0, blue, -1, true, 2000, 0);
    s.lineTo(0, 1000);
    s.lineTo(-1000, 0);
    s.change(-1, -1, -1, true, 1000, 0);
    s.lineTo(1000, 0);
    // ...then red's, whose right edge is the shared one going down: blue is
    // its fill0 there and that edge must be walked backwards to close blue.
    s.change(0, red, -1, true, 0, 0);
    s.lineTo(1000, 0);
    s.change(blue, red, -1);
    s.lineTo(0, 1000);
    s.change(0, red, -1);
    s.lineTo(-1000, 0);
    s.lineTo(0, -1000);
    return s.define(1, 0, 2000, 0, 1000);
}

// A frame with a hole (inner square drawn with the fill on its outside) and
// a second square touching the frame's corner.
std::vector<uint8_t> frameWithHoleAndTouchingSquare() {
    ShapeWriter s;
    int green = s.addFill(0, 255, 0);
    s.change(0, green, -1, true, 0, 0);
    s.lineTo(1000, 0);
    s.lineTo(0, 1000);
    s.lineTo(-1000, 0);
    s.lineTo(0, -1000);
    s.change(green, 0, -1, true, 250, 250);
    s.lineTo(500, 0);
    s.lineTo(0, 500);
    s.lineTo(-500, 0);
    s.lineTo(0, -500);
    s.change(-1, -1, -1, true, 1000, 1000); // keeps green on the right
    s.change(0, green, -1);
    s.lineTo(500, 0);
    s.lineTo(0, 500);
    s.lineTo(-500, 0);
    s.lineTo(0, -500);
    return s.define(1, 0, 1500, 0, 1500);
}

} // namespace

void TestSwfRender::edgeAssembly_data() {
    QTest::addColumn<QByteArray>("shapeTag");
    QTest::addColumn<QList<QPointF>>("inside");
    QTest::addColumn<QList<int>>("insideFill");
    QTest::addColumn<QList<QPointF>>("outside");
    auto pack = [](const std::vector<uint8_t>& v) {
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
    };
    QTest::newRow("shared edge") << pack(twoSquares())
                                 << QList<QPointF>{{500, 500}, {1500, 500}, {1100, 100}, {1900, 900}}
                                 << QList<int>{0, 1, 1, 1} << QList<QPointF>{{2500, 500}, {500, 1500}};
    QTest::newRow("hole and touching corner")
        << pack(frameWithHoleAndTouchingSquare()) << QList<QPointF>{{100, 100}, {900, 900}, {1250, 1250}}
        << QList<int>{0, 0, 0} << QList<QPointF>{{500, 500}, {1250, 500}, {500, 1250}};
}

void TestSwfRender::edgeAssembly() {
    QFETCH(QByteArray, shapeTag);
    QFETCH(QList<QPointF>, inside);
    QFETCH(QList<int>, insideFill);
    QFETCH(QList<QPointF>, outside);
    swf::Shape shape = parse(std::vector<uint8_t>(shapeTag.begin(), shapeTag.end()));
    swf::ShapeGeometry g = swf::ShapeGeometry::build(shape);
    QCOMPARE(g.layers.size(), size_t(1));
    const auto& fills = g.layers[0].fills;
    for (int i = 0; i < inside.size(); ++i) {
        const int want = insideFill[i];
        QVERIFY2(size_t(want) < fills.size(), "fill missing");
        for (size_t f = 0; f < fills.size(); ++f)
            QCOMPARE(fills[f].path.contains(inside[i]), int(f) == want);
    }
    for (const QPointF& p : outside)
        for (const auto& f : fills)
            QVERIFY2(!f.path.contains(p), qPrintable(QString("%1,%2 filled").arg(p.x()).arg(p.y())));
    // Every contour comes back to where it started.
    for (const auto& f : fills) {
        QPointF start;
        for (int e = 0; e < f.path.elementCount(); ++e) {
            const QPointF p(f.path.elementAt(e));
            if (f.path.elementAt(e).isMoveTo()) {
                if (e > 0) QCOMPARE(QPointF(f.path.elementAt(e - 1)), start);
                start = p;
            }
        }
        QCOMPARE(QPointF(f.path.elementAt(f.path.elementCount() - 1)), start);
    }
}

void TestSwfRender::newStylesStartALayer() {
    // DefineShape2: a red square, then new styles with a blue square drawn
    // over it. The blue layer must come after (over) the red one even
    // though both use fill index 1.
    BitWriter w;
    w.u16(1);
    w.rect(0, 1000, 0, 1000);
    w.u8(1);
    w.u8(0x00);
    w.u8(255);
    w.u8(0);
    w.u8(0);
    w.u8(0);
    w.ubits(1, 4);
    w.ubits(0, 4);
    auto square = [&](int x, int y, int size) {
        w.ubits(0, 1);
        w.ubits(0x01 | 0x04, 5);
        unsigned n = BitWriter::signedBits({x, y});
        w.ubits(n, 5);
        w.sbits(x, n);
        w.sbits(y, n);
        w.ubits(1, 1);
        const int d[4][2] = {{size, 0}, {0, size}, {-size, 0}, {0, -size}};
        for (int i = 0; i < 4; ++i) {
            w.ubits(1, 1); // edge
            w.ubits(1, 1); // straight
            w.ubits(12 - 2, 4);
            w.ubits(1, 1);
            w.sbits(d[i][0], 12);
            w.sbits(d[i][1], 12);
        }
    };
    square(0, 0, 1000);
    w.ubits(0, 1);
    w.ubits(0x10, 5); // new styles
    w.align();
    w.u8(1);
    w.u8(0x00);
    w.u8(0);
    w.u8(0);
    w.u8(255);
    w.u8(0);
    w.ubits(1, 4);
    w.ubits(0, 4);
    square(250, 250, 500);
    w.ubits(0, 6);
    auto bytes = movie({tag(22, w.bytes), placeObject2(1, 1, false), showFrame()}, 1, 50, 50);
    QImage image = draw(bytes, QSize(50, 50));
    QCOMPARE(at(image, 5, 5), QString("#ff0000"));
    QCOMPARE(at(image, 25, 25), QString("#0000ff"));
}

void TestSwfRender::gradientMapping_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("spreadBits");
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QStringList>("colors");
    // The gradient square (-16384..16384 twips) scaled by 1/16.384 spans
    // 2000 twips = 100 px, centred at (1000, 1000) twips = (50, 50) px.
    QTest::newRow("linear pad") << 0x10 << 0x00 << QList<QPoint>{{2, 50}, {50, 50}, {97, 50}}
                                << QStringList{"#ff0000", "#800080", "#0000ff"};
    QTest::newRow("radial") << 0x12 << 0x00 << QList<QPoint>{{50, 50}, {75, 50}, {50, 25}, {99, 99}}
                            << QStringList{"#ff0000", "#800080", "#800080", "#0000ff"};
    QTest::newRow("linear reflect") << 0x10 << 0x40 << QList<QPoint>{{2, 50}, {50, 50}, {97, 50}}
                                    << QStringList{"#ff0000", "#800080", "#0000ff"};
}

void TestSwfRender::gradientMapping() {
    QFETCH(int, type);
    QFETCH(int, spreadBits);
    QFETCH(QList<QPoint>, points);
    QFETCH(QStringList, colors);
    ShapeWriter s;
    int g = s.addGradient(static_cast<uint8_t>(type), 2000.0 / 32768.0, 1000, 1000,
                          {{0, 0xff0000ff}, {255, 0x0000ffff}}, static_cast<uint8_t>(spreadBits));
    s.change(-1, g, -1, true, 0, 0);
    s.lineTo(2000, 0);
    s.lineTo(0, 2000);
    s.lineTo(-2000, 0);
    s.lineTo(0, -2000);
    QImage image = draw(movie({s.define(1, 0, 2000, 0, 2000), placeObject2(1, 1, false), showFrame()}, 1),
                        QSize(100, 100));
    for (int i = 0; i < points.size(); ++i) {
        const QColor got(image.pixel(points[i]));
        const QColor want(colors[i]);
        QVERIFY2(std::abs(got.red() - want.red()) <= 12 && std::abs(got.green() - want.green()) <= 12 &&
                     std::abs(got.blue() - want.blue()) <= 12,
                 qPrintable(QString("at %1,%2: %3, want %4")
                                .arg(points[i].x())
                                .arg(points[i].y())
                                .arg(got.name(), want.name())));
    }
}

void TestSwfRender::radialBandEdge() {
    // A radial gradient 256 pixels in radius centred on the stage's corner,
    // black up to entry 139 and white from 140. Flash Player reads each
    // pixel's colour at its top left corner and shows entry i from i + 1
    // pixels out: (115, 81) lies 140.66 pixels out there, still black,
    // though its centre lies past the band edge.
    ShapeWriter s;
    int g = s.addGradient(0x12, 5120.0 / 16384.0, 0, 0,
                          {{0, 0x000000ff}, {140, 0x000000ff}, {141, 0xffffffff}, {255, 0xffffffff}});
    s.change(-1, g, -1, true, 0, 0);
    s.lineTo(4000, 0);
    s.lineTo(0, 4000);
    s.lineTo(-4000, 0);
    s.lineTo(0, -4000);
    QImage image =
        draw(movie({s.define(1, 0, 4000, 0, 4000), placeObject2(1, 1, false), showFrame()}, 1, 200, 200),
             QSize(200, 200));
    QCOMPARE(at(image, 115, 81), QString("#000000"));
    QCOMPARE(at(image, 81, 115), QString("#000000"));
    QCOMPARE(at(image, 100, 0), QString("#000000"));
    QCOMPARE(at(image, 142, 0), QString("#ffffff"));
    QCOMPARE(at(image, 120, 80), QString("#ffffff"));
}

// (index or ratio, 0xRRGGBBAA) pairs.
using ColorList = QList<QPair<int, uint32_t>>;

void TestSwfRender::gradientTable_data() {
    QTest::addColumn<ColorList>("records");
    QTest::addColumn<int>("mode");
    QTest::addColumn<ColorList>("entries");
    using R = ColorList;
    const int rgb = int(swf::InterpolationMode::Rgb), linear = int(swf::InterpolationMode::LinearRgb);
    QTest::newRow("before first, after last")
        << R{{10, 0xff0000ff}, {20, 0x0000ffff}} << rgb
        << R{{0, 0xff0000ff}, {9, 0xff0000ff}, {19, 0x0000ffff}, {255, 0x0000ffff}};
    QTest::newRow("blend reaches the next record one entry early")
        << R{{0, 0x000000ff}, {100, 0xc8c8c8ff}} << rgb
        << R{{0, 0x020202ff}, {49, 0x646464ff}, {99, 0xc8c8c8ff}, {100, 0xc8c8c8ff}};
    QTest::newRow("shared ratio: one band each, the last blends on")
        << R{{6, 0xff0000ff}, {6, 0x00ff00ff}, {6, 0x0000ffff}, {6, 0x000000ff}, {106, 0xc8c8c8ff}} << rgb
        << R{{5, 0xff0000ff}, {6, 0xff0000ff}, {7, 0x00ff00ff}, {8, 0x0000ffff}, {9, 0x080808ff},
             {105, 0xc8c8c8ff}};
    QTest::newRow("shared last ratio pads with the last record")
        << R{{0, 0x000000ff}, {250, 0xffffffff}, {250, 0xff0000ff}, {250, 0x00ff00ff}} << rgb
        << R{{250, 0xffffffff}, {251, 0xff0000ff}, {252, 0x00ff00ff}, {255, 0x00ff00ff}};
    QTest::newRow("record behind its successor shows the successor")
        << R{{100, 0xff0000ff}, {100, 0x00ff00ff}, {100, 0x0000ffff}, {101, 0xffffffff}, {200, 0x000000ff}} << rgb
        << R{{100, 0xff0000ff}, {101, 0x00ff00ff}, {102, 0xffffffff}, {103, 0xf7f7f7ff}};
    QTest::newRow("falling ratios move on one record per entry")
        << R{{100, 0xff0000ff}, {50, 0x0000ffff}} << rgb << R{{99, 0xff0000ff}, {100, 0xff0000ff}, {101, 0x0000ffff}};
    QTest::newRow("linear RGB weighs the colour by its alpha in linear light")
        << R{{0, 0x00000000}, {254, 0xffffffff}} << linear << R{{126, 0x89898980}};
    QTest::newRow("linear RGB keeps whole steps of linear light, losing dark shades")
        << R{{0, 0xff1319ff}, {255, 0x0e14ffff}} << linear
        << R{{0, 0xff0d1cff}, {127, 0xbc0dbcff}, {255, 0x0d0dffff}};
}

void TestSwfRender::gradientTable() {
    QFETCH(ColorList, records);
    QFETCH(int, mode);
    QFETCH(ColorList, entries);
    auto rgba = [](uint32_t v) {
        return swf::Rgba{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    swf::Gradient g;
    g.interpolation = static_cast<swf::InterpolationMode>(mode);
    for (const auto& [ratio, color] : records)
        g.stops.push_back({static_cast<uint8_t>(ratio), rgba(color)});
    const swf::GradientTable::Entries table = swf::GradientTable::build(g);
    for (const auto& [index, color] : entries) {
        const swf::Rgba got = table[index], want = rgba(color);
        QVERIFY2(got == want, qPrintable(QString("entry %1: %2 %3 %4 %5, want %6")
                                             .arg(index)
                                             .arg(got.r)
                                             .arg(got.g)
                                             .arg(got.b)
                                             .arg(got.a)
                                             .arg(color, 8, 16, QChar('0'))));
    }
}

void TestSwfRender::colorTransformThroughSprites() {
    // A white square in a sprite whose placement keeps only red, placed in
    // another sprite that halves alpha: on white, pink.
    ShapeWriter s;
    int white = s.addFill(255, 255, 255);
    s.change(-1, white, -1, true, 0, 0);
    s.lineTo(2000, 0);
    s.lineTo(0, 2000);
    s.lineTo(-2000, 0);
    s.lineTo(0, -2000);
    auto placeWithCx = [](uint16_t depth, uint16_t id, int mulR, int mulG, int mulB, int mulA) {
        BitWriter w;
        w.u8(0x02 | 0x08);
        w.u16(depth);
        w.u16(id);
        w.ubits(0, 1);
        w.ubits(1, 1);
        w.ubits(10, 4);
        w.sbits(mulR, 10);
        w.sbits(mulG, 10);
        w.sbits(mulB, 10);
        w.sbits(mulA, 10);
        return tag(26, w.bytes);
    };
    auto inner = defineSprite(10, 1, {placeWithCx(1, 1, 256, 0, 0, 256), showFrame()});
    auto outer = defineSprite(11, 1, {placeObject2(1, 10, false), showFrame()});
    auto bytes = movie({setBackground(255, 255, 255), s.define(1, 0, 2000, 0, 2000), inner, outer,
                        placeWithCx(1, 11, 256, 256, 256, 128), showFrame()},
                       1);
    QImage image = draw(bytes, QSize(100, 100));
    const QColor c(image.pixel(50, 50));
    QCOMPARE(c.red(), 255);
    QVERIFY(std::abs(c.green() - 127) <= 2);
    QVERIFY(std::abs(c.blue() - 127) <= 2);
}

void TestSwfRender::levelsDrawOverTheRoot() {
    // The root fills the stage red; a movie in _level2 puts a blue square
    // at the top left, one in _level1 a green one over the whole left half:
    // the higher level covers the lower, and both cover the root.
    auto square = [](uint8_t r, uint8_t g, uint8_t b, int width) {
        ShapeWriter s;
        const int fill = s.addFill(r, g, b);
        s.change(-1, fill, -1, true, 0, 0);
        s.lineTo(width, 0);
        s.lineTo(0, 2000);
        s.lineTo(-width, 0);
        s.lineTo(0, -2000);
        return movie({s.define(1, 0, width, 0, 2000), placeObject2(1, 1, false), showFrame()}, 1);
    };
    swf::Movie m;
    QVERIFY(m.load(square(255, 0, 0, 2000)));
    QVERIFY(m.loadLevel(2, square(0, 0, 255, 500)));
    QVERIFY(m.loadLevel(1, square(0, 255, 0, 1000)));
    const QSize size(100, 100);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    swf::PainterRenderer painter(image);
    painter.setAntialiasing(false);
    swf::DisplayListRenderer renderer;
    renderer.render(m, painter, size);
    QCOMPARE(at(image, 10, 50), QString("#0000ff"));
    QCOMPARE(at(image, 40, 50), QString("#00ff00"));
    QCOMPARE(at(image, 80, 50), QString("#ff0000"));
    // What changes in a level is a change of the picture.
    const auto before = renderer.collect(m, QTransform());
    m.unloadLevel(1);
    QVERIFY(!swf::DisplayListRenderer::changedArea(before, renderer.collect(m, QTransform())).isEmpty());
}

void TestSwfRender::masksByClipDepth() {
    // A left-half mask at depth 1 clips depths 2..3; depth 4 is not masked.
    ShapeWriter half;
    int f = half.addFill(0, 0, 0);
    half.change(-1, f, -1, true, 0, 0);
    half.lineTo(1000, 0);
    half.lineTo(0, 2000);
    half.lineTo(-1000, 0);
    half.lineTo(0, -2000);
    ShapeWriter all;
    int red = all.addFill(255, 0, 0);
    all.change(-1, red, -1, true, 0, 0);
    all.lineTo(2000, 0);
    all.lineTo(0, 1000);
    all.lineTo(-2000, 0);
    all.lineTo(0, -1000);
    auto bytes = movie({half.define(1, 0, 1000, 0, 2000), all.define(2, 0, 2000, 0, 1000),
                        placeObject2(1, 1, false, false, 0, 0, -1, 3), placeObject2(2, 2, false),
                        placeObject2(4, 2, false, true, 0, 1000), showFrame()},
                       1);
    QImage image = draw(bytes, QSize(100, 100));
    QCOMPARE(at(image, 25, 25), QString("#ff0000")); // inside mask
    QCOMPARE(at(image, 75, 25), QString("#ffffff")); // masked out; the mask itself is not drawn
    QCOMPARE(at(image, 75, 75), QString("#ff0000")); // depth 4: above the mask's reach
}

void TestSwfRender::masksNest() {
    // Mask A (left half) at depth 1 reaches depth 4; mask B (top half) at
    // depth 3 reaches depth 6. B lies inside A's range, so it is clipped by
    // A, and A stays in force until B ends: blue at depth 5 shows only in
    // the top-left quarter.
    auto bytes = movie({setBackground(255, 255, 255), filledRect(1, 1000, 2000, 0, 0, 0),
                        filledRect(2, 2000, 1000, 0, 0, 0), filledRect(3, 2000, 2000, 255, 0, 0),
                        filledRect(5, 1000, 1000, 0, 0, 255), placeObject2(1, 1, false, false, 0, 0, -1, 4),
                        placeObject2(2, 3, false), placeObject2(3, 2, false, false, 0, 0, -1, 6),
                        placeObject2(5, 5, false, true, 500, 0), showFrame()},
                       1);
    QImage image = draw(bytes, QSize(100, 100));
    QCOMPARE(at(image, 40, 25), QString("#0000ff"));
    QCOMPARE(at(image, 60, 25), QString("#ffffff"));
    QCOMPARE(at(image, 25, 75), QString("#ff0000"));
    QCOMPARE(at(image, 75, 75), QString("#ffffff"));
}

void TestSwfRender::blendModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inLayer");
    QTest::addColumn<QString>("result");
    // Grey (128) square over an orange (255,128,0) stage-wide square.
    QTest::newRow("normal") << 1 << false << "#808080";
    QTest::newRow("multiply") << 3 << false << "#804000";
    QTest::newRow("screen") << 4 << false << "#ffc080";
    QTest::newRow("lighten") << 5 << false << "#ff8080";
    QTest::newRow("darken") << 6 << false << "#808000";
    QTest::newRow("difference") << 7 << false << "#7f0080";
    QTest::newRow("add") << 8 << false << "#ffff80";
    QTest::newRow("subtract") << 9 << false << "#7f0000";
    QTest::newRow("invert") << 10 << false << "#007fff";
    QTest::newRow("alpha outside a layer draws nothing") << 11 << false << "#ff8000";
    QTest::newRow("erase outside a layer draws nothing") << 12 << false << "#ff8000";
    // Inside a layer sprite that holds the orange square too: erase cuts a
    // hole through the group to the white stage; alpha gives the group the
    // grey square's (full) alpha where the square is, and leaves the rest.
    QTest::newRow("erase inside a layer") << 12 << true << "#ffffff";
    QTest::newRow("alpha inside a layer") << 11 << true << "#ff8000";
}

void TestSwfRender::blendModes() {
    QFETCH(int, mode);
    QFETCH(bool, inLayer);
    QFETCH(QString, result);
    std::vector<std::vector<uint8_t>> tags{setBackground(255, 255, 255), filledRect(1, 2000, 2000, 255, 128, 0),
                                           filledRect(2, 1000, 1000, 128, 128, 128)};
    if (inLayer) {
        tags.push_back(defineSprite(
            10, 1, {placeObject2(1, 1, false), placeObject3(2, 2, static_cast<uint8_t>(mode)), showFrame()}));
        tags.push_back(placeObject3(1, 10, 2));
    } else {
        tags.push_back(placeObject2(1, 1, false));
        tags.push_back(placeObject3(2, 2, static_cast<uint8_t>(mode)));
    }
    tags.push_back(showFrame());
    QImage image = draw(movie(tags, 1), QSize(100, 100));
    const QColor got(image.pixel(25, 25)), want(result);
    QVERIFY2(std::abs(got.red() - want.red()) <= 2 && std::abs(got.green() - want.green()) <= 2 &&
                 std::abs(got.blue() - want.blue()) <= 2,
             qPrintable(got.name() + " instead of " + result));
    // Outside the grey square the orange stays.
    QCOMPARE(at(image, 75, 75), QString("#ff8000"));
}

void TestSwfRender::blendsOntoAGroup_data() {
    // In a layer sprite on a black stage: an orange square over the left
    // half (0..50 px), then a blended square over all of it whose fill is
    // `alpha` opaque. Pixels: left half, right half.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("alpha");
    QTest::addColumn<QString>("result");
    // Invert turns the group's clear pixels white, as if they lay on black.
    QTest::newRow("invert over the group and over nothing") << 10 << 255 << "#007fff #ffffff";
    QTest::newRow("invert half covering") << 10 << 128 << "#807f80 #808080";
    // Alpha takes the group away where the object blended is clear, within
    // its bounds: a clear square makes the orange go.
    QTest::newRow("alpha, clear within its bounds") << 11 << 0 << "#000000 #000000";
    QTest::newRow("alpha, opaque") << 11 << 255 << "#ff8000 #000000";
}

void TestSwfRender::blendsOntoAGroup() {
    QFETCH(int, mode);
    QFETCH(int, alpha);
    QFETCH(QString, result);
    ShapeWriter over;
    const int fill = over.addFill(128, 128, 128, uint8_t(alpha));
    over.change(-1, fill, -1, true, 0, 0);
    over.lineTo(2000, 0);
    over.lineTo(0, 2000);
    over.lineTo(-2000, 0);
    over.lineTo(0, -2000);
    std::vector<std::vector<uint8_t>> tags{
        setBackground(0, 0, 0), filledRect(1, 1000, 2000, 255, 128, 0), over.define(2, 0, 2000, 0, 2000),
        defineSprite(10, 1, {placeObject2(1, 1, false), placeObject3(2, 2, uint8_t(mode)), showFrame()}),
        placeObject3(1, 10, 2), showFrame()};
    const QImage image = draw(movie(tags, 1), QSize(100, 100));
    const QStringList want = result.split(' ');
    for (int i = 0; i < 2; ++i) {
        const QColor got(image.pixel(25 + 50 * i, 50)), expected(want[i]);
        QVERIFY2(std::abs(got.red() - expected.red()) <= 2 && std::abs(got.green() - expected.green()) <= 2 &&
                     std::abs(got.blue() - expected.blue()) <= 2,
                 qPrintable(got.name() + " instead of " + want[i]));
    }
}

void TestSwfRender::morphByRatio() {
    // DefineMorphShape: a 0..1000 square at the start, 1000..2000 at the end.
    BitWriter w;
    w.u16(1);
    w.rect(0, 1000, 0, 1000);
    w.rect(1000, 2000, 0, 1000);
    BitWriter rest;
    rest.u8(1);
    rest.u8(0x00);
    for (uint8_t c : {255, 0, 0, 255, 0, 0, 255, 255})
        rest.u8(c);
    rest.u8(0);
    auto edges = [](BitWriter& e, int x) {
        e.ubits(1, 4);
        e.ubits(0, 4);
        e.ubits(0, 1);
        e.ubits(0x01 | 0x04, 5);
        unsigned n = BitWriter::signedBits({x, 0});
        e.ubits(n, 5);
        e.sbits(x, n);
        e.sbits(0, n);
        e.ubits(1, 1); // fill1 = 1
        const int d[4][2] = {{1000, 0}, {0, 1000}, {-1000, 0}, {0, -1000}};
        for (auto& step : d) {
            e.ubits(1, 1);
            e.ubits(1, 1);
            e.ubits(10, 4);
            e.ubits(1, 1);
            e.sbits(step[0], 12);
            e.sbits(step[1], 12);
        }
        e.ubits(0, 6);
        e.align();
    };
    BitWriter start, end;
    edges(start, 0);
    edges(end, 1000);
    w.u32(static_cast<uint32_t>(rest.bytes.size() + start.bytes.size()));
    w.append(rest.bytes);
    w.append(start.bytes);
    w.append(end.bytes);
    auto bytes = movie({tag(46, w.bytes, true), placeObject2(1, 1, false, false, 0, 0, 0), showFrame(),
                        placeObject2(1, 0, true, false, 0, 0, 32768), showFrame(),
                        placeObject2(1, 0, true, false, 0, 0, 65535), showFrame()},
                       3, 100, 50);
    QImage first = draw(bytes, QSize(100, 50), 0);
    QCOMPARE(at(first, 25, 25), QString("#ff0000"));
    QCOMPARE(at(first, 75, 25), QString("#ffffff"));
    QImage middle = draw(bytes, QSize(100, 50), 1);
    QCOMPARE(at(middle, 20, 25), QString("#ffffff"));
    const QColor mid(middle.pixel(50, 25));
    QVERIFY(std::abs(mid.red() - 128) <= 1 && mid.green() == 0 && std::abs(mid.blue() - 128) <= 1);
    QCOMPARE(at(middle, 80, 25), QString("#ffffff"));
    QImage last = draw(bytes, QSize(100, 50), 2);
    QCOMPARE(at(last, 25, 25), QString("#ffffff"));
    QCOMPARE(at(last, 75, 25), QString("#0000ff"));
}

void TestSwfRender::showAllLetterboxes() {
    // A 100x50 stage in a 200x200 surface: scaled by 2, centred vertically.
    QTransform t = swf::DisplayListRenderer::showAll(swf::Rect{0, 2000, 0, 1000}, QSize(200, 200));
    QCOMPARE(t.map(QPointF(0, 0)), QPointF(0, 50));
    QCOMPARE(t.map(QPointF(2000, 1000)), QPointF(200, 150));
    // An offset stage origin is moved to the corner.
    QTransform u = swf::DisplayListRenderer::showAll(swf::Rect{-200, 1800, 100, 1100}, QSize(100, 50));
    QCOMPARE(u.map(QPointF(-200, 100)), QPointF(0, 0));
}

// Redrawing a part of a picture gives the same pixels there as drawing the
// whole, with filters, blend modes and masks in the part.
void TestSwfRender::partialRedraws_data() {
    QTest::addColumn<QString>("movie");
    QTest::addColumn<int>("ticks");
    QTest::newRow("filters") << "ruffle/visual/filters/drop_shadow/test.swf" << 0;
    QTest::newRow("bevels") << "ruffle/visual/filters/bevel_full/test.swf" << 0;
    QTest::newRow("blend modes") << "ruffle/visual/blend_modes/erase_no_layer/test.swf" << 0;
    QTest::newRow("masks") << "swfdec/image/clip-change-backward-7.swf" << 3;
}

void TestSwfRender::partialRedraws() {
    QFETCH(QString, movie);
    QFETCH(int, ticks);
    const QString path = qEnvironmentVariable("TOVALIN_SOURCE_DIR") + "/../shared/swf-corpus/" + movie;
    if (!QFile::exists(path)) QSKIP("reference movies not found");
    swf::Movie m;
    QVERIFY(m.loadFile(path.toStdString()));
    for (int i = 0; i < ticks; ++i)
        m.advance();
    const QSize size(640, 480);
    swf::DisplayListRenderer renderer;
    QImage whole(size, QImage::Format_ARGB32_Premultiplied);
    {
        swf::PainterRenderer painter(whole);
        renderer.render(m, painter, size);
    }
    // Parts are drawn on a view of the picture, or on a scratch image kept
    // from part to part (stale pixels and all) and copied in.
    QImage scratch;
    for (const bool onScratch : {false, true})
        for (const QRect part : {QRect(37, 29, 201, 143), QRect(300, 200, 340, 280), QRect(0, 0, 1, 480),
                                 QRect(40, 30, 190, 140)}) {
            QImage redrawn(size, QImage::Format_ARGB32_Premultiplied);
            redrawn.fill(Qt::magenta);
            {
                swf::PainterRenderer painter(redrawn);
                painter.setClip(part);
                if (onScratch) painter.setScratch(&scratch);
                renderer.render(m, painter, size);
            }
            // Layers cut to the part may round a blend a step apart.
            int off = 0, outside = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb a = redrawn.pixel(x, y), b = whole.pixel(x, y);
                    if (!part.contains(x, y)) {
                        outside += a != QColor(Qt::magenta).rgba();
                        continue;
                    }
                    off += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))}) > 3;
                }
            QCOMPARE(off, 0);
            QCOMPARE(outside, 0);
        }
}

namespace {

// A blob with curves, a wide mitered outline whose corners reach past the
// shape's bounds, a hairline and a gradient.
swf::ShapeGeometry blob() {
    ShapeWriter s;
    const int red = s.addFill(220, 30, 30);
    const int ramp = s.addGradient(0x10, 2000.0 / 32768.0, 1000, 1000, {{0, 0x00ff00ff}, {255, 0x0000ff80}});
    const int wide = s.addLine(160, 20, 20, 20);
    const int hair = s.addLine(0, 250, 250, 0);
    s.change(0, red, wide, true, 0, 0);
    s.curveTo(1000, -400, 1000, 400);
    s.lineTo(0, 1500);
    s.lineTo(-2000, 0);
    s.lineTo(0, -1500);
    s.change(0, ramp, hair, true, 300, 300);
    s.lineTo(1200, 100);
    s.curveTo(0, 600, -600, 600);
    s.lineTo(-600, -700);
    swf::ShapeGeometry g = swf::ShapeGeometry::build(parse(s.define(1, -100, 2100, -500, 1600)));
    g.makeCacheable();
    return g;
}

QImage paint(const swf::ShapeGeometry& g, const QTransform& t, swf::RasterCache* cache,
             const swf::ColorTransform& cx = {}) {
    QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
    swf::PainterRenderer painter(image);
    painter.setRasterCache(cache);
    painter.beginFrame(swf::Rgba{255, 255, 255, 255});
    painter.drawShape(g, t, cx);
    painter.endFrame();
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}

} // namespace

void TestSwfRender::keptPixelsMatchDrawnOnes_data() {
    // Twips to pixels at 1/20, placed on the quarter pixels the cache keys
    // positions by: kept pixels may differ from drawn ones only by the
    // rounding of laying them down.
    QTest::addColumn<QTransform>("toDevice");
    QTest::newRow("whole pixels") << QTransform(0.05, 0, 0, 0.05, 30, 40);
    QTest::newRow("quarter pixels") << QTransform(0.05, 0, 0, 0.05, 30.25, 40.75);
    QTest::newRow("enlarged") << QTransform(0.07, 0, 0, 0.06, 20.5, 30);
    QTest::newRow("turned") << QTransform(0.04, 0.03, -0.03, 0.04, 80, 10.25);
    QTest::newRow("mirrored") << QTransform(-0.05, 0, 0, 0.05, 140, 40);
    QTest::newRow("partly outside") << QTransform(0.05, 0, 0, 0.05, -60.5, -40);
    QTest::newRow("past the right edge") << QTransform(0.05, 0, 0, 0.05, 130, 100.5);
}

void TestSwfRender::keptPixelsMatchDrawnOnes() {
    QFETCH(QTransform, toDevice);
    const swf::ShapeGeometry g = blob();
    swf::RasterCache cache;
    const QImage drawn = paint(g, toDevice, nullptr);
    const QImage kept = paint(g, toDevice, &cache);
    const QImage again = paint(g, toDevice, &cache);
    QCOMPARE(cache.misses(), uint64_t(1));
    QCOMPARE(cache.hits(), uint64_t(1));
    QVERIFY2(largestDifference(drawn, kept) <= 2, qPrintable(QString::number(largestDifference(drawn, kept))));
    QCOMPARE(again, kept);
}

void TestSwfRender::keptPixelsFollowWhatShows() {
    const swf::ShapeGeometry g = blob();
    swf::RasterCache cache;
    const QTransform at(0.05, 0, 0, 0.05, 20.25, 30.5);
    const QImage first = paint(g, at, &cache);
    // A move by whole pixels lays down the same pixels, moved.
    const QImage moved = paint(g, at * QTransform::fromTranslate(7, -3), &cache);
    QCOMPARE(cache.hits(), uint64_t(1));
    QCOMPARE(moved.copy(27, 0, 133, 117), first.copy(20, 3, 133, 117));
    // A colour transform, another scale or a move within a pixel are drawn
    // anew, and show as drawn.
    swf::ColorTransform blue;
    blue.mulR = 0;
    blue.addB = 255;
    const QTransform larger(0.06, 0, 0, 0.06, 20.25, 30.5);
    const QTransform within(0.05, 0, 0, 0.05, 20.75, 30.5);
    for (const auto& [t, cx] : std::vector<std::pair<QTransform, swf::ColorTransform>>{
             {at, blue}, {larger, {}}, {within, {}}}) {
        const uint64_t misses = cache.misses();
        const QImage kept = paint(g, t, &cache, cx);
        QCOMPARE(cache.misses(), misses + 1);
        QVERIFY(largestDifference(kept, paint(g, t, nullptr, cx)) <= 2);
    }
    // A geometry that may change is never kept.
    swf::ShapeGeometry changing = g;
    changing.cacheId = 0;
    const size_t kept = cache.size();
    paint(changing, at, &cache);
    QCOMPARE(cache.size(), kept);
}

void TestSwfRender::keptPixelsStayInBudget() {
    auto picture = [](int side) {
        return swf::RasterCache::Picture{QImage(side, side, QImage::Format_ARGB32_Premultiplied), {}};
    };
    auto key = [](uint64_t id) {
        swf::RasterCache::Key k;
        k.shape = id;
        return k;
    };
    swf::RasterCache cache(3 * 100 * 100 * 4);
    for (uint64_t id = 1; id <= 3; ++id)
        cache.insert(key(id), picture(100));
    QVERIFY(cache.find(key(1))); // now the most recently used
    cache.insert(key(4), picture(100));
    // The least recently used went.
    QVERIFY(!cache.find(key(2)));
    for (uint64_t id : {1, 3, 4})
        QVERIFY(cache.find(key(id)));
    QVERIFY(cache.bytes() <= cache.budget());
    cache.setBudget(100 * 100 * 4);
    QCOMPARE(cache.size(), size_t(1));
    QVERIFY(cache.find(key(4)));
    // No budget: shapes are drawn as they are, nothing is kept.
    cache.setBudget(0);
    const swf::ShapeGeometry g = blob();
    paint(g, QTransform(0.05, 0, 0, 0.05, 10, 10), &cache);
    QCOMPARE(cache.size(), size_t(0));
}

QTEST_GUILESS_MAIN(TestSwfRender)
#include "TestSwfRender.moc"
