// String.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace swf::avm1 {

namespace {
using native::Args;
using native::arg;
using native::method;

// String methods read their positions and lengths as 32-bit integers:
// NaN and Infinity are 0.
double integer(Vm& vm, const Value& v) {
    return static_cast<double>(Vm::toInt32(vm.toNumber(v)));
}
} // namespace

void Vm::installStringClass() {
    Vm& vm = *this;
    Object* g = m_global;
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
        double i = integer(vm, arg(a, 0));
        if (std::isnan(i) || i < 0 || i >= static_cast<double>(s.size())) return std::string();
        return out(s.mid(static_cast<qsizetype>(i), 1));
    });
    method(vm, m_stringProto, "charCodeAt", [thisString](Vm& vm, Object* self, Args& a) -> Value {
        QString s = thisString(vm, self);
        double i = integer(vm, arg(a, 0));
        if (std::isnan(i) || i < 0 || i >= static_cast<double>(s.size())) return std::nan("");
        return static_cast<double>(s.at(static_cast<qsizetype>(i)).unicode());
    });
    method(vm, m_stringProto, "indexOf", [thisString](Vm& vm, Object* self, Args& a) -> Value {
        QString s = thisString(vm, self);
        double from = a.size() > 1 ? integer(vm, a[1]) : 0;
        if (std::isnan(from) || from < 0) from = 0;
        if (from > static_cast<double>(s.size())) return -1.0;
        return static_cast<double>(s.indexOf(QString::fromStdString(vm.toString(arg(a, 0))), static_cast<qsizetype>(from)));
    });
    method(vm, m_stringProto, "lastIndexOf", [thisString](Vm& vm, Object* self, Args& a) -> Value {
        QString s = thisString(vm, self);
        const QString what = QString::fromStdString(vm.toString(arg(a, 0)));
        if (a.size() > 1 && !a[1].isUndefined()) {
            // A start below 0 finds nothing; a start past the end searches all.
            const double from = integer(vm, a[1]);
            if (from < 0) return -1.0;
            if (!std::isnan(from) && from < static_cast<double>(s.size()))
                return static_cast<double>(s.lastIndexOf(what, static_cast<qsizetype>(from)));
        }
        return static_cast<double>(s.lastIndexOf(what));
    });
    auto substring = [thisString, out](Vm& vm, Object* self, Args& a, bool lengthForm) -> Value {
        QString s = thisString(vm, self);
        const double n = static_cast<double>(s.size());
        double from = integer(vm, arg(a, 0));
        if (std::isnan(from)) from = 0;
        if (lengthForm && from < 0) from += n;
        from = std::clamp(from, 0.0, n);
        double to;
        if (lengthForm) {
            // substr: a length below 0 counts back from the end, and then
            // what it takes must end before the string does.
            double len = a.size() > 1 && !a[1].isUndefined() ? integer(vm, a[1]) : n;
            if (std::isnan(len)) len = 0;
            if (len < 0) {
                len += n;
                if (len < 0 || from + len >= n) len = 0;
            }
            to = std::min(n, from + std::trunc(len));
        } else {
            // substring: nothing from a start at or past the end.
            if (from >= n) return std::string();
            to = a.size() > 1 && !a[1].isUndefined() ? integer(vm, a[1]) : n;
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
            double i = v.isUndefined() ? def : integer(vm, v);
            if (std::isnan(i)) i = 0;
            if (i < 0) i += n;
            return std::clamp(i, 0.0, n);
        };
        double from = idx(arg(a, 0), 0), to = idx(arg(a, 1), n);
        if (to <= from) return std::string();
        return out(s.mid(static_cast<qsizetype>(from), static_cast<qsizetype>(to - from)));
    });
    method(vm, m_stringProto, "concat", [thisString, out](Vm& vm, Object* self, Args& a) -> Value {
        QString s = thisString(vm, self);
        for (const Value& v : a)
            s += QString::fromStdString(vm.toString(v));
        return out(s);
    });
    method(vm, m_stringProto, "toUpperCase", [thisString, out](Vm& vm, Object* self, Args&) { return out(thisString(vm, self).toUpper()); });
    method(vm, m_stringProto, "toLowerCase", [thisString, out](Vm& vm, Object* self, Args&) { return out(thisString(vm, self).toLower()); });
    // split: no separator gives the whole string; an empty one gives the
    // characters from Flash 6 on (the whole string before). A limit of 0
    // or less gives nothing in Flash 5, one empty string later.
    method(vm, m_stringProto, "split", [thisString, out](Vm& vm, Object* self, Args& a) -> Value {
        QString s = thisString(vm, self);
        Object* list = vm.newArray();
        if (a.empty() || a[0].isUndefined()) {
            list->elements.push_back(out(s));
            return list;
        }
        const QString sep = QString::fromStdString(vm.toString(a[0]));
        size_t limit = SIZE_MAX;
        if (a.size() > 1 && !a[1].isUndefined()) {
            const int32_t n = Vm::toInt32(vm.toNumber(a[1]));
            if (n <= 0) {
                if (vm.version() >= 6) list->elements.push_back(std::string());
                return list;
            }
            limit = static_cast<size_t>(n);
        }
        if (sep.isEmpty() && vm.version() >= 6) {
            for (qsizetype i = 0; i < s.size() && list->elements.size() < limit; ++i)
                list->elements.push_back(out(s.mid(i, 1)));
            return list;
        }
        if (sep.isEmpty()) {
            list->elements.push_back(out(s));
            return list;
        }
        for (const QString& piece : s.split(sep)) {
            if (list->elements.size() >= limit) break;
            list->elements.push_back(out(piece));
        }
        return list;
    });
    stringCtor->setOwn("fromCharCode", newFunction([](Vm& vm, Object*, Args& a) -> Value {
        // Flash Player's strings end at a NUL: a code 0 ends the result.
        // Each code is one character in UTF-8, a surrogate too (three
        // bytes, as Flash Player writes it), never joined with the next.
        std::string s;
        for (auto& v : a) {
            const unsigned code = static_cast<unsigned>(Vm::toInt32(vm.toNumber(v))) & 0xFFFF;
            if (code == 0) break;
            if (code < 0x80) {
                s += static_cast<char>(code);
            } else if (code < 0x800) {
                s += static_cast<char>(0xC0 | (code >> 6));
                s += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                s += static_cast<char>(0xE0 | (code >> 12));
                s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (code & 0x3F));
            }
        }
        return s;
    })).flags |= kDontEnum;

}

} // namespace swf::avm1
