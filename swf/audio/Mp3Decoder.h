#pragma once
// MP3 through libmpg123 in feed mode: bytes go in as the tags deliver them,
// 16-bit samples come out as soon as whole frames are there.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace tovalin::audio {

class Mp3Decoder {
public:
    Mp3Decoder();
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    bool valid() const { return handle_ != nullptr; }
    // Feeds bytes and appends every sample decoded so far, in the channel
    // count `outChannels` (mono is doubled, stereo averaged as needed).
    // Returns false on a decoder error; what decoded before it stays appended.
    bool decode(std::span<const uint8_t> bytes, int outChannels, std::vector<int16_t>& out);
    // Rate of the frames decoded so far, 0 before the first frame.
    long sampleRate() const { return rate_; }
    const std::string& lastError() const { return error_; }

private:
    ::mpg123_handle_struct* handle_ = nullptr;
    long rate_ = 0;
    int channels_ = 0;
    std::string error_;
};

} // namespace tovalin::audio
