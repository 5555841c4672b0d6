#include "swf/avm1/TextFormatClass.h"
#include "swf/avm1/NativeHelpers.h"

#include "swf/avm1/Vm.h"

#include <cmath>
#include <limits>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;

// The members in the constructor's order, then those it does not take.
const char* const kConstructorMembers[] = {"font",   "size",        "color",       "bold",   "italic",
                                           "underline", "url",      "target",      "align",  "leftMargin",
                                           "rightMargin", "indent", "leading"};
struct MemberInfo {
    const char* name;
    uint16_t flags;
};
const MemberInfo kMembers[] = {
    {"align", 0},       {"blockIndent", 0}, {"bold", 0},         {"bullet", 0},
    {"color", 0},       {"display", 0},     {"font", 0},         {"indent", 0},
    {"italic", 0},      {"kerning", kOnlySwf8Up}, {"leading", 0}, {"leftMargin", 0},
    {"letterSpacing", kOnlySwf8Up}, {"rightMargin", 0}, {"size", 0}, {"tabStops", 0},
    {"target", 0},      {"underline", 0},   {"url", 0},
};

const char* const kAlignNames[] = {"left", "right", "center", "justify"};

} // namespace

int32_t TextFormats::roundInt(double x) {
    if (!std::isfinite(x)) return std::numeric_limits<int32_t>::min();
    const double r = std::nearbyint(x); // half to even
    if (r < -2147483648.0 || r > 2147483647.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

TextFormats::TextFormats(Vm& vm) : m_vm(vm) {
    m_proto = vm.newObject();
    for (const MemberInfo& m : kMembers) {
        const std::string name = m.name;
        Property& p = m_proto->setOwn(name, Value{});
        p.flags = kDontEnum | kDontDelete | m.flags;
        p.getter = vm.newFunction([this, name](Vm&, Object* self, Args&) -> Value {
            Stored* s = stored(self);
            return s ? get(*s, name) : Value{};
        });
        p.setter = vm.newFunction([this, name](Vm&, Object* self, Args& a) -> Value {
            if (Stored* s = stored(self)) set(*s, name, arg(a, 0));
            return {};
        });
    }
    native::method(vm, m_proto, "getTextExtent", [this](Vm& vm, Object* self, Args& a) -> Value {
        // Sizes from the format's own font size: an average advance of
        // half the size a character, lines as high as the size. With a
        // width the text wraps within it (less the field's gutters) and
        // the field is that wide. Empty text has no size. The answer is
        // a bare object, without Object's prototype.
        Stored* s = stored(self);
        if (!s || a.empty()) return {};
        const QString text = QString::fromStdString(vm.toString(a[0]));
        std::optional<double> fieldWidth;
        if (a.size() > 1 && !a[1].isUndefined()) {
            const double w = vm.toNumber(a[1]);
            if (std::isfinite(w)) fieldWidth = std::floor(w);
        }
        const double size = s->patch.size.value_or(12);
        const double ascent = std::round(size * 0.9), descent = std::round(size * 0.22);
        const double advance = size * 0.5;
        double width = std::round(text.size() * advance);
        double lines = text.isEmpty() ? 0 : 1;
        if (fieldWidth && !text.isEmpty()) {
            const double room = std::max(advance, *fieldWidth - 4);
            const double perLine = std::max(1.0, std::floor(room / advance));
            lines = std::ceil(text.size() / perLine);
            width = std::min(width, std::round(perLine * advance));
        }
        const double height = lines * (ascent + descent);
        Object* o = vm.newObject();
        o->proto = nullptr;
        o->setOwn("ascent", ascent);
        o->setOwn("descent", descent);
        o->setOwn("width", width);
        o->setOwn("height", height);
        o->setOwn("textFieldHeight", height + 4);
        o->setOwn("textFieldWidth", fieldWidth ? *fieldWidth : width + 4);
        return o;
    });
    Object* ctor = vm.newFunction(
        [this](Vm& vm, Object* self, Args& a) -> Value {
            if (!self) return {};
            Stored& s = m_formats[self];
            for (size_t i = 0; i < std::size(kConstructorMembers) && i < a.size(); ++i)
                set(s, kConstructorMembers[i], a[i], true);
            (void)vm;
            return {};
        },
        m_proto);
    vm.global()->setOwn("TextFormat", ctor).flags |= kDontEnum;
}

TextFormats::Stored* TextFormats::stored(Object* self) {
    auto it = m_formats.find(self);
    return it == m_formats.end() ? nullptr : &it->second;
}

void TextFormats::set(Stored& s, const std::string& name, const Value& v, bool fromConstructor) {
    TextFormatPatch& p = s.patch;
    const bool unset = v.isUndefined() || v.isNull();
    const int version = m_vm.version();
    auto toNumber = [&](const Value& x) { return m_vm.toNumber(x); };
    auto toText = [&]() { return QString::fromStdString(m_vm.toString(v)); };
    auto text = [&](std::optional<QString>& into) {
        if (unset) into.reset();
        else into = toText();
    };
    auto flag = [&](std::optional<bool>& into) {
        if (unset) into.reset();
        else into = m_vm.toBoolean(v);
    };
    // Whole numbers: the constructor cuts them to 32-bit integers; the
    // setters do the same before Flash 8, where the indents and leading
    // are never below zero, and round half to even from Flash 8 on.
    auto whole = [&](std::optional<double>& into, bool margin, bool indent) {
        if (unset) return into.reset();
        double n = toNumber(v);
        if (fromConstructor) {
            into = Vm::toInt32(n);
        } else if (version >= 8) {
            if (margin && !(n >= 0)) n = 0;
            into = roundInt(n);
        } else {
            int32_t i = Vm::toInt32(n);
            if ((margin || indent) && i < 0) i = 0;
            into = i;
        }
    };
    if (name == "font") text(p.font);
    else if (name == "url") text(p.url);
    else if (name == "target") text(p.target);
    else if (name == "bold") flag(p.bold);
    else if (name == "italic") flag(p.italic);
    else if (name == "underline") flag(p.underline);
    else if (name == "bullet") flag(p.bullet);
    else if (name == "kerning") flag(p.kerning);
    else if (name == "size") whole(p.size, false, false);
    else if (name == "indent") whole(p.indent, false, true);
    else if (name == "leading") whole(p.leading, false, true);
    else if (name == "blockIndent") whole(p.blockIndent, false, true);
    else if (name == "leftMargin") whole(p.leftMargin, true, false);
    else if (name == "rightMargin") whole(p.rightMargin, true, false);
    else if (name == "letterSpacing") {
        if (unset) p.letterSpacing.reset();
        else p.letterSpacing = toNumber(v);
    } else if (name == "color") {
        if (unset) p.color.reset();
        else p.color = static_cast<uint32_t>(Vm::toInt32(toNumber(v)));
    } else if (name == "align") {
        // An alignment it does not know, undefined and null leave it.
        if (unset) return;
        const QString a = toText().toLower();
        for (int i = 0; i < 4; ++i)
            if (a == kAlignNames[i]) p.align = i;
    } else if (name == "display") {
        // Anything but the three it knows is a block.
        const QString d = unset ? QString() : QString::fromStdString(m_vm.toString(v));
        s.display = d == "inline" || d == "none" ? d : QString("block");
    } else if (name == "tabStops") {
        // The value's indexed members up to its length; numbers and
        // booleans have none, a string its length but no members. An
        // empty list leaves a format without tab stops without them.
        if (unset) return p.tabStops.reset();
        std::vector<double> stops;
        double count = 0;
        Object* o = v.object();
        if (o) count = m_vm.toNumber(m_vm.getMember(o, "length"));
        else if (v.isString()) count = static_cast<double>(QString::fromStdString(m_vm.toString(v)).size());
        if (!(count > 0)) count = 0;
        for (int i = 0; i < std::min(count, 1000.0); ++i) {
            const double n = o ? m_vm.toNumber(m_vm.getMember(o, std::to_string(i)))
                               : std::numeric_limits<double>::quiet_NaN();
            stops.push_back(version >= 8 ? roundInt(n) : Vm::toInt32(n));
        }
        if (stops.empty() && !p.tabStops) return;
        p.tabStops = std::move(stops);
    }
}

Value TextFormats::get(const Stored& s, const std::string& name) {
    const TextFormatPatch& p = s.patch;
    auto out = [](const auto& member) -> Value {
        if (!member) return Null{};
        using T = std::decay_t<decltype(*member)>;
        if constexpr (std::is_same_v<T, QString>) return member->toStdString();
        else if constexpr (std::is_same_v<T, bool>) return *member;
        else return static_cast<double>(*member);
    };
    if (name == "font") return out(p.font);
    if (name == "url") return out(p.url);
    if (name == "target") return out(p.target);
    if (name == "bold") return out(p.bold);
    if (name == "italic") return out(p.italic);
    if (name == "underline") return out(p.underline);
    if (name == "bullet") return out(p.bullet);
    if (name == "kerning") return out(p.kerning);
    if (name == "size") return out(p.size);
    if (name == "indent") return out(p.indent);
    if (name == "leading") return out(p.leading);
    if (name == "blockIndent") return out(p.blockIndent);
    if (name == "leftMargin") return out(p.leftMargin);
    if (name == "rightMargin") return out(p.rightMargin);
    if (name == "letterSpacing") return out(p.letterSpacing);
    if (name == "color") return out(p.color);
    if (name == "align") return p.align ? Value(std::string(kAlignNames[std::clamp(*p.align, 0, 3)])) : Value(Null{});
    if (name == "display") return s.display.toStdString();
    if (name == "tabStops") {
        if (!p.tabStops) return Null{};
        std::vector<Value> items;
        for (double d : *p.tabStops)
            items.emplace_back(d);
        return m_vm.newArray(std::move(items));
    }
    return {};
}

Object* TextFormats::make(const TextFormatPatch& patch) {
    Object* o = m_vm.newObject(m_proto);
    m_formats[o].patch = patch;
    return o;
}

TextFormatPatch TextFormats::read(Object* format) {
    if (!format) return {};
    if (Stored* s = stored(format)) return s->patch;
    // Another object: its members of those names, converted the same way.
    Stored s;
    for (const MemberInfo& m : kMembers) {
        if (std::string(m.name) == "display") continue;
        const Value v = m_vm.getMember(format, m.name);
        if (!v.isUndefined()) set(s, m.name, v);
    }
    return s.patch;
}

} // namespace swf::avm1
