#pragma once
// The video tags of a movie: DefineVideoStream (a video character: its box,
// codec and number of frames) and VideoFrame (one coded picture of a
// stream), and which coded pictures can be decoded on their own.
#include <cstdint>
#include <optional>
#include <span>

namespace swf::video {

// Codec ids as the tags and FLV files number them.
enum class Codec : uint8_t {
    None = 0,
    SorensonH263 = 2,
    ScreenVideo = 3,
    Vp6 = 4,
    Vp6Alpha = 5,
    ScreenVideo2 = 6,
    H264 = 7,
};

struct VideoStreamDef {
    uint16_t id = 0;
    uint16_t frameCount = 0;
    uint16_t width = 0;  // pixels
    uint16_t height = 0; // pixels
    uint8_t deblocking = 0;
    bool smoothing = false;
    Codec codec = Codec::None;
};

// A DefineVideoStream body after the character id; nothing when cut short.
std::optional<VideoStreamDef> parseVideoStream(uint16_t id, std::span<const uint8_t> body);

struct VideoFramePacket {
    uint16_t frame = 0;
    std::span<const uint8_t> data;
};

// A VideoFrame body after the stream id; nothing when cut short.
std::optional<VideoFramePacket> parseVideoFrame(std::span<const uint8_t> body);

// True when the coded picture needs no earlier one (an intra picture).
// Screen video carries no such mark in a movie: only its first picture is
// taken as one.
bool isKeyFrame(Codec codec, std::span<const uint8_t> data);

} // namespace swf::video
