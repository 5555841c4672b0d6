// The display properties of clips, text fields and video objects.
#include "swf/avm1/DisplayProperties.h"
#include "swf/avm1/DisplayApi.h"
#include "swf/avm1/Names.h"
#include "swf/avm1/Vm.h"

#include "swf/player/SpriteInstance.h"
#include "swf/render/DisplayListRenderer.h"

#include <algorithm>
#include <cmath>

namespace swf::avm1 {

namespace {

constexpr const char* kNames[kDisplayPropertyCount] = {
    "_x",        "_y",     "_xscale",     "_yscale",    "_currentframe", "_totalframes", "_alpha",  "_visible",
    "_width",    "_height", "_rotation",  "_target",    "_framesloaded", "_name",        "_droptarget", "_url",
    "_highquality", "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse"};

// Positions are kept in whole twips: a script's _x = 10.57 is 211 twips.
double toTwips(double pixels) {
    return std::trunc(std::clamp(pixels, -1e7, 1e7) * 20.0);
}

bool sameMatrix(const Object::ScaleState& st, const Matrix& m) {
    return st.matrix[0] == m.a && st.matrix[1] == m.b && st.matrix[2] == m.c && st.matrix[3] == m.d;
}

} // namespace

std::optional<DisplayProperty> displayPropertyByName(const std::string& name) {
    if (name.size() < 2 || name[0] != '_') return std::nullopt;
    for (int i = 0; i < kDisplayPropertyCount; ++i)
        if (sameName(name, kNames[i], 6)) return static_cast<DisplayProperty>(i);
    return std::nullopt;
}

std::optional<DisplayProperty> displayPropertyByIndex(double index) {
    if (!(index >= 0 && index < kDisplayPropertyCount)) return std::nullopt;
    return static_cast<DisplayProperty>(static_cast<int>(index));
}

const char* displayPropertyName(DisplayProperty p) {
    return kNames[static_cast<int>(p)];
}

void DisplayBinding::resize(Vm& vm, Object* self, bool height, double pixels) const {
    if (DisplayObject* d = placed(vm, self)) setExtent(*d, bounds(vm, self), height, pixels);
}

std::optional<Value> DisplayBinding::special(Vm&, Object*, DisplayProperty) const {
    return std::nullopt;
}

void Vm::rememberScale(Object::ScaleState& st, const Matrix& m) {
    st.matrix[0] = m.a;
    st.matrix[1] = m.b;
    st.matrix[2] = m.c;
    st.matrix[3] = m.d;
    st.valid = true;
}

Object::ScaleState& Vm::scaleState(Object* o, const Matrix& m) {
    Object::ScaleState& st = o->scale;
    if (st.valid && sameMatrix(st, m)) return st;
    // The matrix changed under the scripts (timeline, drawing a new
    // matrix): read the scales and the turn from it afresh.
    st.xscale = std::hypot(m.a, m.b) * 100.0;
    st.yscale = std::hypot(m.c, m.d) * 100.0;
    st.rotation = std::atan2(m.b, m.a) * 180.0 / M_PI;
    rememberScale(st, m);
    return st;
}

Value getDisplayProperty(Vm& vm, Object* self, DisplayProperty p) {
    if (self && self->clipGone) self = vm.liveClip(self);
    const DisplayBinding* binding = self ? self->display : nullptr;
    if (!binding || !binding->present(vm, self)) return {};
    if (std::optional<Value> v = binding->special(vm, self, p)) return *v;
    DisplayObject* d = binding->placed(vm, self);
    const Matrix m = d ? d->matrix : Matrix{};
    switch (p) {
    case DisplayProperty::X:
        return m.tx / 20.0;
    case DisplayProperty::Y:
        return m.ty / 20.0;
    case DisplayProperty::XScale:
        return vm.scaleState(self, m).xscale;
    case DisplayProperty::YScale:
        return vm.scaleState(self, m).yscale;
    case DisplayProperty::Rotation:
        return vm.scaleState(self, m).rotation;
    case DisplayProperty::Alpha:
        return d ? d->colorTransform.mulA * 100.0 : 100.0;
    case DisplayProperty::Visible:
        return d ? d->visible : true;
    case DisplayProperty::Name:
        return d ? d->name : std::string();
    case DisplayProperty::Width:
    case DisplayProperty::Height: {
        const QRectF local = binding->bounds(vm, self);
        if (local.isNull()) return 0.0;
        const QRectF r = d ? toQTransform(d->matrix).mapRect(local) : local;
        return (p == DisplayProperty::Height ? r.height() : r.width()) / 20.0;
    }
    case DisplayProperty::HighQuality:
        return 1;
    case DisplayProperty::Quality:
        return "HIGH";
    default:
        return {};
    }
}

bool setDisplayProperty(Vm& vm, Object* self, DisplayProperty p, const Value& v) {
    if (self && self->clipGone) self = vm.liveClip(self);
    const DisplayBinding* binding = self ? self->display : nullptr;
    if (!binding || !binding->present(vm, self)) return false;
    DisplayObject* d = binding->placed(vm, self);
    if (!d) return false;
    const double n = vm.toNumber(v);
    Matrix& m = d->matrix;
    Object::ScaleState& st = vm.scaleState(self, m);
    const double sx = st.xscale / 100.0, sy = st.yscale / 100.0;
    const double rot = st.rotation * M_PI / 180.0;
    switch (p) {
    case DisplayProperty::X:
        if (std::isfinite(n)) m.tx = toTwips(n);
        break;
    case DisplayProperty::Y:
        if (std::isfinite(n)) m.ty = toTwips(n);
        break;
    case DisplayProperty::XScale:
        if (!std::isfinite(n)) break;
        m.a = std::cos(rot) * n / 100.0;
        m.b = std::sin(rot) * n / 100.0;
        st.xscale = n;
        Vm::rememberScale(st, m);
        break;
    case DisplayProperty::YScale:
        if (!std::isfinite(n)) break;
        m.c = -std::sin(rot) * n / 100.0;
        m.d = std::cos(rot) * n / 100.0;
        st.yscale = n;
        Vm::rememberScale(st, m);
        break;
    case DisplayProperty::Rotation:
        if (!std::isfinite(n)) break;
        {
            const double r = n * M_PI / 180.0;
            m.a = std::cos(r) * sx;
            m.b = std::sin(r) * sx;
            m.c = -std::sin(r) * sy;
            m.d = std::cos(r) * sy;
            st.rotation = std::remainder(n, 360.0);
            if (st.rotation == -180.0) st.rotation = 180.0;
        }
        Vm::rememberScale(st, m);
        break;
    case DisplayProperty::Alpha:
        if (std::isfinite(n)) d->colorTransform.mulA = static_cast<float>(n / 100.0);
        break;
    case DisplayProperty::Visible:
        d->visible = vm.toBoolean(v);
        break;
    case DisplayProperty::Width:
    case DisplayProperty::Height:
        if (std::isfinite(n)) binding->resize(vm, self, p == DisplayProperty::Height, n);
        break;
    case DisplayProperty::Name:
        d->name = vm.toString(v);
        break;
    default:
        return false;
    }
    if (d->context) ++d->context->revision;
    return true;
}

} // namespace swf::avm1
