// MovieClip.prototype: playing, go-tos, clips made and removed by scripts,
// depths; the geometry, loading, bitmap and drawing methods come from their
// own files.
#include "swf/avm1/DisplayApi.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"

#include "swf/player/SpriteInstance.h"

#include <algorithm>
#include <cmath>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::Member;

// Depths scripts give: from -16384 up to the top of the script range.
constexpr double kLowestDepth = -16384, kHighestDepth = 2130690044.0;

// The fields of an init object, copied onto a new clip.
void copyFields(Vm& vm, Object* clip, const Value& init) {
    Object* from = init.object();
    if (!from) return;
    for (const auto& k : from->keys())
        if (Property* p = from->findOwnAny(k)) {
            // Copies: a setter or watch the new value meets may change `from`.
            const std::string name = p->name;
            const Value value = p->value;
            vm.setMember(clip, name, value);
        }
}

Value play(Vm&, Object* self, Args&) {
    if (self && self->clip) self->clip->play();
    return {};
}

Value stop(Vm&, Object* self, Args&) {
    if (self && self->clip) self->clip->stop();
    return {};
}

Value gotoAndPlay(Vm& vm, Object* self, Args& a) {
    vm.gotoLabelOrFrame(self, arg(a, 0), true);
    return {};
}

Value gotoAndStop(Vm& vm, Object* self, Args& a) {
    vm.gotoLabelOrFrame(self, arg(a, 0), false);
    return {};
}

Value nextFrame(Vm&, Object* self, Args&) {
    if (SpriteInstance* s = self ? self->clip : nullptr) {
        s->stop();
        s->gotoFrame(s->currentFrame() + 1);
    }
    return {};
}

Value prevFrame(Vm&, Object* self, Args&) {
    if (SpriteInstance* s = self ? self->clip : nullptr) {
        s->stop();
        if (s->currentFrame() > 0) s->gotoFrame(s->currentFrame() - 1);
    }
    return {};
}

// A movie played from memory is loaded whole.
Value bytesLoaded(Vm&, Object*, Args&) {
    return 1;
}

Value toString(Vm& vm, Object* self, Args&) {
    return vm.targetPath(self);
}

Value attachMovie(Vm& vm, Object* self, Args& a) {
    // Export names match whatever their case.
    const uint16_t id = vm.exportedId(vm.toString(arg(a, 0)));
    if (!id) return {};
    Object* clip = vm.attachClip(self, id, vm.toString(arg(a, 1)), vm.toNumber(arg(a, 2)));
    if (!clip) return {};
    // The symbol's class, then the init object's fields, then the class's
    // constructor.
    Object* ctor = vm.applyClass(clip);
    copyFields(vm, clip, arg(a, 3));
    vm.runClassConstructor(clip, ctor);
    return clip;
}

Value createEmptyMovieClip(Vm& vm, Object* self, Args& a) {
    Object* clip = vm.attachClip(self, 0, vm.toString(arg(a, 0)), vm.toNumber(arg(a, 1)));
    return clip ? Value(clip) : Value{};
}

Value duplicateMovieClip(Vm& vm, Object* self, Args& a) {
    Object* clip = vm.duplicateClip(self, vm.toString(arg(a, 0)), vm.toNumber(arg(a, 1)));
    if (!clip) return {};
    Object* ctor = vm.applyClass(clip);
    copyFields(vm, clip, arg(a, 2));
    vm.runClassConstructor(clip, ctor);
    return clip;
}

Value unloadMovie(Vm& vm, Object* self, Args&) {
    vm.unloadClip(self);
    return {};
}

Value removeMovieClip(Vm& vm, Object* self, Args&) {
    vm.removeClip(self);
    return {};
}

Value swapDepths(Vm& vm, Object* self, Args& a) {
    DisplayObject* d = nullptr;
    SpriteInstance* parent = self && self->clip ? vm.parentOf(self->clip, &d) : nullptr;
    if (!parent || !d) return {};
    int other = 0;
    if (Object* o = arg(a, 0).object()) {
        DisplayObject* od = nullptr;
        if (!o->clip || vm.parentOf(o->clip, &od) != parent || !od) return {};
        other = od->depth;
    } else {
        const double n = vm.toNumber(arg(a, 0));
        if (std::isnan(n) || n < kLowestDepth || n > kHighestDepth) return {};
        other = static_cast<int>(n) + SpriteInstance::kScriptDepths;
    }
    parent->swapDepths(d->depth, other);
    return {};
}

Value getInstanceAtDepth(Vm& vm, Object* self, Args& a) {
    if (!self || !self->clip) return {};
    const double n = vm.toNumber(arg(a, 0));
    if (std::isnan(n) || n < kLowestDepth || n > kHighestDepth) return {};
    DisplayObject* d = self->clip->childAt(static_cast<int>(n) + SpriteInstance::kScriptDepths);
    return d && d->sprite ? Value(vm.clipObject(d->sprite.get())) : Value{};
}

Value getNextHighestDepth(Vm&, Object* self, Args&) {
    if (!self || !self->clip || self->clip->children().empty()) return 0;
    const int top = self->clip->children().rbegin()->first;
    return std::max(0, top - SpriteInstance::kScriptDepths + 1);
}

Value getDepth(Vm& vm, Object* self, Args&) {
    if (!self || !self->clip) return {};
    // A level's root sits at the level's number among the script depths.
    if (self->clip == vm.root()) return -SpriteInstance::kScriptDepths;
    DisplayObject* d = nullptr;
    vm.parentOf(self->clip, &d);
    return d ? Value(d->depth - SpriteInstance::kScriptDepths) : Value{};
}

constexpr Member kMembers[] = {
    {"play", play},
    {"stop", stop},
    {"gotoAndPlay", gotoAndPlay},
    {"gotoAndStop", gotoAndStop},
    {"nextFrame", nextFrame},
    {"prevFrame", prevFrame},
    {"getBytesLoaded", bytesLoaded},
    {"getBytesTotal", bytesLoaded},
    {"toString", toString},
    {"attachMovie", attachMovie},
    {"createEmptyMovieClip", createEmptyMovieClip, kDontEnum | kOnlySwf6Up},
    {"duplicateMovieClip", duplicateMovieClip},
    {"unloadMovie", unloadMovie},
    {"removeMovieClip", removeMovieClip},
    {"swapDepths", swapDepths},
    {"getDepth", getDepth, kDontEnum | kOnlySwf6Up},
    {"getInstanceAtDepth", getInstanceAtDepth, kDontEnum | kOnlySwf7Up},
    {"getNextHighestDepth", getNextHighestDepth, kDontEnum | kOnlySwf7Up},
};

} // namespace

void Vm::installClipMethods(Object* proto) {
    native::defineMembers(*this, proto, kMembers);
    installGeometry(*this, m_global, proto);
    installLoading(*this, m_global, proto);
    installBitmapData(*this, m_global, proto);
    // The drawing API and setMask came with Flash 6.
    if (m_version >= 6) installDrawing(*this, proto);
}

} // namespace swf::avm1
