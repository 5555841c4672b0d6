#pragma once
// Turning the data of the sound tags into PCM.
//
// PCM, ADPCM and MP3 are read here and by libmpg123; Nellymoser and Speex,
// Flash's voice codecs, by FFmpeg (LibavSoundDecoder).
//
// Event sounds (DefineSound) are decoded whole, once, when the sound is
// defined or first started: `decodeEventSound`. Stream sound (SoundStreamHead
// plus one SoundStreamBlock per frame) is decoded block by block as the
// timeline reaches the blocks: `StreamSoundDecoder`.
#include "LibavSoundDecoder.h"
#include "Mp3Decoder.h"
#include "PcmSound.h"
#include "SoundFormat.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tovalin::audio {

struct DecodedSound {
    PcmSound sound;
    std::string error; // empty when decoding worked
    bool ok() const { return error.empty(); }
};

// True for the codecs this library decodes.
bool isCodecSupported(uint8_t codec);

// Decodes all of a DefineSound's SoundData. For MP3 the data begins with
// SeekSamples (SI16): that many leading samples are the encoder's delay and
// are dropped, as Flash Player does. The result is cut to the tag's sample
// count when the data holds more (ADPCM padding bits, MP3 frame ends).
DecodedSound decodeEventSound(const SoundFormat& format, std::span<const uint8_t> data);

// Decodes uncompressed PCM; `littleEndian` is ignored for 8-bit data, which
// is unsigned.
void decodePcm(std::span<const uint8_t> data, bool is16Bit, bool littleEndian, std::vector<int16_t>& out);

class StreamSoundDecoder {
public:
    // `format` is the stream part of SoundStreamHead(2) (compression, rate,
    // size, type; the sample count is the samples per frame).
    explicit StreamSoundDecoder(const SoundFormat& format);

    const SoundFormat& format() const { return format_; }
    int channels() const { return format_.channels(); }
    // The rate of the decoded samples (for MP3 the frames' own rate, once known).
    double sampleRate() const;

    // Decodes one SoundStreamBlock's payload, appending interleaved samples.
    // For MP3 the payload starts with SampleCount (UI16) and SeekSamples
    // (SI16); the first block after construction or `restart` drops
    // SeekSamples samples, so that sound started at any frame lines up with
    // that frame, as Flash Player does after a jump. Returns false when the
    // block cannot be decoded; for the codecs FFmpeg decodes, the block then
    // sounds as the head's samples per block of silence.
    bool decodeBlock(std::span<const uint8_t> payload, std::vector<int16_t>& out);

    // The timeline jumped or stopped: the next block starts afresh.
    void restart();

private:
    SoundFormat format_;
    std::unique_ptr<Mp3Decoder> mp3_;
    std::unique_ptr<LibavSoundDecoder> libav_; // Nellymoser, Speex
    bool first_ = true;
    size_t skip_ = 0; // samples (per channel) still to drop
};

} // namespace tovalin::audio
