/*
 * Collects fills, strokes and pen movements, then packs them into the bit stream of a DefineShape3
 * tag. Styles and edges share one ordered list of records that hold absolute points; body() turns
 * these into the relative steps the format wants. The drawing methods keep the pen and the bounds
 * up to date, and addPath() drives them from a painter path. Styles must be added first, since the
 * numbers returned for them are what setStyles() and addPath() take. Packing waits for body()
 * because field widths depend on the final number of styles.
 */
#include "Shape.h"

#include "SwfBits.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace swfwrite {

int Shape::addFill(const QColor& color) {
    m_fills.push_back({color});
    // The size after the push is the new style's number, so the first one is 1 and 0 stays free
    // for "no style".
    return int(m_fills.size());
}

int Shape::addLine(int widthTwips, const QColor& color) {
    m_lines.push_back({widthTwips, color});
    m_maxLine = std::max(m_maxLine, widthTwips);
    return int(m_lines.size());
}

void Shape::include(QPoint p) {
    if (!m_hasBounds) {
        // A point is entered as a 1 by 1 rectangle because united() ignores a null one, which
        // would lose the point.
        m_bounds = QRect(p, QSize(1, 1));
        m_hasBounds = true;
    } else {
        m_bounds = m_bounds.united(QRect(p, QSize(1, 1)));
    }
}

void Shape::setStyles(int fill0, int fill1, int line) {
    Record r{Record::Style, {}, {}, false, fill0, fill1, line};
    m_records.push_back(r);
}

void Shape::moveTo(QPoint p) {
    // A move right after setStyles() joins that record, so both are stored as one style change. A
    // second move gets its own record, whose styles stay at -1, unchanged.
    if (!m_records.empty() && m_records.back().kind == Record::Style && !m_records.back().hasMove) {
        m_records.back().hasMove = true;
        m_records.back().b = p;
    } else {
        Record r{Record::Style, {}, p, true};
        m_records.push_back(r);
    }
    m_pen = p;
    include(p);
}

void Shape::lineTo(QPoint p) {
    // Steps without length are dropped, which also removes points that rounding to twips has made
    // equal.
    if (p == m_pen) return;
    m_records.push_back({Record::Line, {}, p});
    m_pen = p;
    include(p);
}

void Shape::curveTo(QPoint control, QPoint anchor) {
    // With the control point on either end the curve is a straight line. lineTo() then also drops
    // it if the anchor is the pen position.
    if (control == m_pen || control == anchor) {
        lineTo(anchor);
        return;
    }
    m_records.push_back({Record::Curve, control, anchor});
    m_pen = anchor;
    // A quadratic curve stays inside the triangle of its three points, so including the control
    // point is enough to cover it, though the box may come out larger than the curve.
    include(control);
    include(anchor);
}

// For the square (0,0), (10,0), (10,10), (0,10) the terms are 0, 100, 100 and 0, giving an area of
// +100: clockwise with y down. The modulo joins the last point to the first, and an empty polygon
// gives 0.
double signedArea(const QPolygonF& polygon) {
    double sum = 0;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF& p = polygon[i];
        const QPointF& q = polygon[(i + 1) % polygon.size()];
        sum += p.x() * q.y() - q.x() * p.y();
    }
    return sum / 2;
}

namespace {

QPoint twips(const QTransform& t, QPointF p) {
    const QPointF m = t.map(p);
    return QPoint(int(std::lround(m.x())), int(std::lround(m.y())));
}

QPointF lerp(QPointF a, QPointF b, double t) {
    return a + (b - a) * t;
}

} // namespace

void Shape::addPath(const QPainterPath& path, const QTransform& toTwips, int fill, int line, int outside) {
    // The polygons are taken after the transform, so a mirroring one, which reverses the direction
    // of a contour, is accounted for.
    const QList<QPolygonF> polygons = path.toSubpathPolygons(toTwips);
    int subpath = -1;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement) {
            ++subpath;
            const bool clockwise = subpath < polygons.size() && signedArea(polygons[subpath]) > 0;
            // Clockwise contours have their inside on the right, so the fill goes to fill0;
            // otherwise the two sides are swapped. An area of 0 counts as counterclockwise.
            // Calling setStyles() before moveTo() lets both share one record.
            setStyles(clockwise ? fill : outside, clockwise ? outside : fill, line);
            moveTo(twips(toTwips, e));
        } else if (e.type == QPainterPath::LineToElement) {
            lineTo(twips(toTwips, e));
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
            // A cubic from the previous point: four quadratic pieces, each
            // with its control point where the cubic's half tangents meet
            // (close enough at this size for letters and figures).
            const QPointF p0 = path.elementAt(i - 1);
            // A cubic takes three elements: this one and the next are its control points, the
            // third its end. The start is the element before.
            const QPointF c1 = e, c2 = path.elementAt(i + 1), p3 = path.elementAt(i + 2);
            QPointF start = p0;
            for (int k = 1; k <= 4; ++k) {
                const double t0 = (k - 1) / 4.0, t1 = k / 4.0;
                // Repeated interpolation between the four points gives the point of the cubic at
                // t.
                auto at = [&](double t) {
                    const QPointF a = lerp(p0, c1, t), b = lerp(c1, c2, t), c = lerp(c2, p3, t);
                    return lerp(lerp(a, b, t), lerp(b, c, t), t);
                };
                // This is the cubic's derivative, whose direction and size at both ends of a piece
                // fix its control point.
                auto tangent = [&](double t) {
                    return 3 * (1 - t) * (1 - t) * (c1 - p0) + 6 * (1 - t) * t * (c2 - c1) +
                           3 * t * t * (p3 - c2);
                };
                const QPointF end = at(t1);
                // Half the derivative times the piece's length in t is the way from an end to a
                // quadratic's control point. The two ends give two estimates, which are averaged.
                // On a straight cubic through 0, 4, 8, 12 the first piece runs from 0 to 3, both
                // steps are 1.5 and the control point lands at 1.5.
                const QPointF d0 = tangent(t0) * (t1 - t0) / 2, d1 = tangent(t1) * (t1 - t0) / 2;
                const QPointF control = (start + d0 + end - d1) / 2;
                curveTo(twips(toTwips, control), twips(toTwips, end));
                // The next piece continues from the unrounded point, so rounding errors don't add
                // up along the curve.
                start = end;
            }
            // Skips the two elements already used as second control point and end.
            i += 2;
        }
    }
}

QRect Shape::bounds() const {
    if (!m_hasBounds) return QRect();
    // A stroke reaches half its width beyond the edge, rounded up here: a width of 5 pads by 3.
    // The widest stroke counts, whichever edges use it.
    const int pad = (m_maxLine + 1) / 2;
    return m_bounds.adjusted(-pad, -pad, pad, pad);
}

namespace {

void writeRect(QByteArray& out, const QRect& r) {
    // The order is left, right, top, bottom. The far sides are summed by hand because
    // QRect::right() and bottom() lie one less than left plus width and top plus height.
    const int32_t v[4] = {r.left(), r.left() + r.width(), r.top(), r.top() + r.height()};
    int bits = 1;
    for (int32_t x : v)
        bits = std::max(bits, BitWriter::bitsSigned(x));
    BitWriter w;
    // All four values share one width, that of the largest, which is stored in front in 5 bits.
    w.writeUB(uint32_t(bits), 5);
    for (int32_t x : v)
        w.writeSB(x, bits);
    w.appendTo(out);
}

void writeRgba(QByteArray& out, const QColor& c) {
    putU8(out, uint8_t(c.red()));
    putU8(out, uint8_t(c.green()));
    putU8(out, uint8_t(c.blue()));
    putU8(out, uint8_t(c.alpha()));
}

// Counts up to 254 take one byte; from 255 on, a marker byte is followed by 16 bits. 300 becomes
// FF 2C 01.
void writeCount(QByteArray& out, size_t n) {
    if (n < 0xFF) {
        putU8(out, uint8_t(n));
    } else {
        putU8(out, 0xFF);
        putU16(out, uint16_t(n));
    }
}

} // namespace

QByteArray Shape::body() const {
    QByteArray out;
    writeRect(out, bounds());
    writeCount(out, m_fills.size());
    for (const Fill& f : m_fills) {
        putU8(out, 0x00); // solid
        writeRgba(out, f.color);
    }
    writeCount(out, m_lines.size());
    for (const Stroke& s : m_lines) {
        putU16(out, uint16_t(s.width));
        writeRgba(out, s.color);
    }
    // The width has to hold the highest style number, which equals the count: three fills need 2
    // bits.
    const int fillBits = m_fills.empty() ? 0 : BitWriter::bitsUnsigned(uint32_t(m_fills.size()));
    const int lineBits = m_lines.empty() ? 0 : BitWriter::bitsUnsigned(uint32_t(m_lines.size()));
    BitWriter w;
    w.writeUB(uint32_t(fillBits), 4);
    w.writeUB(uint32_t(lineBits), 4);
    QPoint pen;
    for (const Record& r : m_records) {
        if (r.kind == Record::Style) {
            // Here -1 leaves the style as it is and clears the flag, while 0 is written out
            // because it switches the style off.
            const bool f0 = r.fill0 >= 0 && fillBits > 0, f1 = r.fill1 >= 0 && fillBits > 0;
            const bool ln = r.line >= 0 && lineBits > 0;
            // With no flag set the record would be six zero bits, which is the end-of-shape mark,
            // and a reader would stop there.
            if (!f0 && !f1 && !ln && !r.hasMove) continue;
            w.writeUB(0, 1); // non-edge record
            w.writeUB(0, 1); // no new styles
            // The flags run line, fill1, fill0, move, but the values after them come in the
            // opposite order: move, fill0, fill1, line.
            w.writeUB(ln ? 1 : 0, 1);
            w.writeUB(f1 ? 1 : 0, 1);
            w.writeUB(f0 ? 1 : 0, 1);
            w.writeUB(r.hasMove ? 1 : 0, 1);
            if (r.hasMove) {
                const int bits = std::max(BitWriter::bitsSigned(r.b.x()), BitWriter::bitsSigned(r.b.y()));
                w.writeUB(uint32_t(bits), 5);
                // A move is stored as an absolute position, unlike the edges, which are relative
                // to the pen. That is why the pen has to be tracked here.
                w.writeSB(r.b.x(), bits);
                w.writeSB(r.b.y(), bits);
                pen = r.b;
            }
            if (f0) w.writeUB(uint32_t(r.fill0), fillBits);
            if (f1) w.writeUB(uint32_t(r.fill1), fillBits);
            if (ln) w.writeUB(uint32_t(r.line), lineBits);
        } else if (r.kind == Record::Line) {
            const int dx = r.b.x() - pen.x(), dy = r.b.y() - pen.y();
            // The width is stored less 2 in 4 bits, so it can't be below 2. A horizontal step of
            // 100 needs 8 bits and stores 6.
            const int bits = std::max({2, BitWriter::bitsSigned(dx), BitWriter::bitsSigned(dy)});
            w.writeUB(1, 1); // edge
            w.writeUB(1, 1); // straight
            w.writeUB(uint32_t(bits - 2), 4);
            if (dx != 0 && dy != 0) {
                w.writeUB(1, 1); // general line
                w.writeSB(dx, bits);
                w.writeSB(dy, bits);
            } else {
                // An edge along one axis leaves out the zero part: one bit names the axis and a
                // single number follows.
                w.writeUB(0, 1);
                w.writeUB(dx == 0 ? 1 : 0, 1); // vertical
                w.writeSB(dx == 0 ? dy : dx, bits);
            }
            pen = r.b;
        } else {
            // The control point is relative to the pen, but the anchor is relative to the control
            // point.
            const int cx = r.a.x() - pen.x(), cy = r.a.y() - pen.y();
            const int ax = r.b.x() - r.a.x(), ay = r.b.y() - r.a.y();
            const int bits = std::max({2, BitWriter::bitsSigned(cx), BitWriter::bitsSigned(cy),
                                       BitWriter::bitsSigned(ax), BitWriter::bitsSigned(ay)});
            w.writeUB(1, 1);
            w.writeUB(0, 1); // curved
            w.writeUB(uint32_t(bits - 2), 4);
            w.writeSB(cx, bits);
            w.writeSB(cy, bits);
            w.writeSB(ax, bits);
            w.writeSB(ay, bits);
            pen = r.b;
        }
    }
    w.writeUB(0, 6); // end of shape
    w.appendTo(out);
    return out;
}

} // namespace swfwrite
