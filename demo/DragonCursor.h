#pragma once
// The launcher's animated pointer: a small green dragon, drawn here, that
// flaps its wings, written as an animated cursor file (RIFF "ACON").
#include <QByteArray>
#include <QImage>
#include <QPoint>

#include <vector>

namespace demo {

// The frames: 32 x 32 ARGB, the dragon's snout at the hot spot.
std::vector<QImage> dragonFrames();
QPoint dragonHotSpot();

// A cursor file (CUR) holding one 32-bit image with its AND mask.
QByteArray curFile(const QImage& image, QPoint hotSpot);

// An animated cursor: the frames as "icon" chunks, shown in `sequence` with
// `jiffies` (1/60 s) per step.
QByteArray aniFile(const std::vector<QImage>& frames, QPoint hotSpot, const std::vector<int>& sequence,
                   int jiffies);

} // namespace demo
