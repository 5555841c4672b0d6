// Feeds the video paths. An input that starts like an FLV file is read and
// its pictures decoded in order; one that starts like a SWF file is loaded
// and the pictures of its video streams (DefineVideoStream, VideoFrame)
// asked for in a seeking order; any other input is a stream of coded
// pictures: the first byte is the codec, the second how many pictures
// follow, then each picture as a 16-bit length and its bytes, decoded in
// order, from the middle, and from the start again.
#include "swf/player/Movie.h"
#include "swf/video/FlvReader.h"
#include "swf/video/VideoDecoder.h"
#include "swf/video/VideoLibrary.h"
#include "swf/video/VideoTags.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace {

constexpr size_t kMaxPictures = 64;

void decodeFlv(std::span<const uint8_t> bytes) {
    const auto file = swf::video::readFlv(bytes);
    if (!file) return;
    std::map<swf::video::Codec, std::unique_ptr<swf::video::VideoDecoder>> decoders;
    size_t n = 0;
    for (const auto& tag : file->video) {
        if (++n > kMaxPictures) break;
        auto& d = decoders[tag.codec];
        if (!d) d = std::make_unique<swf::video::VideoDecoder>(tag.codec, file->avcConfig);
        (void)swf::video::isKeyFrame(tag.codec, tag.data);
        (void)d->decode(tag.data);
    }
}

void playMovie(std::span<const uint8_t> bytes) {
    swf::Movie movie;
    if (!movie.load(bytes)) return;
    swf::video::VideoLibrary videos;
    videos.setMovie(&movie);
    size_t streams = 0;
    for (const auto& [id, frames] : movie.dictionary().videoFrames) {
        if (++streams > 4) break;
        const int last = static_cast<int>(std::min<size_t>(frames.size(), kMaxPictures));
        for (int frame : {0, last / 2, last, 1, last - 1, 0})
            (void)videos.frame(id, frame);
    }
}

void decodeStream(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return;
    const auto codec = static_cast<swf::video::Codec>(bytes[0] & 7);
    const size_t count = std::min<size_t>(bytes[1], kMaxPictures);
    std::vector<std::span<const uint8_t>> pictures;
    size_t pos = 2;
    while (pictures.size() < count && bytes.size() - pos >= 2) {
        const size_t n = bytes[pos] | (bytes[pos + 1] << 8);
        pos += 2;
        const size_t take = std::min(n, bytes.size() - pos);
        pictures.push_back(bytes.subspan(pos, take));
        pos += take;
    }
    swf::video::VideoDecoder decoder(codec);
    if (!decoder.isValid()) return;
    auto run = [&](size_t from, size_t to) {
        decoder.reset();
        for (size_t i = from; i < to && i < pictures.size(); ++i) {
            (void)swf::video::isKeyFrame(codec, pictures[i]);
            (void)decoder.decode(pictures[i]);
        }
    };
    run(0, pictures.size());
    run(pictures.size() / 2, pictures.size());
    run(0, pictures.size() / 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (size >= 3 && data[0] == 'F' && data[1] == 'L' && data[2] == 'V')
        decodeFlv(bytes);
    else if (size >= 3 && (data[0] == 'F' || data[0] == 'C' || data[0] == 'Z') && data[1] == 'W' && data[2] == 'S')
        playMovie(bytes);
    else
        decodeStream(bytes);
    return 0;
}
