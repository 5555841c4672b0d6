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
    installField();
    installFormat();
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
    if (it != m_fields.end()) m_objects.erase(it->second.script);
    m_objects[f.script] = &d;
    Field& stored = m_fields[&d] = std::move(f);
    return &stored;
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
    const Dictionary* dict = f.object->context ? f.object->context->dictionary : nullptr;
    if (dict != m_fontsOf) {
        m_fonts.reset(dict, m_vm.version());
        m_fontsOf = dict;
    }
    EditTextDef now = f.def;
    if (auto bound = boundText(*f.object, f.def)) now.initialText = *bound;
    return layoutField(now, m_fonts);
}

QString TextFields::plainText(const Field& f) {
    const QString text = f.def.initialText;
    if (!f.def.html) return text;
    QString out;
    const auto paragraphs = parseTextContent(text, true);
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i) out += '\r';
        for (const TextSpan& s : paragraphs[i].spans)
            out += s.text;
    }
    return out;
}

void TextFields::setText(Field& f, const QString& text, bool asHtml) {
    if (f.def.html && !asHtml) {
        // New text in an HTML field takes the format of the field's first
        // character.
        const auto paragraphs = parseTextContent(f.def.initialText, true);
        QString open, close;
        if (!paragraphs.empty()) {
            const TextParagraph& p = paragraphs.front();
            if (p.align >= 0) {
                static const char* const names[] = {"left", "right", "center", "justify"};
                open += QString("<p align=\"%1\">").arg(names[std::clamp(p.align, 0, 3)]);
                close = "</p>";
            }
            if (!p.spans.empty()) {
                const TextSpan& s = p.spans.front();
                QString font = "<font";
                if (!s.face.isEmpty()) font += QString(" face=\"%1\"").arg(s.face);
                if (s.size > 0) font += QString(" size=\"%1\"").arg(s.size / 20);
                if (s.hasColor)
                    font += QString(" color=\"#%1\"")
                                .arg(uint((s.color.r << 16) | (s.color.g << 8) | s.color.b), 6, 16, QChar('0'));
                font += ">";
                open += font + (s.bold ? "<b>" : "") + (s.italic ? "<i>" : "") + (s.underline ? "<u>" : "");
                close = QString(s.underline ? "</u>" : "") + (s.italic ? "</i>" : "") + (s.bold ? "</b>" : "") +
                        "</font>" + close;
            }
        }
        f.def.initialText = open + escapeHtml(text) + close;
    } else {
        f.def.initialText = text.left(kMaxFieldChars);
    }
    changed(f);
}

std::optional<QString> TextFields::boundText(const DisplayObject& d, const EditTextDef& def) {
    if (def.variableName.isEmpty()) return std::nullopt;
    SpriteInstance* parent = holder(&d);
    if (!parent) return std::nullopt;
    std::optional<std::string> v = m_vm.readVariable(*parent, def.variableName.toStdString());
    if (!v) return std::nullopt;
    const QString text = QString::fromStdString(*v).left(kMaxFieldChars);
    if (!def.html) return text;
    auto it = m_fields.find(&d);
    if (it == m_fields.end()) return escapeHtml(text);
    // Keep the field's own format around the variable's plain value.
    Field copy = it->second;
    copy.def.html = true;
    const uint64_t saved = m_revision;
    DisplayObject* object = copy.object;
    PlayerContext* context = object->context;
    const uint64_t contextRevision = context ? context->revision : 0;
    if (v->find('<') != std::string::npos) return text;
    setText(copy, text, false);
    m_revision = saved;
    if (context) context->revision = contextRevision;
    return copy.def.initialText;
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
}

void TextFields::applyFormat(Field& f, Object* format) {
    if (!format) return;
    auto has = [&](const char* name, Value& v) {
        v = m_vm.getMember(format, name);
        return !v.isUndefined() && !v.isNull();
    };
    Value v;
    EditTextDef& d = f.def;
    if (has("font", v)) d.face = QString::fromStdString(m_vm.toString(v));
    if (has("size", v)) {
        const double n = m_vm.toNumber(v);
        if (std::isfinite(n) && n >= 0) d.fontHeight = static_cast<uint16_t>(std::min(n, 3000.0) * 20);
    }
    if (has("color", v)) d.color = colorFrom(m_vm.toNumber(v), d.color.a);
    if (has("bold", v)) d.bold = m_vm.toBoolean(v);
    if (has("italic", v)) d.italic = m_vm.toBoolean(v);
    if (has("underline", v)) d.underline = m_vm.toBoolean(v);
    if (has("align", v)) {
        const std::string a = m_vm.toString(v);
        d.align = a == "right" ? 1 : a == "center" ? 2 : a == "justify" ? 3 : 0;
    }
    auto twips = [&](const char* name, auto& into, double lo) {
        Value x;
        if (!has(name, x)) return;
        const double n = m_vm.toNumber(x);
        if (std::isfinite(n)) into = static_cast<std::remove_reference_t<decltype(into)>>(std::clamp(n, lo, 3000.0) * 20);
    };
    twips("leftMargin", d.leftMargin, 0);
    twips("rightMargin", d.rightMargin, 0);
    twips("indent", d.indent, -1000);
    twips("leading", d.leading, -1000);
    changed(f);
}

Object* TextFields::formatOf(Field& f) {
    Object* o = m_vm.newObject(m_formatProto);
    const EditTextDef& d = f.def;
    QString face = d.face;
    if (face.isEmpty() && d.hasFont) {
        const Dictionary* dict = f.object->context ? f.object->context->dictionary : nullptr;
        if (dict != m_fontsOf) {
            m_fonts.reset(dict, m_vm.version());
            m_fontsOf = dict;
        }
        if (const Font* font = m_fonts.font(d.fontId)) face = font->name;
    }
    if (face.isEmpty()) face = d.fontClass.isEmpty() ? "Times New Roman" : d.fontClass;
    static const char* const aligns[] = {"left", "right", "center", "justify"};
    o->setOwn("font", face.toStdString());
    o->setOwn("size", d.fontHeight / 20.0);
    o->setOwn("color", colorNumber(d.color));
    o->setOwn("bold", d.bold);
    o->setOwn("italic", d.italic);
    o->setOwn("underline", d.underline);
    o->setOwn("url", std::string());
    o->setOwn("target", std::string());
    o->setOwn("align", std::string(aligns[std::min<int>(d.align, 3)]));
    o->setOwn("leftMargin", d.leftMargin / 20.0);
    o->setOwn("rightMargin", d.rightMargin / 20.0);
    o->setOwn("indent", d.indent / 20.0);
    o->setOwn("leading", d.leading / 20.0);
    o->setOwn("blockIndent", 0);
    o->setOwn("bullet", false);
    o->setOwn("tabStops", m_vm.newArray());
    o->setOwn("kerning", false);
    o->setOwn("letterSpacing", 0);
    o->setOwn("display", std::string("block"));
    return o;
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

    auto method = [&](const char* name, std::function<Value(TextFields&, Field&, Args&)> fn) {
        m_proto->setOwn(name, vm.newFunction([this, fn](Vm&, Object* self, Args& a) -> Value {
                   Field* f = fieldOf(self);
                   return f ? fn(*this, *f, a) : Value{};
               }))
            .flags |= kDontEnum;
    };
    auto property = [&](const char* name, std::function<Value(TextFields&, Field&)> get,
                        std::function<void(TextFields&, Field&, const Value&)> set) {
        Property& p = m_proto->setOwn(name, Value{});
        p.flags |= kDontEnum;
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
        "textColor", [](T&, Field& f) -> Value { return colorNumber(f.def.color); },
        [](T& t, Field& f, const Value& v) {
            f.def.color = colorFrom(t.m_vm.toNumber(v), f.def.color.a);
            // The whole text takes the colour, also where HTML gave another.
            if (f.def.html) {
                static const QRegularExpression colorAttr("\\s+color\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)",
                                                          QRegularExpression::CaseInsensitiveOption);
                f.def.initialText.remove(colorAttr);
            }
            t.changed(f);
        });
    property(
        "html", [](T&, Field& f) -> Value { return f.def.html; },
        [](T& t, Field& f, const Value& v) {
            const bool html = t.m_vm.toBoolean(v);
            if (html == f.def.html) return;
            if (!html) f.def.initialText = t.plainText(f);
            else f.def.initialText = escapeHtml(f.def.initialText);
            f.def.html = html;
            t.changed(f);
        });
    property(
        "text",
        [](T& t, Field& f) -> Value {
            if (auto bound = t.boundText(*f.object, f.def)) {
                Field copy = f;
                copy.def.initialText = *bound;
                return t.plainText(copy).toStdString();
            }
            return t.plainText(f).toStdString();
        },
        [](T& t, Field& f, const Value& v) {
            const QString text = QString::fromStdString(t.m_vm.toString(v));
            t.setText(f, text, false);
            t.setVariable(f, text);
        });
    property(
        "htmlText",
        [](T& t, Field& f) -> Value {
            return (f.def.html ? f.def.initialText : t.plainText(f)).toStdString();
        },
        [](T& t, Field& f, const Value& v) {
            const QString text = QString::fromStdString(t.m_vm.toString(v));
            t.setText(f, text, f.def.html);
            t.setVariable(f, text);
        });
    property(
        "length", [](T& t, Field& f) -> Value { return static_cast<double>(t.plainText(f).size()); }, nullptr);
    property(
        "variable",
        [](T&, Field& f) -> Value {
            if (f.def.variableName.isEmpty()) return Null{};
            return f.def.variableName.toStdString();
        },
        [](T& t, Field& f, const Value& v) {
            f.def.variableName = v.isUndefined() || v.isNull() ? QString() : QString::fromStdString(t.m_vm.toString(v));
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
            const std::string s = t.m_vm.toString(v);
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
        "textWidth", [](T& t, Field& f) -> Value { return std::round(t.layout(f).textWidth / 20.0); }, nullptr);
    property(
        "textHeight", [](T& t, Field& f) -> Value { return std::round(t.layout(f).textHeight / 20.0); }, nullptr);

    property(
        "_parent",
        [](T& t, Field& f) -> Value {
            SpriteInstance* p = t.holder(f.object);
            return p ? Value(t.m_vm.clipObject(p)) : Value{};
        },
        nullptr);

    method("setTextFormat", [](T& t, Field& f, Args& a) -> Value {
        // (format), (index, format) or (begin, end, format): the format is
        // the last object given; this engine formats the whole field.
        for (auto it = a.rbegin(); it != a.rend(); ++it)
            if (Object* o = it->object()) {
                t.applyFormat(f, o);
                break;
            }
        return {};
    });
    method("setNewTextFormat", [](T& t, Field& f, Args& a) -> Value {
        if (Object* o = arg(a, 0).object()) t.applyFormat(f, o);
        return {};
    });
    method("toString", [](T& t, Field& f, Args&) -> Value {
        // Its target path, as for clips: _level0.clip.field.
        SpriteInstance* p = t.holder(f.object);
        std::string path = p ? t.m_vm.targetPath(t.m_vm.clipObject(p)) : std::string();
        return (path.empty() ? std::string("_level0") : path) + "." + f.object->name;
    });
    method("getTextFormat", [](T& t, Field& f, Args&) -> Value { return t.formatOf(f); });
    method("getNewTextFormat", [](T& t, Field& f, Args&) -> Value { return t.formatOf(f); });
    method("getDepth", [](T&, Field& f, Args&) -> Value {
        return static_cast<double>(f.object->depth - SpriteInstance::kScriptDepths);
    });
    method("removeTextField", [](T& t, Field& f, Args&) -> Value {
        SpriteInstance* parent = t.holder(f.object);
        if (parent && f.object->depth >= SpriteInstance::kScriptDepths) parent->removeAt(f.object->depth);
        return {};
    });

    // MovieClip.prototype.createTextField(name, depth, x, y, width, height):
    // the new field from Flash 8 on, nothing before.
    Value clipCtor = vm.getMember(vm.global(), "MovieClip");
    if (vm.version() < 6) return;
    if (Object* clipProto = vm.getMember(clipCtor.object(), "prototype").object()) {
        clipProto->setOwn("createTextField",
                          vm.newFunction([this](Vm& vm, Object* self, Args& a) -> Value {
                              Object* field = create(self, vm.toString(arg(a, 0)), vm.toNumber(arg(a, 1)),
                                                     vm.toNumber(arg(a, 2)), vm.toNumber(arg(a, 3)),
                                                     vm.toNumber(arg(a, 4)), vm.toNumber(arg(a, 5)));
                              return field && vm.version() >= 8 ? Value(field) : Value{};
                          }))
            .flags |= kDontEnum;
    }
}

void TextFields::installFormat() {
    Vm& vm = m_vm;
    m_formatProto = vm.newObject();
    Object* ctor = vm.newFunction(
        [](Vm& vm, Object* self, Args& a) -> Value {
            if (!self) return {};
            static const char* const names[] = {"font",  "size",       "color",       "bold",   "italic",
                                                "underline", "url",    "target",      "align",  "leftMargin",
                                                "rightMargin", "indent", "leading"};
            for (size_t i = 0; i < std::size(names); ++i)
                vm.setMember(self, names[i], i < a.size() && !a[i].isUndefined() ? a[i] : Value(Null{}));
            for (const char* name : {"blockIndent", "bullet", "tabStops", "kerning", "letterSpacing"})
                vm.setMember(self, name, Null{});
            vm.setMember(self, "display", "block");
            return {};
        },
        m_formatProto);
    vm.global()->setOwn("TextFormat", ctor).flags |= kDontEnum;
}

} // namespace swf::avm1
