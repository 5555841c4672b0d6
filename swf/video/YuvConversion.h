#pragma once
// Flash Player's conversion of decoded video to RGB: BT.601 colours in the
// limited range (luma 16..235, chroma 16..240), each chroma sample of a
// 4:2:0 picture taken as it is for its 2x2 block of pixels. Pictures with
// an alpha plane (VP6 with alpha) hold colours already multiplied by it.
#include <QImage>
#include <QRgb>

#include <cstdint>

namespace swf::video {

// One pixel, opaque.
QRgb yuvToRgb(int y, int u, int v);

struct YuvPlanes {
    int width = 0, height = 0;
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr; // (width + 1) / 2 by (height + 1) / 2
    const uint8_t* v = nullptr;
    const uint8_t* a = nullptr; // full size, or null for an opaque picture
    int yStride = 0, uStride = 0, vStride = 0, aStride = 0;
};

// A 4:2:0 picture as premultiplied ARGB.
QImage yuv420ToImage(const YuvPlanes& planes);

} // namespace swf::video
