// Color: a clip's colour transform.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"

#include "swf/player/SpriteInstance.h"

#include <cmath>

namespace swf::avm1 {

namespace {
using native::Args;
using native::arg;
using native::method;
} // namespace

void Vm::installColorClass() {
    Vm& vm = *this;
    Object* g = m_global;
    // Color: a clip's colour transform.
    Object* colorProto = newObject();
    Object* colorCtor = newFunction([colorProto](Vm& vm, Object* self, Args& a) -> Value {
        // A new Color is sealed: its target and what `new` gave it are
        // hidden, permanent and read-only.
        if (self) self->setOwn("target", arg(a, 0)).flags |= kDontEnum;
        if (self && self->proto == colorProto) vm.addFlagsToAll(self, kDontEnum | kDontDelete | kReadOnly);
        return {};
    }, colorProto);
    g->setOwn("Color", colorCtor).flags |= kDontEnum;
    // The transform a Color changes: the placement's of its clip, button or
    // shape, or, for a movie's root, which has none, the root's own.
    struct Target {
        ColorTransform* colors = nullptr;
        PlayerContext* context = nullptr;
        explicit operator bool() const { return colors != nullptr; }
    };
    auto colorTarget = [](Vm& vm, Object* self) -> Target {
        if (!self) return {};
        Property* p = self->findOwn("target");
        if (!p) return {};
        // A path names a clip from the root; an empty one names none.
        const std::string path = p->value.isObject() ? std::string() : vm.toString(p->value);
        if (!p->value.isObject() && path.empty()) return {};
        Object* clip = p->value.isObject() ? p->value.object()
                                           : vm.resolveTarget(path, vm.m_root ? vm.clipObject(vm.m_root) : nullptr);
        if (!clip) return {};
        auto of = [](DisplayObject* d) { return d ? Target{&d->colorTransform, d->context} : Target{}; };
        if (clip->clip) {
            if (clip->clip == vm.m_root) return Target{&vm.m_root->editOwnColorTransform(), &vm.m_root->context()};
            DisplayObject* d = nullptr;
            vm.parentOf(clip->clip, &d);
            return of(d);
        }
        // A named button or shape: its object stands for a display object
        // that must still be on the stage.
        const DisplayObject* other = nullptr;
        for (const auto& [obj, script] : vm.m_others)
            if (script == clip) other = obj;
        if (!other || !vm.m_root) return {};
        std::vector<SpriteInstance*> work{vm.m_root};
        for (size_t i = 0; i < work.size() && i < 100000; ++i)
            for (const auto& [depth, child] : work[i]->children()) {
                if (child.get() == other) return of(child.get());
                if (child->sprite) work.push_back(child->sprite.get());
            }
        return {};
    };
    // Flash Player keeps a colour transform as 16-bit numbers: factors in
    // 1/256ths, offsets whole; what scripts set wraps around to fit.
    auto wrap16 = [](double v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(Vm::toInt32(v)))); };
    method(vm, colorProto, "setRGB", [colorTarget](Vm& vm, Object* self, Args& a) -> Value {
        const Target d = colorTarget(vm, self);
        if (!d) return {};
        const uint32_t rgb = static_cast<uint32_t>(Vm::toInt32(vm.toNumber(arg(a, 0))));
        ColorTransform& ct = *d.colors;
        ct.mulR = ct.mulG = ct.mulB = 0;
        ct.addR = static_cast<float>((rgb >> 16) & 0xFF);
        ct.addG = static_cast<float>((rgb >> 8) & 0xFF);
        ct.addB = static_cast<float>(rgb & 0xFF);
        if (d.context) ++d.context->revision;
        return {};
    });
    method(vm, colorProto, "getRGB", [colorTarget, wrap16](Vm& vm, Object* self, Args&) -> Value {
        const Target d = colorTarget(vm, self);
        if (!d) return {};
        const ColorTransform& ct = *d.colors;
        // The offsets put together bit by bit, negative ones included.
        const int32_t r = wrap16(ct.addR), g = wrap16(ct.addG), b = wrap16(ct.addB);
        return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
                                                        static_cast<uint32_t>(b)));
    });
    method(vm, colorProto, "setTransform", [colorTarget, wrap16](Vm& vm, Object* self, Args& a) -> Value {
        const Target d = colorTarget(vm, self);
        Object* t = arg(a, 0).object();
        if (!d || !t) return {};
        // Only the object's own fields count, not inherited ones.
        auto set = [&](const char* name, float& field, bool factor) {
            Property* p = t->findOwn(name);
            if (!p) return;
            const double v = vm.toNumber(p->getter ? vm.getMember(t, name) : p->value);
            field = factor ? static_cast<float>(wrap16(std::trunc(v * 2.56)) / 256.0) : static_cast<float>(wrap16(v));
        };
        ColorTransform& ct = *d.colors;
        set("ra", ct.mulR, true);
        set("ga", ct.mulG, true);
        set("ba", ct.mulB, true);
        set("aa", ct.mulA, true);
        set("rb", ct.addR, false);
        set("gb", ct.addG, false);
        set("bb", ct.addB, false);
        set("ab", ct.addA, false);
        if (d.context) ++d.context->revision;
        return {};
    });
    method(vm, colorProto, "getTransform", [colorTarget](Vm& vm, Object* self, Args&) -> Value {
        const Target d = colorTarget(vm, self);
        if (!d) return {};
        const ColorTransform& ct = *d.colors;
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
    addFlagsToAll(colorProto, kDontEnum | kDontDelete | kReadOnly);

}

} // namespace swf::avm1
