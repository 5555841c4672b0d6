#include "swf/text/MovieFonts.h"

#include "swf/format/TagParser.h"
#include "swf/player/Dictionary.h"

#include <variant>

namespace swf {

void MovieFonts::reset(const Dictionary* dictionary, int movieVersion) {
    m_dictionary = dictionary;
    m_version = movieVersion;
    m_fonts.clear();
    m_fontIds.clear();
    m_listed = false;
}

const Font* MovieFonts::font(uint16_t id) {
    if (!m_dictionary) return nullptr;
    auto it = m_fonts.find(id);
    if (it != m_fonts.end()) return it->second.get();
    std::unique_ptr<Font> f;
    if (const Character* c = m_dictionary->find(id)) {
        if (auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(c)) {
            const uint16_t code = (*raw)->tagCode;
            if (code == tags::DefineFont || code == tags::DefineFont2 || code == tags::DefineFont3)
                f = std::make_unique<Font>(parseFont(code, id, (*raw)->body, m_version <= 5));
            if (f && f->version == 1) {
                // DefineFont's name, style and character codes come in a
                // DefineFontInfo or DefineFontInfo2 after it.
                if (const auto* info = m_dictionary->extra(tags::DefineFontInfo2, id))
                    addFontInfo(*f, *info, true, m_version);
                else if (const auto* info1 = m_dictionary->extra(tags::DefineFontInfo, id))
                    addFontInfo(*f, *info1, false, m_version);
            }
        }
    }
    return m_fonts.emplace(id, std::move(f)).first->second.get();
}

const Font* MovieFonts::fontByName(const QString& name, bool bold, bool italic) {
    if (!m_dictionary) return nullptr;
    if (!m_listed) {
        // Fonts are few; list the dictionary's font characters once.
        m_listed = true;
        for (uint32_t id = 0; id <= 0xFFFF; ++id) {
            const Character* c = m_dictionary->find(static_cast<uint16_t>(id));
            auto* raw = c ? std::get_if<std::shared_ptr<const RawCharacter>>(c) : nullptr;
            if (raw && ((*raw)->tagCode == tags::DefineFont2 || (*raw)->tagCode == tags::DefineFont3))
                m_fontIds.push_back(static_cast<uint16_t>(id));
        }
    }
    const Font* any = nullptr;
    for (uint16_t id : m_fontIds) {
        const Font* f = font(id);
        if (!f || f->name.compare(name, Qt::CaseInsensitive) != 0 || f->glyphs.empty()) continue;
        if (f->bold == bold && f->italic == italic) return f;
        if (!any) any = f;
    }
    return any;
}

} // namespace swf
