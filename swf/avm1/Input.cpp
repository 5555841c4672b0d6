// Key and Mouse: the keyboard and pointer state scripts read, and their
// listeners. The runner hands on the player's events (Runner::key,
// Runner::pointer) and calls the listeners in the order Flash Player does.
#include "swf/avm1/Vm.h"
#include "swf/avm1/BroadcasterClass.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/DisplayApi.h"
#include "swf/player/SpriteInstance.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;

} // namespace

void Vm::broadcast(const std::string& object, const std::string& method, std::vector<Value> args) {
    Object* o = getMember(m_global, object).object();
    Object* l = o ? getMember(o, "_listeners").object() : nullptr;
    if (!l || l->kind != ObjectKind::Array) return;
    // A listener may add or remove listeners: the ones there now hear it.
    const std::vector<Value> listeners = l->elements;
    Hold hold(*this, listeners);
    for (const Value& v : listeners)
        if (Object* target = v.object()) callMethod(target, method, args);
}

void Vm::keyEvent(bool down, int code, int ascii) {
    if (down) {
        m_keysDown.insert(code);
        m_lastKey = code;
        m_lastAscii = ascii;
    } else {
        m_keysDown.erase(code);
        m_lastKey = code;
        m_lastAscii = ascii;
    }
}

void Vm::mouseMoved(double x, double y) {
    m_mouseX = x;
    m_mouseY = y;
    updateDrag();
}

void Vm::pointerIn(SpriteInstance* clip, double& x, double& y) {
    Matrix toRoot;
    SpriteInstance* cur = clip;
    for (int guard = 0; cur && cur != m_root && guard < 256; ++guard) {
        DisplayObject* self = nullptr;
        SpriteInstance* parent = parentOf(cur, &self);
        if (!self) break;
        toRoot = self->matrix * toRoot;
        cur = parent;
    }
    x = y = 0;
    const double det = toRoot.a * toRoot.d - toRoot.b * toRoot.c;
    if (det == 0 || !std::isfinite(det)) return;
    const double px = m_mouseX * 20 - toRoot.tx, py = m_mouseY * 20 - toRoot.ty;
    x = (toRoot.d * px - toRoot.c * py) / det;
    y = (toRoot.a * py - toRoot.b * px) / det;
}

Object* Vm::dropTarget(SpriteInstance* dragged) {
    if (!m_root) return nullptr;
    // Depth first from the top; a clip counts when the pointer is within
    // its bounds, and the innermost such clip wins.
    std::function<SpriteInstance*(SpriteInstance*, int)> find = [&](SpriteInstance* s, int nesting) -> SpriteInstance* {
        if (nesting > PlayerContext::kMaxNesting) return nullptr;
        const auto& children = s->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const DisplayObject& child = *it->second;
            SpriteInstance* c = child.sprite.get();
            if (!c || c == dragged || !child.visible || child.clipDepth > 0) continue;
            double x = 0, y = 0;
            pointerIn(c, x, y);
            if (!clipBounds(*c).contains(QPointF(x, y))) continue;
            SpriteInstance* inner = find(c, nesting + 1);
            return inner ? inner : c;
        }
        return nullptr;
    };
    SpriteInstance* hit = find(m_root, 0);
    return hit ? clipObject(hit) : nullptr;
}

void Vm::startDrag(Object* clip, bool lockCenter, std::optional<DragBounds> bounds) {
    DisplayObject* self = nullptr;
    SpriteInstance* parent = clip && clip->clip ? parentOf(clip->clip, &self) : nullptr;
    if (!parent || !self) return;
    Drag drag;
    drag.clip = clip;
    if (bounds) {
        // Corners in either order.
        if (bounds->left > bounds->right) std::swap(bounds->left, bounds->right);
        if (bounds->top > bounds->bottom) std::swap(bounds->top, bounds->bottom);
        drag.bounds = bounds;
    }
    if (!lockCenter) {
        double x = 0, y = 0;
        pointerIn(parent, x, y);
        drag.offsetX = self->matrix.tx - x;
        drag.offsetY = self->matrix.ty - y;
    }
    m_drag = drag;
    updateDrag();
}

void Vm::updateDrag() {
    if (!m_drag) return;
    DisplayObject* self = nullptr;
    SpriteInstance* parent = m_drag->clip->clip ? parentOf(m_drag->clip->clip, &self) : nullptr;
    if (!parent || !self) {
        m_drag.reset();
        return;
    }
    double x = 0, y = 0;
    pointerIn(parent, x, y);
    x += m_drag->offsetX;
    y += m_drag->offsetY;
    if (m_drag->bounds) {
        const DragBounds& b = *m_drag->bounds;
        x = std::clamp(x, b.left * 20, b.right * 20);
        y = std::clamp(y, b.top * 20, b.bottom * 20);
    }
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (self->matrix.tx == x && self->matrix.ty == y) return;
    self->matrix.tx = x;
    self->matrix.ty = y;
    if (self->context) ++self->context->revision;
}

void Vm::installInput() {
    Vm& vm = *this;
    auto fn = [&](Object* on, const char* name, NativeFunction f) {
        on->setOwn(name, vm.newFunction(std::move(f))).flags |= kDontEnum;
    };

    Object* key = newPlainObject();
    m_global->setOwn("Key", key).flags |= kDontEnum;
    makeBroadcaster(vm, key);
    static const std::pair<const char*, int> constants[] = {
        {"ALT", 18},    {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46},
        {"DOWN", 40},   {"END", 35},      {"ENTER", 13},    {"ESCAPE", 27},  {"HOME", 36},
        {"INSERT", 45}, {"LEFT", 37},     {"PGDN", 34},     {"PGUP", 33},    {"RIGHT", 39},
        {"SHIFT", 16},  {"SPACE", 32},    {"TAB", 9},       {"UP", 38}};
    for (const auto& [name, code] : constants) {
        Property& p = key->setOwn(name, code);
        p.flags |= kDontEnum | kDontDelete | kReadOnly;
    }
    fn(key, "isDown", [](Vm& vm, Object*, Args& a) -> Value {
        return vm.keyDown(static_cast<int>(vm.toNumber(arg(a, 0))));
    });
    fn(key, "isToggled", [](Vm&, Object*, Args&) -> Value { return false; });
    fn(key, "getCode", [](Vm& vm, Object*, Args&) -> Value { return vm.m_lastKey; });
    fn(key, "getAscii", [](Vm& vm, Object*, Args&) -> Value { return vm.m_lastAscii; });
    addFlagsToAll(key, kDontEnum | kDontDelete | kReadOnly);

    Object* mouse = newPlainObject();
    m_global->setOwn("Mouse", mouse).flags |= kDontEnum;
    makeBroadcaster(vm, mouse);
    // Both answer whether the pointer showed before.
    fn(mouse, "show", [](Vm& vm, Object*, Args&) -> Value {
        const bool was = !vm.m_pointerHidden;
        vm.m_pointerHidden = false;
        return was ? 1 : 0;
    });
    fn(mouse, "hide", [](Vm& vm, Object*, Args&) -> Value {
        const bool was = !vm.m_pointerHidden;
        vm.m_pointerHidden = true;
        return was ? 1 : 0;
    });

    // Dragging clips: clip.startDrag(lockCenter, left, top, right, bottom)
    // and clip.stopDrag().
    fn(m_clipProto, "startDrag", [](Vm& vm, Object* self, Args& a) -> Value {
        std::optional<DragBounds> bounds;
        if (a.size() >= 5)
            bounds = DragBounds{vm.toNumber(a[1]), vm.toNumber(a[2]), vm.toNumber(a[3]), vm.toNumber(a[4])};
        if (bounds && !(std::isfinite(bounds->left) && std::isfinite(bounds->top) && std::isfinite(bounds->right) &&
                        std::isfinite(bounds->bottom)))
            bounds.reset();
        vm.startDrag(self, vm.toBoolean(arg(a, 0)), bounds);
        return {};
    });
    fn(m_clipProto, "stopDrag", [](Vm& vm, Object*, Args&) -> Value {
        vm.stopDrag();
        return {};
    });
}

} // namespace swf::avm1
