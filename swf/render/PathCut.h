#pragma once
// Paths cut down to the part of the picture being painted.
//
// The painter's anti-aliasing rasterizer walks every edge of a path over
// the edge's whole height once per band of rows of the image, even far
// outside it, so a shape much larger than the part being redrawn costs
// far more than what shows of it. These cuts keep what shows inside an
// area and leave the painter little to walk outside it.
#include <QPainterPath>
#include <QRectF>
#include <QTransform>

class QBrush;
class QPainter;
class QPen;

namespace swf {

// The path as far as filling it can be seen inside `area` (device pixels);
// `toDevice` maps the path's own coordinates to device pixels. Filling the
// result with either fill rule paints the same pixels inside `area` as
// filling the path. Elements that reach into the area come out unchanged,
// curves included, and the path itself is returned when it lies inside the
// area, when nothing could be cut, or when the transform is not an
// invertible affine one. A subpath whose closing line was cut comes back
// closed. Made for the anti-aliasing rasterizer, whose grid the points
// where lines are split are put on.
QPainterPath cutToArea(const QPainterPath& path, const QTransform& toDevice, const QRectF& area);

// Fills `path` with `brush` on the painter as far as the fill shows inside
// `area` (device pixels), through the painter's transform. Without
// anti-aliasing the path is filled whole: the painter then works out only
// the rows it paints anyway, and a line it starts anew would follow a
// slope rounded from other ends, a pixel off here and there.
void fillInArea(QPainter& painter, const QPainterPath& path, const QBrush& brush, const QRectF& area);

// Strokes `path` with `pen` on the painter as far as the stroke shows
// inside `area`. The painter outlines a pen wider than a pixel and fills
// the outline: that outline, made as the painter makes it, is what is cut,
// so that no join or cap moves. Lines with curves (whose outlines cost
// more to make than cutting them saves), thin, cosmetic and dashed pens
// are stroked as they are.
void strokeInArea(QPainter& painter, const QPainterPath& path, const QPen& pen, const QRectF& area);

} // namespace swf
