#pragma once
// The display properties scripts read and set on clips, text fields and
// video objects (_x, _y, _xscale ... _ymouse): one table, by the index
// GetProperty and SetProperty use and by name, whichever kind of display
// object holds them.
#include "swf/avm1/Value.h"

#include <QRectF>

#include <optional>
#include <string>

namespace swf {
struct DisplayObject;
struct Matrix;
} // namespace swf

namespace swf::avm1 {

enum class DisplayProperty {
    X = 0,
    Y,
    XScale,
    YScale,
    CurrentFrame,
    TotalFrames,
    Alpha,
    Visible,
    Width,
    Height,
    Rotation,
    Target,
    FramesLoaded,
    Name,
    DropTarget,
    Url,
    HighQuality,
    FocusRect,
    SoundBufTime,
    Quality,
    XMouse,
    YMouse,
};
constexpr int kDisplayPropertyCount = 22;

// The property of a name (any letter case, as Flash Player takes them).
std::optional<DisplayProperty> displayPropertyByName(const std::string& name);
// The property of a GetProperty index; nothing for an index out of range.
std::optional<DisplayProperty> displayPropertyByIndex(double index);
const char* displayPropertyName(DisplayProperty p);

// How a kind of display object takes part in the table: where it is on
// the stage and what its size is. Script objects of display objects point
// at the binding of their kind.
class DisplayBinding {
public:
    virtual ~DisplayBinding() = default;
    // Whether the object is still on the stage.
    virtual bool present(Vm& vm, Object* self) const = 0;
    // The display object behind a script object: null once it left the
    // stage, and for the root, which is placed nowhere.
    virtual DisplayObject* placed(Vm& vm, Object* self) const = 0;
    // Its own bounds (twips), before its matrix.
    virtual QRectF bounds(Vm& vm, Object* self) const = 0;
    // _width and _height set: by default the object is scaled to the size.
    virtual void resize(Vm& vm, Object* self, bool height, double pixels) const;
    // Properties only some kinds have (frames, _target, _droptarget, _url,
    // the pointer): nothing means the table's answer for objects without.
    virtual std::optional<Value> special(Vm& vm, Object* self, DisplayProperty p) const;
};

// A display property of a script object that has a binding; undefined for
// other objects and objects that left the stage.
Value getDisplayProperty(Vm& vm, Object* self, DisplayProperty p);
// Sets it; false when the object has no such property to set.
bool setDisplayProperty(Vm& vm, Object* self, DisplayProperty p, const Value& v);

} // namespace swf::avm1
