#pragma once
// Draws the texts of one movie: static texts with their embedded glyphs,
// and edit fields' initial text with embedded glyphs or, for device fonts,
// the system's fonts (fontconfig picks a CJK font for Chinese). Each text is
// laid out once into one filled path per colour and drawn as a shape.
#include "swf/player/Movie.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/ShapeGeometry.h"
#include "swf/text/EditText.h"
#include "swf/text/Font.h"
#include "swf/text/StaticText.h"

#include <map>
#include <memory>
#include <optional>

namespace swf {

// Where an edit field's current text comes from once scripts have set it
// or a variable it is bound to (the action runner). No value: the field
// shows its initial text.
class FieldTextSource {
public:
    virtual ~FieldTextSource() = default;
    virtual std::optional<QString> fieldText(const DisplayObject& field, const EditTextDef& definition) = 0;
};

class TextDrawer : public CharacterDrawer {
public:
    void setMovie(const Movie* movie);
    void setTextSource(FieldTextSource* source) { m_source = source; }
    // The parsed definition of an edit field character.
    const EditTextDef* editText(const RawCharacter& character);
    bool draw(const RawCharacter& character, const DisplayObject& object, const QTransform& toDevice,
              const ColorTransform& colors, Renderer& renderer) override;

    // The font of an id, or null when the id names no embedded font.
    const Font* font(uint16_t id);
    // The laid-out picture of a text character (twips, the text's space,
    // the static text's matrix already applied), or null when it is none.
    const ShapeGeometry* geometry(const RawCharacter& character);

    static bool isTextTag(uint16_t tagCode);

private:
    void sync();
    ShapeGeometry layoutStatic(const StaticText& text);
    ShapeGeometry layoutEdit(const EditTextDef& field);
    const Font* fontByName(const QString& name, bool bold, bool italic);

    const Movie* m_movie = nullptr;
    uint64_t m_serial = 0;
    std::map<uint16_t, std::unique_ptr<Font>> m_fonts; // null: not a font
    std::map<const RawCharacter*, ShapeGeometry> m_geometry;
    std::map<const RawCharacter*, EditTextDef> m_editTexts;
    FieldTextSource* m_source = nullptr;
    // Fields showing other text than their initial one: the text laid out
    // and its picture, by object (a new object at the same address lays out
    // again when its text differs).
    struct FieldLayout {
        QString text;
        ShapeGeometry geometry;
    };
    std::map<const DisplayObject*, FieldLayout> m_fields;
};

} // namespace swf
