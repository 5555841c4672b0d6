/*
 * Reads the little-endian fields of the two video tag bodies and tests a few header bits of a
 * coded picture to tell whether it is intra; the frame data is a view into the caller's bytes,
 * which must outlive the packet.
 */
#include "swf/video/VideoTags.h"

namespace swf::video {

std::optional<VideoStreamDef> parseVideoStream(uint16_t id, std::span<const uint8_t> b) {
    if (b.size() < 8) return std::nullopt;
    VideoStreamDef def;
    def.id = id;
    def.frameCount = static_cast<uint16_t>(b[0] | (b[1] << 8));
    def.width = static_cast<uint16_t>(b[2] | (b[3] << 8));
    def.height = static_cast<uint16_t>(b[4] | (b[5] << 8));
    // Bit 0 is smoothing and the three bits above it deblocking: 5 gives deblocking 2 with
    // smoothing on.
    def.deblocking = static_cast<uint8_t>((b[6] >> 1) & 7);
    def.smoothing = b[6] & 1;
    def.codec = static_cast<Codec>(b[7]);
    return def;
}

std::optional<VideoFramePacket> parseVideoFrame(std::span<const uint8_t> b) {
    if (b.size() < 2) return std::nullopt;
    return VideoFramePacket{static_cast<uint16_t>(b[0] | (b[1] << 8)), b.subspan(2)};
}

bool isKeyFrame(Codec codec, std::span<const uint8_t> d) {
    switch (codec) {
    case Codec::SorensonH263: {
        // 17-bit start code, 5-bit version, 8-bit temporal reference, 3-bit
        // size code (with 8 or 16 bits a side for custom sizes), then the
        // 2-bit picture type: 0 intra.
        if (d.size() < 9) return false;
        auto bits = [&](int from, int count) {
            uint32_t v = 0;
            for (int i = from; i < from + count; ++i)
                v = (v << 1) | ((d[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1);
            return v;
        };
        const uint32_t size = bits(30, 3);
        // Two custom sides of 8 or 16 bits push the type from bit 33 to 49 or 65; bits 65 and 66
        // lie in the ninth byte, hence the size test above.
        const int typeAt = 33 + (size == 0 ? 16 : size == 1 ? 32 : 0);
        return bits(typeAt, 2) == 0;
    }
    case Codec::Vp6:
        return !d.empty() && !(d[0] & 0x80);
    case Codec::Vp6Alpha:
        // The same top-bit test as for Vp6, three bytes further in.
        return d.size() > 3 && !(d[3] & 0x80);
    case Codec::H264:
        return false;
    default:
        return false;
    }
}

} // namespace swf::video
