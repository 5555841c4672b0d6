#pragma once
// A small movie around given action bytes: the root and a named sprite
// inside it ("clip") both run them on each of their two frames. For the fuzz
// target and the benchmark.
#include <cstdint>
#include <span>
#include <vector>

namespace avm1test {

inline void putTag(std::vector<uint8_t>& out, int code, std::span<const uint8_t> body) {
    const size_t len = body.size();
    if (len < 63) {
        const uint16_t head = static_cast<uint16_t>(code << 6 | static_cast<int>(len));
        out.push_back(static_cast<uint8_t>(head));
        out.push_back(static_cast<uint8_t>(head >> 8));
    } else {
        const uint16_t head = static_cast<uint16_t>(code << 6 | 0x3F);
        out.push_back(static_cast<uint8_t>(head));
        out.push_back(static_cast<uint8_t>(head >> 8));
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(len >> (8 * i)));
    }
    out.insert(out.end(), body.begin(), body.end());
}

inline std::vector<uint8_t> movieWithActions(int version, std::span<const uint8_t> actions) {
    std::vector<uint8_t> sprite{1, 0, 2, 0}; // id 1, two frames
    for (int f = 0; f < 2; ++f) {
        putTag(sprite, 12, actions); // DoAction
        putTag(sprite, 1, {});       // ShowFrame
    }
    putTag(sprite, 0, {});
    std::vector<uint8_t> tags;
    putTag(tags, 39, sprite); // DefineSprite
    // PlaceObject2: character 1 at depth 1 named "clip".
    const uint8_t place[] = {0x22, 1, 0, 1, 0, 'c', 'l', 'i', 'p', 0};
    putTag(tags, 26, place);
    for (int f = 0; f < 2; ++f) {
        putTag(tags, 12, actions);
        putTag(tags, 1, {});
    }
    putTag(tags, 0, {});
    std::vector<uint8_t> out{'F', 'W', 'S', static_cast<uint8_t>(version), 0, 0, 0, 0};
    out.push_back(0x00);               // an empty stage rectangle (5-bit field sizes of 0)
    out.insert(out.end(), {0, 12, 2, 0}); // 12 fps, 2 frames
    out.insert(out.end(), tags.begin(), tags.end());
    const uint32_t size = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i)
        out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    return out;
}

} // namespace avm1test
