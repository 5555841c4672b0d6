#pragma once
// The sound codecs that FFmpeg's libavcodec decodes for the movies:
// Nellymoser (Flash's "Speech" compression up to Flash 9) and Speex. Both
// are mono. A decoder keeps its state from one payload to the next, as a
// stream's blocks follow each other.
//
// Each payload (a DefineSound's data, or one SoundStreamBlock) goes to the
// codec as one packet:
//  - Nellymoser: frames of 64 bytes, 256 samples each; bytes past the last
//    whole frame are dropped.
//  - Speex: 16 kHz wideband frames of 320 samples, read one after another
//    as a single bit stream until the data or a terminator ends it.
#include "SoundFormat.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tovalin::audio {

class LibavSoundDecoder {
public:
    // True for the codecs decoded here.
    static bool handles(SoundCodec codec);

    explicit LibavSoundDecoder(const SoundFormat& format);
    ~LibavSoundDecoder();
    LibavSoundDecoder(const LibavSoundDecoder&) = delete;
    LibavSoundDecoder& operator=(const LibavSoundDecoder&) = delete;

    // Decodes one payload, appending mono 16-bit samples. Returns false when
    // the codec refused the data; what it decoded before that stays appended,
    // and the next payload starts afresh.
    bool decode(std::span<const uint8_t> payload, std::vector<int16_t>& out);
    // Forgets all state: the next payload is decoded as the first one.
    void reset();
    const std::string& lastError() const { return error_; }

private:
    struct State;
    SoundFormat format_;
    std::unique_ptr<State> state_;
    std::string error_;
};

} // namespace tovalin::audio
