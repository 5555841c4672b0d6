// The Sound object: sounds exported from the movie's library, started,
// stopped and mixed by scripts. A Sound belongs to a clip (its target) or,
// made without one, to the movie as a whole; Sounds of the same clip share
// its volume and channel mix. The sound itself plays through the movie's
// SoundSink; position and completion follow the machine's clock, so a movie
// plays the same with or without a sound device.
#include "swf/avm1/Vm.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/player/Dictionary.h"
#include "swf/player/SpriteInstance.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;

double lengthMs(const SoundDefinition& s) {
    return std::floor(s.sampleCount * 1000.0 / s.format.samplesPerSecond());
}

} // namespace

void Vm::stopScriptSounds(const SpriteInstance* channel, const SoundDefinition* sound) {
    std::erase_if(m_playing, [&](const Playing& p) {
        if (channel && p.channel != channel) return false;
        if (sound && p.definition != sound) return false;
        auto it = m_soundObjects.find(p.sound);
        if (it != m_soundObjects.end() && p.lengthMs > 0)
            it->second.position = std::fmod(p.offsetMs + (m_nowMs - p.startedMs), p.lengthMs);
        return true;
    });
    if (SoundSink* sink = soundSink ? soundSink() : nullptr) sink->stopScriptSounds(channel, sound);
}

void Vm::advanceSounds() {
    std::vector<Object*> done;
    std::erase_if(m_playing, [&](const Playing& p) {
        const double total = p.lengthMs * p.loops - p.offsetMs;
        if (m_nowMs - p.startedMs < total) return false;
        auto it = m_soundObjects.find(p.sound);
        if (it != m_soundObjects.end()) it->second.position = p.lengthMs;
        done.push_back(p.sound);
        return true;
    });
    Hold hold(*this, done);
    for (Object* o : done)
        callMethod(o, "onSoundComplete");
}

void Vm::installSound() {
    Vm& vm = *this;
    Object* proto = newObject();
    Object* ctor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        if (self) vm.m_soundObjects[self].target = arg(a, 0);
        return {};
    }, proto);
    m_global->setOwn("Sound", ctor).flags |= kDontEnum;

    // The clip whose sounds a Sound handles: null for the movie as a whole
    // (the root counts as that). False when its target is not there.
    auto channel = [](Vm& vm, Object* self, const SpriteInstance*& out) -> bool {
        out = nullptr;
        auto it = vm.m_soundObjects.find(self);
        if (it == vm.m_soundObjects.end()) return false;
        const Value& t = it->second.target;
        if (t.isUndefined() || t.isNull()) return true;
        Object* clip = t.object();
        if (!clip) clip = vm.resolveTarget(vm.toString(t), vm.m_root ? vm.clipObject(vm.m_root) : nullptr);
        if (!clip || !clip->clip) return false;
        if (clip->clip != vm.m_root) out = clip->clip;
        return true;
    };
    auto state = [](Vm& vm, Object* self) -> SoundState* {
        auto it = vm.m_soundObjects.find(self);
        return it == vm.m_soundObjects.end() ? nullptr : &it->second;
    };
    auto fn = [&](const char* name, NativeFunction f) {
        proto->setOwn(name, vm.newFunction(std::move(f))).flags |= kDontEnum;
    };
    auto exported = [](Vm& vm, const Value& name) -> const SoundDefinition* {
        if (!vm.m_dictionary) return nullptr;
        const QString wanted = QString::fromStdString(vm.toString(name));
        for (const auto& [exportName, id] : vm.m_dictionary->exports)
            if (QString::fromStdString(exportName).compare(wanted, Qt::CaseInsensitive) == 0)
                return vm.m_dictionary->sound(id);
        return nullptr;
    };

    fn("attachSound", [channel, state, exported](Vm& vm, Object* self, Args& a) -> Value {
        SoundState* s = state(vm, self);
        const SpriteInstance* c = nullptr;
        if (!s || !channel(vm, self, c)) return {};
        if (const SoundDefinition* d = exported(vm, arg(a, 0))) {
            s->attached = d;
            s->position = 0;
        }
        return {};
    });
    fn("start", [channel, state](Vm& vm, Object* self, Args& a) -> Value {
        SoundState* s = state(vm, self);
        if (!s || !s->attached) return {};
        const SpriteInstance* c = nullptr;
        channel(vm, self, c);
        double offset = vm.toNumber(arg(a, 0));
        if (!std::isfinite(offset) || offset < 0) offset = 0;
        const double loopsIn = vm.toNumber(arg(a, 1));
        const int loops = std::isfinite(loopsIn) ? static_cast<int>(std::clamp(loopsIn, 1.0, 65535.0)) : 1;
        Playing p;
        p.sound = self;
        p.channel = c;
        p.definition = s->attached;
        p.startedMs = vm.m_nowMs;
        p.lengthMs = lengthMs(*s->attached);
        p.offsetMs = std::min(offset * 1000.0, p.lengthMs);
        p.loops = loops;
        // One Sound plays one sound at a time as far as its position goes.
        std::erase_if(vm.m_playing, [&](const Playing& q) { return q.sound == self; });
        vm.m_playing.push_back(p);
        s->position = p.offsetMs;
        if (SoundSink* sink = vm.soundSink ? vm.soundSink() : nullptr)
            sink->startScriptSound(c, *s->attached, offset, loops);
        return {};
    });
    fn("stop", [channel, exported](Vm& vm, Object* self, Args& a) -> Value {
        const SpriteInstance* c = nullptr;
        if (!channel(vm, self, c)) return {};
        const SoundDefinition* only = nullptr;
        if (!a.empty()) {
            only = exported(vm, a[0]);
            if (!only) return {};
        }
        vm.stopScriptSounds(c, only);
        return {};
    });

    auto duration = [state](Vm& vm, Object* self, Args&) -> Value {
        SoundState* s = state(vm, self);
        if (!s || !s->attached) return {};
        return lengthMs(*s->attached);
    };
    auto position = [state](Vm& vm, Object* self, Args&) -> Value {
        SoundState* s = state(vm, self);
        if (!s || !s->attached) return {};
        for (const Playing& p : vm.m_playing)
            if (p.sound == self && p.lengthMs > 0)
                return std::floor(std::fmod(p.offsetMs + (vm.m_nowMs - p.startedMs), p.lengthMs));
        return std::floor(s->position);
    };
    fn("getDuration", duration);
    fn("getPosition", position);
    proto->setOwn("duration", Value{}).flags |= kDontEnum;
    proto->findOwn("duration")->getter = newFunction(duration);
    proto->setOwn("position", Value{}).flags |= kDontEnum;
    proto->findOwn("position")->getter = newFunction(position);

    // Volume and mix, shared by the Sounds of one clip.
    auto apply = [](Vm& vm, const SpriteInstance* c, const SoundSink::Mix& mix) {
        vm.m_mixes[c] = mix;
        if (SoundSink* sink = vm.soundSink ? vm.soundSink() : nullptr) sink->setChannelMix(c, mix);
    };
    auto mixOf = [](Vm& vm, const SpriteInstance* c) {
        auto it = vm.m_mixes.find(c);
        return it == vm.m_mixes.end() ? SoundSink::Mix{} : it->second;
    };
    auto percent = [](Vm& vm, const Value& v, int fallback) {
        const double d = vm.toNumber(v);
        return std::isfinite(d) ? static_cast<int>(std::clamp(d, -1e6, 1e6)) : fallback;
    };
    fn("setVolume", [channel, apply, mixOf, percent](Vm& vm, Object* self, Args& a) -> Value {
        const SpriteInstance* c = nullptr;
        if (!channel(vm, self, c)) return {};
        SoundSink::Mix m = mixOf(vm, c);
        m.volume = percent(vm, arg(a, 0), 0);
        apply(vm, c, m);
        return {};
    });
    fn("getVolume", [channel, mixOf](Vm& vm, Object* self, Args&) -> Value {
        const SpriteInstance* c = nullptr;
        if (!channel(vm, self, c)) return {};
        return mixOf(vm, c).volume;
    });
    fn("setPan", [channel, apply, mixOf, percent](Vm& vm, Object* self, Args& a) -> Value {
        const SpriteInstance* c = nullptr;
        if (!channel(vm, self, c)) return {};
        SoundSink::Mix m = mixOf(vm, c);
        const int pan = std::clamp(percent(vm, arg(a, 0), 0), -100, 100);
        m.leftToLeft = pan > 0 ? 100 - pan : 100;
        m.rightToRight = pan < 0 ? 100 + pan : 100;
        m.leftToRight = m.rightToLeft = 0;
        apply(vm, c, m);
        return {};
    });
    fn("getPan", [channel, mixOf](Vm& vm, Object* self, Args&) -> Value {
        const SpriteInstance* c = nullptr;
        if (!channel(vm, self, c)) return {};
        const SoundSink::Mix m = mixOf(vm, c);
        return m.rightToRight - m.leftToLeft;
    });
    fn("setTransform", [channel, apply, mixOf, percent](Vm& vm, Object* self, Args& a) -> Value {
        const SpriteInstance* c = nullptr;
        Object* t = arg(a, 0).object();
        if (!t || !channel(vm, self, c)) return {};
        SoundSink::Mix m = mixOf(vm, c);
        auto take = [&](const char* name, int& field) {
            if (vm.hasMember(t, name)) field = percent(vm, vm.getMember(t, name), field);
        };
        take("ll", m.leftToLeft);
        take("lr", m.leftToRight);
        take("rl", m.rightToLeft);
        take("rr", m.rightToRight);
        apply(vm, c, m);
        return {};
    });
    fn("getTransform", [channel, mixOf](Vm& vm, Object* self, Args&) -> Value {
        const SpriteInstance* c = nullptr;
        if (!channel(vm, self, c)) return {};
        const SoundSink::Mix m = mixOf(vm, c);
        Object* o = vm.newObject();
        o->setOwn("ll", m.leftToLeft);
        o->setOwn("lr", m.leftToRight);
        o->setOwn("rl", m.rightToLeft);
        o->setOwn("rr", m.rightToRight);
        return o;
    });
    fn("getBytesLoaded", [state](Vm& vm, Object* self, Args&) -> Value {
        SoundState* s = state(vm, self);
        return s && s->attached ? Value(static_cast<double>(s->attached->data.size())) : Value{};
    });
    fn("getBytesTotal", [state](Vm& vm, Object* self, Args&) -> Value {
        SoundState* s = state(vm, self);
        return s && s->attached ? Value(static_cast<double>(s->attached->data.size())) : Value{};
    });
    // Sounds from files or the network are not played.
    fn("loadSound", [](Vm& vm, Object*, Args& a) -> Value {
        if (vm.onLog) vm.onLog("refused Sound.loadSound(\"" + vm.toString(arg(a, 0)) + "\")");
        return {};
    });
}

} // namespace swf::avm1
