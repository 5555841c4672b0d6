// The interpreter: scripts and function calls, action by action.
#include "swf/avm1/Activation.h"
#include "swf/avm1/ActionReader.h"
#include "swf/avm1/DisplayProperties.h"
#include "swf/avm1/Operators.h"
#include "swf/avm1/Names.h"

#include "swf/player/SpriteInstance.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace swf::avm1 {

namespace {

// getURL("FSCommand:...") talks to the host; Flash Player takes the prefix
// in any letter case.
bool isFsCommand(const std::string& url) {
    static constexpr std::string_view prefix = "fscommand:";
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
}

} // namespace

Value Vm::callFunction(Object* fn, Object* self, std::vector<Value>& args, Object* base, bool method) {
    if (m_depth >= kMaxCallDepth) throw ScriptAbort{"calls nested too deep"};
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(m_depth);
    if (fn->native) {
        // Native code keeps objects in locals the collector cannot see:
        // nothing is collected until it returns.
        struct NativeGuard {
            int& d;
            explicit NativeGuard(int& depth) : d(depth) { ++d; }
            ~NativeGuard() { --d; }
        } native(m_nativeDepth);
        return fn->native(*this, self, args);
    }
    if (!fn->function) return {};
    const FunctionData& fd = *fn->function;
    Activation act;
    act.self = self;
    act.callee = fn;
    act.constants = fd.constants;
    act.target = fd.target;
    // Before Flash 6 a function called on a clip runs in that clip.
    if (m_version <= 5 && self && self->kind == ObjectKind::Clip && self->clip) act.target = self;
    act.originalTarget = act.target;
    Object* locals = newObject(nullptr);
    locals->proto = nullptr;
    act.locals = locals;
    auto scope = std::make_shared<Scope>();
    scope->object = locals;
    scope->parent = fd.scope;
    act.scope = scope;
    Object* const caller = m_callee;
    struct CalleeGuard {
        Object*& current;
        Object* saved;
        ~CalleeGuard() { current = saved; }
    } calleeGuard{m_callee, m_callee};
    m_callee = fn;
    Object* argsArray = nullptr;
    auto arguments = [&]() {
        if (!argsArray) {
            // Made for every call, so made bare: Flash Player also gives
            // it an own constructor (Array), which would cost every call a
            // property.
            argsArray = newObject(arrayProto());
            argsArray->kind = ObjectKind::Array;
            argsArray->elements = args;
            argsArray->setOwn("callee", fn).flags = kDontEnum | kDontDelete;
            argsArray->setOwn("caller", caller ? Value(caller) : Value(Null{})).flags = kDontEnum | kDontDelete;
        }
        return argsArray;
    };
    // Without a known level `super` starts above the object's prototype.
    act.base = base ? base : self ? self->proto : nullptr;
    act.method = method && self;
    if (fd.v2) {
        // A function asking for no registers gets the usual four.
        act.registers.assign(fd.registerCount <= 0 ? 4 : static_cast<size_t>(fd.registerCount), Value{});
        int r = 1;
        const uint16_t f = fd.flags;
        // A value both preloaded and suppressed keeps its register, empty.
        auto preload = [&](uint16_t bit, const Value& v, uint16_t suppress = 0) {
            if (f & bit) {
                if (!(f & suppress) && r < static_cast<int>(act.registers.size()))
                    act.registers[static_cast<size_t>(r)] = v;
                ++r;
            }
        };
        preload(0x0001, self ? Value(self) : Value{}, 0x0002);
        if (!(f & 0x0001) && !(f & 0x0002)) locals->setOwn("this", self ? Value(self) : Value{});
        preload(0x0004, arguments(), 0x0008);
        if (!(f & 0x0004) && !(f & 0x0008)) locals->setOwn("arguments", arguments());
        if ((f & 0x0010) && (f & 0x0020)) {
            preload(0x0010, Value{});
        } else if (f & 0x0010) {
            Object* super = superObject(act);
            preload(0x0010, super ? Value(super) : Value{});
        }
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
    act.constants = m_lastPool;
    act.stack = std::move(m_frameStack);
    m_frameStack.clear();
    struct KeepStack {
        std::vector<Value>& frame;
        std::vector<Value>& left;
        ~KeepStack() { frame = std::move(left); }
    } keep{m_frameStack, act.stack};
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
    using A = ActionCode;
    auto& st = act.stack;
    // What the running action takes off the stack stays reachable until the
    // next action begins, whatever it calls meanwhile.
    ScriptFrame frame;
    frame.act = &act;
    frame.below = m_topFrame;
    frame.entered = m_made;
    frame.actionStart = m_made;
    struct FrameGuard {
        ScriptFrame*& top;
        ScriptFrame* below;
        ~FrameGuard() { top = below; }
    } frameGuard{m_topFrame, m_topFrame};
    m_topFrame = &frame;
    auto pop = [&]() -> Value {
        if (st.empty()) return Value{};
        Value v = std::move(st.back());
        st.pop_back();
        if (v.isObject()) frame.held.push_back(v.object());
        return v;
    };
    auto push = [&](Value v) {
        if (st.size() > 100000) throw ScriptAbort{"stack overflow"};
        st.push_back(std::move(v));
    };
    auto num = [&](const Value& v) { return toNumber(v); };
    // A count from the stack, then that many values (as many as there are),
    // the first popped first: the arguments of calls, the elements of arrays.
    auto popList = [&]() {
        const double count = num(pop());
        const size_t n = count > 0 ? static_cast<size_t>(std::min(count, static_cast<double>(st.size()))) : 0;
        std::vector<Value> list;
        list.reserve(n);
        for (size_t i = 0; i < n; ++i)
            list.push_back(pop());
        return list;
    };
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
    const ActionReader reader(code);
    size_t pc = 0;
    while (pc < code.size()) {
        if (m_budget == 0) throw ScriptAbort{"the script ran too long"};
        --m_budget;
        ++m_actionsRun;
        frame.held.clear();
        frame.actionStart = m_made;
        if (m_made >= m_nextCollection && m_nativeDepth == 0) collectGarbage();
        const std::optional<Action> action = reader.read(pc);
        if (!action) return Flow::Normal;
        const Action& a = *action;
        const ActionCode op = a.action();
        size_t next = a.next;
        switch (op) {
        case A::NextFrame:
            if (Object* t = target(act); t && t->clip) {
                t->clip->stop();
                t->clip->gotoFrame(t->clip->currentFrame() + 1);
            }
            break;
        case A::PreviousFrame:
            if (Object* t = target(act); t && t->clip) {
                t->clip->stop();
                if (t->clip->currentFrame() > 0) t->clip->gotoFrame(t->clip->currentFrame() - 1);
            }
            break;
        case A::Play:
            if (Object* t = target(act); t && t->clip) t->clip->play();
            break;
        case A::Stop:
            if (Object* t = target(act); t && t->clip) t->clip->stop();
            break;
        case A::ToggleQuality:
            break;
        case A::StopSounds:
            stopScriptSounds(nullptr, nullptr);
            break;
        case A::Add:
        case A::Subtract:
        case A::Multiply:
        case A::Divide: {
            Value y = pop(), x = pop();
            push(ops::arithmetic(*this, op, x, y));
            break;
        }
        case A::Equals:
        case A::Less:
        case A::And:
        case A::Or:
        case A::StringEquals:
        case A::StringLess:
        case A::StringGreater: {
            Value y = pop(), x = pop();
            push(ops::compareOld(*this, op, x, y));
            break;
        }
        case A::Not:
            push(ops::truth(*this, !toBoolean(pop())));
            break;
        case A::StringLength:
        case A::MBStringLength:
            push(ops::stringLength(*this, pop(), op == A::MBStringLength));
            break;
        case A::StringExtract:
        case A::MBStringExtract: {
            Value count = pop(), index = pop(), text = pop();
            push(ops::stringExtract(*this, text, index, count, op == A::MBStringExtract));
            break;
        }
        case A::Pop:
            pop();
            break;
        case A::ToInteger:
            push(static_cast<double>(toInt32(num(pop()))));
            break;
        case A::GetVariable: {
            std::string name = toString(pop());
            push(getVariable(act, name));
            break;
        }
        case A::SetVariable: {
            Value v = pop();
            std::string name = toString(pop());
            setVariable(act, name, v);
            break;
        }
        case A::SetTarget2: {
            // A clip is taken by its path, as a string is.
            act.target = setTarget(act, toString(pop()));
            break;
        }
        case A::StringAdd: {
            std::string y = toString(pop()), x = toString(pop());
            push(x + y);
            break;
        }
        case A::GetProperty: {
            const auto property = displayPropertyByIndex(num(pop()));
            Value t = pop();
            Object* o = t.isObject() ? t.object() : resolveTarget(toString(t), act.target);
            push(o && property ? getDisplayProperty(*this, o, *property) : Value{});
            break;
        }
        case A::SetProperty: {
            Value v = pop();
            const auto property = displayPropertyByIndex(num(pop()));
            Value t = pop();
            Object* o = t.isObject() ? t.object() : resolveTarget(toString(t), act.target);
            if (o && property) setDisplayProperty(*this, o, *property, v);
            break;
        }
        case A::CloneSprite: {
            double depth = num(pop()) - SpriteInstance::kScriptDepths;
            std::string name = toString(pop());
            Value source = pop();
            Object* from = source.isObject() ? source.object() : resolveTarget(toString(source), act.target);
            duplicateClip(from, name, depth);
            break;
        }
        case A::RemoveSprite: {
            Value v = pop();
            removeClip(v.isObject() ? v.object() : resolveTarget(toString(v), act.target));
            break;
        }
        case A::Trace: {
            // trace() names undefined whatever the version converts it to.
            const Value v = pop();
            if (onTrace) onTrace(v.isUndefined() ? std::string("undefined") : toString(v));
            break;
        }
        case A::StartDrag: {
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
        case A::EndDrag:
            stopDrag();
            break;
        case A::Throw:
            throw ScriptThrow{pop()};
        case A::CastOp: {
            Value o = pop();
            Value c = pop();
            push(instanceOf(o.object(), c.object()) ? o : Value(Null{}));
            break;
        }
        case A::ImplementsOp: {
            Value c = pop();
            int n = static_cast<int>(num(pop()));
            Object* proto = getMember(c.object(), "prototype").object();
            for (int i = 0; i < n && i < 256; ++i) {
                Object* iface = getMember(pop().object(), "prototype").object();
                if (proto && iface) proto->interfaces.push_back(iface);
            }
            break;
        }
        case A::RandomNumber: {
            double max = num(pop());
            m_random = m_random * 1103515245u + 12345u;
            int m = std::isfinite(max) ? static_cast<int>(max) : 0;
            push(m > 0 ? static_cast<double>((m_random >> 8) % static_cast<uint32_t>(m)) : 0.0);
            break;
        }
        case A::CharToAscii:
        case A::MBCharToAscii:
            push(ops::charToCode(*this, pop(), op == A::MBCharToAscii));
            break;
        case A::AsciiToChar:
        case A::MBAsciiToChar:
            push(ops::codeToChar(*this, pop(), op == A::MBAsciiToChar));
            break;
        case A::GetTime:
            push(m_nowMs);
            break;
        case A::Delete: {
            std::string name = toString(pop());
            Object* o = pop().object();
            push(deleteMember(o, name));
            break;
        }
        case A::Delete2: {
            std::string name = toString(pop());
            // The first object of the scope chain (then the target and the
            // global object) that has the name loses it.
            Object* holder = nullptr;
            for (Scope* s = act.scope.get(); s && !holder; s = s->parent.get())
                if (s->object && s->object->findOwnAny(name)) holder = s->object;
            if (!holder && act.target && act.target->findOwnAny(name)) holder = act.target;
            if (!holder && m_global->findOwnAny(name)) holder = m_global;
            push(deleteMember(holder, name));
            break;
        }
        case A::DefineLocal: {
            Value v = pop();
            std::string name = toString(pop());
            act.locals->setOwn(name, v);
            break;
        }
        case A::DefineLocal2: {
            std::string name = toString(pop());
            if (!act.locals->findOwn(name)) act.locals->setOwn(name, Value{});
            break;
        }
        case A::CallFunction: {
            std::string name = toString(pop());
            std::vector<Value> args = popList();
            if (m_version >= 6 && act.callee && sameName(name, "super", m_version) && !act.locals->findOwn(name)) {
                push(callSuperConstructor(superObject(act), args));
                break;
            }
            Value fn = getVariable(act, name);
            Object* f = fn.object();
            // A function called by name runs on the scope object it was found
            // in (a function's locals, a with block's object); one found on
            // the timeline or the global object runs on the script's target.
            Object* self = target(act);
            for (Scope* s = act.scope.get(); s; s = s->parent.get())
                if (s->object && hasMember(s->object, name)) {
                    if (s->object->kind != ObjectKind::Clip && s->object != m_global) self = s->object;
                    break;
                }
            push(f && f->isFunction() ? callFunction(f, self, args, nullptr, false) : Value{});
            break;
        }
        case A::CallMethod: {
            Value nameV = pop();
            Value objV = pop();
            std::vector<Value> args = popList();
            std::string name = toString(nameV);
            if (nameV.isUndefined() || name.empty()) {
                Object* f = objV.object();
                if (f && f->superThis) {
                    push(callSuperConstructor(f, args));
                    break;
                }
                push(f && f->isFunction() ? callFunction(f, nullptr, args) : Value{});
                break;
            }
            Object* self = objV.isObject() ? liveClip(objV.object()) : ensureObject(objV);
            Value fn = get(objV, name);
            Object* f = fn.object();
            if (!f || !f->isFunction()) {
                push(Value{});
                break;
            }
            // A method's `super` is the prototype above the object's own
            // prototype, wherever the method was found; super.method() runs
            // on the instance, its `super` one level further up.
            if (self && self->superThis) {
                push(callFunction(f, self->superThis, args, self->proto));
                break;
            }
            push(callFunction(f, self, args));
            break;
        }
        case A::Return:
            act.returned = pop();
            return Flow::Return;
        case A::Modulo: {
            Value y = pop(), x = pop();
            push(ops::arithmetic(*this, op, x, y));
            break;
        }
        case A::NewObject: {
            std::string name = toString(pop());
            std::vector<Value> args = popList();
            Object* o = construct(getVariable(act, name), std::move(args));
            push(o ? Value(o) : Value{});
            break;
        }
        case A::NewMethod: {
            Value nameV = pop();
            Value objV = pop();
            std::vector<Value> args = popList();
            std::string name = toString(nameV);
            Value ctor = name.empty() ? objV : get(objV, name);
            Object* o = construct(ctor, std::move(args));
            push(o ? Value(o) : Value{});
            break;
        }
        case A::InitArray: {
            std::vector<Value> el = popList();
            push(newArray(std::move(el)));
            break;
        }
        case A::InitObject: {
            int n = static_cast<int>(num(pop()));
            Object* o = newPlainObject();
            for (int i = 0; i < n && !st.empty(); ++i) {
                Value v = pop();
                std::string k = toString(pop());
                setMember(o, k, v);
            }
            push(o);
            break;
        }
        case A::TypeOf:
            push(typeOf(pop()));
            break;
        case A::TargetPath: {
            Value v = pop();
            push(v.object() && v.object()->kind == ObjectKind::Clip ? Value(toString(v)) : Value{});
            break;
        }
        case A::Enumerate:
        case A::Enumerate2: {
            Value v = pop();
            Object* o = op == A::Enumerate ? getVariable(act, toString(v)).object() : v.object();
            push(Value(Null{}));
            if (!o) break;
            std::vector<std::string> names;
            std::vector<std::string> seen;
            for (Object* cur = o; cur && seen.size() < 4096; cur = cur->proto) {
                if (cur->kind == ObjectKind::Array)
                    for (size_t i = cur->elements.size(); i-- > 0;)
                        names.push_back(std::to_string(i));
                if (cur->proto && !(cur->protoFlags & kDontEnum) &&
                    std::find(seen.begin(), seen.end(), "__proto__") == seen.end()) {
                    seen.push_back("__proto__");
                    names.push_back("__proto__");
                }
                for (const auto& k : cur->keys()) {
                    Property* p = cur->findOwnAny(k);
                    if (!p || (p->flags & kDontEnum)) continue;
                    if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
                    seen.push_back(k);
                    names.push_back(p->name);
                }
            }
            for (const auto& n : names)
                push(n);
            break;
        }
        case A::Add2: {
            Value y = pop(), x = pop();
            push(ops::add2(*this, x, y));
            break;
        }
        case A::Less2:
        case A::Greater: {
            Value y = toPrimitive(pop()), x = toPrimitive(pop());
            push(op == A::Greater ? ops::lessPrimitive(*this, y, x) : ops::lessPrimitive(*this, x, y));
            break;
        }
        case A::Equals2: {
            Value y = pop(), x = pop();
            push(abstractEquals(x, y));
            break;
        }
        case A::StrictEquals: {
            Value y = pop(), x = pop();
            push(strictEquals(x, y));
            break;
        }
        case A::ToNumber:
            push(num(pop()));
            break;
        case A::ToString:
            push(toString(pop()));
            break;
        case A::PushDuplicate: {
            Value v = st.empty() ? Value{} : st.back();
            push(v);
            break;
        }
        case A::StackSwap: {
            Value y = pop(), x = pop();
            push(y);
            push(x);
            break;
        }
        case A::GetMember: {
            std::string name = toString(pop());
            Value o = pop();
            push(get(o, name));
            break;
        }
        case A::SetMember: {
            Value v = pop();
            std::string name = toString(pop());
            Value o = pop();
            if (Object* obj = o.object()) setMember(obj, name, v);
            break;
        }
        case A::Increment:
            push(num(pop()) + 1);
            break;
        case A::Decrement:
            push(num(pop()) - 1);
            break;
        case A::InstanceOf: {
            Value c = pop(), o = pop();
            push(instanceOf(o.object(), c.object()));
            break;
        }
        case A::BitAnd:
        case A::BitOr:
        case A::BitXor:
        case A::BitLShift:
        case A::BitRShift:
        case A::BitURShift: {
            Value y = pop(), x = pop();
            push(ops::bitwise(*this, op, x, y));
            break;
        }
        case A::Extends: {
            Object* super = pop().object();
            Object* sub = pop().object();
            if (!sub || !super) break;
            Object* proto = newObject(getMember(super, "prototype").object());
            proto->setOwn("__constructor__", super).flags |= kDontEnum;
            setMember(sub, "prototype", proto);
            sub->findOwn("prototype")->flags |= kDontEnum;
            break;
        }
        case A::GotoFrame: {
            if (Object* t = target(act); t && t->clip) {
                t->clip->stop();
                gotoFrameOf(t->clip, readActionArgs(a).frame);
            }
            break;
        }
        case A::GetURL: {
            const auto [url, window] = readGetUrl(a);
            if (isFsCommand(url)) {
                if (onFsCommand) onFsCommand(url.substr(10), window);
            } else if (const int level = levelNumber(window); level >= 0) {
                // getURL into a level: loadMovieNum, or unloadMovieNum
                // without an address.
                if (url.empty()) {
                    if (level > 0 && levels.unload) levels.unload(level);
                } else if (loadMovieNum) {
                    loadMovieNum(level, url);
                }
            } else if (onLog) {
                onLog("refused getURL(\"" + url + "\"): the player opens no web pages");
            }
            break;
        }
        case A::GetURL2: {
            std::string window = toString(pop());
            std::string url = toString(pop());
            const uint8_t flags = readActionArgs(a).flags;
            // A window naming a level (_level1) loads into that level.
            const int level = levelNumber(window);
            if (url.empty() && (flags & 0x40)) {
                // unloadMovie(target), unloadMovieNum(level)
                if (level > 0 && levels.unload)
                    levels.unload(level);
                else
                    unloadClip(level == 0 ? levelObject(0) : resolveTarget(window, act.target));
                break;
            }
            // A getURL into a level is a loadMovieNum too.
            if (((flags & 0xc0) == 0x40 || (!(flags & 0x80) && level >= 0)) && !isFsCommand(url)) {
                // loadMovie(url, target), loadMovieNum(url, level)
                if (level >= 0) {
                    if (loadMovieNum) loadMovieNum(level, url);
                } else if (Object* t = resolveTarget(window, act.target); t && t->clip && loadMovieInto) {
                    loadMovieInto(t, url);
                }
                break;
            }
            if (isFsCommand(url)) {
                if (onFsCommand) onFsCommand(url.substr(10), window);
            } else if (onLog) {
                const char* what = (flags & 0x40) ? "loadMovie" : (flags & 0x80) ? "loadVariables" : "getURL";
                onLog(std::string("refused ") + what + "(\"" + url + "\"): the player reaches no network");
            }
            break;
        }
        case A::StoreRegister: {
            const int r = readActionArgs(a).reg;
            if (r < static_cast<int>(act.registers.size()) && !st.empty()) act.registers[static_cast<size_t>(r)] = st.back();
            break;
        }
        case A::ConstantPool: {
            act.constants = readConstantPool(a);
            for (std::string& c : act.constants)
                c = literal(std::move(c));
            m_lastPool = act.constants;
            break;
        }
        case A::WaitForFrame:
        case A::WaitForFrame2: {
            const ActionArgs args = readActionArgs(a);
            const double frame = op == A::WaitForFrame ? args.frame : num(pop()) - 1;
            Object* t = target(act);
            // Flash Player counts a loaded movie's frames up to its limit of
            // 16000 as loaded, whatever the movie's length.
            if (t && t->clip && frame < std::max(t->clip->frameCount(), 16001)) break;
            // Not loaded (past the end): skip the actions that wait for it.
            next = reader.skip(next, args.skip);
            break;
        }
        case A::SetTarget: {
            act.target = setTarget(act, std::string(readActionArgs(a).name));
            break;
        }
        case A::GoToLabel: {
            const std::string label(readActionArgs(a).name);
            if (Object* t = target(act); t && t->clip) {
                const int f = frameOfLabel(t->clip, label);
                if (f >= 0) {
                    t->clip->stop();
                    t->clip->gotoFrame(f);
                }
            }
            break;
        }
        case A::GotoFrame2: {
            const ActionArgs args = readActionArgs(a);
            Value frame = pop();
            if (frame.isNumber() && (args.flags & 2)) frame = Value(frame.number() + args.bias);
            gotoLabelOrFrame(act.target, frame, args.flags & 1);
            break;
        }
        case A::DefineFunction2:
        case A::DefineFunction: {
            FunctionHeader header = readFunctionHeader(a);
            auto fd = std::make_shared<FunctionData>();
            fd->name = std::move(header.name);
            fd->params = std::move(header.params);
            fd->registerCount = header.registerCount;
            fd->flags = header.flags;
            fd->v2 = header.v2;
            fd->code.bytes = reader.block(next, header.codeSize);
            const size_t codeSize = fd->code.bytes.size();
            if (act.scope) {
                fd->scope = act.scope;
            } else {
                fd->scope = std::make_shared<Scope>();
                fd->scope->object = act.target;
            }
            fd->constants = act.constants;
            fd->target = act.originalTarget;
            next += codeSize;
            Object* f = newObject(m_functionProto);
            f->function = fd;
            initFunction(f, newObject());
            if (fd->name.empty())
                push(f);
            else
                setVariable(act, fd->name, f), act.locals->setOwn(fd->name, f);
            break;
        }
        case A::Try: {
            const TryHeader header = readTryHeader(a);
            const size_t trySize = header.trySize, catchSize = header.catchSize, finallySize = header.finallySize;
            const int catchReg = header.catchRegister;
            const std::string& catchName = header.catchName;
            size_t t0 = next, c0 = t0 + trySize, f0 = c0 + catchSize, end = f0 + finallySize;
            if (end > code.size()) return Flow::Normal;
            Flow flow = Flow::Normal;
            bool pending = false;
            Value thrown;
            try {
                flow = execute(act, code.subspan(t0, trySize));
            } catch (const ScriptThrow& t) {
                if (header.hasCatch) {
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
            if (header.hasFinally) {
                Value keep = act.returned;
                // The finally block may run any script: what waits for it
                // to end stays reachable.
                if (keep.isObject()) frame.held.push_back(keep.object());
                if (thrown.isObject()) frame.held.push_back(thrown.object());
                Flow f = execute(act, code.subspan(f0, finallySize));
                if (f == Flow::Return) return f;
                act.returned = keep;
            }
            if (pending) throw ScriptThrow{thrown};
            if (flow == Flow::Return) return flow;
            next = end;
            break;
        }
        case A::With: {
            const size_t size = reader.block(next, readActionArgs(a).size).size();
            // A string, number or boolean stands in as its object; with
            // undefined or null the block is skipped.
            Object* o = ensureObject(pop());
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
        case A::Push: {
            PushReader items(a.body);
            PushItem item;
            using T = PushItem::Type;
            while (items.next(item)) {
                switch (item.type) {
                case T::String:
                    push(literal(std::string(item.text)));
                    break;
                case T::Float:
                case T::Double:
                case T::Integer:
                    push(item.number);
                    break;
                case T::Null:
                    push(Value(Null{}));
                    break;
                case T::Undefined:
                    push(Value{});
                    break;
                case T::Register:
                    push(item.index < act.registers.size() ? act.registers[item.index] : Value{});
                    break;
                case T::Boolean:
                    push(item.boolean);
                    break;
                case T::Constant8:
                case T::Constant16:
                    push(item.index < act.constants.size() ? Value(act.constants[item.index]) : Value{});
                    break;
                }
            }
            break;
        }
        case A::Jump:
        case A::If: {
            const int16_t off = readActionArgs(a).offset;
            const bool jump = op == A::Jump || toBoolean(pop());
            if (jump) {
                long long to = static_cast<long long>(next) + off;
                if (to < 0 || to > static_cast<long long>(code.size())) return Flow::Normal;
                next = static_cast<size_t>(to);
            }
            break;
        }
        case A::Call: { // Call: run a frame's actions of the target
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
                // The called frame's actions work on the caller's stack, with
                // the pool last set until they set their own.
                sub.constants = m_lastPool;
                if (m_depth >= kMaxCallDepth) throw ScriptAbort{"calls nested too deep"};
                ++m_depth;
                sub.stack = std::move(st);
                try {
                    execute(sub, bytes);
                } catch (...) {
                    st = std::move(sub.stack);
                    --m_depth;
                    throw;
                }
                st = std::move(sub.stack);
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

} // namespace swf::avm1
