#include "swf/avm1/Vm.h"
#include "swf/avm1/DisplayApi.h"
#include "swf/avm1/TextFieldClass.h"

#include "AnsiCodePage.h"

#include "swf/format/BitReader.h"
#include "swf/player/Dictionary.h"
#include "swf/player/SpriteInstance.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace swf::avm1 {

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameName(const std::string& a, const std::string& b, int version) {
    if (version >= 7) return a == b;
    return a.size() == b.size() && lower(a) == lower(b);
}

uint16_t u16at(std::span<const uint8_t> b, size_t at) {
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}

// A zero-terminated string inside an action's body.
std::string cstr(std::span<const uint8_t> b, size_t& at) {
    std::string s;
    while (at < b.size() && b[at] != 0)
        s.push_back(static_cast<char>(b[at++]));
    if (at < b.size()) ++at;
    return s;
}

bool isIndex(const std::string& s, size_t& out) {
    if (s.empty() || s.size() > 9) return false;
    size_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<size_t>(c - '0');
    }
    if (s.size() > 1 && s[0] == '0') return false;
    out = v;
    return true;
}

constexpr size_t kMaxArray = 1u << 22;

} // namespace

// ---------------------------------------------------------------- objects

std::string Object::key(const std::string& name) const {
    return m_vm->version() >= 7 ? name : lower(name);
}

Property* Object::findOwn(const std::string& name) {
    auto it = m_props.find(key(name));
    return it == m_props.end() ? nullptr : &it->second;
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
    if (it == m_props.end() || it->second.dontDelete) return false;
    m_props.erase(it);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), k), m_order.end());
    return true;
}

// ---------------------------------------------------------------- machine

struct Vm::Activation {
    std::shared_ptr<Scope> scope;
    Object* self = nullptr;
    Object* target = nullptr;         // tellTarget / setTarget
    Object* originalTarget = nullptr; // the clip the script belongs to
    Object* locals = nullptr;         // where `var` puts names
    std::vector<Value> stack;
    std::vector<Value> registers;
    std::vector<std::string> constants;
    Value returned;
    Object* callee = nullptr;
    // The prototype level the running function was found on, for `super`;
    // the super object is made when first asked for.
    Object* base = nullptr;
    Object* superObject = nullptr;
};

Vm::Vm(int swfVersion) : m_version(swfVersion) {
    installBuiltins();
    installSound();
    installInput();
    // Clip methods of Flash 7 are not there for older movies.
    if (m_version < 7)
        for (const char* name : {"getNextHighestDepth", "getInstanceAtDepth"})
            m_clipProto->removeOwn(name);
    m_textFields = std::make_unique<TextFields>(*this);
}

Vm::~Vm() = default;

double Vm::wallClockMs() const {
    if (m_clockStart) return *m_clockStart + m_nowMs;
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch());
}

void Vm::setRoot(SpriteInstance* root, const Dictionary* dictionary) {
    m_root = root;
    m_dictionary = dictionary;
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
        f->setOwn("prototype", prototype).dontEnum = true;
        prototype->setOwn("constructor", f).dontEnum = true;
    }
    return f;
}

Object* Vm::clipObject(SpriteInstance* sprite) {
    if (!sprite) return nullptr;
    auto it = m_clips.find(sprite);
    if (it != m_clips.end()) return it->second;
    Object* o = newObject(m_clipProto);
    o->kind = ObjectKind::Clip;
    o->clip = sprite;
    m_clips[sprite] = o;
    return o;
}

void Vm::spriteGone(SpriteInstance& sprite) {
    // A clip made later at the same address starts with the full volume.
    m_mixes.erase(&sprite);
    auto it = m_clips.find(&sprite);
    if (it == m_clips.end()) return;
    it->second->clip = nullptr;
    it->second->clipGone = true;
    m_clips.erase(it);
    if (m_root == &sprite) m_root = nullptr;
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

// ---------------------------------------------------------------- conversions

std::string Vm::literal(std::string raw) const {
    // Movies of Flash 5 and older stored text in the author's ANSI code page
    // (GBK by default); the machine works in UTF-8.
    if (m_version > 5) return raw;
    bool ascii = true;
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) return raw;
    return content::AnsiCodePage::toUnicode(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())))
        .toStdString();
}

int32_t Vm::toInt32(double d) {
    if (!std::isfinite(d)) return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

std::string Vm::numberToString(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0) return "0";
    if (std::fabs(d) < 1e15 && d == std::trunc(d)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    // Flash prints 15 significant digits, switching to an exponent from
    // 1e15 up and below 1e-5.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    std::string s = buf;
    auto e = s.find('e');
    if (e == std::string::npos) {
        double a = std::fabs(d);
        if (a < 1e-5) {
            std::snprintf(buf, sizeof buf, "%.14e", d);
            s = buf;
            e = s.find('e');
        } else {
            return s;
        }
    }
    std::string mant = s.substr(0, e);
    if (mant.find('.') != std::string::npos) {
        while (!mant.empty() && mant.back() == '0')
            mant.pop_back();
        if (!mant.empty() && mant.back() == '.') mant.pop_back();
    }
    int exp = std::atoi(s.c_str() + e + 1);
    if (exp < 15 && exp >= -5) {
        std::snprintf(buf, sizeof buf, "%.15g", d);
        return buf;
    }
    return mant + "e" + (exp < 0 ? "-" : "+") + std::to_string(std::abs(exp));
}

double Vm::toNumber(const Value& v) {
    if (v.isNumber()) return v.number();
    if (v.isBool()) return v.boolean() ? 1 : 0;
    if (v.isUndefined() || v.isNull()) return m_version >= 7 ? std::nan("") : 0;
    if (v.isString()) {
        const std::string& s = v.string();
        size_t a = 0, b = s.size();
        while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
            ++a;
        while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
            --b;
        std::string t = s.substr(a, b - a);
        if (t.empty()) return m_version >= 5 ? std::nan("") : 0;
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
            char* end = nullptr;
            long long n = std::strtoll(t.c_str() + 2, &end, 16);
            if (*end) return std::nan("");
            return static_cast<double>(static_cast<int32_t>(n));
        }
        for (char c : t)
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '-' ||
                  c == '+'))
                return m_version >= 5 ? std::nan("") : 0;
        char* end = nullptr;
        double d = std::strtod(t.c_str(), &end);
        if (end == t.c_str()) return m_version >= 5 ? std::nan("") : 0;
        if (*end && m_version >= 5) return std::nan("");
        return d;
    }
    if (Object* o = v.object()) {
        if (o->kind == ObjectKind::Clip) return std::nan("");
        Value p = toPrimitive(v);
        if (p.isObject()) return std::nan("");
        return toNumber(p);
    }
    return std::nan("");
}

bool Vm::toBoolean(const Value& v) const {
    if (v.isBool()) return v.boolean();
    if (v.isNumber()) return !std::isnan(v.number()) && v.number() != 0;
    if (v.isString()) {
        if (m_version >= 7) return !v.string().empty();
        // Flash 6 and older convert the string to a number first.
        double d = const_cast<Vm*>(this)->toNumber(v);
        return !std::isnan(d) && d != 0;
    }
    if (v.isObject()) return true;
    return false;
}

Value Vm::toPrimitive(const Value& v) {
    Object* o = v.object();
    if (!o) return v;
    if (o->kind == ObjectKind::Clip) return toString(v);
    Value fn = getMember(o, o->kind == ObjectKind::Date ? "toString" : "valueOf");
    if (fn.object() && fn.object()->isFunction()) {
        Value r = call(fn, o, {});
        if (!r.isObject()) return r;
    }
    fn = getMember(o, "toString");
    if (fn.object() && fn.object()->isFunction()) {
        Value r = call(fn, o, {});
        if (!r.isObject()) return r;
    }
    return v;
}

std::string Vm::toString(const Value& v) {
    if (v.isString()) return v.string();
    if (v.isNumber()) return numberToString(v.number());
    if (v.isBool()) return v.boolean() ? "true" : "false";
    if (v.isUndefined()) return m_version >= 7 ? "undefined" : "";
    if (v.isNull()) return "null";
    Object* o = v.object();
    if (o->kind == ObjectKind::Clip) return targetPath(o);
    Value fn = getMember(o, "toString");
    if (fn.object() && fn.object()->isFunction()) {
        Value r = call(fn, o, {});
        if (!r.isObject()) return toString(r);
    }
    return o->isFunction() ? "[type Function]" : "[object Object]";
}

std::string Vm::typeOf(const Value& v) const {
    if (v.isString()) return "string";
    if (v.isNumber()) return "number";
    if (v.isBool()) return "boolean";
    if (v.isUndefined()) return "undefined";
    if (v.isNull()) return "null";
    Object* o = v.object();
    if (o->kind == ObjectKind::Clip) return "movieclip";
    if (o->isFunction()) return "function";
    return "object";
}

bool Vm::strictEquals(const Value& a, const Value& b) {
    if (a.isUndefined() || a.isNull()) return (a.isUndefined() && b.isUndefined()) || (a.isNull() && b.isNull());
    if (a.isNumber() && b.isNumber()) return a.number() == b.number();
    if (a.isString() && b.isString()) return a.string() == b.string();
    if (a.isBool() && b.isBool()) return a.boolean() == b.boolean();
    if (a.isObject() && b.isObject()) return a.object() == b.object();
    return false;
}

bool Vm::abstractEquals(const Value& a, const Value& b) {
    const bool aNil = a.isUndefined() || a.isNull(), bNil = b.isUndefined() || b.isNull();
    if (aNil || bNil) return aNil && bNil;
    if (a.isObject() && b.isObject()) return a.object() == b.object();
    if (a.isNumber() && b.isNumber()) return a.number() == b.number();
    if (a.isString() && b.isString()) return a.string() == b.string();
    if (a.isBool() && b.isBool()) return a.boolean() == b.boolean();
    if (a.isBool()) return abstractEquals(Value(a.boolean() ? 1.0 : 0.0), b);
    if (b.isBool()) return abstractEquals(a, Value(b.boolean() ? 1.0 : 0.0));
    if ((a.isNumber() && b.isString()) || (a.isString() && b.isNumber())) return toNumber(a) == toNumber(b);
    if (a.isObject()) {
        Value p = toPrimitive(a);
        if (p.isObject()) return false;
        return abstractEquals(p, b);
    }
    if (b.isObject()) {
        Value p = toPrimitive(b);
        if (p.isObject()) return false;
        return abstractEquals(a, p);
    }
    return false;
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
    if (o->kind == ObjectKind::Clip) {
        static const char* const props[] = {"_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes",
                                            "_alpha", "_visible", "_width", "_height", "_rotation", "_target",
                                            "_framesloaded", "_name", "_droptarget", "_url", "_highquality",
                                            "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse"};
        if (!name.empty() && name[0] == '_') {
            for (int i = 0; i < 22; ++i)
                if (sameName(name, props[i], 6)) return clipProperty(o, i);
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
    if (o->kind == ObjectKind::Clip && !name.empty() && name[0] == '_') {
        static const char* const props[] = {"_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes",
                                            "_alpha", "_visible", "_width", "_height", "_rotation", "_target",
                                            "_framesloaded", "_name", "_droptarget", "_url", "_highquality",
                                            "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse"};
        for (int i = 0; i < 22; ++i)
            if (sameName(name, props[i], 6)) {
                setClipProperty(o, i, v);
                return;
            }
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
                if (!p->readOnly) p->value = v;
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
    o->setOwn("__constructor__", ctor).dontEnum = true;
    if (m_version < 7) o->setOwn("constructor", ctor).dontEnum = true;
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

Value Vm::callFunction(Object* fn, Object* self, std::vector<Value>& args, Object* base) {
    if (m_depth >= kMaxCallDepth) throw ScriptAbort{"calls nested too deep"};
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(m_depth);
    if (fn->native) return fn->native(*this, self, args);
    if (!fn->function) return {};
    const FunctionData& fd = *fn->function;
    Activation act;
    act.self = self;
    act.callee = fn;
    act.constants = fd.constants;
    act.target = fd.target;
    act.originalTarget = fd.target;
    Object* locals = newObject(nullptr);
    locals->proto = nullptr;
    act.locals = locals;
    auto scope = std::make_shared<Scope>();
    scope->object = locals;
    scope->parent = fd.scope;
    act.scope = scope;
    Object* argsArray = nullptr;
    auto arguments = [&]() {
        if (!argsArray) {
            argsArray = newArray(args);
            argsArray->setOwn("callee", fn).dontEnum = true;
        }
        return argsArray;
    };
    // Without a known level `super` starts above the object's prototype.
    act.base = base ? base : self ? self->proto : nullptr;
    if (fd.v2) {
        act.registers.assign(static_cast<size_t>(std::max(fd.registerCount, 1)), Value{});
        int r = 1;
        auto preload = [&](uint16_t bit, const Value& v) {
            if (fd.flags & bit) {
                if (r < static_cast<int>(act.registers.size())) act.registers[static_cast<size_t>(r)] = v;
                ++r;
            }
        };
        const uint16_t f = fd.flags;
        preload(0x0001, self ? Value(self) : Value{});
        if (!(f & 0x0001) && !(f & 0x0002)) locals->setOwn("this", self ? Value(self) : Value{});
        preload(0x0004, arguments());
        if (!(f & 0x0004) && !(f & 0x0008)) locals->setOwn("arguments", arguments());
        if (f & 0x0010) preload(0x0010, Value(superObject(act)));
        preload(0x0040, Value(clipObject(m_root)));
        Object* parent = nullptr;
        if (fd.target && fd.target->clip)
            if (SpriteInstance* p = parentOf(fd.target->clip)) parent = clipObject(p);
        preload(0x0080, parent ? Value(parent) : Value{});
        preload(0x0100, Value(m_global));
    } else {
        act.registers.assign(4, Value{});
        locals->setOwn("this", self ? Value(self) : Value{});
        locals->setOwn("arguments", arguments());
    }
    for (size_t i = 0; i < fd.params.size(); ++i) {
        Value v = i < args.size() ? args[i] : Value{};
        int reg = fd.params[i].first;
        if (reg > 0 && reg < static_cast<int>(act.registers.size()))
            act.registers[static_cast<size_t>(reg)] = v;
        else
            locals->setOwn(fd.params[i].second, v);
    }
    execute(act, fd.code.bytes);
    return act.returned;
}

// ---------------------------------------------------------------- clips

SpriteInstance* Vm::parentOf(SpriteInstance* s, DisplayObject** self) {
    if (!m_root || !s || s == m_root) return nullptr;
    // Only clips on the root's display list count: the chain of parents
    // must end there.
    const SpriteInstance* top = s;
    for (int guard = 0; top->parent() && guard <= PlayerContext::kMaxNesting + 1; ++guard)
        top = top->parent();
    if (top != m_root || !s->placement()) return nullptr;
    if (self) *self = s->placement();
    return s->parent();
}

Object* Vm::findChild(SpriteInstance* s, const std::string& name) {
    for (auto& [depth, child] : s->children()) {
        if (child->name.empty() || !sameName(child->name, name, m_version)) continue;
        if (child->sprite) return clipObject(child->sprite.get());
        // Named shapes, texts and buttons are objects to scripts too.
        Object*& o = m_others[child.get()];
        if (!o) o = m_textFields->wrap(*child);
        for (size_t i = 0; !o && i < objectMakers.size(); ++i)
            o = objectMakers[i](*this, *child);
        if (!o) o = newObject();
        return o;
    }
    return nullptr;
}

std::string Vm::targetPath(Object* clip) {
    if (!clip || !clip->clip) return "";
    std::vector<std::string> names;
    SpriteInstance* s = clip->clip;
    for (int guard = 0; s && s != m_root && guard < 128; ++guard) {
        DisplayObject* self = nullptr;
        SpriteInstance* p = parentOf(s, &self);
        if (!p) return "";
        names.push_back(self->name);
        s = p;
    }
    std::string path = "_level0";
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path += "." + *it;
    return path;
}

Object* Vm::resolveTarget(const std::string& path, Object* base) {
    if (path.empty()) return base;
    Object* cur = base;
    size_t i = 0;
    if (path[0] == '/') {
        cur = clipObject(m_root);
        i = 1;
    }
    while (i < path.size() && cur) {
        size_t j = path.find_first_of("/.:", i);
        // ".." is a part of its own, not two separators.
        if (path.compare(i, 2, "..") == 0) j = i + 2;
        std::string part = path.substr(i, j == std::string::npos ? std::string::npos : j - i);
        i = j == std::string::npos ? path.size() : j + 1;
        if (part.empty()) continue;
        if (part == "..") {
            SpriteInstance* p = cur->clip ? parentOf(cur->clip) : nullptr;
            cur = p ? clipObject(p) : nullptr;
        } else if (sameName(part, "_root", m_version) || part.rfind("_level", 0) == 0) {
            cur = clipObject(m_root);
        } else if (sameName(part, "this", m_version)) {
        } else {
            Value v = getMember(cur, part);
            cur = v.object();
        }
    }
    return cur;
}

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

namespace {
// Scripts see timeline depths from -16384; their own clips go from 0 up.
constexpr double kMaxScriptDepth = 2130690044.0;
}

Object* Vm::attachClip(Object* parent, uint16_t characterId, const std::string& name, double depth) {
    if (!parent || !parent->clip || std::isnan(depth) || depth < -16384 || depth > kMaxScriptDepth) return nullptr;
    if (m_emptyTimeline.frames.empty()) m_emptyTimeline.frames.emplace_back();
    const int at = static_cast<int>(depth) + SpriteInstance::kScriptDepths;
    DisplayObject* d = parent->clip->placeScripted(characterId, &m_emptyTimeline, at, name);
    return d && d->sprite ? clipObject(d->sprite.get()) : nullptr;
}

Object* Vm::duplicateClip(Object* source, const std::string& name, double depth) {
    if (!source || !source->clip) return nullptr;
    DisplayObject* self = nullptr;
    SpriteInstance* parent = parentOf(source->clip, &self);
    if (!parent || !self || std::isnan(depth) || depth < -16384 || depth > kMaxScriptDepth) return nullptr;
    const int at = static_cast<int>(depth) + SpriteInstance::kScriptDepths;
    const Timeline* timeline = &source->clip->timeline();
    const uint16_t id = self->characterId;
    const Matrix matrix = self->matrix;
    const ColorTransform color = self->colorTransform;
    const auto* clipActions = self->clipActions;
    // The copy starts with what scripts drew into the original.
    std::optional<ClipDrawing> drawing;
    if (const ClipDrawing* drawn = source->clip->drawing()) drawing = *drawn;
    DisplayObject* d = parent->placeScripted(id, timeline, at, name);
    if (!d || !d->sprite) return nullptr;
    if (drawing) d->sprite->setDrawing(*drawing);
    d->matrix = matrix;
    d->colorTransform = color;
    d->clipActions = clipActions;
    return clipObject(d->sprite.get());
}

uint16_t Vm::exportedId(const std::string& name) const {
    if (!m_dictionary) return 0;
    const QString wanted = QString::fromStdString(name);
    for (const auto& [exported, character] : m_dictionary->exports)
        if (QString::fromStdString(exported).compare(wanted, Qt::CaseInsensitive) == 0) return character;
    return 0;
}

bool Vm::registerClass(const std::string& symbol, const Value& ctor) {
    const uint16_t id = exportedId(symbol);
    if (!id) return false;
    if (ctor.object() && ctor.object()->isFunction())
        m_classes[id] = ctor.object();
    else
        m_classes.erase(id);
    return true;
}

Object* Vm::applyClass(Object* clip) {
    if (!clip || !clip->clip || clip->classApplied || !clip->clip->placement()) return nullptr;
    auto it = m_classes.find(clip->clip->placement()->characterId);
    if (it == m_classes.end()) return nullptr;
    clip->classApplied = true;
    if (Object* proto = getMember(it->second, "prototype").object()) clip->proto = proto;
    return it->second;
}

void Vm::runClassConstructor(Object* clip, Object* ctor) {
    if (!clip || !ctor) return;
    std::vector<Value> none;
    try {
        callFunction(ctor, clip, none, clip->proto);
    } catch (const ScriptThrow& t) {
        if (onLog) onLog("uncaught exception: " + toString(t.value));
    } catch (const ScriptAbort& a) {
        if (onLog) onLog("script stopped: " + a.reason);
    }
}

void Vm::removeClip(Object* clip) {
    if (!clip || !clip->clip) return;
    DisplayObject* self = nullptr;
    SpriteInstance* parent = parentOf(clip->clip, &self);
    // Only clips at script depths go; the timeline's own stay.
    if (parent && self && self->depth >= 0 && self->depth < 2 * SpriteInstance::kScriptDepths + 2130690045)
        if (self->depth >= SpriteInstance::kScriptDepths) parent->removeAt(self->depth);
}

void Vm::unloadClip(Object* clip) {
    if (!clip || !clip->clip) return;
    if (m_emptyTimeline.frames.empty()) m_emptyTimeline.frames.emplace_back();
    clip->clip->unloadContent(m_emptyTimeline);
}

void Vm::gotoLabelOrFrame(Object* clip, const Value& frame, bool play) {
    SpriteInstance* s = clip ? clip->clip : nullptr;
    if (!s) return;
    int target = -1;
    if (frame.isNumber() || frame.isBool() || frame.isUndefined() || frame.isNull()) {
        // Flash Player takes the number as a 32-bit integer and counts from
        // 0 with wrap-around: frames before the first and NaN go nowhere,
        // -2147483648 wraps to the last frame.
        double n = toNumber(frame);
        if (std::isnan(n)) return;
        target = static_cast<int32_t>(static_cast<uint32_t>(toInt32(n)) - 1u);
        if (target < 0) return;
    } else {
        std::string label = toString(frame);
        // "clip:label" or a number in a string.
        Object* where = clip;
        auto colon = label.rfind(':');
        if (colon != std::string::npos) {
            where = resolveTarget(label.substr(0, colon), clip);
            label = label.substr(colon + 1);
            if (!where || !where->clip) return;
            s = where->clip;
        }
        double d = toNumber(Value(label));
        if (std::isfinite(d)) {
            target = static_cast<int>(d) - 1;
        } else {
            target = frameOfLabel(s, label);
            if (target < 0) return;
        }
    }
    if (target < 0) return;
    if (play)
        s->play();
    else
        s->stop();
    gotoFrameOf(s, target);
}

int Vm::frameOfLabel(SpriteInstance* s, const std::string& label) {
    // Labels differing in case only: the earlier frame's wins.
    int frame = -1;
    for (const auto& [name, f] : s->timeline().labels)
        if (sameName(literal(name), label, 6) && (frame < 0 || f < frame)) frame = f;
    return frame;
}

void Vm::gotoFrameOf(SpriteInstance* s, int frame) {
    const int last = s->frameCount() - 1;
    if (frame <= last) {
        s->gotoFrame(frame);
        return;
    }
    const SpriteInstance* before = skipActionsOf;
    skipActionsOf = s;
    s->gotoFrame(last);
    skipActionsOf = before;
}

// ---------------------------------------------------------------- variables

Object* Vm::target(Activation& act) {
    return act.target;
}

bool Vm::splitPath(Activation& act, const std::string& path, Object*& target, std::string& var) {
    auto colon = path.rfind(':');
    if (colon != std::string::npos) {
        target = resolveTarget(path.substr(0, colon), act.target);
        var = path.substr(colon + 1);
        return true;
    }
    if (path.find('/') != std::string::npos) {
        auto slash = path.rfind('/');
        target = resolveTarget(path.substr(0, slash + 1), act.target);
        var = path.substr(slash + 1);
        return true;
    }
    auto dot = path.rfind('.');
    if (dot != std::string::npos && dot > 0 && path.find("..") == std::string::npos) {
        std::string first = path.substr(0, path.find('.'));
        Value base = getVariable(act, first);
        Object* cur = base.object();
        size_t i = first.size() + 1;
        while (cur && i <= dot) {
            size_t j = path.find('.', i);
            if (j > dot) break;
            cur = getMember(cur, path.substr(i, j - i)).object();
            i = j + 1;
        }
        target = cur;
        var = path.substr(dot + 1);
        return true;
    }
    return false;
}

Value Vm::getVariable(Activation& act, const std::string& name) {
    Object* t;
    std::string var;
    if (splitPath(act, name, t, var)) return t ? getMember(t, var) : Value{};
    if (sameName(name, "this", m_version)) return act.self ? Value(act.self) : Value(act.target);
    if (sameName(name, "_root", m_version) || (name.rfind("_level", 0) == 0 && name.size() > 6))
        return m_root ? Value(clipObject(m_root)) : Value{};
    if (sameName(name, "_global", m_version)) return m_global;
    if (sameName(name, "_parent", m_version)) return getMember(act.target, "_parent");
    if (act.callee && sameName(name, "super", m_version) && !act.locals->findOwn(name))
        return act.self ? Value(superObject(act)) : Value{};
    for (Scope* s = act.scope.get(); s; s = s->parent.get())
        if (s->object && hasMember(s->object, name)) return getMember(s->object, name);
    // The target's own variables and named children.
    if (act.target) {
        Value v = getMember(act.target, name);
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
    if (act.target) setMember(act.target, name, v);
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

bool Vm::runScript(SpriteInstance& clip, std::span<const uint8_t> bytes) {
    return runScript(clipObject(&clip), Code{nullptr, bytes});
}

bool Vm::runScript(Object* clip, const Code& code) {
    if (!clip) return false;
    Activation act;
    act.self = clip;
    act.target = clip;
    act.originalTarget = clip;
    act.locals = clip;
    // A frame script's names resolve in its target, which tellTarget moves.
    act.registers.assign(4, Value{});
    try {
        execute(act, code.bytes);
        return true;
    } catch (const ScriptThrow& t) {
        if (onLog) onLog("uncaught exception: " + toString(t.value));
    } catch (const ScriptAbort& a) {
        if (onLog) onLog("script stopped: " + a.reason);
    }
    return false;
}

Vm::Flow Vm::execute(Activation& act, std::span<const uint8_t> code) {
    auto& st = act.stack;
    auto pop = [&]() -> Value {
        if (st.empty()) return Value{};
        Value v = std::move(st.back());
        st.pop_back();
        return v;
    };
    auto push = [&](Value v) {
        if (st.size() > 100000) throw ScriptAbort{"stack overflow"};
        st.push_back(std::move(v));
    };
    auto num = [&](const Value& v) { return toNumber(v); };
    // with, try and call blocks nest here as function calls do.
    if (m_nesting >= kMaxNesting) throw ScriptAbort{"blocks nested too deep"};
    // Frames of this function are large in sanitizer builds; the stack
    // itself is measured too so that deep recursion ends before it does.
    const char here = 0;
    const auto address = reinterpret_cast<uintptr_t>(&here);
    if (m_nesting == 0) m_stackBase = address;
    if (m_stackBase > address && m_stackBase - address > kMaxStackBytes)
        throw ScriptAbort{"calls nested too deep for the stack"};
    struct NestGuard {
        int& n;
        explicit NestGuard(int& nesting) : n(nesting) { ++n; }
        ~NestGuard() { --n; }
    } nestGuard(m_nesting);
    size_t pc = 0;
    while (pc < code.size()) {
        if (m_budget == 0) throw ScriptAbort{"the script ran too long"};
        --m_budget;
        ++m_actionsRun;
        const uint8_t op = code[pc];
        size_t len = 0;
        size_t body = pc + 1;
        if (op == 0) return Flow::Normal;
        if (op >= 0x80) {
            len = u16at(code, pc + 1);
            body = pc + 3;
        }
        if (body + len > code.size()) return Flow::Normal;
        std::span<const uint8_t> b = code.subspan(body, len);
        size_t next = body + len;
        switch (op) {
        case 0x04: // NextFrame
            if (Object* t = target(act); t && t->clip) {
                t->clip->stop();
                t->clip->gotoFrame(t->clip->currentFrame() + 1);
            }
            break;
        case 0x05: // PreviousFrame
            if (Object* t = target(act); t && t->clip) {
                t->clip->stop();
                if (t->clip->currentFrame() > 0) t->clip->gotoFrame(t->clip->currentFrame() - 1);
            }
            break;
        case 0x06:
            if (Object* t = target(act); t && t->clip) t->clip->play();
            break;
        case 0x07:
            if (Object* t = target(act); t && t->clip) t->clip->stop();
            break;
        case 0x08: // ToggleQuality
            break;
        case 0x09: // StopSounds
            stopScriptSounds(nullptr, nullptr);
            break;
        case 0x0A: {
            double y = num(pop()), x = num(pop());
            push(x + y);
            break;
        }
        case 0x0B: {
            double y = num(pop()), x = num(pop());
            push(x - y);
            break;
        }
        case 0x0C: {
            double y = num(pop()), x = num(pop());
            push(x * y);
            break;
        }
        case 0x0D: {
            double y = num(pop()), x = num(pop());
            if (y == 0 && m_version < 5)
                push(std::string("#ERROR#"));
            else
                push(x / y);
            break;
        }
        case 0x0E: { // Equals (Flash 4: numbers)
            double y = num(pop()), x = num(pop());
            push(m_version >= 5 ? Value(x == y) : Value(x == y ? 1 : 0));
            break;
        }
        case 0x0F: {
            double y = num(pop()), x = num(pop());
            push(m_version >= 5 ? Value(x < y) : Value(x < y ? 1 : 0));
            break;
        }
        case 0x10: {
            bool y = toBoolean(pop()), x = toBoolean(pop());
            push(m_version >= 5 ? Value(x && y) : Value(x && y ? 1 : 0));
            break;
        }
        case 0x11: {
            bool y = toBoolean(pop()), x = toBoolean(pop());
            push(m_version >= 5 ? Value(x || y) : Value(x || y ? 1 : 0));
            break;
        }
        case 0x12: {
            bool x = toBoolean(pop());
            push(m_version >= 5 ? Value(!x) : Value(!x ? 1 : 0));
            break;
        }
        case 0x13: {
            std::string y = toString(pop()), x = toString(pop());
            push(m_version >= 5 ? Value(x == y) : Value(x == y ? 1 : 0));
            break;
        }
        case 0x14:
            push(static_cast<double>(toString(pop()).size()));
            break;
        case 0x31: // MBStringLength: characters
            push(static_cast<double>(QString::fromStdString(toString(pop())).size()));
            break;
        case 0x35: { // MBStringExtract: string, index (from 1), count, in characters
            double count = num(pop()), index = num(pop());
            QString q = QString::fromStdString(toString(pop()));
            qsizetype i = std::isfinite(index) ? static_cast<qsizetype>(std::max(index, 1.0)) - 1 : 0;
            qsizetype n = std::isfinite(count) && count >= 0 ? static_cast<qsizetype>(std::min(count, 1e9)) : -1;
            push(i >= q.size() ? std::string() : q.mid(i, n).toStdString());
            break;
        }
        case 0x15: { // StringExtract: string, index (from 1), count
            double count = num(pop()), index = num(pop());
            std::string s = toString(pop());
            long long i = std::isfinite(index) ? static_cast<long long>(index) - 1 : 0;
            long long n = std::isfinite(count) ? static_cast<long long>(count) : 0;
            if (i < 0) i = 0;
            if (n < 0 || i + n > static_cast<long long>(s.size())) n = static_cast<long long>(s.size()) - i;
            push(i >= static_cast<long long>(s.size()) ? std::string() : s.substr(static_cast<size_t>(i), static_cast<size_t>(n)));
            break;
        }
        case 0x17:
            pop();
            break;
        case 0x18: {
            double d = num(pop());
            push(std::isfinite(d) ? std::trunc(d) : (std::isnan(d) ? 0.0 : d));
            break;
        }
        case 0x1C: {
            std::string name = toString(pop());
            push(getVariable(act, name));
            break;
        }
        case 0x1D: {
            Value v = pop();
            std::string name = toString(pop());
            setVariable(act, name, v);
            break;
        }
        case 0x20: { // SetTarget2
            Value v = pop();
            if (v.isObject() && v.object()->kind == ObjectKind::Clip)
                act.target = v.object();
            else {
                std::string path = toString(v);
                act.target = path.empty() ? act.originalTarget : resolveTarget(path, act.originalTarget);
            }
            if (!act.target) act.target = clipObject(m_root);
            break;
        }
        case 0x21: {
            std::string y = toString(pop()), x = toString(pop());
            push(x + y);
            break;
        }
        case 0x22: { // GetProperty
            int index = static_cast<int>(num(pop()));
            Value t = pop();
            Object* clip = t.isObject() ? t.object() : resolveTarget(toString(t), act.target);
            push(clip ? clipProperty(clip, index) : Value{});
            break;
        }
        case 0x23: {
            Value v = pop();
            int index = static_cast<int>(num(pop()));
            Value t = pop();
            Object* clip = t.isObject() ? t.object() : resolveTarget(toString(t), act.target);
            if (clip) setClipProperty(clip, index, v);
            break;
        }
        case 0x24: { // CloneSprite: source, target name, depth
            double depth = num(pop()) - SpriteInstance::kScriptDepths;
            std::string name = toString(pop());
            Value source = pop();
            Object* from = source.isObject() ? source.object() : resolveTarget(toString(source), act.target);
            duplicateClip(from, name, depth);
            break;
        }
        case 0x25: {
            Value v = pop();
            removeClip(v.isObject() ? v.object() : resolveTarget(toString(v), act.target));
            break;
        }
        case 0x26:
            if (onTrace) onTrace(toString(pop()));
            else pop();
            break;
        case 0x27: { // StartDrag
            const Value which = pop();
            const bool lockCenter = toBoolean(pop());
            const bool constrain = toBoolean(pop());
            std::optional<DragBounds> bounds;
            if (constrain) {
                const double bottom = num(pop()), right = num(pop()), top = num(pop()), left = num(pop());
                if (std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom))
                    bounds = DragBounds{left, top, right, bottom};
            }
            Object* clip = which.isObject() ? which.object() : resolveTarget(toString(which), act.target);
            startDrag(clip, lockCenter, bounds);
            break;
        }
        case 0x28: // EndDrag
            stopDrag();
            break;
        case 0x29: {
            std::string y = toString(pop()), x = toString(pop());
            push(m_version >= 5 ? Value(x < y) : Value(x < y ? 1 : 0));
            break;
        }
        case 0x68: {
            std::string y = toString(pop()), x = toString(pop());
            push(x > y);
            break;
        }
        case 0x2A:
            throw ScriptThrow{pop()};
        case 0x2B: { // CastOp: object, constructor
            Value o = pop();
            Value c = pop();
            push(instanceOf(o.object(), c.object()) ? o : Value(Null{}));
            break;
        }
        case 0x2C: { // ImplementsOp
            Value c = pop();
            int n = static_cast<int>(num(pop()));
            Object* proto = getMember(c.object(), "prototype").object();
            for (int i = 0; i < n && i < 256; ++i) {
                Object* iface = getMember(pop().object(), "prototype").object();
                if (proto && iface) proto->interfaces.push_back(iface);
            }
            break;
        }
        case 0x30: {
            double max = num(pop());
            m_random = m_random * 1103515245u + 12345u;
            int m = std::isfinite(max) ? static_cast<int>(max) : 0;
            push(m > 0 ? static_cast<double>((m_random >> 8) % static_cast<uint32_t>(m)) : 0.0);
            break;
        }
        case 0x32: {
            std::string s = toString(pop());
            push(s.empty() ? 0.0 : static_cast<double>(static_cast<uint8_t>(s[0])));
            break;
        }
        case 0x36: {
            QString q = QString::fromStdString(toString(pop()));
            push(q.isEmpty() ? 0.0 : static_cast<double>(q.at(0).unicode()));
            break;
        }
        case 0x33: {
            int c = static_cast<int>(num(pop()));
            push(std::string(1, static_cast<char>(c & 0xFF)));
            break;
        }
        case 0x37: {
            const uint32_t c = static_cast<uint32_t>(toInt32(num(pop()))) & 0xFFFF;
            push(c ? QString(QChar(static_cast<char16_t>(c))).toStdString() : std::string());
            break;
        }
        case 0x34:
            push(m_nowMs);
            break;
        case 0x3A: { // Delete
            std::string name = toString(pop());
            Object* o = pop().object();
            push(o ? o->removeOwn(name) : false);
            break;
        }
        case 0x3B: {
            std::string name = toString(pop());
            bool done = false;
            for (Scope* s = act.scope.get(); s && !done; s = s->parent.get())
                if (s->object && s->object->findOwn(name)) done = s->object->removeOwn(name);
            push(done);
            break;
        }
        case 0x3C: {
            Value v = pop();
            std::string name = toString(pop());
            act.locals->setOwn(name, v);
            break;
        }
        case 0x41: {
            std::string name = toString(pop());
            if (!act.locals->findOwn(name)) act.locals->setOwn(name, Value{});
            break;
        }
        case 0x3D: { // CallFunction
            std::string name = toString(pop());
            int n = static_cast<int>(num(pop()));
            std::vector<Value> args;
            for (int i = 0; i < n && !st.empty(); ++i)
                args.push_back(pop());
            Value fn = getVariable(act, name);
            Object* f = fn.object();
            // A function called by name runs with the script's target as `this`.
            push(f && f->isFunction() ? callFunction(f, target(act), args) : Value{});
            break;
        }
        case 0x52: { // CallMethod
            Value nameV = pop();
            Value objV = pop();
            int n = static_cast<int>(num(pop()));
            std::vector<Value> args;
            for (int i = 0; i < n && !st.empty(); ++i)
                args.push_back(pop());
            std::string name = toString(nameV);
            if (nameV.isUndefined() || name.empty()) {
                Object* f = objV.object();
                if (f && f->superThis) {
                    // super(): the constructor of the level above, on this object.
                    Object* ctor = f->superBase ? getMember(f->superBase, "__constructor__").object() : nullptr;
                    push(ctor && ctor->isFunction()
                             ? callFunction(ctor, f->superThis, args, f->superBase ? f->superBase->proto : nullptr)
                             : Value{});
                    break;
                }
                push(f && f->isFunction() ? callFunction(f, nullptr, args) : Value{});
                break;
            }
            Object* self = objV.isObject() ? objV.object() : ensureObject(objV);
            Value fn = get(objV, name);
            Object* f = fn.object();
            if (!f || !f->isFunction()) {
                push(Value{});
                break;
            }
            // The method's `super` starts above the level it was found on;
            // super.method() runs on the instance itself.
            Object* holder = holderOf(self, name);
            Object* thisObj = self && self->superThis ? self->superThis : self;
            push(callFunction(f, thisObj, args, holder ? holder : self ? self->proto : nullptr));
            break;
        }
        case 0x3E:
            act.returned = pop();
            return Flow::Return;
        case 0x3F: {
            double y = num(pop()), x = num(pop());
            push(std::fmod(x, y));
            break;
        }
        case 0x40: { // NewObject
            std::string name = toString(pop());
            int n = static_cast<int>(num(pop()));
            std::vector<Value> args;
            for (int i = 0; i < n && !st.empty(); ++i)
                args.push_back(pop());
            Object* o = construct(getVariable(act, name), std::move(args));
            push(o ? Value(o) : Value{});
            break;
        }
        case 0x53: { // NewMethod
            Value nameV = pop();
            Value objV = pop();
            int n = static_cast<int>(num(pop()));
            std::vector<Value> args;
            for (int i = 0; i < n && !st.empty(); ++i)
                args.push_back(pop());
            std::string name = toString(nameV);
            Value ctor = name.empty() ? objV : get(objV, name);
            Object* o = construct(ctor, std::move(args));
            push(o ? Value(o) : Value{});
            break;
        }
        case 0x42: {
            int n = static_cast<int>(num(pop()));
            std::vector<Value> el;
            for (int i = 0; i < n && !st.empty(); ++i)
                el.push_back(pop());
            push(newArray(std::move(el)));
            break;
        }
        case 0x43: {
            int n = static_cast<int>(num(pop()));
            Object* o = newObject();
            for (int i = 0; i < n && !st.empty(); ++i) {
                Value v = pop();
                std::string k = toString(pop());
                setMember(o, k, v);
            }
            push(o);
            break;
        }
        case 0x44:
            push(typeOf(pop()));
            break;
        case 0x45: {
            Value v = pop();
            push(v.object() && v.object()->kind == ObjectKind::Clip ? Value(toString(v)) : Value{});
            break;
        }
        case 0x46:
        case 0x55: { // Enumerate, Enumerate2
            Value v = pop();
            Object* o = op == 0x46 ? getVariable(act, toString(v)).object() : v.object();
            push(Value(Null{}));
            if (!o) break;
            std::vector<std::string> names;
            std::vector<std::string> seen;
            for (Object* cur = o; cur && seen.size() < 4096; cur = cur->proto) {
                if (cur->kind == ObjectKind::Array)
                    for (size_t i = cur->elements.size(); i-- > 0;)
                        names.push_back(std::to_string(i));
                for (const auto& k : cur->keys()) {
                    Property* p = cur->findOwn(k);
                    if (!p || p->dontEnum) continue;
                    if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
                    seen.push_back(k);
                    names.push_back(p->name);
                }
            }
            for (const auto& n : names)
                push(n);
            break;
        }
        case 0x47: { // Add2
            Value y = toPrimitive(pop()), x = toPrimitive(pop());
            if (x.isString() || y.isString())
                push(toString(x) + toString(y));
            else
                push(num(x) + num(y));
            break;
        }
        case 0x48:
        case 0x67: { // Less2, Greater
            Value y = toPrimitive(pop()), x = toPrimitive(pop());
            if (op == 0x67) std::swap(x, y);
            if (x.isString() && y.isString()) {
                push(x.string() < y.string());
            } else {
                double a = num(x), c = num(y);
                if (std::isnan(a) || std::isnan(c))
                    push(Value{});
                else
                    push(a < c);
            }
            break;
        }
        case 0x49: {
            Value y = pop(), x = pop();
            push(abstractEquals(x, y));
            break;
        }
        case 0x66: {
            Value y = pop(), x = pop();
            push(strictEquals(x, y));
            break;
        }
        case 0x4A:
            push(num(pop()));
            break;
        case 0x4B:
            push(toString(pop()));
            break;
        case 0x4C: {
            Value v = st.empty() ? Value{} : st.back();
            push(v);
            break;
        }
        case 0x4D: {
            Value y = pop(), x = pop();
            push(y);
            push(x);
            break;
        }
        case 0x4E: { // GetMember
            std::string name = toString(pop());
            Value o = pop();
            push(get(o, name));
            break;
        }
        case 0x4F: {
            Value v = pop();
            std::string name = toString(pop());
            Value o = pop();
            if (Object* obj = o.object()) setMember(obj, name, v);
            break;
        }
        case 0x50:
            push(num(pop()) + 1);
            break;
        case 0x51:
            push(num(pop()) - 1);
            break;
        case 0x54: {
            Value c = pop(), o = pop();
            push(instanceOf(o.object(), c.object()));
            break;
        }
        case 0x60:
        case 0x61:
        case 0x62:
        case 0x63:
        case 0x64:
        case 0x65: {
            int32_t y = toInt32(num(pop())), x = toInt32(num(pop()));
            double r = 0;
            switch (op) {
            case 0x60: r = x & y; break;
            case 0x61: r = x | y; break;
            case 0x62: r = x ^ y; break;
            case 0x63: r = static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)); break;
            case 0x64: r = x >> (y & 31); break;
            default: r = static_cast<uint32_t>(x) >> (y & 31); break;
            }
            push(r);
            break;
        }
        case 0x69: { // Extends: subclass, superclass
            Object* super = pop().object();
            Object* sub = pop().object();
            if (!sub || !super) break;
            Object* proto = newObject(getMember(super, "prototype").object());
            proto->setOwn("__constructor__", super).dontEnum = true;
            setMember(sub, "prototype", proto);
            sub->findOwn("prototype")->dontEnum = true;
            break;
        }
        case 0x81: { // GotoFrame
            if (Object* t = target(act); t && t->clip) {
                t->clip->stop();
                gotoFrameOf(t->clip, u16at(b, 0));
            }
            break;
        }
        case 0x83: { // GetURL
            size_t at = 0;
            std::string url = cstr(b, at), window = cstr(b, at);
            if (url.rfind("FSCommand:", 0) == 0) {
                if (onFsCommand) onFsCommand(url.substr(10), window);
            } else if (onLog) {
                onLog("refused getURL(\"" + url + "\"): the player opens no web pages");
            }
            break;
        }
        case 0x9A: { // GetURL2
            std::string window = toString(pop());
            std::string url = toString(pop());
            const uint8_t flags = b.empty() ? 0 : b[0];
            if (url.empty() && (flags & 0x40)) {
                // unloadMovie(target)
                unloadClip(resolveTarget(window, act.target));
                break;
            }
            if (url.rfind("FSCommand:", 0) == 0) {
                if (onFsCommand) onFsCommand(url.substr(10), window);
            } else if (onLog) {
                const char* what = (flags & 0x40) ? "loadMovie" : (flags & 0x80) ? "loadVariables" : "getURL";
                onLog(std::string("refused ") + what + "(\"" + url + "\"): the player reaches no network");
            }
            break;
        }
        case 0x87: {
            int r = b.empty() ? 0 : b[0];
            if (r < static_cast<int>(act.registers.size()) && !st.empty()) act.registers[static_cast<size_t>(r)] = st.back();
            break;
        }
        case 0x88: {
            act.constants.clear();
            int n = u16at(b, 0);
            size_t at = 2;
            for (int i = 0; i < n && at < b.size(); ++i)
                act.constants.push_back(literal(cstr(b, at)));
            break;
        }
        case 0x8A:
        case 0x8D: { // WaitForFrame, WaitForFrame2: the whole movie is loaded
            double frame = op == 0x8A ? u16at(b, 0) : num(pop()) - 1;
            const int skip = op == 0x8A ? (b.size() > 2 ? b[2] : 0) : (b.empty() ? 0 : b[0]);
            Object* t = target(act);
            // Flash Player counts a loaded movie's frames up to its limit of
            // 16000 as loaded, whatever the movie's length.
            if (t && t->clip && frame < std::max(t->clip->frameCount(), 16001)) break;
            // Not loaded (past the end): skip the actions that wait for it.
            for (int i = 0; i < skip && next < code.size(); ++i) {
                size_t l = code[next] >= 0x80 ? 3 + u16at(code, next + 1) : 1;
                next += l;
            }
            next = std::min(next, code.size());
            break;
        }
        case 0x8B: { // SetTarget
            size_t at = 0;
            std::string path = cstr(b, at);
            act.target = path.empty() ? act.originalTarget : resolveTarget(path, act.originalTarget);
            if (!act.target) act.target = clipObject(m_root);
            break;
        }
        case 0x8C: { // GoToLabel
            size_t at = 0;
            std::string label = cstr(b, at);
            if (Object* t = target(act); t && t->clip) {
                const int f = frameOfLabel(t->clip, label);
                if (f >= 0) {
                    t->clip->stop();
                    t->clip->gotoFrame(f);
                }
            }
            break;
        }
        case 0x9F: { // GotoFrame2
            const uint8_t flags = b.empty() ? 0 : b[0];
            Value frame = pop();
            Object* clip = act.target;
            if (frame.isNumber() && (flags & 2)) frame = Value(frame.number() + u16at(b, 1));
            gotoLabelOrFrame(clip, frame, flags & 1);
            break;
        }
        case 0x8E:
        case 0x9B: { // DefineFunction2, DefineFunction
            size_t at = 0;
            auto fd = std::make_shared<FunctionData>();
            fd->name = cstr(b, at);
            int n = u16at(b, at);
            at += 2;
            if (op == 0x8E) {
                fd->v2 = true;
                fd->registerCount = at < b.size() ? b[at] : 0;
                ++at;
                fd->flags = u16at(b, at);
                at += 2;
                for (int i = 0; i < n && at < b.size(); ++i) {
                    int reg = b[at++];
                    fd->params.emplace_back(reg, cstr(b, at));
                }
            } else {
                for (int i = 0; i < n && at < b.size(); ++i)
                    fd->params.emplace_back(0, cstr(b, at));
            }
            size_t codeSize = u16at(b, at);
            codeSize = std::min(codeSize, code.size() - next);
            fd->code.bytes = code.subspan(next, codeSize);
            if (act.scope) {
                fd->scope = act.scope;
            } else {
                fd->scope = std::make_shared<Scope>();
                fd->scope->object = act.target;
            }
            fd->constants = act.constants;
            fd->target = act.originalTarget;
            next += codeSize;
            Object* proto = newObject();
            Object* f = newObject(m_functionProto);
            f->kind = ObjectKind::Function;
            f->function = fd;
            f->setOwn("prototype", proto).dontEnum = true;
            proto->setOwn("constructor", f).dontEnum = true;
            if (fd->name.empty())
                push(f);
            else
                setVariable(act, fd->name, f), act.locals->setOwn(fd->name, f);
            break;
        }
        case 0x8F: { // Try
            const uint8_t flags = b.empty() ? 0 : b[0];
            size_t trySize = u16at(b, 1), catchSize = u16at(b, 3), finallySize = u16at(b, 5);
            size_t at = 7;
            std::string catchName;
            int catchReg = -1;
            if (flags & 4)
                catchReg = at < b.size() ? b[at] : 0;
            else
                catchName = cstr(b, at);
            size_t t0 = next, c0 = t0 + trySize, f0 = c0 + catchSize, end = f0 + finallySize;
            if (end > code.size()) return Flow::Normal;
            Flow flow = Flow::Normal;
            bool pending = false;
            Value thrown;
            try {
                flow = execute(act, code.subspan(t0, trySize));
            } catch (const ScriptThrow& t) {
                if (flags & 1) {
                    if (catchReg >= 0 && catchReg < static_cast<int>(act.registers.size()))
                        act.registers[static_cast<size_t>(catchReg)] = t.value;
                    else
                        act.locals->setOwn(catchName, t.value);
                    try {
                        flow = execute(act, code.subspan(c0, catchSize));
                    } catch (const ScriptThrow& t2) {
                        pending = true;
                        thrown = t2.value;
                    }
                } else {
                    pending = true;
                    thrown = t.value;
                }
            }
            if (flags & 2) {
                Value keep = act.returned;
                Flow f = execute(act, code.subspan(f0, finallySize));
                if (f == Flow::Return) return f;
                act.returned = keep;
            }
            if (pending) throw ScriptThrow{thrown};
            if (flow == Flow::Return) return flow;
            next = end;
            break;
        }
        case 0x94: { // With
            size_t size = u16at(b, 0);
            size = std::min(size, code.size() - next);
            Object* o = pop().object();
            if (o) {
                auto saved = act.scope;
                auto s = std::make_shared<Scope>();
                s->object = o;
                s->parent = saved;
                act.scope = s;
                Flow f = Flow::Normal;
                try {
                    f = execute(act, code.subspan(next, size));
                } catch (...) {
                    act.scope = saved;
                    throw;
                }
                act.scope = saved;
                if (f == Flow::Return) return f;
            }
            next += size;
            break;
        }
        case 0x96: { // Push
            size_t at = 0;
            while (at < b.size()) {
                const uint8_t type = b[at++];
                switch (type) {
                case 0:
                    push(literal(cstr(b, at)));
                    break;
                case 1: {
                    if (at + 4 > b.size()) return Flow::Normal;
                    uint32_t bits = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
                    float f;
                    std::memcpy(&f, &bits, 4);
                    push(static_cast<double>(f));
                    at += 4;
                    break;
                }
                case 2:
                    push(Value(Null{}));
                    break;
                case 3:
                    push(Value{});
                    break;
                case 4: {
                    int r = at < b.size() ? b[at] : 0;
                    ++at;
                    push(r < static_cast<int>(act.registers.size()) ? act.registers[static_cast<size_t>(r)] : Value{});
                    break;
                }
                case 5:
                    push(at < b.size() && b[at] != 0);
                    ++at;
                    break;
                case 6: {
                    if (at + 8 > b.size()) return Flow::Normal;
                    // Flash stores the two 32-bit halves high first.
                    uint64_t hi = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint64_t>(b[at + 3]) << 24);
                    uint64_t lo = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (static_cast<uint64_t>(b[at + 7]) << 24);
                    uint64_t bits = (hi << 32) | lo;
                    double d;
                    std::memcpy(&d, &bits, 8);
                    push(d);
                    at += 8;
                    break;
                }
                case 7: {
                    if (at + 4 > b.size()) return Flow::Normal;
                    uint32_t bits = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
                    push(static_cast<double>(static_cast<int32_t>(bits)));
                    at += 4;
                    break;
                }
                case 8:
                case 9: {
                    size_t i = type == 8 ? (at < b.size() ? b[at] : 0) : u16at(b, at);
                    at += type == 8 ? 1 : 2;
                    push(i < act.constants.size() ? Value(act.constants[i]) : Value{});
                    break;
                }
                default:
                    at = b.size();
                    break;
                }
            }
            break;
        }
        case 0x99:
        case 0x9D: { // Jump, If
            int16_t off = static_cast<int16_t>(u16at(b, 0));
            bool jump = op == 0x99 || toBoolean(pop());
            if (jump) {
                long long to = static_cast<long long>(next) + off;
                if (to < 0 || to > static_cast<long long>(code.size())) return Flow::Normal;
                next = static_cast<size_t>(to);
            }
            break;
        }
        case 0x9E: { // Call: run a frame's actions of the target
            Value frame = pop();
            Object* clip = act.target;
            std::string f = toString(frame);
            auto colon = f.rfind(':');
            if (colon != std::string::npos) {
                clip = resolveTarget(f.substr(0, colon), act.target);
                f = f.substr(colon + 1);
            }
            if (!clip || !clip->clip) break;
            int index = -1;
            double d = toNumber(Value(f));
            if (std::isfinite(d))
                index = static_cast<int>(d) - 1;
            else
                index = frameOfLabel(clip->clip, f);
            if (index < 0 || index >= clip->clip->frameCount()) break;
            for (const auto& bytes : clip->clip->timeline().frames[static_cast<size_t>(index)].actions) {
                Activation sub;
                sub.self = clip;
                sub.target = clip;
                sub.originalTarget = clip;
                sub.locals = clip;
                sub.registers.assign(4, Value{});
                if (m_depth >= kMaxCallDepth) throw ScriptAbort{"calls nested too deep"};
                ++m_depth;
                try {
                    execute(sub, bytes);
                } catch (...) {
                    --m_depth;
                    throw;
                }
                --m_depth;
            }
            break;
        }
        default:
            break; // unknown actions are skipped, as Flash Player does
        }
        pc = next;
    }
    return Flow::Normal;
}

void Vm::advanceTimers(double ms) {
    m_nowMs += ms;
    for (int guard = 0; guard < 1000; ++guard) {
        int due = -1;
        double when = 0;
        for (auto& [id, iv] : m_intervals)
            if (iv.due <= m_nowMs && (due < 0 || iv.due < when)) {
                due = id;
                when = iv.due;
            }
        if (due < 0) break;
        Interval iv = m_intervals[due];
        if (iv.once)
            m_intervals.erase(due);
        else
            m_intervals[due].due += std::max(iv.period, 10.0);
        try {
            if (iv.self && !iv.method.empty())
                callMethod(iv.self, iv.method, iv.args);
            else
                call(iv.fn, nullptr, iv.args);
        } catch (const ScriptThrow&) {
        } catch (const ScriptAbort& a) {
            if (onLog) onLog("script stopped: " + a.reason);
        }
    }
    advanceSounds();
    for (auto& listener : clockListeners)
        listener(ms);
}

} // namespace swf::avm1
