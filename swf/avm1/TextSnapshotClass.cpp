// TextSnapshot: the characters of the static text a clip places itself
// (DefineText and DefineText2, not its children's), in depth order, as
// scripts read and search them. A snapshot keeps the text the clip had when
// it was made. MovieClip.prototype.getTextSnapshot makes one with whatever
// _global.TextSnapshot is at the time.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/TextFieldClass.h"

#include "swf/avm1/Vm.h"
#include "swf/format/TagParser.h"
#include "swf/player/Dictionary.h"
#include "swf/player/SpriteInstance.h"
#include "swf/text/StaticText.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;

// The text, where its lines start, and which characters are selected.
struct SnapshotText final : HostData {
    QString text;
    std::vector<bool> lineStart; // per character: the first of a line after the first
    std::vector<bool> selected;
};

SnapshotText* snapshotOf(Object* self) {
    return self ? dynamic_cast<SnapshotText*>(self->host.get()) : nullptr;
}

// The static text placed directly on `clip`, lowest depth first. A new
// text and a run on another baseline start a new line.
void collect(Vm& vm, SpriteInstance& clip, SnapshotText& into) {
    MovieFonts fonts;
    const Dictionary* fontsOf = nullptr;
    bool firstFont = true;
    for (const auto& [depth, child] : clip.children()) {
        auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&child->character);
        if (!raw || !*raw) continue;
        const RawCharacter& character = **raw;
        if (character.tagCode != tags::DefineText && character.tagCode != tags::DefineText2) continue;
        const Dictionary* dict = child->definition().dictionary;
        if (!dict && child->context) dict = child->context->dictionary;
        if (firstFont || dict != fontsOf) {
            fonts.reset(dict, vm.version());
            fontsOf = dict;
            firstFont = false;
        }
        const StaticText text = parseStaticText(character.tagCode, character.id, character.body);
        bool newLine = !into.text.isEmpty();
        std::optional<double> baseline;
        for (const TextRun& run : text.runs) {
            if (baseline && *baseline != run.y) newLine = !into.text.isEmpty();
            baseline = run.y;
            const Font* font = fonts.font(run.fontId);
            for (const TextRun::Glyph& g : run.glyphs) {
                if (into.text.size() >= kMaxFieldChars) return;
                const uint16_t code = font && g.index < font->codes.size() ? font->codes[g.index] : 0;
                into.text.append(QChar(code));
                into.lineStart.push_back(newLine);
                into.selected.push_back(false);
                newLine = false;
            }
        }
    }
}

int whole(Vm& vm, const Value& v) {
    return Vm::toInt32(vm.toNumber(v));
}

// setSelected's and getSelected's first two arguments as a range of the
// text: within it, and never ending before it begins.
std::pair<int, int> selectionRange(Vm& vm, const SnapshotText& s, const std::vector<Value>& a) {
    const int n = static_cast<int>(s.text.size());
    const int begin = std::clamp(whole(vm, a[0]), 0, n);
    return {begin, std::clamp(whole(vm, a[1]), begin, n)};
}

// Characters [begin, end) as getText and getSelectedText give them, with a
// line break before each line's first character when asked.
QString piece(const SnapshotText& s, int begin, int end, bool lineEndings, bool selectedOnly) {
    QString out;
    for (int i = begin; i < end; ++i) {
        if (selectedOnly && !s.selected[i]) continue;
        if (lineEndings && i > begin && s.lineStart[i]) out.append('\n');
        out.append(s.text[i]);
    }
    return out;
}

} // namespace

void installTextSnapshot(Vm& vm) {
    Object* proto = vm.newObject();
    Object* ctor = vm.newFunction(
        [](Vm& vm, Object* self, Args& a) -> Value {
            Object* target = arg(a, 0).object();
            if (!self || !target || !target->clip) return {};
            auto text = std::make_unique<SnapshotText>();
            collect(vm, *target->clip, *text);
            self->host = std::move(text);
            return {};
        },
        proto);
    vm.global()->setOwn("TextSnapshot", ctor).flags |= kDontEnum;

    // Enumerated last made first, as Flash Player lists them.
    auto method = [&](const char* name, NativeFunction fn) {
        proto->setOwn(name, vm.newFunction(std::move(fn))).flags = kOnlySwf6Up;
    };
    method("getCount", [](Vm&, Object* self, Args&) -> Value {
        SnapshotText* s = snapshotOf(self);
        return s ? Value(static_cast<double>(s->text.size())) : Value{};
    });
    method("setSelected", [](Vm& vm, Object* self, Args& a) -> Value {
        SnapshotText* s = snapshotOf(self);
        if (!s || a.size() != 3) return {};
        const auto [begin, end] = selectionRange(vm, *s, a);
        const bool on = vm.toBoolean(a[2]);
        for (int i = begin; i < end; ++i)
            s->selected[i] = on;
        return {};
    });
    method("getSelected", [](Vm& vm, Object* self, Args& a) -> Value {
        SnapshotText* s = snapshotOf(self);
        if (!s || a.size() != 2) return {};
        const auto [begin, end] = selectionRange(vm, *s, a);
        for (int i = begin; i < end; ++i)
            if (s->selected[i]) return true;
        return false;
    });
    // getText(begin, end[, lineEndings]): `begin` is kept within the text,
    // and the piece is at least the character there.
    method("getText", [](Vm& vm, Object* self, Args& a) -> Value {
        SnapshotText* s = snapshotOf(self);
        if (!s || a.size() < 2 || a.size() > 3) return {};
        const int n = static_cast<int>(s->text.size());
        if (n == 0) return std::string();
        const int begin = std::clamp(whole(vm, a[0]), 0, n - 1);
        const int end = std::min(std::max(whole(vm, a[1]), begin + 1), n);
        return piece(*s, begin, end, a.size() == 3 && vm.toBoolean(a[2]), false).toStdString();
    });
    method("getSelectedText", [](Vm& vm, Object* self, Args& a) -> Value {
        SnapshotText* s = snapshotOf(self);
        if (!s || a.size() > 1) return {};
        return piece(*s, 0, static_cast<int>(s->text.size()), a.size() == 1 && vm.toBoolean(a[0]), true)
            .toStdString();
    });
    method("hitTestTextNearPos", [](Vm&, Object* self, Args& a) -> Value {
        if (!snapshotOf(self) || a.size() < 2 || a.size() > 3) return {};
        return -1;
    });
    // findText(begin, text, caseSensitive): where the text first occurs at
    // or after `begin`, or -1; lines run on without breaks.
    method("findText", [](Vm& vm, Object* self, Args& a) -> Value {
        SnapshotText* s = snapshotOf(self);
        if (!s || a.size() != 3) return {};
        const int begin = whole(vm, a[0]);
        const QString needle = QString::fromStdString(vm.toString(a[1]));
        if (begin < 0 || needle.isEmpty() || begin >= s->text.size()) return -1;
        const auto sensitivity = vm.toBoolean(a[2]) ? Qt::CaseSensitive : Qt::CaseInsensitive;
        return static_cast<double>(s->text.indexOf(needle, begin, sensitivity));
    });
    method("setSelectColor", [](Vm&, Object*, Args&) -> Value { return {}; });
    method("getTextRunInfo", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!snapshotOf(self) || a.size() != 2) return {};
        return vm.newArray();
    });

    // MovieClip.prototype.getTextSnapshot(): a TextSnapshot of the clip.
    Value clipCtor = vm.getMember(vm.global(), "MovieClip");
    if (Object* clipProto = vm.getMember(clipCtor.object(), "prototype").object()) {
        clipProto
            ->setOwn("getTextSnapshot", vm.newFunction([](Vm& vm, Object* self, Args&) -> Value {
                         const Value ctor = vm.getMember(vm.global(), "TextSnapshot");
                         Object* made = vm.construct(ctor, {self ? Value(self) : Value{}});
                         return made ? Value(made) : Value{};
                     }))
            .flags |= kDontEnum | kOnlySwf6Up;
    }
}

} // namespace swf::avm1
