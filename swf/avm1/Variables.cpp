// Variables by name and by path: the scope chain, "/clip:var", "a.b.c",
// _root, _global, this and super.
#include "swf/avm1/Activation.h"
#include "swf/avm1/Names.h"

namespace swf::avm1 {

// ---------------------------------------------------------------- variables

// A target that left stands for the clip now at its path; without one,
// names go to the root. Its own unload handlers still see it.
Object* Vm::target(Activation& act) {
    Object* t = act.target;
    if (t && t->clipGone && !t->unloading) {
        t = liveClip(t);
        if (t->clipGone && m_root) t = clipObject(m_root);
    }
    return t;
}

Object* Vm::setTarget(Activation& act, const std::string& path) {
    if (path.empty()) return act.originalTarget;
    // Only a clip can be a target; anything else makes the root one.
    Object* t = resolveTarget(path, act.originalTarget);
    if (t && t->kind == ObjectKind::Clip && t->clip) return t;
    return m_root ? clipObject(m_root) : act.originalTarget;
}

// A path's first name is the target's child or else a variable in scope;
// names after it are children before variables. '/' starts at the root,
// ".." is the parent, and colons before the first name are skipped.
Object* Vm::resolvePath(Activation& act, const std::string& path) {
    size_t i = path.find_first_not_of(':');
    if (i == std::string::npos) return nullptr;
    if (path[i] == '/' || path.compare(i, 2, "..") == 0) return resolveTarget(path.substr(i), target(act));
    const size_t j = std::min(path.find_first_of("/.:", i), path.size());
    const std::string first = path.substr(i, j - i);
    Object* t = target(act);
    Object* cur = t && t->clip ? findChild(t->clip, first) : nullptr;
    if (!cur) cur = getVariable(act, first).object();
    if (!cur || j >= path.size()) return cur;
    return resolveTarget(path.substr(j + 1), cur);
}

// "path:var" and "path.var" split at the last ':' or '.'; an empty path
// names nothing. Without either, "/a/b" is b on /a.
bool Vm::splitPath(Activation& act, const std::string& path, Object*& target, std::string& var) {
    size_t sep = path.find_last_of(":.");
    const bool slash = sep == std::string::npos;
    if (slash) sep = path.rfind('/');
    if (sep == std::string::npos) return false;
    var = path.substr(sep + 1);
    const std::string holder = path.substr(0, slash ? sep + 1 : sep);
    target = holder.empty() ? nullptr : resolvePath(act, holder);
    return true;
}

namespace {

// Whether reading a missing name from `o` goes to a __resolve function.
bool resolvesNames(Object* o, int version) {
    for (int guard = 0; o && guard < 256; ++guard, o = version < 6 && o->isFunction() ? nullptr : o->proto)
        if (Property* p = o->findOwn("__resolve")) return p->value.object() && p->value.object()->isFunction();
    return false;
}

} // namespace

Value Vm::getVariable(Activation& act, const std::string& name) {
    const auto resolvesNames = [this](Object* o) { return swf::avm1::resolvesNames(o, m_version); };
    Object* t;
    std::string var;
    // A path of slashes alone names a clip.
    if (name.find_first_of(":.") == std::string::npos && name.find('/') != std::string::npos) {
        Object* o = resolvePath(act, name);
        return o ? Value(o) : Value{};
    }
    if (splitPath(act, name, t, var)) return t ? getMember(t, var) : Value{};
    if (sameName(name, "this", m_version)) return act.self ? Value(act.self) : Value(target(act));
    if (sameName(name, "_root", m_version)) {
        Object* root = rootOf(target(act));
        return root ? Value(root) : Value{};
    }
    if (sameName(name, "_global", m_version)) return m_global;
    if (sameName(name, "_parent", m_version)) return getMember(target(act), "_parent");
    // Flash 5 has no super: the name is a variable like any other.
    if (m_version >= 6 && act.callee && sameName(name, "super", m_version) && !act.locals->findOwn(name))
        if (Object* super = superObject(act)) return super;
        else return Value{};
    // A scope object with a __resolve answers every name it lacks (a with
    // block's object too), so the walk ends there.
    for (Scope* s = act.scope.get(); s; s = s->parent.get())
        if (s->object && (hasMember(s->object, name) || resolvesNames(s->object)))
            return getMember(s->object, name);
    // A level's name (_level0, _level1 ...) names the level, unless the
    // target has a variable of that name: a child clip of that name does
    // not hide it.
    if (const int level = levelNumber(name); level >= 0) {
        Object* t = target(act);
        if (t && t->findOwn(name)) return getMember(t, name);
        Object* o = levelObject(level);
        return o ? Value(o) : Value{};
    }
    // The target's own variables and named children.
    if (Object* t = target(act)) {
        Value v = getMember(t, name);
        if (!v.isUndefined()) return v;
    }
    return getMember(m_global, name);
}

void Vm::setVariable(Activation& act, const std::string& name, const Value& v) {
    Object* t;
    std::string var;
    if (splitPath(act, name, t, var)) {
        if (t) setMember(t, var, v);
        return;
    }
    for (Scope* s = act.scope.get(); s; s = s->parent.get())
        if (s->object && s->object != act.target && hasMember(s->object, name)) {
            setMember(s->object, name, v);
            return;
        }
    if (Object* t = target(act)) setMember(t, name, v);
}

// ---------------------------------------------------------------- running

std::optional<std::string> Vm::readVariable(SpriteInstance& clip, const std::string& path) {
    Activation act;
    act.self = act.target = act.originalTarget = act.locals = clipObject(&clip);
    try {
        Value v = getVariable(act, path);
        if (v.isUndefined()) return std::nullopt;
        return toString(v);
    } catch (const ScriptThrow&) {
    } catch (const ScriptAbort&) {
    }
    return std::nullopt;
}

} // namespace swf::avm1
