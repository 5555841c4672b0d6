// Objects, their properties and the prototype chain; calls and `new`.
#include "swf/avm1/Activation.h"
#include "swf/avm1/DisplayProperties.h"
#include "swf/avm1/Names.h"
#include "swf/player/SpriteInstance.h"

#include <QString>

#include <algorithm>

namespace swf::avm1 {

// ---------------------------------------------------------------- objects

std::string Object::key(const std::string& name) const {
    return m_vm->version() >= 7 ? name : lower(name);
}

Property* Object::findOwnAny(const std::string& name) {
    auto it = m_props.find(key(name));
    return it == m_props.end() ? nullptr : &it->second;
}

Property* Object::findOwn(const std::string& name) {
    Property* p = findOwnAny(name);
    return p && visibleIn(p->flags, m_vm->version()) ? p : nullptr;
}

Property& Object::setOwn(const std::string& name, Value v) {
    std::string k = key(name);
    auto it = m_props.find(k);
    if (it == m_props.end()) {
        m_order.push_back(k);
        it = m_props.emplace(k, Property{name, Value{}}).first;
    }
    it->second.value = std::move(v);
    return it->second;
}

bool Object::removeOwn(const std::string& name) {
    std::string k = key(name);
    auto it = m_props.find(k);
    if (it == m_props.end() || (it->second.flags & kDontDelete) || !visibleIn(it->second.flags, m_vm->version()))
        return false;
    m_props.erase(it);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), k), m_order.end());
    return true;
}

Object* Vm::newObject(Object* proto) {
    m_arena.push_back(std::make_unique<Object>(*this));
    Object* o = m_arena.back().get();
    o->proto = proto ? proto : m_objectProto;
    return o;
}

Object* Vm::newArray(std::vector<Value> elements) {
    Object* o = newObject(m_arrayProto);
    o->kind = ObjectKind::Array;
    o->elements = std::move(elements);
    return o;
}

Object* Vm::newFunction(NativeFunction fn, Object* prototype) {
    Object* f = newObject(m_functionProto);
    f->kind = ObjectKind::Function;
    f->native = std::move(fn);
    if (prototype) {
        f->setOwn("prototype", prototype).flags |= kDontEnum;
        prototype->setOwn("constructor", f).flags |= kDontEnum;
    }
    return f;
}

Object* Vm::ensureObject(const Value& v) {
    if (v.isObject()) return v.object();
    if (v.isString()) {
        Object* o = newObject(m_stringProto);
        o->kind = ObjectKind::String;
        o->primitive = v;
        return o;
    }
    if (v.isNumber()) {
        Object* o = newObject(m_numberProto);
        o->kind = ObjectKind::Number;
        o->primitive = v;
        return o;
    }
    if (v.isBool()) {
        Object* o = newObject(m_booleanProto);
        o->kind = ObjectKind::Boolean;
        o->primitive = v;
        return o;
    }
    return nullptr;
}

// ---------------------------------------------------------------- members

bool Vm::hasMember(Object* o, const std::string& name) {
    for (int guard = 0; o && guard < 256; ++guard, o = o->proto)
        if (o->findOwn(name)) return true;
    return false;
}

Value Vm::getMember(Object* o, const std::string& name) {
    if (!o) return {};
    if (o->kind == ObjectKind::Array) {
        size_t i;
        if (isIndex(name, i)) return i < o->elements.size() ? o->elements[i] : Value{};
        if (name == "length") return static_cast<double>(o->elements.size());
    }
    if (o->kind == ObjectKind::String && name == "length" && o->primitive.isString())
        return static_cast<double>(QString::fromStdString(o->primitive.string()).size());
    if (o->display && !name.empty() && name[0] == '_')
        if (const auto property = displayPropertyByName(name)) return getDisplayProperty(*this, o, *property);
    if (o->kind == ObjectKind::Clip) {
        if (!name.empty() && name[0] == '_') {
            if (sameName(name, "_parent", m_version)) {
                SpriteInstance* p = o->clip ? parentOf(o->clip) : nullptr;
                return p ? Value(clipObject(p)) : Value{};
            }
            if (sameName(name, "_root", m_version)) return m_root ? Value(clipObject(m_root)) : Value{};
        }
        if (Property* p = o->findOwn(name)) {
            if (p->getter) return call(p->getter, o, {});
            return p->value;
        }
        if (o->clip)
            if (Object* child = findChild(o->clip, name)) return child;
    }
    Object* cur = o;
    for (int guard = 0; cur && guard < 256; ++guard, cur = cur->proto) {
        if (Property* p = cur->findOwn(name)) {
            if (p->getter) return call(p->getter, o->superThis ? o->superThis : o, {});
            return p->value;
        }
    }
    if (sameName(name, "__proto__", 7)) return o->proto ? Value(o->proto) : Value{};
    return {};
}

Value Vm::get(const Value& target, const std::string& name) {
    if (Object* o = target.object()) return getMember(o, name);
    if (target.isString()) {
        if (name == "length") return static_cast<double>(QString::fromStdString(target.string()).size());
        return getMember(m_stringProto, name);
    }
    if (target.isNumber()) return getMember(m_numberProto, name);
    if (target.isBool()) return getMember(m_booleanProto, name);
    return {};
}

void Vm::setMember(Object* o, const std::string& name, const Value& v) {
    if (!o) return;
    if (o->kind == ObjectKind::Array) {
        size_t i;
        if (isIndex(name, i)) {
            if (i >= kMaxArray) return;
            if (i >= o->elements.size()) o->elements.resize(i + 1);
            o->elements[i] = v;
            return;
        }
        if (name == "length") {
            double n = toNumber(v);
            if (n >= 0 && n < static_cast<double>(kMaxArray)) o->elements.resize(static_cast<size_t>(n));
            return;
        }
    }
    if (o->display && !name.empty() && name[0] == '_')
        if (const auto property = displayPropertyByName(name)) {
            setDisplayProperty(*this, o, *property, v);
            return;
        }
    if (sameName(name, "__proto__", 7)) {
        o->proto = v.object();
        return;
    }
    // A setter anywhere up the chain takes the value.
    Object* cur = o;
    for (int guard = 0; cur && guard < 256; ++guard, cur = cur->proto) {
        if (Property* p = cur->findOwn(name)) {
            if (p->setter) {
                call(p->setter, o, {v});
                return;
            }
            if (p->getter) return;
            if (cur == o) {
                if (!(p->flags & kReadOnly)) p->value = v;
                return;
            }
            break;
        }
    }
    o->setOwn(name, v);
}

bool Vm::instanceOf(Object* o, Object* ctor) {
    if (!o || !ctor) return false;
    Value protoV = getMember(ctor, "prototype");
    Object* proto = protoV.object();
    if (!proto) return false;
    std::vector<Object*> seen;
    for (Object* p = o->proto; p && seen.size() < 256; p = p->proto) {
        if (p == proto) return true;
        for (Object* i : p->interfaces)
            if (i == proto) return true;
        seen.push_back(p);
    }
    return false;
}

Object* Vm::construct(const Value& ctorV, std::vector<Value> args) {
    Object* ctor = ctorV.object();
    if (!ctor || !ctor->isFunction()) return nullptr;
    if (ctor->nativeConstruct) {
        Value r = ctor->nativeConstruct(*this, nullptr, args);
        if (r.isObject()) return r.object();
    }
    Object* o = newObject(getMember(ctor, "prototype").object());
    o->setOwn("__constructor__", ctor).flags |= kDontEnum;
    if (m_version < 7) o->setOwn("constructor", ctor).flags |= kDontEnum;
    Value r = callFunction(ctor, o, args, o->proto);
    if (r.isObject() && ctor->native) return r.object();
    return o;
}

Value Vm::call(const Value& fn, Object* self, std::vector<Value> args) {
    Object* f = fn.object();
    if (!f || !f->isFunction()) return {};
    return callFunction(f, self, args);
}

void Vm::callMethod(Object* self, const std::string& name, std::vector<Value> args) {
    if (!self) return;
    Value fn = getMember(self, name);
    if (!fn.object() || !fn.object()->isFunction()) return;
    try {
        callFunction(fn.object(), self, args);
    } catch (const ScriptThrow&) {
    } catch (const ScriptAbort& a) {
        if (onLog) onLog("script stopped: " + a.reason);
    }
}

Object* Vm::superObject(Activation& act) {
    if (!act.superObject && act.self) {
        Object* s = newObject();
        s->proto = act.base ? act.base->proto : nullptr;
        s->superThis = act.self;
        s->superBase = act.base;
        act.superObject = s;
    }
    return act.superObject;
}

Object* Vm::holderOf(Object* o, const std::string& name) {
    for (int guard = 0; o && guard < 256; ++guard, o = o->proto)
        if (o->findOwn(name)) return o;
    return nullptr;
}

} // namespace swf::avm1
