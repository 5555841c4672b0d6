#pragma once
// WAVE (RIFF) files as the Windows sound player takes them from memory: PCM
// of 8 to 32 bits, IMA ADPCM and Microsoft ADPCM, mono or stereo, any rate.
#include "PcmSound.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tovalin::audio {

struct WaveFormat {
    uint16_t formatTag = 0; // 1 PCM, 2 MS ADPCM, 0x11 IMA ADPCM, 0xFFFE extensible
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

struct WaveDecodeResult {
    WaveFormat format;
    PcmSound sound;
    std::string error; // empty when the file decoded
    bool ok() const { return error.empty(); }
};

// Reads and decodes a whole WAVE file. Never reads outside `bytes`; a data
// chunk that claims more bytes than the file has is taken as far as it goes,
// as the Windows player does with cut-off files.
WaveDecodeResult decodeWave(std::span<const uint8_t> bytes);

// A complete 16-bit PCM WAVE file of interleaved samples (for a movie's
// sound track rendered to a file).
std::vector<uint8_t> encodePcmWave(std::span<const int16_t> samples, int channels, int sampleRate);

} // namespace tovalin::audio
