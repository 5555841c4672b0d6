// Selection: which field or clip has the keyboard focus, and the selected
// stretch of the focused field. Focus moves call onKillFocus on the object
// losing it and onSetFocus on the one taking it, then tell Selection's
// listeners; a field that takes the focus has all its text selected.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/TextFieldClass.h"

#include "swf/avm1/Vm.h"
#include "swf/player/SpriteInstance.h"

#include <cmath>

namespace swf::avm1 {

using native::Args;
using native::arg;

Object* TextFields::focused() {
    if (!m_focus) return nullptr;
    const bool gone = m_objects.count(m_focus) ? !fieldOf(m_focus) : (m_focus->clipGone || !m_focus->clip);
    if (gone) {
        // What left the stage lost the focus; the listeners hear so.
        Object* old = m_focus;
        m_focus = nullptr;
        m_vm.callMethod(old, "onKillFocus", {Value(Null{})});
        if (Object* selection = m_vm.getMember(m_vm.global(), "Selection").object())
            m_vm.callMethod(selection, "broadcastMessage",
                            {Value(std::string("onSetFocus")), Value(old), Value(Null{})});
    }
    return m_focus;
}

bool TextFields::setFocus(Object* target) {
    Field* field = target ? fieldOf(target) : nullptr;
    if (target && !field) {
        // A clip takes the focus when its focusEnabled says so, never a
        // level's root; either way setFocus answers false for clips.
        if (!target->clip) return false;
        const bool root = m_vm.root() && target == m_vm.clipObject(m_vm.root());
        if (root || !m_vm.toBoolean(m_vm.getMember(target, "focusEnabled"))) return false;
        changeFocus(target);
        return false;
    }
    changeFocus(target);
    return true;
}

void TextFields::changeFocus(Object* target) {
    Field* field = target ? fieldOf(target) : nullptr;
    Object* old = focused();
    if (field) {
        field->selBegin = 0;
        field->selEnd = field->content.length();
    }
    if (old == target) return;
    const Value oldValue = old ? Value(old) : Value(Null{});
    const Value newValue = target ? Value(target) : Value(Null{});
    // The object losing the focus still has it while it hears so.
    if (old) m_vm.callMethod(old, "onKillFocus", {newValue});
    m_focus = target;
    if (SpriteInstance* root = m_vm.root()) {
        // A clip given the focus shows the focus rectangle unless its
        // _focusrect (or, where that is unset, the global one) is off.
        const SpriteInstance* shown = nullptr;
        if (target && !field && target->clip) {
            Value on = m_vm.getMember(target, "_focusrect");
            if (on.isUndefined() || on.isNull()) on = m_vm.getMember(m_vm.clipObject(root), "_focusrect");
            if (on.isUndefined() || on.isNull() || m_vm.toBoolean(on)) shown = target->clip;
        }
        if (root->context().focusRect != shown) {
            root->context().focusRect = shown;
            ++root->context().revision;
        }
    }
    if (target) m_vm.callMethod(target, "onSetFocus", {oldValue});
    if (Object* selection = m_vm.getMember(m_vm.global(), "Selection").object())
        m_vm.callMethod(selection, "broadcastMessage", {Value(std::string("onSetFocus")), oldValue, newValue});
}

void TextFields::installSelection() {
    Vm& vm = m_vm;
    Object* selection = vm.newPlainObject();
    vm.global()->setOwn("Selection", selection).flags |= kDontEnum;
    if (Object* broadcaster = vm.getMember(vm.global(), "AsBroadcaster").object())
        vm.call(vm.getMember(broadcaster, "initialize"), broadcaster, {Value(selection)});
    for (const std::string& name : selection->keys())
        if (Property* p = selection->findOwnAny(name)) p->flags |= kDontEnum | kDontDelete | kReadOnly;

    auto fn = [&](const char* name, NativeFunction f) {
        selection->setOwn(name, vm.newFunction(std::move(f))).flags |= kDontEnum | kDontDelete | kReadOnly;
    };
    fn("getFocus", [this](Vm& vm, Object*, Args&) -> Value {
        Object* o = focused();
        if (!o) return Null{};
        if (Field* f = fieldOf(o)) return vm.toString(vm.getMember(f->script, "toString").isUndefined()
                                                          ? Value{}
                                                          : vm.call(vm.getMember(f->script, "toString"), o, {}));
        return vm.targetPath(o);
    });
    fn("setFocus", [this](Vm& vm, Object*, Args& a) -> Value {
        const Value v = arg(a, 0);
        // No argument is no request; undefined or null takes the focus away.
        if (a.empty()) return false;
        if (v.isNull() || v.isUndefined()) {
            setFocus(nullptr);
            return true;
        }
        Object* target = v.object();
        if (!target) {
            const std::string path = vm.toString(v);
            Object* root = vm.root() ? vm.clipObject(vm.root()) : nullptr;
            target = root ? vm.resolveTarget(path, root) : nullptr;
            if (!target && root) {
                const size_t cut = path.find_last_of(".:/");
                Object* base = cut == std::string::npos ? root : vm.resolveTarget(path.substr(0, cut), root);
                if (base) target = vm.getMember(base, cut == std::string::npos ? path : path.substr(cut + 1)).object();
            }
        }
        if (!target) return false;
        return setFocus(target);
    });
    auto index = [this](bool begin, bool caret) {
        return [this, begin, caret](Vm&, Object*, Args&) -> Value {
            Object* o = focused();
            Field* f = o ? fieldOf(o) : nullptr;
            if (!f) return -1;
            if (caret) return f->selEnd;
            return begin ? std::min(f->selBegin, f->selEnd) : std::max(f->selBegin, f->selEnd);
        };
    };
    fn("getBeginIndex", index(true, false));
    fn("getEndIndex", index(false, false));
    fn("getCaretIndex", index(false, true));
    fn("setSelection", [this](Vm& vm, Object*, Args& a) -> Value {
        Object* o = focused();
        Field* f = o ? fieldOf(o) : nullptr;
        if (!f) return {};
        const int n = f->content.length();
        auto at = [&](size_t i, int fallback) {
            if (i >= a.size()) return fallback;
            const double d = vm.toNumber(a[i]);
            return std::isfinite(d) ? std::clamp(static_cast<int>(d), 0, n) : 0;
        };
        f->selBegin = at(0, 0);
        f->selEnd = at(1, f->selBegin);
        return {};
    });
    vm.addFlagsToAll(selection, kDontEnum | kDontDelete | kReadOnly);
}

} // namespace swf::avm1
