#include "swf/text/StaticText.h"

#include "swf/format/BitReader.h"
#include "swf/format/TagParser.h"

namespace swf {

StaticText parseStaticText(uint16_t tagCode, uint16_t id, std::span<const uint8_t> body) {
    StaticText t;
    t.id = id;
    BitReader r(body);
    t.bounds = readRect(r);
    t.matrix = readMatrix(r);
    const unsigned glyphBits = r.u8();
    const unsigned advanceBits = r.u8();
    if (glyphBits > 32 || advanceBits > 32) return t;
    TextRun state;
    while (!r.overrun()) {
        const uint8_t flags = r.u8();
        if (flags == 0 || r.overrun()) break;
        TextRun run = state;
        run.glyphs.clear();
        if (flags & 0x08) run.fontId = r.u16();
        if (flags & 0x04) run.color = tagCode == tags::DefineText2 ? readRgba(r) : readRgb(r);
        if (flags & 0x01) run.x = r.s16();
        if (flags & 0x02) run.y = r.s16();
        if (flags & 0x08) run.height = r.u16();
        const unsigned count = r.u8();
        for (unsigned i = 0; i < count && !r.overrun(); ++i) {
            TextRun::Glyph g;
            g.index = r.ubits(glyphBits);
            g.advance = r.sbits(advanceBits);
            run.glyphs.push_back(g);
        }
        r.align();
        if (r.overrun()) break;
        // The next run starts where this one's pen stopped.
        state = run;
        state.glyphs.clear();
        for (const auto& g : run.glyphs)
            state.x += g.advance;
        t.runs.push_back(std::move(run));
    }
    return t;
}

} // namespace swf
