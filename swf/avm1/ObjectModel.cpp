// Objects, their properties and the prototype chain; calls and `new`.
#include "swf/avm1/Activation.h"
#include "swf/avm1/DisplayProperties.h"
#include "swf/avm1/Names.h"
#include "swf/player/SpriteInstance.h"

#include <QString>

#include <algorithm>

namespace swf::avm1 {

// ---------------------------------------------------------------- objects

namespace {

// Objects with fewer own properties than this are searched in order.
constexpr size_t kIndexFrom = 8;

size_t hashKey(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

} // namespace

int Object::slotOf(std::string_view key) const {
    if (!m_index) {
        for (size_t i = 0; i < m_keys.size(); ++i)
            if (m_keys[i] == key) return static_cast<int>(i);
        return -1;
    }
    const std::vector<uint32_t>& places = *m_index;
    const size_t mask = places.size() - 1;
    for (size_t at = hashKey(key) & mask;; at = (at + 1) & mask) {
        const uint32_t slot = places[at];
        if (slot == 0) return -1;
        if (m_keys[slot - 1] == key) return static_cast<int>(slot - 1);
    }
}

int Object::find(const std::string& name) const {
    if (m_vm->version() >= 7) return slotOf(name);
    return slotOf(lower(name));
}

void Object::rebuildIndex() {
    if (m_keys.size() < kIndexFrom) {
        m_index.reset();
        return;
    }
    size_t places = 16;
    while (places < m_keys.size() * 2)
        places <<= 1;
    if (!m_index) m_index = std::make_unique<std::vector<uint32_t>>();
    m_index->assign(places, 0);
    for (size_t i = 0; i < m_keys.size(); ++i)
        placeInIndex(i);
}

void Object::placeInIndex(size_t slot) {
    const size_t mask = m_index->size() - 1;
    size_t at = hashKey(m_keys[slot]) & mask;
    while ((*m_index)[at] != 0)
        at = (at + 1) & mask;
    (*m_index)[at] = static_cast<uint32_t>(slot + 1);
}

void Object::addToIndex(size_t slot) {
    if (!m_index || m_keys.size() * 2 > m_index->size()) {
        if (m_keys.size() >= kIndexFrom) rebuildIndex();
        return;
    }
    placeInIndex(slot);
}

Property* Object::findOwnAny(const std::string& name) {
    const int slot = find(name);
    return slot < 0 ? nullptr : &m_props[static_cast<size_t>(slot)];
}

Property* Object::findOwn(const std::string& name) {
    Property* p = findOwnAny(name);
    return p && visibleIn(p->flags, m_vm->version()) ? p : nullptr;
}

Property& Object::setOwn(const std::string& name, Value v) {
    int slot = find(name);
    if (slot < 0) {
        if (m_props.empty()) {
            m_props.reserve(4);
            m_keys.reserve(4);
        }
        m_keys.push_back(m_vm->version() >= 7 ? name : lower(name));
        Property& p = m_props.emplace_back();
        p.name = name;
        slot = static_cast<int>(m_props.size() - 1);
        addToIndex(static_cast<size_t>(slot));
    }
    Property& p = m_props[static_cast<size_t>(slot)];
    p.value = std::move(v);
    return p;
}

bool Object::removeOwn(const std::string& name) {
    const int slot = find(name);
    if (slot < 0 || (m_props[static_cast<size_t>(slot)].flags & kDontDelete)) return false;
    m_props.erase(m_props.begin() + slot);
    m_keys.erase(m_keys.begin() + slot);
    if (m_index) rebuildIndex();
    return true;
}

Object* Vm::newObject(Object* proto) {
    m_arena.push_back(std::make_unique<Object>(*this));
    Object* o = m_arena.back().get();
    o->born = m_made++;
    o->proto = proto ? proto : m_objectProto;
    return o;
}

// Every function has its own __proto__ (Function.prototype, a name Flash 5
// does not see) and constructor (Function), both hidden and permanent, and
// a permanent hidden prototype whose constructor is the function.
void Vm::initFunction(Object* f, Object* prototype) {
    f->kind = ObjectKind::Function;
    f->protoFlags = kDontEnum | kDontDelete | kOnlySwf6Up;
    if (m_functionCtor) f->setOwn("constructor", m_functionCtor).flags = kDontEnum | kDontDelete;
    if (prototype) {
        f->setOwn("prototype", prototype).flags = kDontEnum | kDontDelete;
        prototype->setOwn("constructor", f).flags = kDontEnum | kDontDelete;
    }
}

Object* Vm::newArray(std::vector<Value> elements) {
    Object* o = newObject(m_arrayProto);
    o->kind = ObjectKind::Array;
    o->elements = std::move(elements);
    // Arrays the player makes (literals, arguments, results of methods)
    // carry their constructor as their own hidden permanent member.
    if (m_arrayCtor) o->setOwn("constructor", m_arrayCtor).flags = kDontEnum | kDontDelete;
    return o;
}

Object* Vm::newPlainObject() {
    Object* o = newObject(m_objectProto);
    if (Property* ctor = m_objectProto->findOwnAny("constructor"))
        o->setOwn("constructor", ctor->value).flags = kDontEnum | kDontDelete;
    return o;
}

void Vm::addFlagsToAll(Object* o, uint16_t flags) {
    for (const std::string& name : ownNames(o))
        if (uint16_t* f = ownFlags(o, name)) *f |= flags;
}

Object* Vm::newFunction(NativeFunction fn, Object* prototype) {
    Object* f = newObject(m_functionProto);
    f->native = std::move(fn);
    initFunction(f, prototype);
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

namespace {
// The next object up the prototype chain as the movie's version sees it:
// the chain goes on only through a __proto__ the version sees (a
// function's is hidden from Flash 5, so there functions inherit nothing:
// no valueOf, toString, call or apply).
inline Object* chainNext(int version, const Object* o) {
    if ((o->protoFlags & kVersionFlags) && !visibleIn(o->protoFlags, version)) return nullptr;
    return o->proto;
}
} // namespace

bool Vm::isProtoName(const std::string& name) const {
    return name.size() == 9 && name[0] == '_' && name[1] == '_' && sameName(name, "__proto__", m_version);
}

std::vector<std::string> Vm::ownNames(Object* o) {
    std::vector<std::string> names;
    if (!o) return names;
    const auto& keys = o->keys();
    names.reserve(keys.size() + 1);
    if (o->proto) names.emplace_back("__proto__");
    for (const std::string& k : keys)
        if (Property* p = o->findOwnAny(k)) names.push_back(p->name);
    return names;
}

uint16_t* Vm::ownFlags(Object* o, const std::string& name) {
    if (!o) return nullptr;
    if (o->proto && isProtoName(name)) return &o->protoFlags;
    Property* p = o->findOwnAny(name);
    return p ? &p->flags : nullptr;
}

bool Vm::deleteMember(Object* o, const std::string& name) {
    if (!o) return false;
    if (o->proto && isProtoName(name)) {
        if (o->protoFlags & kDontDelete) return false;
        // The chain ends here; a __proto__ set later is a new property.
        o->proto = nullptr;
        o->protoFlags = 0;
        return true;
    }
    return o->removeOwn(name);
}

// A __proto__ that holds no object is stored as a plain property (the
// chain ends there); one that holds an object is the link itself.
void Vm::setProto(Object* o, const Value& v) {
    Property* stored = o->proto ? nullptr : o->findOwnAny("__proto__");
    const uint16_t had = o->proto ? o->protoFlags : stored ? stored->flags : 0;
    // One the object has (and the version sees) is written unless it is
    // read-only; otherwise a new plain one is made.
    const bool exists = (o->proto || (stored && !stored->getter)) && visibleIn(had, m_version);
    if (exists && (had & kReadOnly)) return;
    const uint16_t flags = exists ? had : 0;
    if (stored) {
        stored->flags = 0;
        o->removeOwn("__proto__");
    }
    if (Object* link = v.object()) {
        o->proto = link;
        o->protoFlags = flags;
    } else {
        o->proto = nullptr;
        o->protoFlags = 0;
        o->setOwn("__proto__", v).flags = flags;
    }
}

bool Vm::hasMember(Object* o, const std::string& name) {
    if (o && isProtoName(name) && chainNext(m_version, o)) return true;
    for (int guard = 0; o && guard < 256; ++guard, o = chainNext(m_version, o))
        if (o->findOwn(name)) return true;
    return false;
}

Value Vm::getMember(Object* o, const std::string& name) {
    if (!o) return {};
    if (o->clipGone) o = liveClip(o);
    if (o->kind == ObjectKind::Array) {
        size_t i;
        if (isIndex(name, i)) return i < o->elements.size() ? o->elements[i] : Value{};
        if (name == "length") return static_cast<double>(o->elements.size());
    }
    if (o->kind == ObjectKind::String && name == "length" && o->primitive.isString())
        return static_cast<double>(QString::fromStdString(o->primitive.string()).size());
    if (o->display && !name.empty() && name[0] == '_')
        if (const auto property = displayPropertyByName(name)) return getDisplayProperty(*this, o, *property);
    if (isProtoName(name))
        if (Object* proto = chainNext(m_version, o)) return proto;
    Object* self = o->superThis ? o->superThis : o;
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
    for (int guard = 0; cur && guard < 256; ++guard, cur = chainNext(m_version, cur)) {
        if (Property* p = cur->findOwn(name)) {
            if (p->getter) return call(p->getter, self, {});
            return p->value;
        }
    }
    // A name found nowhere goes to __resolve, when the object has one. Its
    // getter, if addProperty gave it one, is not called: the lookup reads
    // the plain value the name holds.
    if (!sameName(name, "__resolve", m_version)) {
        cur = o;
        for (int guard = 0; cur && guard < 256; ++guard, cur = chainNext(m_version, cur))
            if (Property* p = cur->findOwn("__resolve")) {
                const Value fn = p->value;
                if (fn.object() && fn.object()->isFunction()) return call(fn, self, {Value(name)});
                break;
            }
    }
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
    if (o->clipGone) o = liveClip(o);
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
    if (isProtoName(name)) {
        setProto(o, v);
        return;
    }
    Value value = v;
    if (!o->watches.empty()) {
        for (size_t i = 0; i < o->watches.size(); ++i) {
            if (!sameName(o->watches[i].name, name, m_version) || o->watches[i].running) continue;
            // The watcher gets the name, the old value, the new one and its
            // own data; what it returns is stored.
            Property* own = o->findOwn(name);
            Value old = own && !own->getter ? own->value : Value{};
            Object* callback = o->watches[i].callback;
            Value data = o->watches[i].data;
            o->watches[i].running = true;
            struct Reset {
                Object* o;
                std::string name;
                int version;
                ~Reset() {
                    for (Watch& w : o->watches)
                        if (sameName(w.name, name, version)) w.running = false;
                }
            } reset{o, name, m_version};
            value = call(callback, o, {Value(name), old, v, data});
            break;
        }
    }
    // A setter anywhere up the chain takes the value.
    Object* cur = o;
    for (int guard = 0; cur && guard < 256; ++guard, cur = chainNext(m_version, cur)) {
        if (Property* p = cur->findOwn(name)) {
            if (p->getter) {
                if (p->setter && !(p->flags & kReadOnly)) call(p->setter, o->superThis ? o->superThis : o, {value});
                return;
            }
            if (cur == o) {
                if (!(p->flags & kReadOnly)) p->value = value;
                return;
            }
            break;
        }
    }
    // A property the movie's version does not see is replaced, as if new.
    Property& p = o->setOwn(name, value);
    p.flags = 0;
    p.getter = p.setter = nullptr;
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

void Vm::markConstructed(Object* o, Object* ctor) {
    o->setOwn("__constructor__", ctor).flags = kDontEnum | kOnlySwf6Up;
    if (m_version < 7) {
        o->setOwn("constructor", ctor).flags = kDontEnum;
    } else if (Property* p = o->findOwnAny("constructor")) {
        p->flags = 0;
        o->removeOwn("constructor");
    }
}

Object* Vm::construct(const Value& ctorV, std::vector<Value> args) {
    Object* ctor = ctorV.object();
    if (!ctor || !ctor->isFunction()) return nullptr;
    if (ctor->nativeConstruct) {
        const uint64_t before = m_made;
        ++m_nativeDepth;
        Value r;
        try {
            r = ctor->nativeConstruct(*this, nullptr, args);
        } catch (...) {
            --m_nativeDepth;
            throw;
        }
        --m_nativeDepth;
        if (Object* made = r.object()) {
            // A constructor that builds its own object: `new` marks the
            // object as its own when the constructor made it.
            if (made->born >= before) markConstructed(made, ctor);
            return made;
        }
    }
    // The object's __proto__ is the constructor's prototype whatever it
    // holds; one that is no object leaves it inheriting nothing.
    const Value proto = getMember(ctor, "prototype");
    Object* o = newObject(proto.object());
    if (!proto.isObject()) {
        o->proto = nullptr;
        o->setOwn("__proto__", proto).flags = kDontEnum | kDontDelete;
    }
    markConstructed(o, ctor);
    Value r = callFunction(ctor, o, args, o->proto);
    if (r.isObject() && ctor->native) return r.object();
    return o;
}

Value Vm::call(const Value& fn, Object* self, std::vector<Value> args) {
    Object* f = fn.object();
    if (!f || !f->isFunction()) return {};
    // The host may hold nothing else of these: they stay while it runs.
    std::vector<Value> held = args;
    held.push_back(fn);
    held.push_back(self);
    Hold hold(*this, std::move(held));
    return callFunction(f, self, args);
}

void Vm::callMethod(Object* self, const std::string& name, std::vector<Value> args) {
    if (!self) return;
    Value fn = getMember(self, name);
    if (!fn.object() || !fn.object()->isFunction()) return;
    std::vector<Value> held = args;
    held.push_back(fn);
    held.push_back(self);
    Hold hold(*this, std::move(held));
    try {
        callFunction(fn.object(), self, args);
    } catch (const ScriptThrow&) {
    } catch (const ScriptAbort& a) {
        if (onLog) onLog("script stopped: " + a.reason);
    }
}

Object* Vm::superObject(Activation& act) {
    if (!act.superObject && act.self && act.method) {
        Object* s = newObject();
        s->proto = act.base ? act.base->proto : nullptr;
        s->superThis = act.self;
        s->superBase = act.base;
        act.superObject = s;
    }
    return act.superObject;
}

// super(): the constructor of the level above, on the same object.
Value Vm::callSuperConstructor(Object* super, std::vector<Value>& args) {
    if (!super || !super->superThis) return {};
    Object* ctor = super->superBase ? getMember(super->superBase, "__constructor__").object() : nullptr;
    if (!ctor || !ctor->isFunction()) return {};
    return callFunction(ctor, super->superThis, args, super->superBase->proto);
}

} // namespace swf::avm1
