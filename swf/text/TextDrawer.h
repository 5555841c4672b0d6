#pragma once
// Draws the texts of one movie: static texts with their embedded glyphs,
// and edit fields (their background and border, then their text clipped to
// their bounds) with embedded glyphs or, for device fonts, `DeviceFonts`
// (fontconfig picks a CJK font for Chinese), from a whole device pixel
// when the field is not turned. Each text is laid out
// once into one filled path per colour and drawn as a shape; a field that
// scripts change is laid out again when its text or properties change.
#include "swf/player/Movie.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/ShapeGeometry.h"
#include "swf/text/EditLayout.h"
#include "swf/text/EditText.h"
#include "swf/text/FieldTextSource.h"
#include "swf/text/Font.h"
#include "swf/text/MovieFonts.h"
#include "swf/text/StaticText.h"

#include <map>
#include <memory>
#include <optional>

namespace swf {

class TextDrawer : public CharacterDrawer {
public:
    void setMovie(const Movie* movie);
    // Where fields' live state comes from. Without one, the movie's action
    // runner when it is a field text source.
    void setTextSource(FieldTextSource* source) { m_source = source; }
    // The parsed definition of an edit field character.
    const EditTextDef* editText(const RawCharacter& character);
    bool draw(const RawCharacter& character, const DisplayObject& object, const QTransform& toDevice,
              const ColorTransform& colors, Renderer& renderer) override;
    // A field's shown text and live state; other texts never change.
    uint64_t contentKey(const RawCharacter& character, const DisplayObject& object) override;

    // The font of an id, or null when the id names no embedded font.
    const Font* font(uint16_t id);
    // The laid-out picture of a text character as it first shows (twips,
    // the text's space, the static text's matrix already applied; an edit
    // field's frame under its text), or null when it is none.
    const ShapeGeometry* geometry(const RawCharacter& character);

    static bool isTextTag(uint16_t tagCode);

private:
    void sync();
    ShapeGeometry layoutStatic(const StaticText& text);
    void drawField(const EditTextDef& field, const FieldLayout& layout, const QTransform& toDevice,
                   const ColorTransform& colors, Renderer& renderer);
    FieldTextSource* source() const;
    // A field's definition and text as scripts left them (null, nothing:
    // as defined).
    struct LiveState {
        const EditTextDef* live = nullptr;
        std::optional<QString> text;
    };
    LiveState liveState(const EditTextDef& initial, const DisplayObject& object) const;

    const Movie* m_movie = nullptr;
    uint64_t m_serial = 0;
    MovieFonts m_fonts;
    std::map<const RawCharacter*, ShapeGeometry> m_geometry;
    std::map<const RawCharacter*, EditTextDef> m_editTexts;
    std::map<const RawCharacter*, FieldLayout> m_initialLayouts;
    FieldTextSource* m_source = nullptr;
    // Fields showing other text or properties than their definition's: what
    // was laid out, by object (a new object at the same address lays out
    // again when anything differs).
    struct LiveField {
        const RawCharacter* character = nullptr;
        uint64_t revision = 0;
        QString text;
        FieldLayout layout;
    };
    std::map<const DisplayObject*, LiveField> m_fields;
};

} // namespace swf
