#include "swf/video/YuvConversion.h"

#include <algorithm>

namespace swf::video {

namespace {

inline int clamp8(int v) {
    return std::clamp(v, 0, 255);
}

} // namespace

QRgb yuvToRgb(int y, int u, int v) {
    // Coefficients in 1/65536.
    const int c = (y - 16) * 76309;
    const int d = u - 128;
    const int e = v - 128;
    const int r = (c + 104597 * e + 32768) >> 16;
    const int g = (c - 25675 * d - 53279 * e + 32768) >> 16;
    const int b = (c + 132201 * d + 32768) >> 16;
    return qRgb(clamp8(r), clamp8(g), clamp8(b));
}

QImage yuv420ToImage(const YuvPlanes& p) {
    if (p.width <= 0 || p.height <= 0 || !p.y || !p.u || !p.v) return {};
    QImage image(p.width, p.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    for (int row = 0; row < p.height; ++row) {
        // Flash Player gives each 2x2 block of pixels its chroma sample as it
        // is, without interpolating between samples.
        const uint8_t* ys = p.y + row * p.yStride;
        const uint8_t* us = p.u + (row / 2) * p.uStride;
        const uint8_t* vs = p.v + (row / 2) * p.vStride;
        const uint8_t* as = p.a ? p.a + row * p.aStride : nullptr;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int x = 0; x < p.width; ++x) {
            QRgb rgb = yuvToRgb(ys[x], us[x / 2], vs[x / 2]);
            if (as) {
                // The colour planes of a picture with alpha are taken as
                // already multiplied by it (no channel above the alpha).
                const int a = as[x];
                rgb = qRgba(std::min(qRed(rgb), a), std::min(qGreen(rgb), a), std::min(qBlue(rgb), a), a);
            }
            out[x] = rgb;
        }
    }
    return image;
}

} // namespace swf::video
