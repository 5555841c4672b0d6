#pragma once
// Decodes the coded pictures of one video stream, in order, to images
// through FFmpeg's decoders: Sorenson H.263, screen video 1 and 2, VP6 with
// and without alpha, H.264 (with its decoder configuration). A picture that
// does not decode gives a null image and the stream goes on.
#include "swf/video/VideoTags.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <span>

namespace swf::video {

class VideoDecoder {
public:
    // Larger coded pictures are not handed to the decoder.
    static constexpr size_t kMaxPacket = 16u << 20;

    // `config` is H.264's decoder configuration record (empty otherwise).
    explicit VideoDecoder(Codec codec, std::span<const uint8_t> config = {});
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    bool isValid() const;
    Codec codec() const { return m_codec; }
    // The picture after this coded one, as premultiplied ARGB; null when it
    // did not decode, was too large or the decoder holds it back.
    QImage decode(std::span<const uint8_t> packet);
    // Forgets the pictures before, for decoding from a key frame again.
    void reset();

private:
    struct State;
    Codec m_codec;
    std::unique_ptr<State> m_state;
};

} // namespace swf::video
