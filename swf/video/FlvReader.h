#pragma once
// Reads the video of an FLV file: the header, then tags (audio, video,
// script data) with their times. Video tags become coded pictures ready for
// VideoDecoder (VP6's size adjustment byte and H.264's packet header taken
// off; H.264's decoder configuration kept apart). A file cut short keeps
// the tags before the cut.
#include "swf/video/VideoTags.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace swf::video {

struct FlvVideoTag {
    uint32_t timeMs = 0;
    Codec codec = Codec::None;
    bool key = false;
    std::vector<uint8_t> data;
};

struct FlvFile {
    bool hasAudio = false;
    bool hasVideo = false;
    std::vector<FlvVideoTag> video;
    std::vector<uint8_t> avcConfig;
    uint32_t lastTimeMs = 0; // of the last tag of any kind
    int audioTags = 0;
    int scriptTags = 0;
    bool truncated = false;
};

// Nothing when the bytes do not start as an FLV file.
std::optional<FlvFile> readFlv(std::span<const uint8_t> bytes, std::string* error = nullptr);

// FLV files larger than this are not read.
constexpr size_t kMaxFlvBytes = 256u << 20;
// Tags beyond this many are ignored.
constexpr size_t kMaxFlvTags = 1u << 20;

} // namespace swf::video
