#include "swf/video/FlvReader.h"

namespace swf::video {

namespace {

uint32_t be(std::span<const uint8_t> b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

enum TagType : uint8_t { Audio = 8, Video = 9, Script = 18 };

} // namespace

std::optional<FlvFile> readFlv(std::span<const uint8_t> b, std::string* error) {
    if (b.size() < 9 || b[0] != 'F' || b[1] != 'L' || b[2] != 'V') {
        if (error) *error = "not an FLV file";
        return std::nullopt;
    }
    if (b.size() > kMaxFlvBytes) {
        if (error) *error = "FLV file too large";
        return std::nullopt;
    }
    FlvFile file;
    file.hasAudio = b[4] & 4;
    file.hasVideo = b[4] & 1;
    size_t pos = be(b, 5, 4);
    if (pos < 9) pos = 9;
    pos += 4; // the size of the tag before the first: 0
    size_t tags = 0;
    while (pos < b.size()) {
        if (b.size() - pos < 11 || tags >= kMaxFlvTags) {
            file.truncated = tags < kMaxFlvTags;
            break;
        }
        const uint8_t type = b[pos] & 0x1f;
        const size_t size = be(b, pos + 1, 3);
        const uint32_t time = be(b, pos + 4, 3) | (uint32_t(b[pos + 7]) << 24);
        const size_t body = pos + 11;
        if (b.size() - body < size) {
            file.truncated = true;
            break;
        }
        ++tags;
        file.lastTimeMs = time;
        const auto data = b.subspan(body, size);
        if (type == Audio) {
            ++file.audioTags;
        } else if (type == Script) {
            ++file.scriptTags;
        } else if (type == Video && !data.empty()) {
            FlvVideoTag tag;
            tag.timeMs = time;
            tag.codec = static_cast<Codec>(data[0] & 0x0f);
            const int frameType = data[0] >> 4;
            tag.key = frameType == 1;
            size_t skip = 1;
            bool picture = frameType != 5; // 5: a command frame, no picture
            if (tag.codec == Codec::Vp6 || tag.codec == Codec::Vp6Alpha) {
                skip = 2;
            } else if (tag.codec == Codec::H264) {
                skip = 5;
                if (data.size() >= 2 && data[1] == 0) { // the decoder configuration
                    if (data.size() > skip) file.avcConfig.assign(data.begin() + skip, data.end());
                    picture = false;
                } else if (data.size() >= 2 && data[1] != 1) {
                    picture = false; // end of sequence
                }
            }
            if (picture && data.size() > skip) {
                tag.data.assign(data.begin() + static_cast<std::ptrdiff_t>(skip), data.end());
                file.video.push_back(std::move(tag));
            }
        }
        pos = body + size + 4;
    }
    return file;
}

} // namespace swf::video
