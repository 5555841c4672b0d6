#pragma once
// A shape turned into paths once: per drawing layer (a new style table
// starts one), one closed path per fill style assembled from the edges that
// have that style on either side, and one open path per line style.
#include "swf/format/Types.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <vector>

namespace swf {

struct ShapeGeometry {
    struct Fill {
        FillStyle style;
        QPainterPath path;
        // A bitmap fill's picture when it is no character of the movie's
        // (a loaded file, BitmapData); its pixels map by style.matrix.
        QImage image;
    };
    struct Line {
        LineStyle style;
        QPainterPath path;
    };
    struct Layer {
        std::vector<Fill> fills;
        std::vector<Line> lines;
    };
    std::vector<Layer> layers;
    QRectF bounds; // twips

    static ShapeGeometry build(const Shape& shape);
};

} // namespace swf
