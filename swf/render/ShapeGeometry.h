#pragma once
// A shape turned into paths once: per drawing layer (a new style table
// starts one), one closed path per fill style assembled from the edges that
// have that style on either side, and one open path per line style.
#include "swf/format/Types.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <cstdint>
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
    // Names this geometry to a RasterCache, which keeps its pixels from
    // picture to picture; 0 (the default, and what a copy that is then
    // changed must go back to) keeps nothing. Only a geometry that stays as
    // it is for as long as it lives may carry one: see makeCacheable().
    uint64_t cacheId = 0;
    // Gives this geometry a name of its own, never given before.
    void makeCacheable();

    static ShapeGeometry build(const Shape& shape);
};

} // namespace swf
