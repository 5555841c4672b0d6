#pragma once
// Writes animated GIF89a files from ARGB frames: one global palette (median
// cut over all frames), index 0 transparent, every frame the full logical
// screen with disposal "restore to background", looping for ever.
#include <QByteArray>
#include <QImage>

#include <vector>

namespace pictures {

struct GifWriterFrame {
    QImage image; // any format; alpha below 128 becomes transparent
    int delayHundredths = 10;
};

QByteArray writeGif(const std::vector<GifWriterFrame>& frames);

// The palette the frames are mapped to (without the transparent entry).
std::vector<QRgb> medianCutPalette(const std::vector<QImage>& images, int maxColours);

} // namespace pictures
