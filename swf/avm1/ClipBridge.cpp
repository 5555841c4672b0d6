// Clips as scripts see them: their objects, parents, names and paths, clips
// made and removed by scripts, registered classes and go-tos.
#include "swf/avm1/Vm.h"
#include "swf/avm1/DisplayApi.h"
#include "swf/avm1/DisplayProperties.h"
#include "swf/avm1/Names.h"
#include "swf/avm1/TextFieldClass.h"

#include "swf/player/Dictionary.h"
#include "swf/player/SpriteInstance.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace swf::avm1 {

namespace {

// _target and _droptarget: a path in slash syntax.
std::string slashPath(Vm& vm, Object* clip) {
    std::string p = vm.targetPath(clip);
    if (p.rfind("_level0", 0) == 0) p = p.substr(7);
    std::replace(p.begin(), p.end(), '.', '/');
    return p.empty() ? std::string("/") : p;
}

class ClipBinding final : public DisplayBinding {
public:
    bool present(Vm&, Object* self) const override { return self->clip != nullptr; }
    DisplayObject* placed(Vm& vm, Object* self) const override {
        DisplayObject* d = nullptr;
        vm.parentOf(self->clip, &d);
        return d;
    }
    QRectF bounds(Vm&, Object* self) const override { return clipBounds(*self->clip); }
    std::optional<Value> special(Vm& vm, Object* self, DisplayProperty p) const override {
        SpriteInstance* s = self->clip;
        switch (p) {
        case DisplayProperty::CurrentFrame:
            return Value(s->currentFrame() + 1);
        case DisplayProperty::TotalFrames:
        case DisplayProperty::FramesLoaded:
            return Value(s->frameCount());
        case DisplayProperty::Target:
            return Value(slashPath(vm, self));
        case DisplayProperty::DropTarget: {
            // The clip under the pointer that a dragged clip would be
            // dropped on; clips are taken by their bounds.
            Object* under = vm.dropTarget(s);
            return Value(under ? slashPath(vm, under) : std::string());
        }
        case DisplayProperty::XMouse:
        case DisplayProperty::YMouse: {
            double x = 0, y = 0;
            vm.pointerIn(s, x, y);
            return Value(std::round(p == DisplayProperty::XMouse ? x : y) / 20.0);
        }
        default:
            return std::nullopt;
        }
    }
};

const ClipBinding kClipBinding;

} // namespace

Object* Vm::clipObject(SpriteInstance* sprite) {
    if (!sprite) return nullptr;
    auto it = m_clips.find(sprite);
    if (it != m_clips.end()) return it->second;
    Object* o = newObject(m_clipProto);
    o->kind = ObjectKind::Clip;
    o->clip = sprite;
    o->display = &kClipBinding;
    m_clips[sprite] = o;
    return o;
}

void Vm::spriteGone(SpriteInstance& sprite) {
    // A clip made later at the same address starts with the full volume.
    m_mixes.erase(&sprite);
    auto it = m_clips.find(&sprite);
    if (it == m_clips.end()) return;
    // Its path is taken while its parents still hold it.
    if (&sprite != m_root) it->second->clipPath = targetPath(it->second);
    it->second->clip = nullptr;
    it->second->clipGone = true;
    m_clips.erase(it);
    if (m_root == &sprite) m_root = nullptr;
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

int Vm::levelNumber(const std::string& name) {
    // "_level" and digits only, in any case.
    if (name.size() <= 6 || name.size() > 16 || !sameName(name.substr(0, 6), "_level", 5)) return -1;
    int n = 0;
    for (size_t i = 6; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + (name[i] - '0');
        if (n > 2130690044) return -1;
    }
    return n;
}

Object* Vm::levelObject(int level) {
    if (level == 0) return m_root ? clipObject(m_root) : nullptr;
    SpriteInstance* s = level > 0 && levels.root ? levels.root(level) : nullptr;
    return s ? clipObject(s) : nullptr;
}

Object* Vm::rootOf(Object* clip) {
    SpriteInstance* s = clip && clip->clip ? clip->clip : nullptr;
    for (int guard = 0; s && guard < 256; ++guard) {
        SpriteInstance* p = parentOf(s);
        if (!p) break;
        s = p;
    }
    // A clip that is in no level (taken off the stage) has the root's.
    if (s && (s == m_root || (levels.number && levels.number(s) > 0))) return clipObject(s);
    return m_root ? clipObject(m_root) : nullptr;
}

Object* Vm::clipAtPath(const std::string& path) {
    const size_t first = std::min(path.find('.'), path.size());
    Object* top = levelObject(levelNumber(path.substr(0, first)));
    if (!top) return nullptr;
    SpriteInstance* cur = top->clip;
    size_t i = first;
    while (cur && i < path.size()) {
        if (path[i] != '.') return nullptr;
        const size_t j = std::min(path.find('.', i + 1), path.size());
        Object* child = findChild(cur, path.substr(i + 1, j - i - 1));
        cur = child && child->kind == ObjectKind::Clip ? child->clip : nullptr;
        i = j;
    }
    return cur ? clipObject(cur) : nullptr;
}

Object* Vm::liveClip(Object* clip) {
    if (!clip || !clip->clipGone || clip->clipPath.empty()) return clip;
    Object* now = clipAtPath(clip->clipPath);
    return now ? now : clip;
}

std::string Vm::targetPath(Object* clip) {
    if (clip && !clip->clip && clip->clipGone) {
        // A clip whose unload handlers run still has its place; one that
        // is gone names the clip now at its path, or nothing.
        if (clip->unloading) return clip->clipPath;
        clip = liveClip(clip);
    }
    if (!clip || !clip->clip) return "";
    std::vector<std::string> names;
    SpriteInstance* s = clip->clip;
    for (int guard = 0; s && s != m_root && guard < 128; ++guard) {
        DisplayObject* self = nullptr;
        SpriteInstance* p = parentOf(s, &self);
        if (!p) break;
        names.push_back(self->name);
        s = p;
    }
    // Paths start at the level the clip is in.
    const int level = s == m_root ? 0 : levels.number ? levels.number(s) : -1;
    if (level < 0) return "";
    std::string path = "_level" + std::to_string(level);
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
        // "//" names nothing; empty names before ':' are skipped.
        if (part.empty() && j != std::string::npos && path[j] == '/') return nullptr;
        i = j == std::string::npos ? path.size() : j + 1;
        if (part.empty()) continue;
        if (part == "..") {
            SpriteInstance* p = cur->clip ? parentOf(cur->clip) : nullptr;
            cur = p ? clipObject(p) : nullptr;
        } else if (sameName(part, "_root", m_version)) {
            cur = rootOf(cur);
        } else if (const int level = levelNumber(part); level >= 0) {
            cur = levelObject(level);
        } else if (sameName(part, "this", m_version)) {
        } else {
            // A clip's children come before its variables.
            Object* next = cur->clip ? findChild(cur->clip, part) : nullptr;
            cur = next ? next : getMember(cur, part).object();
        }
    }
    return cur;
}

namespace {
// Scripts see timeline depths from -16384; their own clips go from 0 up,
// and they may put clips lower still.
constexpr double kMaxScriptDepth = 2130690044.0;
constexpr double kMinScriptDepth = -2130690044.0;
}

Object* Vm::attachClip(Object* parent, uint16_t characterId, const std::string& name, double depth) {
    const double lowest = characterId ? -16384 : kMinScriptDepth;
    if (!parent || !parent->clip || std::isnan(depth) || depth < lowest || depth > kMaxScriptDepth) return nullptr;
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
    // Classes are registered by this movie's ids; what a sprite imported
    // from another movie places has that movie's ids.
    if (!clip || !clip->clip || clip->classApplied || !clip->clip->placement() ||
        clip->clip->placement()->dictionary)
        return nullptr;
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
    // Only clips at script depths 0 to 1048575 go; the timeline's own and
    // those scripts put lower or higher stay.
    if (!parent || !self) return;
    const int depth = self->depth - SpriteInstance::kScriptDepths;
    if (depth < 0 || depth >= kMaxRemovableDepth) return;
    if (!hasUnloadHandler(clip, *self)) {
        parent->removeAt(self->depth);
        return;
    }
    parent->swapDepths(self->depth, -32769 - depth + SpriteInstance::kScriptDepths);
    removedLater.push_back(clip);
}

bool Vm::hasUnloadHandler(Object* clip, const DisplayObject& self) {
    constexpr uint32_t kUnload = 0x4;
    if (self.clipActions) {
        // CLIPACTIONS: reserved u16, then the events of all records (16
        // bits before Flash 6).
        const auto& b = *self.clipActions;
        uint32_t all = 0;
        const size_t width = m_version >= 6 ? 4 : 2;
        for (size_t i = 0; i < width && 2 + i < b.size(); ++i)
            all |= uint32_t(b[2 + i]) << (8 * i);
        if (all & kUnload) return true;
    }
    const Value fn = getMember(clip, "onUnload");
    return fn.object() && fn.object()->isFunction();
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

} // namespace swf::avm1
