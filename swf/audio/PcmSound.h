#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovalin::audio {

// Decoded sound: signed 16-bit samples, channels interleaved.
struct PcmSound {
    double sampleRate = 44100.0;
    int channels = 1; // 1 or 2
    std::vector<int16_t> samples;

    size_t frameCount() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

} // namespace tovalin::audio
