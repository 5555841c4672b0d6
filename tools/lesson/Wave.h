#pragma once
// WAVE files: read PCM recordings (8/16/24/32-bit integer or 32-bit float,
// any channel count) into mono samples, and write 16-bit mono files that
// Windows' sound player plays from memory.
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace swfwrite {

struct Audio {
    int rate = 22050;
    std::vector<float> samples; // mono, -1..1

    double seconds() const { return rate > 0 ? double(samples.size()) / rate : 0.0; }
    // Linear interpolation after a box filter when the rate goes down.
    Audio resampled(int newRate) const;
    std::vector<int16_t> toInt16() const;
    void appendSilence(double seconds);
    void append(const Audio& other); // same rate expected; resampled otherwise
    float peak() const;
    // Drops the quiet start and end (below `level` of the peak), keeping
    // `margin` seconds of each.
    void trimSilence(float level = 0.01f, double margin = 0.03);
    void normalize(float targetPeak);
};

// Reads a WAVE file. A data chunk whose size runs past the end of the file
// (as writers that stream to a pipe leave it) is read to the end.
std::optional<Audio> readWave(const QByteArray& bytes, QString* error = nullptr);
QByteArray writeWave(const Audio& audio);

} // namespace swfwrite
