#include "swf/avm1/TextFieldClass.h"
#include "swf/avm1/DisplayProperties.h"
#include "swf/avm1/NativeHelpers.h"

#include "swf/avm1/Vm.h"
#include "swf/format/TagParser.h"
#include "swf/player/Dictionary.h"
#include "swf/player/SpriteInstance.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <variant>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;

// Scripts see timeline depths from -16384; their own objects go from 0 up.
constexpr double kMaxScriptDepth = 2130690044.0;
// Bounds of a script-made field, in pixels a side.
constexpr double kMaxFieldPixels = 1e6;

double colorNumber(Rgba c) {
    return static_cast<double>((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b);
}

Rgba colorFrom(double n, uint8_t alpha = 255) {
    const uint32_t v = std::isfinite(n) ? static_cast<uint32_t>(static_cast<int64_t>(n)) : 0;
    return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), alpha};
}

QString escapeHtml(const QString& s) {
    QString out = s;
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    return out;
}

// The bytes of a DefineEditText after its id: a field from the origin to
// (`width`, `height`) twips with no font, text or variable, as
// createTextField makes.
std::vector<uint8_t> emptyFieldBody(int32_t width, int32_t height) {
    // A RECT of four signed fields as wide as the largest value needs.
    const int32_t xMin = std::min(0, width), xMax = std::max(0, width);
    const int32_t yMin = std::min(0, height), yMax = std::max(0, height);
    int bits = 1;
    for (int32_t v : {xMin, xMax, yMin, yMax})
        while (bits < 31 && (v >> (bits - 1)) != 0 && (v >> (bits - 1)) != -1)
            ++bits;
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int used = 0;
    auto put = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1u);
            if (++used == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                used = 0;
            }
        }
    };
    put(static_cast<uint32_t>(bits), 5);
    put(static_cast<uint32_t>(xMin), bits);
    put(static_cast<uint32_t>(xMax), bits);
    put(static_cast<uint32_t>(yMin), bits);
    put(static_cast<uint32_t>(yMax), bits);
    if (used) out.push_back(static_cast<uint8_t>(acc << (8 - used)));
    out.push_back(0); // no text, wrap, multiline, ... font
    out.push_back(0); // no autoSize, layout, border, html
    out.push_back(0); // no variable
    return out;
}

const RawCharacter* editTextOf(const DisplayObject& d) {
    auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&d.character);
    return raw && *raw && (*raw)->tagCode == tags::DefineEditText ? raw->get() : nullptr;
}

} // namespace

// A field's display properties: its box is its size, and _width and
// _height change the box, not its scale.
class TextFields::Binding final : public DisplayBinding {
public:
    explicit Binding(TextFields& fields) : m_fields(fields) {}
    bool present(Vm&, Object* self) const override { return m_fields.fieldOf(self) != nullptr; }
    DisplayObject* placed(Vm&, Object* self) const override {
        Field* f = m_fields.fieldOf(self);
        return f ? f->object : nullptr;
    }
    QRectF bounds(Vm&, Object* self) const override {
        Field* f = m_fields.fieldOf(self);
        if (!f) return {};
        const Rect r = autoSizedBounds(f->def, m_fields.layout(*f));
        return QRectF(r.xMin, r.yMin, r.xMax - r.xMin, r.yMax - r.yMin);
    }
    void resize(Vm&, Object* self, bool height, double pixels) const override {
        Field* f = m_fields.fieldOf(self);
        if (!f) return;
        const Matrix& m = f->object->matrix;
        const double scale = height ? std::hypot(m.c, m.d) : std::hypot(m.a, m.b);
        if (scale <= 0 || pixels < 0) return;
        const auto size = static_cast<int32_t>(std::trunc(std::min(pixels / scale, kMaxFieldPixels) * 20));
        if (height)
            f->def.bounds.yMax = f->def.bounds.yMin + size;
        else
            f->def.bounds.xMax = f->def.bounds.xMin + size;
        m_fields.changed(*f);
    }

private:
    TextFields& m_fields;
};

TextFields::TextFields(Vm& vm) : m_vm(vm), m_binding(std::make_unique<Binding>(*this)) {
    m_formats = std::make_unique<TextFormats>(vm);
    installField();
    installSelection();
    installStyleSheet();
    installTextSnapshot(vm);
}

TextFields::~TextFields() = default;

SpriteInstance* TextFields::holder(const DisplayObject* d) {
    SpriteInstance* root = m_vm.root();
    if (!root || !d) return nullptr;
    // Where the field was last found, when it is still there: the clip's
    // object forgets its timeline when the timeline goes.
    auto known = m_holders.find(d);
    if (known != m_holders.end()) {
        const auto [clip, depth] = known->second;
        if (clip->clip && clip->clip->childAt(depth) == d) return clip->clip;
        m_holders.erase(known);
    }
    std::vector<std::pair<SpriteInstance*, int>> work{{root, 0}};
    while (!work.empty()) {
        auto [cur, nesting] = work.back();
        work.pop_back();
        for (const auto& [at, child] : cur->children()) {
            if (child.get() == d) {
                if (m_holders.size() >= 4096) m_holders.clear();
                m_holders[d] = {m_vm.clipObject(cur), at};
                return cur;
            }
            if (child->sprite && nesting < 128) work.push_back({child->sprite.get(), nesting + 1});
        }
    }
    return nullptr;
}

TextFields::Field* TextFields::record(DisplayObject& d) {
    // Fields became objects to scripts with Flash 6.
    const RawCharacter* character = m_vm.version() >= 6 ? editTextOf(d) : nullptr;
    if (!character) return nullptr;
    auto it = m_fields.find(&d);
    if (it != m_fields.end() && it->second.character == character) return &it->second;
    // A new field, or another at the address of one that went.
    Field f;
    f.object = &d;
    f.character = character;
    f.def = parseEditText(character->id, character->body, m_vm.version());
    f.script = m_vm.newObject(m_proto);
    f.script->display = m_binding.get();
    // A field is a broadcaster listening to itself.
    f.script->setOwn("_listeners", m_vm.newArray({Value(f.script)})).flags |= kDontEnum;
    // The format the tag gives: its font by name, size, colour, layout.
    const EditTextDef& def = f.def;
    TextFormatData base;
    const Font* font = nullptr;
    if (def.hasFont) {
        const Dictionary* dict = d.definition().dictionary;
        if (!dict && d.context) dict = d.context->dictionary;
        if (dict != m_fontsOf) {
            m_fonts.reset(dict, m_vm.version());
            m_fontsOf = dict;
        }
        font = m_fonts.font(def.fontId);
    }
    if (font && !font->name.isEmpty()) base.font = font->name;
    else if (!def.fontClass.isEmpty()) base.font = def.fontClass;
    f.ownFace = base.font;
    base.size = def.fontHeight / 20.0;
    base.color = static_cast<uint32_t>(colorNumber(def.color));
    base.bold = font && font->bold;
    base.italic = font && font->italic;
    base.align = std::min<int>(def.align, 3);
    base.leftMargin = def.leftMargin / 20.0;
    base.rightMargin = def.rightMargin / 20.0;
    base.indent = def.indent / 20.0;
    base.leading = def.leading / 20.0;
    f.newFormat = base;
    f.tagFormat = base;
    f.html = def.html;
    QString text = def.initialText.left(kMaxFieldChars);
    if (def.html) {
        f.content.setHtml(text, base, htmlBreaks(def), false);
    } else {
        text.replace("\r\n", "\r").replace('\n', '\r');
        f.content.setText(text, base);
    }
    if (it != m_fields.end()) m_objects.erase(it->second.script);
    m_objects[f.script] = &d;
    Field& stored = m_fields[&d] = std::move(f);
    return &stored;
}

bool TextFields::htmlBreaks(const EditTextDef& def) const {
    // Paragraph ends and <br> break the lines of multiline fields, and of
    // every field in movies before Flash 7.
    return def.multiline || m_vm.version() < 7;
}

Object* TextFields::wrap(DisplayObject& d) {
    Field* f = record(d);
    return f ? f->script : nullptr;
}

TextFields::Field* TextFields::fieldOf(Object* self) {
    auto it = m_objects.find(self);
    if (it == m_objects.end()) return nullptr;
    auto f = m_fields.find(it->second);
    if (f == m_fields.end() || f->second.script != self) return nullptr;
    // The field may have left the display list; then it is gone for good.
    SpriteInstance* parent = holder(f->second.object);
    if (!parent || editTextOf(*f->second.object) != f->second.character) {
        m_objects.erase(it);
        m_fields.erase(f);
        return nullptr;
    }
    return &f->second;
}

const EditTextDef* TextFields::definition(const DisplayObject& d) {
    auto it = m_fields.find(&d);
    if (it == m_fields.end() || !it->second.touched || it->second.character != editTextOf(d)) return nullptr;
    return &it->second.def;
}

void TextFields::changed(Field& f) {
    f.touched = true;
    f.def.revision = ++m_revision;
    if (f.object->context) ++f.object->context->revision;
}

FieldLayout TextFields::layout(Field& f) {
    const Dictionary* dict = f.object->definition().dictionary;
    if (!dict && f.object->context) dict = f.object->context->dictionary;
    if (dict != m_fontsOf) {
        m_fonts.reset(dict, m_vm.version());
        m_fontsOf = dict;
    }
    refreshBound(f);
    return layoutField(f.def, m_fonts);
}

QString TextFields::plainText(const Field& f) {
    return f.content.text();
}

void TextFields::contentChanged(Field& f) {
    auto paragraphs = std::make_shared<std::vector<TextParagraph>>(f.content.paragraphs());
    // Spans in the tag's own font draw with the field's font, as before a
    // script touched it.
    for (TextParagraph& p : *paragraphs)
        for (TextSpan& s : p.spans)
            if (s.face == f.ownFace) s.face.clear();
    f.def.rich = std::move(paragraphs);
    f.def.richText = f.content.text();
    f.def.initialText = f.def.richText;
    changed(f);
}

void TextFields::setText(Field& f, const QString& text, bool asHtml) {
    QString t = text.left(kMaxFieldChars);
    if (asHtml) {
        // HTML starts from the field's own format; text set later goes on
        // in the format the HTML ended with.
        f.content.setHtml(t, f.tagFormat, htmlBreaks(f.def), f.condenseWhite, m_vm.version() >= 8);
        if (f.content.length()) f.newFormat = f.content.formatAt(f.content.length() - 1);
    } else {
        // Each of CR and LF ends a line, so CR LF makes two.
        t.replace('\n', '\r');
        f.content.setText(t, f.newFormat);
    }
    f.lastBound.reset();
    contentChanged(f);
}

void TextFields::refreshBound(Field& f) {
    if (f.def.variableName.isEmpty()) return;
    SpriteInstance* parent = holder(f.object);
    if (!parent) return;
    std::optional<std::string> v = m_vm.readVariable(*parent, f.def.variableName.toStdString());
    if (!v) return;
    const QString text = QString::fromStdString(*v).left(kMaxFieldChars);
    if (f.lastBound && *f.lastBound == text) return;
    const bool same = !f.html && text == f.content.text();
    if (!same) {
        if (f.html) {
            f.content.setHtml(text, f.newFormat, htmlBreaks(f.def), f.condenseWhite, m_vm.version() >= 8);
        } else {
            QString t = text;
            t.replace('\n', '\r');
            f.content.setText(t, f.content.length() ? f.content.formatAt(0) : f.newFormat);
        }
        contentChanged(f);
    }
    f.lastBound = text;
}

std::optional<QString> TextFields::boundText(const DisplayObject& d, const EditTextDef& def) {
    if (def.variableName.isEmpty()) return std::nullopt;
    auto it = m_fields.find(&d);
    if (it != m_fields.end() && it->second.character == editTextOf(d)) {
        // The field's own record follows the variable; the drawer shows it.
        Field& f = it->second;
        const uint64_t saved = m_revision;
        PlayerContext* context = f.object->context;
        const uint64_t contextRevision = context ? context->revision : 0;
        refreshBound(f);
        m_revision = saved;
        if (context) context->revision = contextRevision;
        return f.def.initialText;
    }
    SpriteInstance* parent = holder(&d);
    if (!parent) return std::nullopt;
    std::optional<std::string> v = m_vm.readVariable(*parent, def.variableName.toStdString());
    if (!v) return std::nullopt;
    return QString::fromStdString(*v).left(kMaxFieldChars);
}

void TextFields::setVariable(Field& f, const QString& text) {
    if (f.def.variableName.isEmpty()) return;
    SpriteInstance* parent = holder(f.object);
    if (!parent) return;
    const std::string path = f.def.variableName.toStdString();
    const size_t cut = path.find_last_of(".:/");
    Object* base = m_vm.clipObject(parent);
    Object* target = cut == std::string::npos ? base : m_vm.resolveTarget(path.substr(0, cut), base);
    if (target) m_vm.setMember(target, cut == std::string::npos ? path : path.substr(cut + 1), text.toStdString());
    f.lastBound = text;
}

TextFields::Scroll TextFields::scrollInfo(Field& f) {
    const FieldLayout l = layout(f);
    Scroll s{};
    s.lines = std::max(1, l.lines);
    const double lineHeight = l.lines > 0 ? l.textHeight / l.lines : 0;
    const double room = f.def.bounds.height() - 2 * kFieldGutter;
    s.visible = lineHeight > 0 ? std::max(1, static_cast<int>(std::floor((room + 1e-6) / lineHeight))) : s.lines;
    s.maxScroll = std::max(1, s.lines - s.visible + 1);
    const double widthRoom = f.def.bounds.width() - 2 * kFieldGutter;
    s.maxHScroll = f.def.wordWrap ? 0 : std::max(0, static_cast<int>(std::round((l.textWidth - widthRoom) / 20.0)));
    return s;
}

Object* TextFields::formatObject(const std::optional<TextFormatPatch>& p) {
    return m_formats->make(p ? *p : TextFormatPatch{});
}

Object* TextFields::create(Object* parent, const std::string& name, double depth, double x, double y,
                           double width, double height) {
    if (!parent || !parent->clip || std::isnan(depth) || depth < -16384 || depth > kMaxScriptDepth) return nullptr;
    // Whole pixels: the arguments are cut to integers.
    auto twips = [](double px) {
        return std::isfinite(px) ? static_cast<int32_t>(std::trunc(std::clamp(px, -kMaxFieldPixels, kMaxFieldPixels))) * 20
                                 : 0;
    };
    const int32_t w = twips(width), h = twips(height);
    std::shared_ptr<const RawCharacter>& character = m_made[{w, h}];
    if (!character) {
        auto made = std::make_shared<RawCharacter>();
        made->tagCode = tags::DefineEditText;
        made->body = emptyFieldBody(w, h);
        character = made;
    }
    // An empty clip's place, then the field in it.
    static const Timeline empty = [] {
        Timeline t;
        t.frames.emplace_back();
        return t;
    }();
    const int at = static_cast<int>(depth) + SpriteInstance::kScriptDepths;
    DisplayObject* d = parent->clip->placeScripted(0, &empty, at, name);
    if (!d) return nullptr;
    d->sprite.reset();
    d->character = character;
    d->matrix.tx = twips(x);
    d->matrix.ty = twips(y);
    Field* f = record(*d);
    return f ? f->script : nullptr;
}

void TextFields::installField() {
    Vm& vm = m_vm;
    m_proto = vm.newObject();
    Object* ctor = vm.newFunction([](Vm&, Object*, Args&) -> Value { return {}; }, m_proto);
    vm.global()->setOwn("TextField", ctor).flags |= kDontEnum;
    // Flash 5 has the function but no fields as objects: no prototype.
    if (Property* p = ctor->findOwnAny("prototype")) p->flags |= kOnlySwf6Up;
    native::method(vm, ctor, "getFontList", [](Vm& vm, Object*, Args&) -> Value {
        std::vector<Value> names;
        for (const char* n : {"_sans", "_serif", "_typewriter", "Times New Roman", "Arial", "Courier New"})
            names.emplace_back(std::string(n));
        return vm.newArray(std::move(names));
    });

    // The properties in the order Flash Player makes them: scripts that
    // enumerate a field meet them last made first.
    for (const char* name :
         {"gridFitType", "antiAliasType", "thickness", "sharpness", "filters", "scroll", "maxscroll", "borderColor",
          "backgroundColor", "textColor", "tabIndex", "autoSize", "text", "type", "htmlText", "variable", "hscroll",
          "maxhscroll", "maxChars", "embedFonts", "html", "border", "background", "wordWrap", "password", "multiline",
          "selectable", "length", "bottomScroll", "textWidth", "textHeight", "restrict", "condenseWhite",
          "mouseWheelEnabled", "styleSheet"})
        m_proto->setOwn(name, Value{});

    auto method = [&](const char* name, std::function<Value(TextFields&, Field&, Args&)> fn, uint16_t flags = 0) {
        m_proto->setOwn(name, vm.newFunction([this, fn](Vm&, Object* self, Args& a) -> Value {
                   Field* f = fieldOf(self);
                   return f ? fn(*this, *f, a) : Value{};
               }))
            .flags |= kDontEnum | flags;
    };
    // Flash 8's members are plain properties to older movies.
    auto property = [&](const char* name, std::function<Value(TextFields&, Field&)> get,
                        std::function<void(TextFields&, Field&, const Value&)> set, uint16_t flags = 0,
                        int since = 0) {
        Property& p = m_proto->setOwn(name, Value{});
        p.flags = flags;
        if (vm.version() < since) return;
        p.getter = vm.newFunction([this, get](Vm&, Object* self, Args&) -> Value {
            Field* f = fieldOf(self);
            return f ? get(*this, *f) : Value{};
        });
        p.setter = vm.newFunction([this, set](Vm&, Object* self, Args& a) -> Value {
            Field* f = fieldOf(self);
            if (f && set) set(*this, *f, arg(a, 0));
            return {};
        });
    };
    using T = TextFields;
    auto flag = [&](const char* name, bool EditTextDef::*member) {
        property(
            name, [member](T&, Field& f) -> Value { return f.def.*member; },
            [member](T& t, Field& f, const Value& v) {
                f.def.*member = t.m_vm.toBoolean(v);
                t.changed(f);
            });
    };
    auto color = [&](const char* name, Rgba EditTextDef::*member) {
        property(
            name, [member](T&, Field& f) -> Value { return colorNumber(f.def.*member); },
            [member](T& t, Field& f, const Value& v) {
                f.def.*member = colorFrom(t.m_vm.toNumber(v), (f.def.*member).a);
                t.changed(f);
            });
    };
    flag("background", &EditTextDef::background);
    flag("border", &EditTextDef::border);
    flag("wordWrap", &EditTextDef::wordWrap);
    flag("multiline", &EditTextDef::multiline);
    flag("password", &EditTextDef::password);
    flag("embedFonts", &EditTextDef::useOutlines);
    color("backgroundColor", &EditTextDef::backgroundColor);
    color("borderColor", &EditTextDef::borderColor);
    property(
        "textColor", [](T&, Field& f) -> Value { return static_cast<double>(f.newFormat.color); },
        [](T& t, Field& f, const Value& v) {
            // The whole text takes the colour, and so does text to come.
            TextFormatPatch p;
            p.color = static_cast<uint32_t>(colorNumber(colorFrom(t.m_vm.toNumber(v))));
            p.applyTo(f.newFormat);
            f.content.apply(0, f.content.length(), p);
            f.def.color = colorFrom(*p.color, f.def.color.a);
            t.contentChanged(f);
        });
    property(
        "html", [](T&, Field& f) -> Value { return f.html; },
        [](T& t, Field& f, const Value& v) {
            f.html = t.m_vm.toBoolean(v);
            f.def.html = f.html;
            t.changed(f);
        });
    property(
        "condenseWhite", [](T&, Field& f) -> Value { return f.condenseWhite; },
        [](T& t, Field& f, const Value& v) { f.condenseWhite = t.m_vm.toBoolean(v); });
    property(
        "text",
        [](T& t, Field& f) -> Value {
            t.refreshBound(f);
            return f.content.text().toStdString();
        },
        [](T& t, Field& f, const Value& v) {
            const QString text = QString::fromStdString(t.m_vm.toString(v));
            t.setText(f, text, false);
            t.setVariable(f, f.content.text());
        });
    property(
        "htmlText",
        [](T& t, Field& f) -> Value {
            t.refreshBound(f);
            return (f.html ? f.content.html() : f.content.text()).toStdString();
        },
        [](T& t, Field& f, const Value& v) {
            const QString text = QString::fromStdString(t.m_vm.toString(v));
            t.setText(f, text, f.html);
            t.setVariable(f, f.html ? text : f.content.text());
        });
    property(
        "length",
        [](T& t, Field& f) -> Value {
            t.refreshBound(f);
            return static_cast<double>(f.content.length());
        },
        nullptr);
    property(
        "variable",
        [](T&, Field& f) -> Value {
            if (f.def.variableName.isEmpty()) return Null{};
            return f.def.variableName.toStdString();
        },
        [](T& t, Field& f, const Value& v) {
            f.def.variableName = v.isUndefined() || v.isNull() ? QString() : QString::fromStdString(t.m_vm.toString(v));
            f.lastBound.reset();
            t.changed(f);
        });
    property(
        "autoSize",
        [](T&, Field& f) -> Value {
            static const char* const modes[] = {"none", "left", "center", "right"};
            return std::string(modes[std::min<int>(f.def.autoSizeMode, 3)]);
        },
        [](T& t, Field& f, const Value& v) {
            uint8_t mode = 0;
            if (v.isBool()) {
                mode = v.boolean() ? 1 : 0;
            } else {
                const std::string s = t.m_vm.toString(v);
                mode = s == "left" ? 1 : s == "center" ? 2 : s == "right" ? 3 : 0;
            }
            f.def.autoSizeMode = mode;
            f.def.autoSize = mode != 0;
            t.changed(f);
        });
    property(
        "type", [](T&, Field& f) -> Value { return std::string(f.def.readOnly ? "dynamic" : "input"); },
        [](T& t, Field& f, const Value& v) {
            const QString s = QString::fromStdString(t.m_vm.toString(v)).toLower();
            if (s == "input") f.def.readOnly = false;
            else if (s == "dynamic") f.def.readOnly = true;
            t.changed(f);
        });
    property(
        "selectable", [](T&, Field& f) -> Value { return !f.def.noSelect; },
        [](T& t, Field& f, const Value& v) {
            f.def.noSelect = !t.m_vm.toBoolean(v);
            t.changed(f);
        });
    property(
        "maxChars", [](T&, Field& f) -> Value { return f.def.maxLength ? Value(f.def.maxLength) : Value(Null{}); },
        [](T& t, Field& f, const Value& v) {
            const double n = t.m_vm.toNumber(v);
            f.def.maxLength = std::isfinite(n) && n > 0 ? static_cast<uint16_t>(std::min(n, 65535.0)) : 0;
            t.changed(f);
        });
    property(
        "restrict", [](T&, Field& f) -> Value { return f.restrict_.isUndefined() ? Value(Null{}) : f.restrict_; },
        [](T& t, Field& f, const Value& v) {
            if (v.isUndefined() || v.isNull() || t.m_vm.toString(v).empty()) f.restrict_ = Value{};
            else f.restrict_ = t.m_vm.toString(v);
        });
    property(
        "tabIndex", [](T&, Field& f) -> Value { return f.tabIndex; },
        [](T&, Field& f, const Value& v) { f.tabIndex = v; });
    property(
        "mouseWheelEnabled", [](T&, Field& f) -> Value { return f.mouseWheelEnabled; },
        [](T& t, Field& f, const Value& v) { f.mouseWheelEnabled = t.m_vm.toBoolean(v); });
    property(
        "textWidth", [](T& t, Field& f) -> Value { return std::round(t.layout(f).textWidth / 20.0); }, nullptr);
    property(
        "textHeight", [](T& t, Field& f) -> Value { return std::round(t.layout(f).textHeight / 20.0); }, nullptr);
    property(
        "scroll", [](T& t, Field& f) -> Value { return std::min(f.scroll, t.scrollInfo(f).maxScroll); },
        [](T& t, Field& f, const Value& v) {
            // A 32-bit whole number, kept counting from 0: the line before
            // the first wraps round to the last.
            const int32_t line = static_cast<int32_t>(static_cast<uint32_t>(Vm::toInt32(t.m_vm.toNumber(v))) - 1u);
            f.scroll = std::clamp(line, 0, t.scrollInfo(f).maxScroll - 1) + 1;
        });
    property(
        "maxscroll", [](T& t, Field& f) -> Value { return t.scrollInfo(f).maxScroll; }, nullptr);
    property(
        "bottomScroll",
        [](T& t, Field& f) -> Value {
            const Scroll s = t.scrollInfo(f);
            return std::min(s.lines, std::min(f.scroll, s.maxScroll) + s.visible - 1);
        },
        nullptr);
    property(
        "hscroll", [](T& t, Field& f) -> Value { return std::min(f.hscroll, t.scrollInfo(f).maxHScroll); },
        [](T& t, Field& f, const Value& v) {
            f.hscroll = std::clamp(Vm::toInt32(t.m_vm.toNumber(v)), 0, t.scrollInfo(f).maxHScroll);
        });
    property(
        "maxhscroll", [](T& t, Field& f) -> Value { return t.scrollInfo(f).maxHScroll; }, nullptr);
    // Flash 8's text rendering settings.
    property(
        "antiAliasType", [](T&, Field& f) -> Value { return f.antiAliasType; },
        [](T& t, Field& f, const Value& v) {
            const std::string s = t.m_vm.toString(v);
            if (s == "normal" || s == "advanced") f.antiAliasType = s;
        }, 0, 8);
    property(
        "gridFitType", [](T&, Field& f) -> Value { return f.gridFitType; },
        [](T& t, Field& f, const Value& v) {
            const std::string s = t.m_vm.toString(v);
            if (s == "none" || s == "pixel" || s == "subpixel") f.gridFitType = s;
        }, 0, 8);
    property(
        "sharpness", [](T&, Field& f) -> Value { return f.sharpness; },
        [](T& t, Field& f, const Value& v) {
            const double n = t.m_vm.toNumber(v);
            if (std::isfinite(n)) f.sharpness = std::clamp(n, -400.0, 400.0);
        }, 0, 8);
    property(
        "thickness", [](T&, Field& f) -> Value { return f.thickness; },
        [](T& t, Field& f, const Value& v) {
            const double n = t.m_vm.toNumber(v);
            if (std::isfinite(n)) f.thickness = std::clamp(n, -200.0, 200.0);
        }, 0, 8);
    property(
        "styleSheet", [](T&, Field& f) -> Value { return f.styleSheet ? Value(f.styleSheet) : Value{}; },
        [](T&, Field& f, const Value& v) { f.styleSheet = v.object(); });
    property(
        "filters", [](T& t, Field&) -> Value { return t.m_vm.newArray(); }, [](T&, Field&, const Value&) {}, 0, 8);

    property(
        "_parent",
        [](T& t, Field& f) -> Value {
            SpriteInstance* p = t.holder(f.object);
            return p ? Value(t.m_vm.clipObject(p)) : Value{};
        },
        nullptr, kDontEnum);

    // (format), (index, format) or (begin, end, format): a range of
    // characters takes the members the format sets.
    method("setTextFormat", [](T& t, Field& f, Args& a) -> Value {
        if (a.empty()) return {};
        Object* o = a.back().object();
        if (!o) return {};
        const int n = f.content.length();
        int begin = 0, end = n;
        auto index = [&](const Value& v) {
            const double d = t.m_vm.toNumber(v);
            return std::isfinite(d) ? static_cast<int>(std::clamp(d, -1.0, 1e9)) : -1;
        };
        if (a.size() == 2) {
            begin = index(a[0]);
            end = begin + 1;
        } else if (a.size() >= 3) {
            begin = index(a[0]);
            end = index(a[1]);
        }
        if (begin < 0) begin = 0;
        if (end > n) end = n;
        if (begin >= end) return {};
        f.content.apply(begin, end, t.m_formats->read(o));
        t.contentChanged(f);
        return {};
    });
    method("getTextFormat", [](T& t, Field& f, Args& a) -> Value {
        const int n = f.content.length();
        int begin = 0, end = n;
        auto index = [&](const Value& v) {
            const double d = t.m_vm.toNumber(v);
            return std::isfinite(d) ? static_cast<int>(std::clamp(d, -1.0, 1e9)) : -1;
        };
        if (a.size() == 1) {
            begin = index(a[0]);
            end = begin + 1;
        } else if (a.size() >= 2) {
            begin = index(a[0]);
            end = index(a[1]);
        }
        if (begin < 0) begin = 0;
        if (end > n) end = n;
        return t.formatObject(f.content.common(begin, end));
    });
    method("setNewTextFormat", [](T& t, Field& f, Args& a) -> Value {
        if (Object* o = arg(a, 0).object()) t.m_formats->read(o).applyTo(f.newFormat);
        return {};
    });
    method("getNewTextFormat", [](T& t, Field& f, Args&) -> Value {
        return t.formatObject(TextFormatPatch::of(f.newFormat));
    });
    method("replaceSel", [](T& t, Field& f, Args& a) -> Value {
        if (a.empty()) return {};
        const QString text = QString::fromStdString(t.m_vm.toString(a[0]));
        const int n = f.content.length();
        const int b = std::clamp(std::min(f.selBegin, f.selEnd), 0, n), e = std::clamp(std::max(f.selBegin, f.selEnd), 0, n);
        f.content.replace(b, e, text, b < n || n == 0 ? f.newFormat : f.content.formatAt(b));
        f.selBegin = f.selEnd = b + static_cast<int>(text.size());
        t.contentChanged(f);
        t.setVariable(f, f.content.text());
        return {};
    });
    method("replaceText", [](T& t, Field& f, Args& a) -> Value {
        if (a.size() < 3) return {};
        const double b = t.m_vm.toNumber(a[0]), e = t.m_vm.toNumber(a[1]);
        const int n = f.content.length();
        if (!(b >= 0) || !(e >= b) || b > n) return {};
        const QString text = QString::fromStdString(t.m_vm.toString(a[2]));
        const int begin = static_cast<int>(b), end = static_cast<int>(std::min<double>(e, n));
        f.content.replace(begin, end, text, n ? f.content.formatAt(begin) : f.newFormat);
        t.contentChanged(f);
        t.setVariable(f, f.content.text());
        return {};
    }, kOnlySwf7Up);
    // Other objects (new TextField() makes one) read as objects do.
    m_proto->setOwn("toString", vm.newFunction([this](Vm&, Object* self, Args&) -> Value {
                   Field* f = fieldOf(self);
                   if (!f) return std::string(self && self->isFunction() ? "[type Function]" : "[object Object]");
                   SpriteInstance* p = holder(f->object);
                   std::string path = p ? m_vm.targetPath(m_vm.clipObject(p)) : std::string();
                   return (path.empty() ? std::string("_level0") : path) + "." + f->object->name;
               }))
        .flags |= kDontEnum;
    method("getDepth", [](T&, Field& f, Args&) -> Value {
        return static_cast<double>(f.object->depth - SpriteInstance::kScriptDepths);
    });
    method("removeTextField", [](T& t, Field& f, Args&) -> Value {
        SpriteInstance* parent = t.holder(f.object);
        if (parent && f.object->depth >= SpriteInstance::kScriptDepths) parent->removeAt(f.object->depth);
        return {};
    });
    // Fields broadcast onChanged and onScroller to their listeners.
    if (Object* broadcaster = vm.getMember(vm.global(), "AsBroadcaster").object()) {
        Object* holder = vm.newObject();
        vm.call(vm.getMember(broadcaster, "initialize"), broadcaster, {Value(holder)});
        for (const char* name : {"addListener", "removeListener", "broadcastMessage"})
            m_proto->setOwn(name, vm.getMember(holder, name)).flags |= kDontEnum;
    }

    // MovieClip.prototype.createTextField(name, depth, x, y, width, height):
    // the new field from Flash 8 on, nothing before.
    Value clipCtor = vm.getMember(vm.global(), "MovieClip");
    if (Object* clipProto = vm.getMember(clipCtor.object(), "prototype").object()) {
        clipProto->setOwn("createTextField",
                          vm.newFunction([this](Vm& vm, Object* self, Args& a) -> Value {
                              if (a.size() < 6) return {};
                              Object* field = create(self, vm.toString(arg(a, 0)), vm.toNumber(arg(a, 1)),
                                                     vm.toNumber(arg(a, 2)), vm.toNumber(arg(a, 3)),
                                                     vm.toNumber(arg(a, 4)), vm.toNumber(arg(a, 5)));
                              return field && vm.version() >= 8 ? Value(field) : Value{};
                          }))
            .flags |= kDontEnum;
    }
}

void TextFields::trace(Marker& m) {
    m.mark(m_proto);
    m.mark(m_focus);
    // A field on the display list keeps its object; one that left is gone
    // for good, and its record lives on only while scripts hold its object.
    // Where a field was last found (m_holders) keeps nothing alive.
    for (const auto& [display, f] : m_fields) {
        if (holder(f.object)) m.mark(f.script);
        m.mark(f.styleSheet);
        m.mark(f.tabIndex);
        m.mark(f.restrict_);
    }
}

void TextFields::forgetDead(const std::function<bool(const Object*)>& alive) {
    m_formats->forgetDead(alive);
    for (auto it = m_fields.begin(); it != m_fields.end();) {
        if (alive(it->second.script)) {
            ++it;
            continue;
        }
        m_objects.erase(it->second.script);
        it = m_fields.erase(it);
    }
    std::erase_if(m_holders, [&](const auto& entry) { return !alive(entry.second.first); });
}

} // namespace swf::avm1
