// Paths cut to the part of the picture being painted: filling or stroking
// the cut path paints that part as the whole path does, and what is left
// outside it no longer spans the rows being painted.
#include "swf/render/PathCut.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(QPainterPath)

class TestPathCut : public QObject {
    Q_OBJECT

private slots:
    void fillInsideTheAreaIsKept_data();
    void fillInsideTheAreaIsKept();
    void strokeInsideTheAreaIsKept_data();
    void strokeInsideTheAreaIsKept();
    void linesLeftOutsideSpanNoPaintedRow();
    void curvesReachingInAreKeptAsTheyWere();
    void pathsNotCut_data();
    void pathsNotCut();
};

namespace {

// Twips to pixels, as a movie's shapes are drawn on a stage at 100%.
const QTransform kTwips = QTransform::fromScale(0.05, 0.05);

QPainterPath polygon(std::initializer_list<QPointF> points, bool close = true) {
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    if (close) path.closeSubpath();
    return path;
}

QPainterPath scaled(const QPainterPath& path, double by) {
    return QTransform::fromScale(by, by).map(path);
}

// A triangle with one long slanting edge through the area (300,250 72x151
// in pixels), in twips.
QPainterPath longSlantingTriangle() {
    return scaled(polygon({{0, -300}, {800, 900}, {0, 900}}), 20);
}

// An elliptic ring around (400,300) pixels, in twips: both subpaths go the
// same way round, so the hole is filled by the winding rule only.
QPainterPath ring() {
    QPainterPath path;
    path.addEllipse(QPointF(400, 300), 380, 280);
    path.addEllipse(QPointF(400, 300), 200, 120);
    return scaled(path, 20);
}

// A wavy band of curves going up and down across the area's top and bottom
// and far out above and below it.
QPainterPath curvyBand() {
    QPainterPath path;
    path.moveTo(-100, 330);
    for (int i = 0; i < 6; ++i) {
        const double x = -100 + i * 180;
        path.cubicTo(x + 40, i % 2 ? -400 : 240, x + 80, i % 2 ? 1200 : 420, x + 180, 330 + (i % 3) * 10);
    }
    path.cubicTo(1000, 900, 500, 1500, 300, 1300);
    path.quadTo(-200, 600, -100, 330);
    return scaled(path, 20);
}

// Lines zigzagging from far above the area to far below it and back.
QPainterPath zigzag() {
    QPainterPath path;
    path.moveTo(250, -600);
    for (int i = 1; i < 12; ++i)
        path.lineTo(250 + i * 15, i % 2 ? 1400 : -600);
    path.lineTo(600, 1400);
    return scaled(path, 20);
}

// A five-pointed star with its crossing edges: its middle is wound twice.
QPainterPath star(QPointF centre, double radius) {
    QPainterPath path;
    for (int i = 0; i < 5; ++i) {
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        const QPointF p = centre + radius * QPointF(std::cos(a), std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// Open subpaths: filling closes each with a long line.
QPainterPath openSubpaths() {
    QPainterPath path;
    path.addPolygon(QPolygonF({{330, -500}, {900, 300}, {340, 1200}}));
    path.addPolygon(QPolygonF({{-200, 1000}, {350, 320}, {-300, -100}, {360, 280}}));
    return scaled(path, 20);
}

QPainterPath withCurves() {
    QPainterPath path;
    path.moveTo(-400, -400);
    path.cubicTo(200, -900, 600, 900, 340, 300);    // ends in the area
    path.cubicTo(300, 200, 360, 220, 420, -200);    // leaves through the top
    path.cubicTo(500, -700, 900, -300, 1000, -900); // stays above
    path.quadTo(1200, 500, 900, 1200);
    path.closeSubpath();
    return scaled(path, 20);
}

// The area painted alone with anti-aliasing, as a partial redraw paints
// it: on an image of just that area, with the path cut to it (grown by two
// pixels) or whole.
QImage paintArea(const QPainterPath& path, const QTransform& toDevice, const QRect& area, const QPen& pen,
                 bool cut) {
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
    const QRectF kept = QRectF(image.rect()).adjusted(-2, -2, 2, 2);
    const QBrush brush(QColor(20, 90, 200, 220));
    if (pen.style() == Qt::NoPen && cut)
        swf::fillInArea(p, path, brush, kept);
    else if (pen.style() == Qt::NoPen)
        p.fillPath(path, brush);
    else if (cut)
        swf::strokeInArea(p, path, pen, kept);
    else
        p.strokePath(path, pen);
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb c = a.pixel(x, y), d = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(c) - qRed(d)), std::abs(qGreen(c) - qGreen(d)),
                             std::abs(qBlue(c) - qBlue(d)), std::abs(qAlpha(c) - qAlpha(d))});
        }
    return most;
}

// The device-space lines a filled path is made of, closing lines included.
QList<QLineF> deviceLines(const QPainterPath& path, const QTransform& toDevice) {
    QList<QLineF> lines;
    QPointF start, current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        const QPointF p = toDevice.map(QPointF(e));
        if (e.isMoveTo()) {
            if (current != start) lines.append(QLineF(current, start));
            start = current = p;
        } else {
            lines.append(QLineF(current, p));
            current = p;
        }
    }
    if (current != start) lines.append(QLineF(current, start));
    return lines;
}

} // namespace

void TestPathCut::fillInsideTheAreaIsKept_data() {
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<QTransform>("toDevice");
    QTest::addColumn<QRect>("area");
    const QRect area(300, 250, 72, 151);
    QTest::newRow("long slanting edge") << longSlantingTriangle() << kTwips << area;
    QTest::newRow("ring, across the outer edge") << ring() << kTwips << QRect(740, 200, 60, 200);
    QTest::newRow("ring, across the hole's edge") << ring() << kTwips << QRect(560, 240, 80, 150);
    QTest::newRow("ring, inside the hole") << ring() << kTwips << QRect(350, 270, 60, 50);
    QTest::newRow("curves crossing and outside") << curvyBand() << kTwips << area;
    QTest::newRow("lines through top and bottom") << zigzag() << kTwips << area;
    QTest::newRow("star's middle, wound twice") << star({336, 320}, 900) << QTransform() << area;
    QTest::newRow("star's point") << star({336, 1000}, 900) << QTransform() << area;
    QTest::newRow("open subpaths") << openSubpaths() << kTwips << area;
    QTest::newRow("curves") << withCurves() << kTwips << area;
    QTest::newRow("wholly outside") << scaled(star({336, 100}, 90), 20) << kTwips << area;
    QTest::newRow("covering the area")
        << polygon({{-5000, -5000}, {9000, -4000}, {8000, 9000}, {-3000, 8000}}) << QTransform() << area;
    QTest::newRow("wholly inside") << scaled(star({336, 320}, 30), 20) << kTwips << area;
    QTest::newRow("one pixel column") << longSlantingTriangle() << kTwips << QRect(400, 0, 1, 480);
    QTest::newRow("one pixel row") << longSlantingTriangle() << kTwips << QRect(0, 300, 640, 1);
    QTest::newRow("between pixels") << longSlantingTriangle()
                                    << (kTwips * QTransform::fromTranslate(0.37, 0.61)) << area;
    QTest::newRow("rotated and stretched")
        << longSlantingTriangle()
        << (QTransform().rotate(30).scale(0.07, 0.03) * QTransform::fromTranslate(200, 20)) << area;
    QTest::newRow("rotated ring") << ring()
                                  << (QTransform().rotate(-70) * kTwips * QTransform::fromTranslate(100, 700))
                                  << area;
    QTest::newRow("mirrored") << openSubpaths() << (kTwips * QTransform(-1, 0, 0, 1, 700, 0)) << area;
}

void TestPathCut::fillInsideTheAreaIsKept() {
    QFETCH(QPainterPath, path);
    QFETCH(QTransform, toDevice);
    QFETCH(QRect, area);
    for (const Qt::FillRule rule : {Qt::OddEvenFill, Qt::WindingFill}) {
        path.setFillRule(rule);
        const int apart = largestDifference(paintArea(path, toDevice, area, Qt::NoPen, false),
                                            paintArea(path, toDevice, area, Qt::NoPen, true));
        if (apart > 1) QFAIL(qPrintable(QString("fill rule %1: %2 steps apart").arg(rule).arg(apart)));
    }
}

void TestPathCut::strokeInsideTheAreaIsKept_data() {
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<QTransform>("toDevice");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPen>("pen");
    const QRect area(300, 250, 72, 151);
    const auto pen = [](double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join, double miterLimit = 2) {
        QPen p(QColor(200, 40, 10), width, Qt::SolidLine, cap, join);
        p.setMiterLimit(miterLimit);
        return p;
    };
    // A narrow V pointing down at the area from well above it: its miter
    // reaches far into the area.
    const double arm = 40.0 * std::tan(3.2 * M_PI / 180);
    const QPainterPath spike = polygon({{336 - arm, 140}, {336, 180}, {336 + arm, 140}}, false);
    QTest::newRow("miter reaching in")
        << spike << QTransform() << area << pen(10, Qt::FlatCap, Qt::MiterJoin, 10);
    QTest::newRow("miter reaching in, scaled")
        << scaled(spike, 20) << kTwips << area << pen(200, Qt::FlatCap, Qt::MiterJoin, 10);
    QTest::newRow("thick lines through top and bottom")
        << zigzag() << kTwips << area << pen(160, Qt::SquareCap, Qt::MiterJoin, 3);
    QTest::newRow("hairline through top and bottom")
        << zigzag() << kTwips << area << pen(20, Qt::RoundCap, Qt::RoundJoin);
    QTest::newRow("cosmetic hairline") << zigzag() << kTwips << area << pen(0, Qt::FlatCap, Qt::BevelJoin);
    QTest::newRow("curves") << withCurves() << kTwips << area << pen(100, Qt::RoundCap, Qt::RoundJoin);
    QTest::newRow("curves, stretched")
        << withCurves() << QTransform::fromScale(0.1, 0.03) << area << pen(60, Qt::FlatCap, Qt::MiterJoin, 3);
    QTest::newRow("curves, rotated") << withCurves()
                                     << (QTransform().rotate(30) * kTwips *
                                         QTransform::fromTranslate(150, -50))
                                     << area << pen(60, Qt::RoundCap, Qt::BevelJoin);
    QTest::newRow("ring") << ring() << kTwips << QRect(560, 240, 80, 150)
                          << pen(300, Qt::FlatCap, Qt::MiterJoin);
    // Caps at ends just outside the area, after turns further out.
    QTest::newRow("square caps beyond the top")
        << polygon({{336, 300}, {336, 243}, {600, -400}, {200, -300}, {340, 244}}, false) << QTransform()
        << area << pen(12, Qt::SquareCap, Qt::BevelJoin);
    // A closed outline starting inside the area: its first corner is a join.
    QTest::newRow("closed outline from inside")
        << polygon({{320, 300}, {1000, 310}, {900, 1500}, {100, -700}}) << QTransform() << area
        << pen(9, Qt::FlatCap, Qt::MiterJoin, 4);
    QTest::newRow("open outline from inside")
        << polygon({{320, 300}, {1000, 310}, {900, 1500}, {100, -700}, {320, 300}}, false) << QTransform()
        << area << pen(9, Qt::FlatCap, Qt::MiterJoin, 4);
    QTest::newRow("stretched") << zigzag() << QTransform::fromScale(0.1, 0.03) << area
                               << pen(100, Qt::FlatCap, Qt::MiterJoin, 5);
    QTest::newRow("rotated") << openSubpaths() << (QTransform().rotate(20) * kTwips) << area
                             << pen(60, Qt::SquareCap, Qt::MiterJoin, 3);
}

void TestPathCut::strokeInsideTheAreaIsKept() {
    QFETCH(QPainterPath, path);
    QFETCH(QTransform, toDevice);
    QFETCH(QRect, area);
    QFETCH(QPen, pen);
    QCOMPARE_LE(largestDifference(paintArea(path, toDevice, area, pen, false),
                                  paintArea(path, toDevice, area, pen, true)),
                1);
}

// Every line left either lies wholly above or below the area, where the
// rasterizer passes it by, or spans only the area's rows and the two
// beyond them where lines are split.
void TestPathCut::linesLeftOutsideSpanNoPaintedRow() {
    const QRectF area(300, 250, 72, 151);
    for (const QPainterPath& path :
         {longSlantingTriangle(), zigzag(), openSubpaths(), scaled(star({336, 320}, 900), 1.0 / 0.05)}) {
        const QPainterPath cut = swf::cutToArea(path, kTwips, area);
        double spanned = 0, spannedBefore = 0;
        for (const QLineF& line : deviceLines(path, kTwips))
            spannedBefore += std::abs(line.dy());
        for (const QLineF& line : deviceLines(cut, kTwips)) {
            const double top = std::min(line.y1(), line.y2()), bottom = std::max(line.y1(), line.y2());
            if (bottom <= area.top() + 1e-6 || top >= area.bottom() - 1e-6) continue;
            QVERIFY2(top >= area.top() - 2 && bottom <= area.bottom() + 2,
                     qPrintable(QString("a line spans rows %1 to %2").arg(top).arg(bottom)));
            spanned += bottom - top;
        }
        QVERIFY(spanned < spannedBefore / 4);
    }
}

// Curves that reach into the area come out as the very elements they
// were; those wholly beyond one side go.
void TestPathCut::curvesReachingInAreKeptAsTheyWere() {
    const QRectF area(300, 250, 72, 151);
    const QPainterPath path = withCurves();
    const QPainterPath cut = swf::cutToArea(path, kTwips, area);
    const auto curves = [](const QPainterPath& p) {
        QList<std::array<QPointF, 4>> found;
        for (int i = 1; i + 2 < p.elementCount(); ++i)
            if (p.elementAt(i).isCurveTo())
                found.append({QPointF(p.elementAt(i - 1)), QPointF(p.elementAt(i)),
                              QPointF(p.elementAt(i + 1)), QPointF(p.elementAt(i + 2))});
        return found;
    };
    const auto before = curves(path), after = curves(cut);
    QCOMPARE(after.size(), 2);
    for (const auto& c : after) {
        bool same = false;
        for (const auto& b : before)
            same |= std::equal(c.begin(), c.end(), b.begin(),
                               [](QPointF x, QPointF y) { return x.x() == y.x() && x.y() == y.y(); });
        QVERIFY(same);
    }
}

// Paths inside the area, paths with nothing to cut and transforms the cut
// cannot work through come back as they were.
void TestPathCut::pathsNotCut_data() {
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<QTransform>("toDevice");
    QTest::addColumn<QRectF>("area");
    const QRectF area(300, 250, 72, 151);
    QPainterPath lone;
    lone.moveTo(5, 5);
    QTest::newRow("empty") << QPainterPath() << kTwips << area;
    QTest::newRow("a start point alone") << lone << kTwips << area;
    QTest::newRow("inside") << scaled(star({336, 320}, 30), 20) << kTwips << area;
    QTest::newRow("crossing only left and right")
        << polygon({{0, 300}, {900, 310}, {0, 320}}) << QTransform() << area;
    QTest::newRow("flattening transform") << longSlantingTriangle() << QTransform::fromScale(0.05, 0) << area;
    QTest::newRow("perspective") << longSlantingTriangle() << QTransform(1, 0, 0.001, 0, 1, 0, 0, 0, 1)
                                 << area;
    QTest::newRow("empty area") << longSlantingTriangle() << kTwips << QRectF(300, 250, 0, 151);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("area not a number") << longSlantingTriangle() << kTwips << QRectF(nan, 250, 72, 151);
    QTest::newRow("transform not a number")
        << longSlantingTriangle() << QTransform(nan, 0, 0, 1, 0, 0) << area;
}

void TestPathCut::pathsNotCut() {
    QFETCH(QPainterPath, path);
    QFETCH(QTransform, toDevice);
    QFETCH(QRectF, area);
    const QPainterPath cut = swf::cutToArea(path, toDevice, area);
    QCOMPARE(cut.elementCount(), path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        QCOMPARE(cut.elementAt(i).type, path.elementAt(i).type);
        QCOMPARE(QPointF(cut.elementAt(i)), QPointF(path.elementAt(i)));
    }
}

QTEST_GUILESS_MAIN(TestPathCut)
#include "TestPathCut.moc"
