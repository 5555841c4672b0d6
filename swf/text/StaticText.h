#pragma once
// DefineText and DefineText2: runs of glyphs of embedded fonts, each with
// its font, height, colour and pen position.
#include "swf/format/Types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace swf {

struct TextRun {
    uint16_t fontId = 0;
    Rgba color;
    double x = 0, y = 0;  // pen at the run's start (twips, text space)
    double height = 0;    // em height in twips
    struct Glyph {
        uint32_t index = 0;
        int32_t advance = 0; // twips
    };
    std::vector<Glyph> glyphs;
};

struct StaticText {
    uint16_t id = 0;
    Rect bounds;
    Matrix matrix;
    std::vector<TextRun> runs;
};

// Parses DefineText (version 1, RGB colours) or DefineText2 (RGBA), the tag
// body after the id. Font, colour and position carry over from run to run.
StaticText parseStaticText(uint16_t tagCode, uint16_t id, std::span<const uint8_t> body);

} // namespace swf
