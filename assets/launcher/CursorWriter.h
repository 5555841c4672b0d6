#pragma once
// Writes cursor files: CUR (one 32-bit image with its AND mask) and animated
// ANI (RIFF "ACON" with "anih", "rate", "seq " and a "fram" list).
#include <QByteArray>
#include <QImage>
#include <QPoint>

#include <vector>

namespace pictures {

QByteArray writeCur(const QImage& image, QPoint hotSpot);
// rates in jiffies (1/60 s), one per frame, frames played in order.
QByteArray writeAni(const std::vector<QImage>& frames, QPoint hotSpot, const std::vector<int>& jiffies);

} // namespace pictures
