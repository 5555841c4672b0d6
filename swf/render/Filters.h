#pragma once
// Flash 8 filters on a picture: an object drawn alone into a premultiplied
// ARGB32 image (with room around it for what the filter adds) is changed in
// place, as Flash Player changes a clip's cached bitmap.
//
// `scale` is the device pixels per stage pixel: effects grow with the
// stage's zoom (a blur box of b stage pixels reaches (b - 1) / 2 * scale
// device pixels either side of its centre), not with the object's scale.
#include "swf/format/Types.h"

#include <QImage>
#include <QMargins>

#include <span>
#include <vector>

namespace swf {

class Filters {
public:
    // How far past an object's pixels the filters can reach, in device
    // pixels.
    static QMargins reach(const Filter& filter, double scale);
    static QMargins reach(std::span<const Filter> filters, double scale);

    // Applies one filter to all of `image` (premultiplied ARGB32).
    static void apply(QImage& image, const Filter& filter, double scale);

    // One plane of w by h values, row by row, blurred in place by a box
    // `sizeX` by `sizeY` pixels wide (fractional sizes weigh the box's end
    // pixels partly), `passes` times. A size of 1 or less leaves that axis.
    static void blur(std::vector<float>& plane, int w, int h, double sizeX, double sizeY, int passes);

    // The device offset of a drop shadow, bevel or gradient glow.
    static QPointF offset(const Filter& filter, double scale);

private:
    static void blurAll(QImage& image, const Filter& f, double scale);
    static void shadow(QImage& image, const Filter& f, double scale);
    static void bevel(QImage& image, const Filter& f, double scale);
    static void colorMatrix(QImage& image, const Filter& f);
    static void convolution(QImage& image, const Filter& f);
};

} // namespace swf
