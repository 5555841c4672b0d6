#pragma once
// A shape as SWF's DefineShape3 stores it: fill and line styles, then a run
// of records that move the pen, pick styles and draw straight or quadratic
// edges. Coordinates are twips (1/20 pixel), y pointing down.
#include <QByteArray>
#include <QColor>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QTransform>

#include <vector>

namespace swfwrite {

class Shape {
public:
    // Style indices start at 1; 0 means "no style".
    int addFill(const QColor& color);
    int addLine(int widthTwips, const QColor& color);

    // Which styles the following edges carry: fill0 lies on the edge's
    // right as seen on screen (y down), fill1 on its left. A contour drawn
    // clockwise on screen therefore has its inside in fill0.
    void setStyles(int fill0, int fill1, int line);
    void moveTo(QPoint p);
    void lineTo(QPoint p);
    void curveTo(QPoint control, QPoint anchor);

    // Adds every closed subpath of a painter path (its units mapped to twips
    // by `toTwips`) filled with `fill` inside and `outside` around it, and
    // outlined with `line` (0: none). Each subpath gets the fill on its
    // inside whichever way it runs; a part drawn on top of another part of
    // the same shape names that part's fill as `outside`, which is how Flash
    // keeps the fills of one shape apart. Cubic curves become quadratic
    // pieces.
    void addPath(const QPainterPath& path, const QTransform& toTwips, int fill, int line = 0,
                 int outside = 0);

    // The tag body of DefineShape3 after the character id: bounds, styles,
    // records.
    QByteArray body() const;
    QRect bounds() const;
    bool isEmpty() const { return m_records.empty(); }

private:
    struct Record {
        enum Kind { Style, Line, Curve } kind;
        QPoint a; // move target (Style) or control point (Curve)
        QPoint b; // end point
        bool hasMove = false;
        int fill0 = -1, fill1 = -1, line = -1; // -1: unchanged
    };
    struct Fill {
        QColor color;
    };
    struct Stroke {
        int width;
        QColor color;
    };

    void include(QPoint p);

    std::vector<Fill> m_fills;
    std::vector<Stroke> m_lines;
    std::vector<Record> m_records;
    QPoint m_pen;
    QRect m_bounds;
    bool m_hasBounds = false;
    int m_maxLine = 0;
};

// Signed area (shoelace) of a polygon in y-down coordinates: positive when
// it runs clockwise on screen.
double signedArea(const QPolygonF& polygon);

} // namespace swfwrite
