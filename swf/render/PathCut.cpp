#include "swf/render/PathCut.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <optional>

namespace swf {

// Why cutting keeps the fill inside the area. A filled subpath paints a
// point by its winding number: how many times the subpath, closed back to
// its start, goes round the point. Take a run of consecutive elements that
// all lie in one closed half-plane beyond an edge of the area, say on or
// above its top. Swap the run for one straight line from where it starts
// to where it ends. The run followed by that line walked backwards is a
// closed curve lying wholly in the half-plane, so it goes round no point
// below the top, and every point inside the area is below it: the swap
// leaves each subpath's winding number at every such point as it was, and
// with it the fill under both fill rules. Splitting a line into pieces
// along itself changes nothing at all. Start points stay where they are;
// the line that closes a subpath is cut like the others, which leaves the
// subpath closed explicitly.
//
// An element lies beyond an edge when all its points do: a line's two
// ends, a curve's ends and control points (the curve stays inside the
// hull of these). The rasterizer walks every row an edge spans, but an
// edge wholly above or below the rows it paints costs next to nothing,
// and where an edge lies across a row matters little. So lines crossing
// the top or the bottom are split where they cross, and their far parts
// go into runs above or below; lines crossing the left or right side are
// left whole. Curves are never split: the ones kept stay the very
// elements they were, so the painter flattens them as before.

namespace {

enum Beyond : unsigned { Above = 1, Below = 2, LeftOf = 4, RightOf = 8 };
constexpr unsigned kAboveOrBelow = Above | Below;

// Points on an edge count as beyond it: the half-planes are closed, and
// the area's own border has no width to paint.
unsigned beyond(const QPointF& d, const QRectF& area) {
    unsigned sides = 0;
    if (d.y() <= area.top()) sides |= Above;
    if (d.y() >= area.bottom()) sides |= Below;
    if (d.x() <= area.left()) sides |= LeftOf;
    if (d.x() >= area.right()) sides |= RightOf;
    return sides;
}

// The side a run starting with an element beyond `sides` keeps to. Above
// and below come first: a run there stays out of the rows being painted,
// while a run beside the area that went on above or below it would make
// its line span those rows.
unsigned runSide(unsigned sides) {
    for (const unsigned side : {Above, Below, LeftOf, RightOf})
        if (sides & side) return side;
    return 0;
}

// The rasterizer puts each point of an outline on a grid of 1/64 pixel. A
// line split at any point of its own would have that point moved onto the
// grid, and the piece kept would lie up to 1/128 pixel off the line it was,
// which shows as a step of colour along it. So the line is split where it
// runs closest to a grid point, among the grid rows of the two pixels
// beyond the edge: the piece kept then follows the line the rasterizer
// drew before to a small fraction of that.
constexpr double kGrid = 64;
constexpr int kSplitRows = 128;

double toGrid(double v) {
    return std::floor(v * kGrid + 0.5);
}

// Where to split the line from a to b (device pixels) that crosses `edge`,
// the area's top or bottom: a point beyond the edge, between the ends.
// None when the line goes less than a grid row beyond the edge.
std::optional<QPointF> splitPoint(const QPointF& a, const QPointF& b, double edge, bool top) {
    const double ax = toGrid(a.x()), ay = toGrid(a.y()), bx = toGrid(b.x()), by = toGrid(b.y());
    if (ay == by) return std::nullopt;
    const double low = std::min(ay, by), high = std::max(ay, by);
    const double first = top ? std::floor(edge * kGrid) : std::ceil(edge * kGrid), step = top ? -1 : 1;
    std::optional<QPointF> best;
    double bestOff = 1;
    for (int i = 0; i < kSplitRows; ++i) {
        const double y = first + step * i;
        if (y <= low || y >= high) break;
        const double x = ax + (y - ay) * (bx - ax) / (by - ay);
        const double off = std::abs(x - std::floor(x + 0.5));
        if (off < bestOff) {
            bestOff = off;
            best = QPointF(std::floor(x + 0.5) / kGrid, y / kGrid);
            if (off < 1e-3) break;
        }
    }
    return best;
}

class Cutter {
public:
    Cutter(const QTransform& toDevice, const QRectF& area)
        : m_toDevice(toDevice), m_fromDevice(toDevice.inverted()), m_area(area) {}

    void moveTo(const QPointF& p) {
        endSubpath();
        m_out.moveTo(p);
        m_start = p;
        setCurrent(p, m_toDevice.map(p));
    }

    void lineTo(const QPointF& p) {
        const QPointF d = m_toDevice.map(p);
        // Where the line crosses the top and the bottom, in order along it.
        struct Split {
            double along;
            QPointF device;
        } splits[2];
        int count = 0;
        const double y0 = m_currentDevice.y(), y1 = d.y();
        for (const double edge : {m_area.top(), m_area.bottom()}) {
            if (!((y0 < edge && y1 > edge) || (y0 > edge && y1 < edge))) continue;
            if (const auto at = splitPoint(m_currentDevice, d, edge, edge == m_area.top()))
                splits[count++] = {(at->y() - y0) / (y1 - y0), *at};
        }
        if (count == 2 && splits[1].along < splits[0].along) std::swap(splits[0], splits[1]);
        if (count > 0) m_changed = true;
        for (int i = 0; i < count; ++i)
            addLine(m_fromDevice.map(splits[i].device), splits[i].device);
        addLine(p, d);
    }

    void cubicTo(const QPointF& c1, const QPointF& c2, const QPointF& e) {
        const QPointF d = m_toDevice.map(e);
        const unsigned sides = m_currentSides & beyond(m_toDevice.map(c1), m_area) &
                               beyond(m_toDevice.map(c2), m_area) & beyond(d, m_area);
        if (extendRun(e, sides))
            m_runHasCurve = true;
        else
            m_out.cubicTo(c1, c2, e);
        setCurrent(e, d);
    }

    QPainterPath finish() {
        endSubpath();
        return std::move(m_out);
    }

    bool changed() const { return m_changed; }

private:
    void setCurrent(const QPointF& p, const QPointF& d) {
        m_current = p;
        m_currentDevice = d;
        m_currentSides = beyond(d, m_area);
    }

    void addLine(const QPointF& p, const QPointF& d) {
        const unsigned sides = m_currentSides & beyond(d, m_area);
        if (!extendRun(p, sides)) m_out.lineTo(p);
        setCurrent(p, d);
    }

    // Elements beyond one side in a row make one run, ended by a line
    // straight to where it got to. False when the element is not beyond
    // any side and has to be kept.
    bool extendRun(const QPointF& to, unsigned sides) {
        if (sides == 0) {
            endRun();
            return false;
        }
        const bool goesOn = (sides & m_runSide) && ((m_runSide & kAboveOrBelow) || !(sides & kAboveOrBelow));
        if (!goesOn) {
            endRun();
            m_runSide = runSide(sides);
        }
        ++m_runLength;
        m_runEnd = to;
        return true;
    }

    void endRun() {
        if (m_runSide == 0) return;
        m_out.lineTo(m_runEnd);
        // A run of one line is that line.
        if (m_runLength > 1 || m_runHasCurve) m_changed = true;
        m_runSide = 0;
        m_runLength = 0;
        m_runHasCurve = false;
    }

    // Filling closes a subpath with a line back to its start: cut as one of
    // its lines, it may leave the rows being painted too.
    void endSubpath() {
        if (m_out.elementCount() > 0 && m_current != m_start) lineTo(m_start);
        endRun();
    }

    QTransform m_toDevice, m_fromDevice;
    QRectF m_area;
    QPainterPath m_out;
    QPointF m_start, m_current, m_currentDevice;
    unsigned m_currentSides = 0;
    unsigned m_runSide = 0;
    int m_runLength = 0;
    bool m_runHasCurve = false;
    QPointF m_runEnd;
    bool m_changed = false;
};

bool finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// The most the transform stretches any length.
double largestStretch(const QTransform& t) {
    const double a = t.m11(), b = t.m12(), c = t.m21(), d = t.m22();
    const double sum = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    return std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
}

bool hasCurves(const QPainterPath& path) {
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).isCurveTo()) return true;
    return false;
}

// The least the transform stretches any length.
double smallestStretch(const QTransform& t) {
    const double det = std::abs(t.m11() * t.m22() - t.m12() * t.m21());
    const double largest = largestStretch(t);
    return largest > 0 ? det / largest : 0;
}

// The path cut to the area, or none when there is nothing to cut.
std::optional<QPainterPath> cut(const QPainterPath& path, const QTransform& toDevice, const QRectF& area) {
    if (path.isEmpty() || !area.isValid() || !finite(area)) return std::nullopt;
    if (toDevice.type() == QTransform::TxProject || !toDevice.isInvertible()) return std::nullopt;
    const QRectF bounds = toDevice.mapRect(path.controlPointRect());
    if (!finite(bounds) || area.contains(bounds)) return std::nullopt;
    Cutter cutter(toDevice, area);
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            cutter.moveTo(e);
            break;
        case QPainterPath::LineToElement:
            cutter.lineTo(e);
            break;
        case QPainterPath::CurveToElement:
            if (i + 2 >= count) return std::nullopt;
            cutter.cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
            i += 2;
            break;
        case QPainterPath::CurveToDataElement:
            return std::nullopt;
        }
    }
    QPainterPath out = cutter.finish();
    if (!cutter.changed()) return std::nullopt;
    out.setFillRule(path.fillRule());
    return out;
}

} // namespace

QPainterPath cutToArea(const QPainterPath& path, const QTransform& toDevice, const QRectF& area) {
    std::optional<QPainterPath> out = cut(path, toDevice, area);
    return out ? std::move(*out) : path;
}

void fillInArea(QPainter& painter, const QPainterPath& path, const QBrush& brush, const QRectF& area) {
    if (!painter.testRenderHint(QPainter::Antialiasing))
        painter.fillPath(path, brush);
    else
        painter.fillPath(cutToArea(path, painter.deviceTransform(), area), brush);
}

void strokeInArea(QPainter& painter, const QPainterPath& path, const QPen& pen, const QRectF& area) {
    const QTransform toDevice = painter.deviceTransform();
    // The painter draws cosmetic pens and pens up to a pixel wide along the
    // line itself, clipped as it goes, and lays dashes out along the whole
    // line; wider solid pens it outlines and fills as a shape.
    if (pen.style() != Qt::SolidLine || pen.isCosmetic() ||
        !(pen.widthF() * smallestStretch(toDevice) > 1.001) ||
        !painter.testRenderHint(QPainter::Antialiasing) || toDevice.type() == QTransform::TxProject ||
        !area.isValid() || !finite(area)) {
        painter.strokePath(path, pen);
        return;
    }
    // Making the outline here costs more than the painter's own stroking:
    // it is worth it only for a line without curves (the outline of a
    // curve is many curves, and kept whole they save little) that has parts
    // to cut beyond where its joins and caps can reach into the area. Qt
    // takes a pen's miter limit in widths; a square cap reaches half the
    // width times the square root of two past an end.
    const bool miter = pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin;
    const double reach =
        pen.widthF() * largestStretch(toDevice) * std::max(0.75, miter ? pen.miterLimit() : 0.5);
    if (hasCurves(path) || !cut(path, toDevice, area.adjusted(-reach, -reach, reach, reach))) {
        painter.strokePath(path, pen);
        return;
    }
    // The outline as the painter makes it.
    const QPainterPath outline = QPainterPathStroker(pen).createStroke(path);
    painter.fillPath(cutToArea(outline, toDevice, area), pen.brush());
}

} // namespace swf
