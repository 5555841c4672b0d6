#pragma once
// Where an edit field's live state comes from once scripts have touched it
// (the action runner): its properties as scripts set them, and the text it
// shows when that is not its definition's own (a bound variable's value).
#include "swf/text/EditText.h"

#include <QString>

#include <optional>

namespace swf {

struct DisplayObject;

class FieldTextSource {
public:
    virtual ~FieldTextSource() = default;
    // The field as scripts left it, or null while they have not changed it.
    // `revision` in the result grows with every change.
    virtual const EditTextDef* fieldDefinition(const DisplayObject& field) {
        (void)field;
        return nullptr;
    }
    // The text the field shows now when it is not `definition`'s own text
    // (a variable it is bound to); nothing keeps that text.
    virtual std::optional<QString> fieldText(const DisplayObject& field, const EditTextDef& definition) {
        (void)field;
        (void)definition;
        return std::nullopt;
    }
};

} // namespace swf
