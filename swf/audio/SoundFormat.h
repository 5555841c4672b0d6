#pragma once
// The plain facts of the sound tags, as the SWF reader hands them over:
// the format byte of DefineSound / SoundStreamHead(2) and the SOUNDINFO
// record of StartSound / StartSound2 / DefineButtonSound.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovalin::audio {

// SoundFormat codes of the tags (4 bits).
enum class SoundCodec : uint8_t {
    PcmNativeEndian = 0, // as the authoring machine stored it; Flash Player reads it little-endian
    Adpcm = 1,
    Mp3 = 2,
    PcmLittleEndian = 3,
    Nellymoser16k = 4,
    Nellymoser8k = 5,
    Nellymoser = 6,
    Speex = 11,
};

struct SoundFormat {
    uint8_t codec = 0;      // 0..15, a SoundCodec value for the known ones
    uint8_t rateCode = 3;   // 0: 5.5 kHz, 1: 11 kHz, 2: 22 kHz, 3: 44 kHz
    bool is16Bit = true;
    bool stereo = false;
    uint32_t sampleCount = 0; // frames (per channel), as the tag states it

    // The byte that follows the id in DefineSound: codec(4) rate(2) size(1) type(1).
    static SoundFormat fromFlagsByte(uint8_t flags, uint32_t sampleCount = 0);

    SoundCodec kind() const { return static_cast<SoundCodec>(codec); }
    // The voice codecs (Nellymoser, Speex) are mono whatever the type bit says.
    int channels() const;
    // The rate of the decoded samples: the rate field's 5512.5, 11025, 22050
    // or 44100 (which divide 44100 exactly), except where the codec fixes
    // it: 16 kHz for Nellymoser 16 kHz and for Speex, 8 kHz for Nellymoser 8 kHz.
    double sampleRate() const;
};

struct SoundEnvelopePoint {
    uint32_t pos44 = 0;      // position in 44.1 kHz frames since the sound started
    uint16_t leftLevel = 0;  // 0..32768
    uint16_t rightLevel = 0;
};

struct SoundInfo {
    bool syncStop = false;       // stop every instance of the sound, start none
    bool syncNoMultiple = false; // do not start when the sound already plays
    std::optional<uint32_t> inPoint;  // in 44.1 kHz frames of the sound
    std::optional<uint32_t> outPoint; // in 44.1 kHz frames of the sound
    uint16_t loopCount = 1;           // 0 and 1 both play once
    std::vector<SoundEnvelopePoint> envelope;

    // Reads a SOUNDINFO record; returns nothing when the bytes end inside it.
    // `consumed` receives the record's length.
    static std::optional<SoundInfo> parse(std::span<const uint8_t> bytes, size_t* consumed = nullptr);
};

} // namespace tovalin::audio
