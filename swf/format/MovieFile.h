#pragma once
// A SWF file opened: the header read and the body inflated. The body is
// never inflated past the length the header declares, nor past
// MovieFile::kMaxBytes, whichever is smaller; a body that ends early is kept
// as far as it goes and marked truncated.
#include "swf/format/Types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace swf {

enum class Compression : uint8_t { None, Zlib, Lzma };

struct MovieHeader {
    int version = 0;
    Compression compression = Compression::None;
    uint32_t declaredLength = 0; // whole file, uncompressed, header included
    Rect frameSize;
    float frameRate = 0; // frames per second (8.8 in the file)
    uint16_t frameCount = 0;
};

struct TagView {
    uint16_t code = 0;
    std::span<const uint8_t> body;
    size_t offset = 0; // of the tag header within the body span it came from
};

// The tags of one timeline (the root, or a sprite's body), up to End. A tag
// whose declared length runs past the data is cut to what is there.
std::vector<TagView> splitTags(std::span<const uint8_t> data);

const char* tagName(uint16_t code);

class MovieFile {
public:
    static constexpr size_t kMaxBytes = 64u * 1024u * 1024u;

    // Returns false with a message when the bytes are no SWF movie.
    bool open(std::span<const uint8_t> file, std::string* error = nullptr);

    const MovieHeader& header() const { return m_header; }
    bool truncated() const { return m_truncated; }
    // The tag stream after the header's frame size, rate and count.
    std::span<const uint8_t> tagData() const;

private:
    MovieHeader m_header;
    std::vector<uint8_t> m_body; // bytes after the 8-byte file header
    size_t m_tagStart = 0;
    bool m_truncated = false;
};

} // namespace swf
