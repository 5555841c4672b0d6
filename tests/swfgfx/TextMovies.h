#pragma once
// Pieces of movies with text: a font whose one glyph is the em square, an
// edit field in it, its placement under a name, and frame actions.
#include "ActionWriter.h"
#include "SwfWriter.h"

#include "swf/format/TagParser.h"

#include <algorithm>
#include <optional>
#include <string>

namespace swftest {

// DefineFont2 id 1 "Sq" with one glyph, the em square, for 'F'; with an
// advance, a layout table giving the glyph that advance in font units.
inline std::vector<uint8_t> squareFont(std::optional<uint16_t> advance = std::nullopt) {
    const auto glyph = squareGlyph(1024);
    BitWriter w;
    w.u16(1);
    w.u8(advance ? 0x80 : 0);
    w.u8(0);
    w.u8(2);
    w.append({'S', 'q'});
    w.u16(1);
    w.u16(4);
    w.u16(static_cast<uint16_t>(4 + glyph.size()));
    w.append(glyph);
    w.u8('F');
    if (advance) {
        w.u16(800); // ascent
        w.u16(224); // descent
        w.u16(0);   // leading
        w.u16(*advance);
        w.rect(0, 1024, -1024, 0);
        w.u16(0); // no kerning pairs
    }
    return tag(swf::tags::DefineFont2, w.bytes);
}

// DefineEditText id 2, `width` twips wide, in the square font at 400
// twips (with its outlines, or as a device font), with a variable and
// initial text.
inline std::vector<uint8_t> fieldTag(int32_t width, bool wordWrap, uint16_t leftMargin, const std::string& variable,
                              const std::string& text, bool outlines = true) {
    BitWriter w;
    w.u16(2);
    w.rect(0, width, 0, 2000);
    w.u8((text.empty() ? 0 : 0x80) | (wordWrap ? 0x60 : 0) | 0x01);
    w.u8(0x20 | (outlines ? 0x01 : 0)); // layout, outlines
    w.u16(1);
    w.u16(400);
    w.u8(0);
    w.u16(leftMargin);
    w.u16(0);
    w.u16(0);
    w.u16(0);
    w.string(variable);
    if (!text.empty()) w.string(text);
    return tag(swf::tags::DefineEditText, w.bytes);
}

// PlaceObject2 of character 2 at depth 1 with a name.
inline std::vector<uint8_t> placeNamed(const std::string& name) {
    BitWriter w;
    w.u8(0x02 | 0x20);
    w.u16(1);
    w.u16(2);
    w.string(name);
    return tag(26, w.bytes);
}

inline std::vector<uint8_t> doAction(const avm1test::Actions& a) {
    std::vector<uint8_t> b = a.bytes;
    b.push_back(0);
    return tag(12, b);
}

} // namespace swftest
