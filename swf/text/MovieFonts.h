#pragma once
// The embedded fonts of one movie, parsed once when first asked for: by
// character id, or by name and style for the faces of HTML text.
#include "swf/text/Font.h"

#include <map>
#include <memory>

namespace swf {

class Dictionary;

class MovieFonts {
public:
    // Forgets every font; `dictionary` may be null (no fonts).
    void reset(const Dictionary* dictionary, int movieVersion);
    // The font of an id, or null when the id names no font.
    const Font* font(uint16_t id);
    // A font with glyphs of that name, the style asked for when there is
    // one; null when the movie has none of that name.
    const Font* fontByName(const QString& name, bool bold, bool italic);

private:
    const Dictionary* m_dictionary = nullptr;
    int m_version = 0;
    std::map<uint16_t, std::unique_ptr<Font>> m_fonts; // null: not a font
    std::vector<uint16_t> m_fontIds;                    // ids of font characters, once listed
    bool m_listed = false;
};

} // namespace swf
