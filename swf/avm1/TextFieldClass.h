#pragma once
// The ActionScript TextField and TextFormat: edit fields as objects scripts
// reach by name or make with MovieClip.createTextField. A field keeps its
// state here (text, colours, border, background, autoSize, wrap, formats,
// bounds) from the first time a script touches it; the text drawer reads
// it back through the action runner. A field bound to a variable shows the
// variable's value each time it is drawn, and setting its text sets the
// variable.
#include "swf/avm1/TextFieldContent.h"
#include "swf/avm1/TextFormatClass.h"
#include "swf/avm1/Value.h"
#include "swf/text/EditLayout.h"
#include "swf/text/EditText.h"
#include "swf/text/MovieFonts.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace swf {
struct DisplayObject;
struct RawCharacter;
class SpriteInstance;
} // namespace swf

namespace swf::avm1 {

// TextSnapshot and MovieClip.prototype.getTextSnapshot.
void installTextSnapshot(Vm& vm);

class TextFields {
public:
    // Installs TextField, TextFormat and MovieClip.prototype.createTextField
    // in the machine's globals.
    explicit TextFields(Vm& vm);
    ~TextFields();
    TextFields(const TextFields&) = delete;
    TextFields& operator=(const TextFields&) = delete;

    // The script object of an edit field on the display list, made once;
    // null when the object is no edit field.
    Object* wrap(DisplayObject& field);
    // For the drawer: the field as scripts left it, or null.
    const EditTextDef* definition(const DisplayObject& field);
    // For the drawer: the bound variable's value as the field shows it.
    std::optional<QString> boundText(const DisplayObject& field, const EditTextDef& definition);

    // A field made by createTextField on `parent`'s timeline.
    Object* create(Object* parent, const std::string& name, double depth, double x, double y, double width,
                   double height);

    // Marks the script objects of the fields on the display list, for the
    // collector, and forgets the fields and text formats it freed.
    void trace(Marker& marker);
    void forgetDead(const std::function<bool(const Object*)>& alive);

private:
    class Binding;
    struct Field {
        DisplayObject* object = nullptr;
        const RawCharacter* character = nullptr;
        Object* script = nullptr;
        EditTextDef def;
        bool touched = false; // a script changed something
        // The text as scripts see it, the format new text takes, and the
        // flags that only change how text is read in.
        TextFieldContent content;
        TextFormatData newFormat;
        TextFormatData tagFormat; // the format the field was made with
        QString ownFace; // the tag's font: spans in it draw with the field's font
        bool html = false, condenseWhite = false, mouseWheelEnabled = true;
        std::optional<QString> lastBound; // the variable's value last shown
        int scroll = 1, hscroll = 0;
        int selBegin = 0, selEnd = 0;
        Value tabIndex, restrict_;
        std::string antiAliasType = "normal", gridFitType = "pixel";
        double sharpness = 0, thickness = 0;
        Object* styleSheet = nullptr;
    };
    struct Scroll {
        int lines, visible, maxScroll, maxHScroll;
    };
    Field* fieldOf(Object* self);
    Field* record(DisplayObject& d);
    // The timeline that holds a display object; null when it is gone.
    SpriteInstance* holder(const DisplayObject* d);
    void changed(Field& f);
    FieldLayout layout(Field& f);
    QString plainText(const Field& f);
    void setText(Field& f, const QString& text, bool asHtml);
    bool htmlBreaks(const EditTextDef& def) const;
    // The text changed in the content: the drawer's copy follows.
    void contentChanged(Field& f);
    // A bound variable's new value becomes the field's text.
    void refreshBound(Field& f);
    Scroll scrollInfo(Field& f);
    Object* formatObject(const std::optional<TextFormatPatch>& p);
    // Focus, for Selection: the focused field's object or a clip's, or null.
    Object* focused();
    bool setFocus(Object* target);
    void changeFocus(Object* target);
    void installSelection();
    void installStyleSheet();
    void setVariable(Field& f, const QString& text);
    void installField();

    Vm& m_vm;
    std::unique_ptr<Binding> m_binding;
    Object* m_proto = nullptr;
    std::unique_ptr<TextFormats> m_formats;
    Object* m_focus = nullptr;
    std::map<const DisplayObject*, Field> m_fields;
    std::map<Object*, const DisplayObject*> m_objects;
    std::map<const DisplayObject*, std::pair<Object*, int>> m_holders; // clip and depth, last seen
    std::map<std::pair<int32_t, int32_t>, std::shared_ptr<const RawCharacter>> m_made; // createTextField's, by size
    MovieFonts m_fonts;
    const void* m_fontsOf = nullptr;
    uint64_t m_revision = 0;
};

} // namespace swf::avm1
