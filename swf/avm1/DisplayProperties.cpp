// The display properties of clips (_x, _y, _xscale ... _ymouse).
#include "swf/avm1/Vm.h"
#include "swf/avm1/DisplayApi.h"

#include "swf/player/SpriteInstance.h"

#include <algorithm>
#include <cmath>

namespace swf::avm1 {

Value Vm::clipProperty(Object* o, int index) {
    SpriteInstance* s = o ? o->clip : nullptr;
    if (!s) return {};
    DisplayObject* d = nullptr;
    parentOf(s, &d);
    const Matrix m = d ? d->matrix : Matrix{};
    const Object::ScaleState& st = scaleState(o, m);
    switch (index) {
    case 0:
        return m.tx / 20.0;
    case 1:
        return m.ty / 20.0;
    case 2:
        return st.xscale;
    case 3:
        return st.yscale;
    case 4:
        return s->currentFrame() + 1;
    case 5:
    case 12:
        return s->frameCount();
    case 6:
        return d ? d->colorTransform.mulA * 100.0 : 100.0;
    case 7:
        return d ? d->visible : true;
    case 10:
        return st.rotation;
    case 11: {
        std::string p = targetPath(o);
        if (p.rfind("_level0", 0) == 0) p = p.substr(7);
        std::replace(p.begin(), p.end(), '.', '/');
        return p.empty() ? std::string("/") : p;
    }
    case 13:
        return d ? d->name : std::string();
    case 14: {
        // The clip under the pointer that a dragged clip would be dropped
        // on, in slash syntax; clips are taken by their bounds.
        Object* under = dropTarget(s);
        if (!under) return std::string();
        std::string p = targetPath(under);
        if (p.rfind("_level0", 0) == 0) p = p.substr(7);
        std::replace(p.begin(), p.end(), '.', '/');
        return p.empty() ? std::string("/") : p;
    }
    case 16:
        return 1;
    case 19:
        return "HIGH";
    case 20:
    case 21: {
        // The pointer in the clip's own coordinates.
        double x = 0, y = 0;
        pointerIn(s, x, y);
        return std::round(index == 20 ? x : y) / 20.0;
    }
    case 8:
    case 9:
        return clipExtent(*s, index == 9);
    default:
        return {};
    }
}

void Vm::setClipProperty(Object* o, int index, const Value& v) {
    SpriteInstance* s = o ? o->clip : nullptr;
    if (!s) return;
    DisplayObject* d = nullptr;
    parentOf(s, &d);
    if (!d) return;
    double n = toNumber(v);
    Matrix& m = d->matrix;
    Object::ScaleState& st = scaleState(o, m);
    const double sx = st.xscale / 100.0, sy = st.yscale / 100.0;
    const double rot = st.rotation * M_PI / 180.0;
    switch (index) {
    case 0:
        if (std::isfinite(n)) m.tx = n * 20.0;
        break;
    case 1:
        if (std::isfinite(n)) m.ty = n * 20.0;
        break;
    case 2:
        if (std::isfinite(n)) {
            m.a = std::cos(rot) * n / 100.0;
            m.b = std::sin(rot) * n / 100.0;
            st.xscale = n;
        }
        break;
    case 3:
        if (std::isfinite(n)) {
            m.c = -std::sin(rot) * n / 100.0;
            m.d = std::cos(rot) * n / 100.0;
            st.yscale = n;
        }
        break;
    case 6:
        if (std::isfinite(n)) d->colorTransform.mulA = static_cast<float>(n / 100.0);
        break;
    case 7:
        d->visible = toBoolean(v);
        break;
    case 10:
        if (std::isfinite(n)) {
            double r = n * M_PI / 180.0;
            m.a = std::cos(r) * sx;
            m.b = std::sin(r) * sx;
            m.c = -std::sin(r) * sy;
            m.d = std::cos(r) * sy;
            st.rotation = std::remainder(n, 360.0);
            if (st.rotation == -180.0) st.rotation = 180.0;
        }
        break;
    case 8:
    case 9:
        setClipExtent(*s, index == 9, n);
        break;
    case 13:
        d->name = toString(v);
        break;
    default:
        return;
    }
    if (index == 2 || index == 3 || index == 10) rememberScale(st, m);
    if (d->context) ++d->context->revision;
}

namespace {
bool sameMatrix(const Object::ScaleState& st, const Matrix& m) {
    return st.matrix[0] == m.a && st.matrix[1] == m.b && st.matrix[2] == m.c && st.matrix[3] == m.d;
}
} // namespace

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

} // namespace swf::avm1
