// TextField.StyleSheet (Flash 7 on): named styles kept twice, as the
// script gave them (_css, each a copy) and as TextFormats made by
// transform (_styles). parseCSS reads CSS text into styles, hyphenated
// property names becoming camel case (font-family: fontFamily).
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/TextFieldClass.h"

#include "swf/avm1/Vm.h"

#include <QRegularExpression>
#include <QString>

#include <cmath>

namespace swf::avm1 {

using native::Args;
using native::arg;

namespace {

Object* copyOf(Vm& vm, Object* from) {
    Object* o = vm.newObject();
    for (const std::string& k : from->keys()) {
        Property* p = from->findOwn(k);
        if (!p || (p->flags & kDontEnum)) continue;
        const std::string name = p->name; // a getter may change `from`
        o->setOwn(name, vm.getMember(from, name));
    }
    return o;
}

Object* member(Vm& vm, Object* self, const char* name) {
    Object* o = vm.getMember(self, name).object();
    if (!o) {
        o = vm.newObject();
        vm.setMember(self, name, o);
        if (Property* p = self->findOwn(name)) p->flags |= kDontEnum;
    }
    return o;
}

// A CSS length or size: its leading number.
Value cssNumber(const QString& s) {
    static const QRegularExpression num("^\\s*(-?\\d+(\\.\\d+)?)");
    const auto m = num.match(s);
    if (!m.hasMatch()) return Value{};
    return m.captured(1).toDouble();
}

// A CSS colour, #rrggbb or #rgb; undefined when it is none.
Value cssColor(const QString& s) {
    QString t = s.trimmed();
    if (!t.startsWith('#')) return Value{};
    t = t.mid(1);
    bool ok = false;
    const uint v = t.toUInt(&ok, 16);
    if (!ok) return Value{};
    return static_cast<double>(v);
}

} // namespace

void TextFields::installStyleSheet() {
    Vm& vm = m_vm;
    if (vm.version() < 7) return;
    Object* fieldCtor = vm.getMember(vm.global(), "TextField").object();
    if (!fieldCtor) return;
    Object* proto = vm.newObject();
    Object* ctor = vm.newFunction([](Vm&, Object*, Args&) -> Value { return {}; }, proto);
    fieldCtor->setOwn("StyleSheet", ctor).flags |= kDontEnum;
    auto fn = [&](const char* name, NativeFunction f) {
        proto->setOwn(name, vm.newFunction(std::move(f))).flags |= kDontEnum | kDontDelete | kReadOnly;
    };
    fn("clear", [](Vm& vm, Object* self, Args&) -> Value {
        if (!self) return {};
        for (const char* name : {"_css", "_styles"}) {
            vm.setMember(self, name, vm.newObject());
            if (Property* p = self->findOwn(name)) p->flags |= kDontEnum;
        }
        return {};
    });
    fn("getStyle", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return Null{};
        Object* css = vm.getMember(self, "_css").object();
        Object* style = css ? vm.getMember(css, vm.toString(arg(a, 0))).object() : nullptr;
        return style ? Value(copyOf(vm, style)) : Value(Null{});
    });
    fn("setStyle", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        const std::string name = vm.toString(arg(a, 0));
        Object* css = member(vm, self, "_css");
        Object* styles = member(vm, self, "_styles");
        Object* style = arg(a, 1).object();
        Object* copy = style ? copyOf(vm, style) : nullptr;
        // A name given no style object keeps a null style.
        vm.setMember(css, name, copy ? Value(copy) : Value(Null{}));
        vm.setMember(styles, name,
                     vm.call(vm.getMember(self, "transform"), self, {copy ? Value(copy) : Value(Null{})}));
        return {};
    });
    fn("getStyleNames", [](Vm& vm, Object* self, Args&) -> Value {
        std::vector<Value> names;
        if (Object* css = self ? vm.getMember(self, "_css").object() : nullptr)
            for (const std::string& k : css->keys())
                if (Property* p = css->findOwn(k); p && !(p->flags & kDontEnum)) names.emplace_back(p->name);
        return vm.newArray(std::move(names));
    });
    fn("transform", [this](Vm& vm, Object*, Args& a) -> Value {
        Object* style = arg(a, 0).object();
        if (!style) return Null{};
        Object* format = m_formats->make({});
        auto text = [&](const char* name) -> std::optional<QString> {
            const Value v = vm.getMember(style, name);
            if (v.isUndefined()) return std::nullopt;
            return QString::fromStdString(vm.toString(v));
        };
        if (auto v = text("color")) {
            const Value c = cssColor(*v);
            if (!c.isUndefined()) vm.setMember(format, "color", c);
        }
        if (auto v = text("display")) vm.setMember(format, "display", v->toStdString());
        if (auto v = text("fontFamily")) {
            QStringList faces;
            for (QString f : v->split(',')) {
                f = f.trimmed();
                if (f == "mono") f = "_typewriter";
                else if (f == "sans-serif") f = "_sans";
                else if (f == "serif") f = "_serif";
                faces << f;
            }
            vm.setMember(format, "font", faces.join(',').toStdString());
        }
        auto number = [&](const char* css, const char* prop) {
            if (auto v = text(css)) {
                const Value n = cssNumber(*v);
                if (!n.isUndefined()) vm.setMember(format, prop, n);
            }
        };
        number("fontSize", "size");
        number("marginLeft", "leftMargin");
        number("marginRight", "rightMargin");
        number("textIndent", "indent");
        number("leading", "leading");
        number("letterSpacing", "letterSpacing");
        if (auto v = text("fontWeight")) vm.setMember(format, "bold", *v == "bold");
        if (auto v = text("fontStyle")) vm.setMember(format, "italic", *v == "italic");
        if (auto v = text("textDecoration")) vm.setMember(format, "underline", *v == "underline");
        if (auto v = text("textAlign")) vm.setMember(format, "align", v->toStdString());
        if (auto v = text("kerning")) vm.setMember(format, "kerning", *v == "true");
        return format;
    });
    NativeFunction parse = [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return false;
        const QString css = QString::fromStdString(vm.toString(arg(a, 0)));
        qsizetype pos = 0;
        std::vector<std::pair<QStringList, Object*>> parsed;
        while (true) {
            const qsizetype open = css.indexOf('{', pos);
            if (open < 0) {
                if (!css.mid(pos).trimmed().isEmpty()) return false;
                break;
            }
            const qsizetype close = css.indexOf('}', open);
            if (close < 0) return false;
            QStringList selectors;
            for (const QString& s : css.mid(pos, open - pos).split(',')) {
                const QString t = s.trimmed();
                static const QRegularExpression space("\\s");
                if (t.isEmpty() || t.contains(space)) return false;
                selectors << t;
            }
            Object* style = vm.newObject();
            for (const QString& decl : css.mid(open + 1, close - open - 1).split(';')) {
                const qsizetype colon = decl.indexOf(':');
                if (colon < 0) {
                    if (!decl.trimmed().isEmpty()) return false;
                    continue;
                }
                QString name = decl.left(colon).trimmed();
                QString camel;
                bool upper = false;
                for (QChar c : name) {
                    if (c == '-') {
                        upper = true;
                        continue;
                    }
                    camel += upper ? c.toUpper() : c;
                    upper = false;
                }
                // The value keeps the white space after it.
                QString value = decl.mid(colon + 1);
                while (!value.isEmpty() && value.front().isSpace())
                    value.remove(0, 1);
                style->setOwn(camel.toStdString(), value.toStdString());
            }
            parsed.push_back({selectors, style});
            pos = close + 1;
        }
        // Each selector takes the style as read, replacing what it had.
        Object* cssObject = member(vm, self, "_css");
        Object* styles = member(vm, self, "_styles");
        for (const auto& [selectors, style] : parsed)
            for (const QString& s : selectors) {
                vm.setMember(cssObject, s.toStdString(), copyOf(vm, style));
                vm.setMember(styles, s.toStdString(), vm.call(vm.getMember(self, "transform"), self, {Value(style)}));
            }
        return true;
    };
    // "#rrggbb" exactly, as a number; null for anything else.
    fn("parseColor", [](Vm& vm, Object*, Args& a) -> Value {
        const Value v = arg(a, 0);
        if (v.isUndefined() || v.isNull()) return Null{};
        static const QRegularExpression hex("^#[0-9A-Fa-f]{6}$");
        const QString t = QString::fromStdString(vm.toString(v));
        if (!hex.match(t).hasMatch()) return Null{};
        return static_cast<double>(t.mid(1).toUInt(nullptr, 16));
    });
    // CSS's generic families as Flash Player's device font names, in any
    // case; other names as given.
    fn("parseCSSFontFamily", [](Vm& vm, Object*, Args& a) -> Value {
        const Value v = arg(a, 0);
        if (v.isUndefined() || v.isNull()) return v;
        const QString t = QString::fromStdString(vm.toString(v));
        const QString lower = t.toLower();
        if (lower == "mono") return std::string("_typewriter");
        if (lower == "sans-serif") return std::string("_sans");
        if (lower == "serif") return std::string("_serif");
        return t.toStdString();
    });
    fn("parseCSS", parse);
    fn("parse", parse);
    fn("load", [](Vm&, Object*, Args&) -> Value { return false; });
}

} // namespace swf::avm1
