// The global objects and classes of ActionScript 1/2 that lesson movies use.
#include "swf/avm1/Vm.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/DisplayApi.h"
#include "swf/avm1/DateClass.h"
#include "swf/avm1/NetStreamClass.h"
#include "swf/player/Dictionary.h"
#include "swf/player/SpriteInstance.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::method;

std::string join(Vm& vm, Object* a, const std::string& sep) {
    std::string out;
    if (!a) return out;
    for (size_t i = 0; i < a->elements.size(); ++i) {
        if (i) out += sep;
        const Value& v = a->elements[i];
        if (!v.isUndefined() && !v.isNull()) out += vm.toString(v);
        else if (vm.version() >= 7 && v.isUndefined()) out += "undefined";
        else if (v.isNull()) out += "null";
    }
    return out;
}

} // namespace

void Vm::installBuiltins() {
    // Object.prototype first: every other object hangs below it.
    m_arena.push_back(std::make_unique<Object>(*this));
    m_objectProto = m_arena.back().get();
    m_functionProto = newObject(m_objectProto);
    m_objectProto->proto = nullptr;
    m_global = newObject();
    m_arrayProto = newObject();
    m_stringProto = newObject();
    m_numberProto = newObject();
    m_booleanProto = newObject();
    m_clipProto = newObject();
    m_errorProto = newObject();
    Vm& vm = *this;
    Object* g = m_global;

    // Object
    Object* objectCtor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        if (a.empty() || a[0].isUndefined() || a[0].isNull()) return self ? Value(self) : Value(vm.newObject());
        return a[0].isObject() ? a[0] : Value(vm.newObject());
    }, m_objectProto);
    g->setOwn("Object", objectCtor).flags |= kDontEnum;
    method(vm, objectCtor, "registerClass", [](Vm& vm, Object*, Args& a) -> Value {
        return vm.registerClass(vm.toString(arg(a, 0)), arg(a, 1));
    });
    method(vm, m_objectProto, "toString", [](Vm&, Object* self, Args&) -> Value {
        if (self && self->isFunction()) return "[type Function]";
        return "[object Object]";
    });
    method(vm, m_objectProto, "valueOf", [](Vm&, Object* self, Args&) -> Value { return self; });
    method(vm, m_objectProto, "hasOwnProperty", [](Vm& vm, Object* self, Args& a) -> Value {
        return self && self->findOwn(vm.toString(arg(a, 0))) != nullptr;
    });
    method(vm, m_objectProto, "addProperty", [](Vm& vm, Object* self, Args& a) -> Value {
        Object* getter = arg(a, 1).object();
        if (!self || !getter || !getter->isFunction()) return false;
        Property& p = self->setOwn(vm.toString(arg(a, 0)), Value{});
        p.getter = getter;
        p.setter = arg(a, 2).object();
        return true;
    });
    method(vm, m_objectProto, "isPrototypeOf", [](Vm&, Object* self, Args& a) -> Value {
        for (Object* p = arg(a, 0).object() ? arg(a, 0).object()->proto : nullptr; p; p = p->proto)
            if (p == self) return true;
        return false;
    });

    // Function
    Object* functionCtor = newFunction([](Vm&, Object*, Args&) -> Value { return {}; }, m_functionProto);
    g->setOwn("Function", functionCtor).flags |= kDontEnum;
    method(vm, m_functionProto, "call", [](Vm& vm, Object* self, Args& a) -> Value {
        Args rest(a.size() > 1 ? a.begin() + 1 : a.end(), a.end());
        return vm.call(self, arg(a, 0).object(), rest);
    });
    method(vm, m_functionProto, "apply", [](Vm& vm, Object* self, Args& a) -> Value {
        Args rest;
        if (Object* arr = arg(a, 1).object()) rest = arr->elements;
        return vm.call(self, arg(a, 0).object(), rest);
    });

    // Array
    Object* arrayCtor = newFunction([](Vm& vm, Object*, Args& a) -> Value {
        if (a.size() == 1 && a[0].isNumber()) {
            Object* o = vm.newArray();
            double n = a[0].number();
            if (n >= 0 && n < 1e6) o->elements.resize(static_cast<size_t>(n));
            return o;
        }
        return vm.newArray(a);
    }, m_arrayProto);
    arrayCtor->nativeConstruct = arrayCtor->native;
    g->setOwn("Array", arrayCtor).flags |= kDontEnum;
    method(vm, m_arrayProto, "push", [](Vm&, Object* self, Args& a) -> Value {
        if (!self) return {};
        for (auto& v : a)
            self->elements.push_back(v);
        return static_cast<double>(self->elements.size());
    });
    method(vm, m_arrayProto, "pop", [](Vm&, Object* self, Args&) -> Value {
        if (!self || self->elements.empty()) return {};
        Value v = self->elements.back();
        self->elements.pop_back();
        return v;
    });
    method(vm, m_arrayProto, "shift", [](Vm&, Object* self, Args&) -> Value {
        if (!self || self->elements.empty()) return {};
        Value v = self->elements.front();
        self->elements.erase(self->elements.begin());
        return v;
    });
    method(vm, m_arrayProto, "unshift", [](Vm&, Object* self, Args& a) -> Value {
        if (!self) return {};
        self->elements.insert(self->elements.begin(), a.begin(), a.end());
        return static_cast<double>(self->elements.size());
    });
    method(vm, m_arrayProto, "join", [](Vm& vm, Object* self, Args& a) -> Value {
        return join(vm, self, a.empty() || a[0].isUndefined() ? std::string(",") : vm.toString(a[0]));
    });
    method(vm, m_arrayProto, "toString", [](Vm& vm, Object* self, Args&) -> Value { return join(vm, self, ","); });
    method(vm, m_arrayProto, "reverse", [](Vm&, Object* self, Args&) -> Value {
        if (self) std::reverse(self->elements.begin(), self->elements.end());
        return self;
    });
    method(vm, m_arrayProto, "concat", [](Vm& vm, Object* self, Args& a) -> Value {
        Object* out = vm.newArray(self ? self->elements : Args{});
        for (auto& v : a) {
            if (v.object() && v.object()->kind == ObjectKind::Array)
                out->elements.insert(out->elements.end(), v.object()->elements.begin(), v.object()->elements.end());
            else
                out->elements.push_back(v);
        }
        return out;
    });
    method(vm, m_arrayProto, "slice", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        const double n = static_cast<double>(self->elements.size());
        auto clampIndex = [&](const Value& v, double def) {
            double i = v.isUndefined() ? def : vm.toNumber(v);
            if (std::isnan(i)) i = 0;
            if (i < 0) i += n;
            return static_cast<size_t>(std::clamp(i, 0.0, n));
        };
        size_t from = clampIndex(arg(a, 0), 0), to = clampIndex(arg(a, 1), n);
        Object* out = vm.newArray();
        for (size_t i = from; i < to; ++i)
            out->elements.push_back(self->elements[i]);
        return out;
    });
    method(vm, m_arrayProto, "splice", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        const double n = static_cast<double>(self->elements.size());
        double s = vm.toNumber(arg(a, 0));
        if (std::isnan(s)) s = 0;
        if (s < 0) s += n;
        size_t start = static_cast<size_t>(std::clamp(s, 0.0, n));
        size_t count = self->elements.size() - start;
        if (a.size() > 1) count = static_cast<size_t>(std::clamp(vm.toNumber(a[1]), 0.0, static_cast<double>(count)));
        Object* removed = vm.newArray(Args(self->elements.begin() + static_cast<long>(start),
                                           self->elements.begin() + static_cast<long>(start + count)));
        self->elements.erase(self->elements.begin() + static_cast<long>(start),
                             self->elements.begin() + static_cast<long>(start + count));
        if (a.size() > 2) self->elements.insert(self->elements.begin() + static_cast<long>(start), a.begin() + 2, a.end());
        return removed;
    });
    method(vm, m_arrayProto, "sort", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        Value cmp = arg(a, 0);
        std::stable_sort(self->elements.begin(), self->elements.end(), [&](const Value& x, const Value& y) {
            if (cmp.object() && cmp.object()->isFunction()) return vm.toNumber(vm.call(cmp, nullptr, {x, y})) < 0;
            return vm.toString(x) < vm.toString(y);
        });
        return self;
    });

    // String
    Object* stringCtor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        std::string s = a.empty() ? std::string() : vm.toString(a[0]);
        if (self && self->kind == ObjectKind::Plain && self->proto == vm.getMember(vm.global(), "String").object()
                                                                          ->findOwn("prototype")->value.object()) {
            self->kind = ObjectKind::String;
            self->primitive = s;
        }
        return s;
    }, m_stringProto);
    g->setOwn("String", stringCtor).flags |= kDontEnum;
    // Strings count UTF-16 units, as Flash Player's do.
    auto thisString = [](Vm& vm, Object* self) -> QString {
        if (!self) return {};
        if (self->kind == ObjectKind::String) return QString::fromStdString(vm.toString(self->primitive));
        return QString::fromStdString(vm.toString(Value(self)));
    };
    auto out = [](const QString& q) -> Value { return q.toStdString(); };
    method(vm, m_stringProto, "toString", [thisString, out](Vm& vm, Object* self, Args&) { return out(thisString(vm, self)); });
    method(vm, m_stringProto, "valueOf", [thisString, out](Vm& vm, Object* self, Args&) { return out(thisString(vm, self)); });
    method(vm, m_stringProto, "charAt", [thisString, out](Vm& vm, Object* self, Args& a) -> Value {
        QString s = thisString(vm, self);
        double i = vm.toNumber(arg(a, 0));
        if (std::isnan(i) || i < 0 || i >= static_cast<double>(s.size())) return std::string();
        return out(s.mid(static_cast<qsizetype>(i), 1));
    });
    method(vm, m_stringProto, "charCodeAt", [thisString](Vm& vm, Object* self, Args& a) -> Value {
        QString s = thisString(vm, self);
        double i = vm.toNumber(arg(a, 0));
        if (std::isnan(i) || i < 0 || i >= static_cast<double>(s.size())) return std::nan("");
        return static_cast<double>(s.at(static_cast<qsizetype>(i)).unicode());
    });
    method(vm, m_stringProto, "indexOf", [thisString](Vm& vm, Object* self, Args& a) -> Value {
        QString s = thisString(vm, self);
        double from = a.size() > 1 ? vm.toNumber(a[1]) : 0;
        if (std::isnan(from) || from < 0) from = 0;
        if (from > static_cast<double>(s.size())) return -1.0;
        return static_cast<double>(s.indexOf(QString::fromStdString(vm.toString(arg(a, 0))), static_cast<qsizetype>(from)));
    });
    method(vm, m_stringProto, "lastIndexOf", [thisString](Vm& vm, Object* self, Args& a) -> Value {
        QString s = thisString(vm, self);
        return static_cast<double>(s.lastIndexOf(QString::fromStdString(vm.toString(arg(a, 0)))));
    });
    auto substring = [thisString, out](Vm& vm, Object* self, Args& a, bool lengthForm) -> Value {
        QString s = thisString(vm, self);
        const double n = static_cast<double>(s.size());
        double from = vm.toNumber(arg(a, 0));
        if (std::isnan(from)) from = 0;
        if (lengthForm && from < 0) from += n;
        from = std::clamp(from, 0.0, n);
        double to;
        if (lengthForm) {
            double len = a.size() > 1 && !a[1].isUndefined() ? vm.toNumber(a[1]) : n;
            if (std::isnan(len) || len < 0) len = 0;
            to = std::min(n, from + len);
        } else {
            to = a.size() > 1 && !a[1].isUndefined() ? vm.toNumber(a[1]) : n;
            if (std::isnan(to)) to = 0;
            to = std::clamp(to, 0.0, n);
            if (to < from) std::swap(to, from);
        }
        return out(s.mid(static_cast<qsizetype>(from), static_cast<qsizetype>(to - from)));
    };
    method(vm, m_stringProto, "substr", [substring](Vm& vm, Object* self, Args& a) { return substring(vm, self, a, true); });
    method(vm, m_stringProto, "substring",
           [substring](Vm& vm, Object* self, Args& a) { return substring(vm, self, a, false); });
    method(vm, m_stringProto, "slice", [thisString, out](Vm& vm, Object* self, Args& a) -> Value {
        QString s = thisString(vm, self);
        const double n = static_cast<double>(s.size());
        auto idx = [&](const Value& v, double def) {
            double i = v.isUndefined() ? def : vm.toNumber(v);
            if (std::isnan(i)) i = 0;
            if (i < 0) i += n;
            return std::clamp(i, 0.0, n);
        };
        double from = idx(arg(a, 0), 0), to = idx(arg(a, 1), n);
        if (to <= from) return std::string();
        return out(s.mid(static_cast<qsizetype>(from), static_cast<qsizetype>(to - from)));
    });
    method(vm, m_stringProto, "toUpperCase", [thisString, out](Vm& vm, Object* self, Args&) { return out(thisString(vm, self).toUpper()); });
    method(vm, m_stringProto, "toLowerCase", [thisString, out](Vm& vm, Object* self, Args&) { return out(thisString(vm, self).toLower()); });
    method(vm, m_stringProto, "split", [thisString, out](Vm& vm, Object* self, Args& a) -> Value {
        QString s = thisString(vm, self);
        Object* list = vm.newArray();
        if (a.empty() || a[0].isUndefined()) {
            list->elements.push_back(out(s));
            return list;
        }
        QString sep = QString::fromStdString(vm.toString(a[0]));
        if (sep.isEmpty()) {
            for (qsizetype i = 0; i < s.size(); ++i)
                list->elements.push_back(out(s.mid(i, 1)));
            return list;
        }
        for (const QString& part : s.split(sep))
            list->elements.push_back(out(part));
        return list;
    });
    stringCtor->setOwn("fromCharCode", newFunction([](Vm& vm, Object*, Args& a) -> Value {
        QString s;
        for (auto& v : a)
            s.append(QChar(static_cast<char16_t>(Vm::toInt32(vm.toNumber(v)) & 0xFFFF)));
        return s.toStdString();
    })).flags |= kDontEnum;

    // Number and Boolean
    Object* numberCtor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        double d = a.empty() ? 0 : vm.toNumber(a[0]);
        if (self && self->kind == ObjectKind::Plain && !self->isFunction() && self != vm.global()) {
            self->kind = ObjectKind::Number;
            self->primitive = d;
        }
        return d;
    }, m_numberProto);
    g->setOwn("Number", numberCtor).flags |= kDontEnum;
    numberCtor->setOwn("MAX_VALUE", 1.7976931348623157e308);
    numberCtor->setOwn("MIN_VALUE", 5e-324);
    numberCtor->setOwn("NaN", std::nan(""));
    numberCtor->setOwn("POSITIVE_INFINITY", INFINITY);
    numberCtor->setOwn("NEGATIVE_INFINITY", -INFINITY);
    method(vm, m_numberProto, "toString", [](Vm& vm, Object* self, Args& a) -> Value {
        double d = self ? vm.toNumber(self->primitive) : 0;
        int radix = a.empty() ? 10 : static_cast<int>(vm.toNumber(a[0]));
        if (radix == 10 || radix < 2 || radix > 36 || !std::isfinite(d)) return Vm::numberToString(d);
        long long n = static_cast<long long>(d);
        bool neg = n < 0;
        unsigned long long u = neg ? static_cast<unsigned long long>(-n) : static_cast<unsigned long long>(n);
        std::string s;
        do {
            s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % static_cast<unsigned>(radix)]);
            u /= static_cast<unsigned>(radix);
        } while (u);
        return neg ? "-" + s : s;
    });
    method(vm, m_numberProto, "valueOf", [](Vm&, Object* self, Args&) -> Value { return self ? self->primitive : Value{}; });
    Object* booleanCtor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        bool b = !a.empty() && vm.toBoolean(a[0]);
        if (self && self->kind == ObjectKind::Plain && self != vm.global()) {
            self->kind = ObjectKind::Boolean;
            self->primitive = b;
        }
        return b;
    }, m_booleanProto);
    g->setOwn("Boolean", booleanCtor).flags |= kDontEnum;
    method(vm, m_booleanProto, "toString", [](Vm& vm, Object* self, Args&) -> Value {
        return self ? vm.toString(self->primitive) : std::string("false");
    });
    method(vm, m_booleanProto, "valueOf", [](Vm&, Object* self, Args&) -> Value { return self ? self->primitive : Value{}; });

    // Error
    Object* errorCtor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        if (self && !a.empty() && !a[0].isUndefined()) vm.setMember(self, "message", a[0]);
        return {};
    }, m_errorProto);
    g->setOwn("Error", errorCtor).flags |= kDontEnum;
    m_errorProto->setOwn("message", "Error").flags |= kDontEnum;
    m_errorProto->setOwn("name", "Error").flags |= kDontEnum;
    method(vm, m_errorProto, "toString", [](Vm& vm, Object* self, Args&) -> Value {
        return vm.toString(vm.getMember(self, "message"));
    });

    // Math
    Object* math = newObject();
    g->setOwn("Math", math).flags |= kDontEnum;
    math->setOwn("PI", M_PI);
    math->setOwn("E", M_E);
    math->setOwn("SQRT2", M_SQRT2);
    math->setOwn("LN2", M_LN2);
    math->setOwn("LN10", M_LN10);
    auto unary = [&](const char* name, double (*f)(double)) {
        method(vm, math, name, [f](Vm& vm, Object*, Args& a) -> Value { return f(vm.toNumber(arg(a, 0))); });
    };
    unary("abs", [](double x) { return std::fabs(x); });
    unary("floor", [](double x) { return std::floor(x); });
    unary("ceil", [](double x) { return std::ceil(x); });
    unary("round", [](double x) { return std::floor(x + 0.5); });
    unary("sqrt", [](double x) { return std::sqrt(x); });
    unary("sin", [](double x) { return std::sin(x); });
    unary("cos", [](double x) { return std::cos(x); });
    unary("tan", [](double x) { return std::tan(x); });
    unary("asin", [](double x) { return std::asin(x); });
    unary("acos", [](double x) { return std::acos(x); });
    unary("atan", [](double x) { return std::atan(x); });
    unary("exp", [](double x) { return std::exp(x); });
    unary("log", [](double x) { return std::log(x); });
    method(vm, math, "atan2", [](Vm& vm, Object*, Args& a) -> Value {
        return std::atan2(vm.toNumber(arg(a, 0)), vm.toNumber(arg(a, 1)));
    });
    method(vm, math, "pow", [](Vm& vm, Object*, Args& a) -> Value {
        return std::pow(vm.toNumber(arg(a, 0)), vm.toNumber(arg(a, 1)));
    });
    method(vm, math, "min", [](Vm& vm, Object*, Args& a) -> Value {
        double r = INFINITY;
        for (auto& v : a) {
            double d = vm.toNumber(v);
            if (std::isnan(d)) return d;
            r = std::min(r, d);
        }
        return r;
    });
    method(vm, math, "max", [](Vm& vm, Object*, Args& a) -> Value {
        double r = -INFINITY;
        for (auto& v : a) {
            double d = vm.toNumber(v);
            if (std::isnan(d)) return d;
            r = std::max(r, d);
        }
        return r;
    });
    method(vm, math, "random", [](Vm& vm, Object*, Args&) -> Value {
        vm.m_random = vm.m_random * 1103515245u + 12345u;
        return ((vm.m_random >> 8) & 0xFFFFFF) / 16777216.0;
    });

    g->setOwn("NaN", std::nan("")).flags |= kDontEnum;
    g->setOwn("Infinity", INFINITY).flags |= kDontEnum;

    // Global functions
    method(vm, g, "isNaN", [](Vm& vm, Object*, Args& a) -> Value { return std::isnan(vm.toNumber(arg(a, 0))); });
    method(vm, g, "isFinite", [](Vm& vm, Object*, Args& a) -> Value { return std::isfinite(vm.toNumber(arg(a, 0))); });
    method(vm, g, "parseFloat", [](Vm& vm, Object*, Args& a) -> Value {
        std::string s = vm.toString(arg(a, 0));
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        return end == s.c_str() ? std::nan("") : d;
    });
    method(vm, g, "parseInt", [](Vm& vm, Object*, Args& a) -> Value {
        std::string s = vm.toString(arg(a, 0));
        int radix = a.size() > 1 ? static_cast<int>(vm.toNumber(a[1])) : 0;
        size_t i = 0;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
        if ((radix == 0 || radix == 16) && s.compare(i, 2, "0x") == 0) {
            radix = 16;
            i += 2;
        }
        if (radix == 0) radix = 10;
        if (radix < 2 || radix > 36) return std::nan("");
        double r = 0;
        bool any = false;
        for (; i < s.size(); ++i) {
            int c = std::tolower(static_cast<unsigned char>(s[i]));
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
            if (d >= radix) break;
            r = r * radix + d;
            any = true;
        }
        return any ? (neg ? -r : r) : std::nan("");
    });
    method(vm, g, "getTimer", [](Vm& vm, Object*, Args&) -> Value { return std::floor(vm.m_nowMs); });
    auto startTimer = [](Vm& vm, Args& a, bool once) -> Value {
        Interval iv;
        iv.once = once;
        size_t next = 2;
        if (a.size() >= 3 && arg(a, 0).object() && !arg(a, 0).object()->isFunction()) {
            iv.self = arg(a, 0).object();
            iv.method = vm.toString(arg(a, 1));
            iv.period = vm.toNumber(arg(a, 2));
            next = 3;
        } else {
            iv.fn = arg(a, 0);
            iv.period = vm.toNumber(arg(a, 1));
        }
        if (std::isnan(iv.period)) iv.period = 0;
        iv.args.assign(a.begin() + static_cast<long>(std::min(next, a.size())), a.end());
        iv.due = vm.m_nowMs + std::max(iv.period, 10.0);
        int id = vm.m_nextInterval++;
        vm.m_intervals[id] = iv;
        return id;
    };
    method(vm, g, "setInterval", [startTimer](Vm& vm, Object*, Args& a) { return startTimer(vm, a, false); });
    // setTimeout (Flash 8) runs its function once, on the same clock.
    if (m_version >= 8) {
        method(vm, g, "setTimeout", [startTimer](Vm& vm, Object*, Args& a) { return startTimer(vm, a, true); });
        method(vm, g, "clearTimeout", [](Vm& vm, Object*, Args& a) -> Value {
            vm.m_intervals.erase(static_cast<int>(vm.toNumber(arg(a, 0))));
            return {};
        });
    }
    method(vm, g, "clearInterval", [](Vm& vm, Object*, Args& a) -> Value {
        vm.m_intervals.erase(static_cast<int>(vm.toNumber(arg(a, 0))));
        return {};
    });
    method(vm, g, "ASSetPropFlags", [](Vm& vm, Object*, Args& a) -> Value {
        Object* o = arg(a, 0).object();
        if (!o) return {};
        // (object, names, set, clear): the flags named in `clear` go, those
        // in `set` come.
        const auto set = static_cast<uint16_t>(Vm::toInt32(vm.toNumber(arg(a, 2))));
        const auto clear = static_cast<uint16_t>(Vm::toInt32(vm.toNumber(arg(a, 3))));
        std::vector<std::string> names;
        if (arg(a, 1).isNull()) {
            names = o->keys();
        } else {
            std::string list = vm.toString(arg(a, 1));
            size_t at = 0;
            for (;;) {
                size_t j = list.find(',', at);
                names.push_back(list.substr(at, j == std::string::npos ? std::string::npos : j - at));
                if (j == std::string::npos) break;
                at = j + 1;
            }
        }
        for (auto& n : names)
            if (Property* p = o->findOwnAny(n)) p->flags = static_cast<uint16_t>((p->flags & ~clear) | set);
        return {};
    });

    // Key and Mouse: Input.cpp.

    installNetStream(vm, g);
    installDate(vm, g);

    // Color: a clip's colour transform.
    Object* colorProto = newObject();
    Object* colorCtor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        if (self) self->setOwn("target", arg(a, 0)).flags |= kDontEnum;
        (void)vm;
        return {};
    }, colorProto);
    g->setOwn("Color", colorCtor).flags |= kDontEnum;
    auto colorTarget = [](Vm& vm, Object* self) -> DisplayObject* {
        if (!self) return nullptr;
        Property* p = self->findOwn("target");
        if (!p) return nullptr;
        Object* clip = p->value.isObject() ? p->value.object()
                                           : vm.resolveTarget(vm.toString(p->value), vm.m_root ? vm.clipObject(vm.m_root) : nullptr);
        if (!clip) return nullptr;
        DisplayObject* d = nullptr;
        if (clip->clip) {
            vm.parentOf(clip->clip, &d);
            return d;
        }
        // A named button or shape: its object stands for a display object
        // that must still be on the stage.
        const DisplayObject* other = nullptr;
        for (const auto& [obj, script] : vm.m_others)
            if (script == clip) other = obj;
        if (!other || !vm.m_root) return nullptr;
        std::vector<SpriteInstance*> work{vm.m_root};
        for (size_t i = 0; i < work.size() && i < 100000; ++i)
            for (const auto& [depth, child] : work[i]->children()) {
                if (child.get() == other) return child.get();
                if (child->sprite) work.push_back(child->sprite.get());
            }
        return nullptr;
    };
    // Flash Player keeps a colour transform as 16-bit numbers: factors in
    // 1/256ths, offsets whole; what scripts set wraps around to fit.
    auto wrap16 = [](double v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(Vm::toInt32(v)))); };
    method(vm, colorProto, "setRGB", [colorTarget](Vm& vm, Object* self, Args& a) -> Value {
        DisplayObject* d = colorTarget(vm, self);
        if (!d) return {};
        const uint32_t rgb = static_cast<uint32_t>(Vm::toInt32(vm.toNumber(arg(a, 0))));
        d->colorTransform.mulR = d->colorTransform.mulG = d->colorTransform.mulB = 0;
        d->colorTransform.addR = static_cast<float>((rgb >> 16) & 0xFF);
        d->colorTransform.addG = static_cast<float>((rgb >> 8) & 0xFF);
        d->colorTransform.addB = static_cast<float>(rgb & 0xFF);
        if (d->context) ++d->context->revision;
        return {};
    });
    method(vm, colorProto, "getRGB", [colorTarget, wrap16](Vm& vm, Object* self, Args&) -> Value {
        DisplayObject* d = colorTarget(vm, self);
        if (!d) return {};
        const ColorTransform& ct = d->colorTransform;
        // The offsets put together bit by bit, negative ones included.
        const int32_t r = wrap16(ct.addR), g = wrap16(ct.addG), b = wrap16(ct.addB);
        return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
                                                        static_cast<uint32_t>(b)));
    });
    method(vm, colorProto, "setTransform", [colorTarget, wrap16](Vm& vm, Object* self, Args& a) -> Value {
        DisplayObject* d = colorTarget(vm, self);
        Object* t = arg(a, 0).object();
        if (!d || !t) return {};
        // Only the object's own fields count, not inherited ones.
        auto set = [&](const char* name, float& field, bool factor) {
            Property* p = t->findOwn(name);
            if (!p) return;
            const double v = vm.toNumber(p->getter ? vm.getMember(t, name) : p->value);
            field = factor ? static_cast<float>(wrap16(std::trunc(v * 2.56)) / 256.0) : static_cast<float>(wrap16(v));
        };
        ColorTransform& ct = d->colorTransform;
        set("ra", ct.mulR, true);
        set("ga", ct.mulG, true);
        set("ba", ct.mulB, true);
        set("aa", ct.mulA, true);
        set("rb", ct.addR, false);
        set("gb", ct.addG, false);
        set("bb", ct.addB, false);
        set("ab", ct.addA, false);
        if (d->context) ++d->context->revision;
        return {};
    });
    method(vm, colorProto, "getTransform", [colorTarget](Vm& vm, Object* self, Args&) -> Value {
        DisplayObject* d = colorTarget(vm, self);
        if (!d) return {};
        const ColorTransform& ct = d->colorTransform;
        Object* o = vm.newObject();
        o->setOwn("ra", ct.mulR * 100.0);
        o->setOwn("rb", static_cast<double>(ct.addR));
        o->setOwn("ga", ct.mulG * 100.0);
        o->setOwn("gb", static_cast<double>(ct.addG));
        o->setOwn("ba", ct.mulB * 100.0);
        o->setOwn("bb", static_cast<double>(ct.addB));
        o->setOwn("aa", ct.mulA * 100.0);
        o->setOwn("ab", static_cast<double>(ct.addA));
        return o;
    });

    // MovieClip
    Object* clipCtor = newFunction([](Vm&, Object*, Args&) -> Value { return {}; }, m_clipProto);
    g->setOwn("MovieClip", clipCtor).flags |= kDontEnum;
    installClipMethods(m_clipProto);
}

} // namespace swf::avm1
