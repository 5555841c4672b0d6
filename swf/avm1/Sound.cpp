// The Sound object: sounds exported from the movie's library or loaded from
// an MP3 file next to the movie, started, stopped and mixed by scripts.
//
// A Sound is made for a target: none (the movie as a whole), or a clip,
// which it names by its path and finds again each time it is used; a Sound
// whose clip is not there (removed, renamed, not made yet) answers
// undefined and changes nothing. The Sounds of one clip share its volume
// and channel mix; the root clip has its own, separate from the whole movie's.
// From Flash 6 on, loadSound gives a Sound a mix of its own.
//
// The sound itself plays through the movie's SoundSink; position and
// completion follow the machine's clock, so a movie plays the same with or
// without a sound device.
#include "swf/avm1/DisplayProperties.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"
#include "swf/player/Dictionary.h"
#include "swf/player/LocalFiles.h"
#include "swf/player/SpriteInstance.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::Member;
using native::Fn;

// What an MP3 file holds as far as scripts see it.
struct Mp3Info {
    bool valid = false;
    int rate = 0;
    bool stereo = false;
    uint32_t samples = 0;
    std::vector<std::pair<std::string, std::string>> tags; // ID3 frames, in file order
    size_t audioStart = 0;
};

// The text of an ID3 text frame: its encoding byte, then the text.
std::string id3Text(const uint8_t* p, size_t n) {
    if (n == 0) return {};
    const uint8_t enc = p[0];
    ++p;
    --n;
    QString text;
    if (enc == 1 || enc == 2) {
        bool big = enc == 2;
        if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) big = true, p += 2, n -= 2;
        else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) big = false, p += 2, n -= 2;
        for (size_t i = 0; i + 1 < n; i += 2) {
            const char16_t c = big ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i + 1] << 8 | p[i]);
            if (c == 0) break;
            text += QChar(c);
        }
    } else {
        size_t len = 0;
        while (len < n && p[len]) ++len;
        text = enc == 3 ? QString::fromUtf8(reinterpret_cast<const char*>(p), qsizetype(len))
                        : QString::fromLatin1(reinterpret_cast<const char*>(p), qsizetype(len));
    }
    return text.toStdString();
}

// ID3v2 tags (versions 3 and 4) and the MPEG layer III frames after them:
// rate, channels and the number of samples.
Mp3Info readMp3(const std::vector<uint8_t>& d) {
    Mp3Info info;
    size_t at = 0;
    if (d.size() >= 10 && d[0] == 'I' && d[1] == 'D' && d[2] == '3') {
        const int major = d[3];
        const size_t size = size_t(d[6] & 0x7f) << 21 | size_t(d[7] & 0x7f) << 14 | size_t(d[8] & 0x7f) << 7 |
                            size_t(d[9] & 0x7f);
        const size_t end = std::min(d.size(), 10 + size);
        size_t p = 10;
        while ((major == 3 || major == 4) && p + 10 <= end && d[p] != 0) {
            const std::string id(reinterpret_cast<const char*>(&d[p]), 4);
            size_t n = major == 4 ? (size_t(d[p + 4] & 0x7f) << 21 | size_t(d[p + 5] & 0x7f) << 14 |
                                     size_t(d[p + 6] & 0x7f) << 7 | size_t(d[p + 7] & 0x7f))
                                  : (size_t(d[p + 4]) << 24 | size_t(d[p + 5]) << 16 | size_t(d[p + 6]) << 8 |
                                     size_t(d[p + 7]));
            p += 10;
            if (n > end - p) break;
            if (id[0] == 'T') {
                info.tags.emplace_back(id, id3Text(&d[p], n));
            } else if (id == "COMM" && n > 4) {
                // Encoding, language, a description ending in a zero, the text.
                std::vector<uint8_t> rest(d.begin() + long(p), d.begin() + long(p + n));
                const uint8_t enc = rest[0];
                const bool wide = enc == 1 || enc == 2;
                size_t q = 4;
                while (q < rest.size()) {
                    if (wide ? (q + 1 < rest.size() && rest[q] == 0 && rest[q + 1] == 0) : rest[q] == 0) {
                        q += wide ? 2 : 1;
                        break;
                    }
                    q += wide ? 2 : 1;
                }
                std::vector<uint8_t> text{enc};
                text.insert(text.end(), rest.begin() + long(std::min(q, rest.size())), rest.end());
                info.tags.emplace_back(id, id3Text(text.data(), text.size()));
            }
            p += n;
        }
        at = 10 + size;
    }
    info.audioStart = at;
    static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    static const int kRates1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kRates2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    while (at + 4 <= d.size()) {
        if (d[at] != 0xff || (d[at + 1] & 0xe0) != 0xe0) {
            ++at;
            continue;
        }
        const int version = (d[at + 1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
        const int layer = (d[at + 1] >> 1) & 3;   // 1: layer III
        const int bitrate = d[at + 2] >> 4;
        const int rateIndex = (d[at + 2] >> 2) & 3;
        const int padding = (d[at + 2] >> 1) & 1;
        if (version == 1 || layer != 1 || rateIndex == 3 || bitrate == 0 || bitrate == 15) {
            ++at;
            continue;
        }
        const bool mpeg1 = version == 3;
        const int rate = kRates[mpeg1 ? 0 : version == 2 ? 1 : 2][rateIndex];
        const int kbps = mpeg1 ? kRates1[bitrate] : kRates2[bitrate];
        const size_t length = size_t((mpeg1 ? 144 : 72) * kbps * 1000 / rate + padding);
        if (!info.valid) {
            info.valid = true;
            info.rate = rate;
            info.stereo = (d[at + 3] >> 6) != 3;
        }
        info.samples += mpeg1 ? 1152 : 576;
        at += length;
    }
    return info;
}

} // namespace

// What a Sound object keeps: its target, its sound and where it is.
struct SoundObject : HostData {
    bool hasTarget = false;
    std::string target; // a path from the root
    bool ownMix = false; // after loadSound (Flash 6 on)
    SoundSink::Mix mix;
    const SoundDefinition* attached = nullptr;
    double lengthMs = 0;
    double position = 0; // ms, when not playing
    // loadSound
    std::shared_ptr<SoundDefinition> loaded;
    std::string url;
    bool loading = false; // from loadSound until onLoad
    bool streaming = false;
    bool startWhenLoaded = false; // start() came while it was loading
};

namespace {

SoundObject* soundOf(Object* o) {
    return o ? dynamic_cast<SoundObject*>(o->host.get()) : nullptr;
}

double lengthOf(const SoundDefinition& s) {
    return std::floor(s.sampleCount * 1000.0 / s.format.samplesPerSecond());
}

// The clip that holds a display object.
SpriteInstance* holderOf(SpriteInstance* in, const DisplayObject* d, int nesting = 0) {
    if (!in || nesting > 64) return nullptr;
    for (const auto& [depth, child] : in->children()) {
        if (child.get() == d) return in;
        if (SpriteInstance* found = holderOf(child->sprite.get(), d, nesting + 1)) return found;
    }
    return nullptr;
}

} // namespace

void Vm::stopScriptSounds(const SpriteInstance* channel, const SoundDefinition* sound) {
    std::erase_if(m_playing, [&](const Playing& p) {
        if (channel && p.channel != channel) return false;
        if (sound && p.definition != sound) return false;
        if (SoundObject* s = soundOf(p.sound); s && p.lengthMs > 0)
            s->position = std::fmod(p.offsetMs + (m_nowMs - p.startedMs), p.lengthMs);
        return true;
    });
    if (SoundSink* sink = soundSink ? soundSink() : nullptr) sink->stopScriptSounds(channel, sound);
}

void Vm::advanceSounds() {
    // Loads asked for since the last tick: the file is read whole, its ID3
    // tags shown first (onID3), then onLoad tells whether it came.
    std::vector<Object*> loading;
    loading.swap(m_loadingSounds);
    for (Object* o : loading) {
        SoundObject* s = soundOf(o);
        if (!s || s->url.empty()) continue;
        const std::string url = std::exchange(s->url, {});
        std::string why;
        const std::string folder = m_root ? m_root->context().folder : std::string();
        auto path = localFile(folder, url, &why);
        std::vector<uint8_t> bytes;
        if (path) {
            QFile f(QString::fromStdString(*path));
            if (f.open(QIODevice::ReadOnly) && f.size() < (64 << 20)) {
                const QByteArray all = f.readAll();
                bytes.assign(all.begin(), all.end());
            }
        } else if (onLog) {
            onLog("refused Sound.loadSound(\"" + url + "\"): " + why);
        }
        const Mp3Info info = readMp3(bytes);
        if (!info.valid) {
            s->loading = false;
            callMethod(o, "onLoad", {false});
            continue;
        }
        // The tags as an object without a prototype; one a script put
        // there stays.
        if (!info.tags.empty() && !o->findOwnAny("id3")) {
            static const std::pair<const char*, const char*> kAliases[] = {
                {"COMM", "comment"}, {"TALB", "album"}, {"TCON", "genre"}, {"TIT2", "songname"},
                {"TPE1", "artist"},  {"TRCK", "track"}, {"TYER", "year"},
            };
            Object* id3 = newObject();
            id3->proto = nullptr;
            for (const auto& [id, text] : info.tags) {
                for (const auto& [frame, alias] : kAliases)
                    if (id == frame) id3->setOwn(alias, text);
                id3->setOwn(id, text);
            }
            o->setOwn("id3", id3).flags |= kDontEnum;
        }
        if (!info.tags.empty()) {
            callMethod(o, "onID3");
        }
        auto def = std::make_shared<SoundDefinition>();
        def->format.compression = 2;
        def->format.is16Bit = true;
        def->format.stereo = info.stereo;
        def->format.rateIndex = info.rate >= 32000 ? 3 : info.rate >= 16000 ? 2 : 1;
        def->sampleCount = info.samples;
        def->data = {0, 0}; // no samples to skip
        def->data.insert(def->data.end(), bytes.begin() + long(info.audioStart), bytes.end());
        s->loaded = def;
        s->attached = def.get();
        s->lengthMs = std::round(info.samples * 1000.0 / info.rate);
        s->position = 0;
        s->loading = false;
        callMethod(o, "onLoad", {true});
        if ((s->streaming || std::exchange(s->startWhenLoaded, false)) && s->attached == def.get())
            callMethod(o, "start");
    }

    std::vector<Object*> done;
    std::erase_if(m_playing, [&](const Playing& p) {
        const double total = p.lengthMs * p.loops - p.offsetMs;
        if (m_nowMs - p.startedMs < total) return false;
        if (SoundObject* s = soundOf(p.sound)) s->position = p.lengthMs;
        done.push_back(p.sound);
        return true;
    });
    Hold hold(*this, done);
    for (Object* o : done)
        callMethod(o, "onSoundComplete");
}

void Vm::installSound() {
    // The clip whose mix a Sound uses: null for the movie as a whole. False
    // when its target is not there.
    static auto channel = [](Vm& vm, SoundObject* s, const SpriteInstance*& out) -> bool {
        out = nullptr;
        if (!s) return false;
        if (!s->hasTarget) return true;
        if (!vm.m_root) return false;
        Object* o = vm.resolveTarget(s->target, vm.clipObject(vm.m_root));
        if (o && o->kind != ObjectKind::Clip && o->display) {
            // A text field's sounds are its clip's.
            o = vm.clipObject(holderOf(vm.m_root, o->display->placed(vm, o)));
        }
        if (!o || o->kind != ObjectKind::Clip || !o->clip) return false;
        out = o->clip;
        return true;
    };
    // The mix a Sound changes and reads; null when its target is not there.
    static auto mixOf = [](Vm& vm, Object* self, const SpriteInstance*& c) -> SoundSink::Mix* {
        SoundObject* s = soundOf(self);
        c = nullptr;
        if (s && s->ownMix) return &s->mix;
        if (!channel(vm, s, c)) return nullptr;
        return &vm.m_mixes[c];
    };
    static auto apply = [](Vm& vm, Object* self, const SpriteInstance* c) {
        SoundObject* s = soundOf(self);
        if (s && s->ownMix) return;
        if (SoundSink* sink = vm.soundSink ? vm.soundSink() : nullptr) sink->setChannelMix(c, vm.m_mixes[c]);
    };
    // Volumes and mix factors are whole numbers; what is no finite number
    // counts as 0.
    static auto percent = [](Vm& vm, const Value& v) { return int(Vm::toInt32(vm.toNumber(v))); };
    static auto exported = [](Vm& vm, const Value& name) -> const SoundDefinition* {
        if (!vm.m_dictionary) return nullptr;
        const QString wanted = QString::fromStdString(vm.toString(name));
        for (const auto& [exportName, id] : vm.m_dictionary->exports)
            if (QString::fromStdString(exportName).compare(wanted, Qt::CaseInsensitive) == 0)
                return vm.m_dictionary->sound(id);
        return nullptr;
    };

    static const Fn construct = [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        auto s = std::make_unique<SoundObject>();
        const Value t = arg(a, 0);
        if (!t.isUndefined() && !t.isNull()) {
            s->hasTarget = true;
            Object* o = t.object();
            if (o && o->kind != ObjectKind::Clip && o->display) {
                // A text field stands for the clip that holds it.
                DisplayObject* d = o->display->placed(vm, o);
                o = d ? vm.clipObject(holderOf(vm.m_root, d)) : nullptr;
                if (!o) o = vm.newObject();
            }
            s->target = o && o->kind == ObjectKind::Clip ? vm.targetPath(o) : vm.toString(t);
        }
        self->host = std::move(s);
        self->setOwn("checkPolicyFile", false).flags = kDontEnum;
        return {};
    };

    static const Fn duration = [](Vm&, Object* self, Args&) -> Value {
        SoundObject* s = soundOf(self);
        if (!s || !s->attached) return s && s->loading ? Value(0.0) : Value{};
        return s->lengthMs;
    };
    static const Fn position = [](Vm& vm, Object* self, Args&) -> Value {
        SoundObject* s = soundOf(self);
        if (!s || !s->attached) return s && s->loading ? Value(0.0) : Value{};
        for (const Playing& p : vm.m_playing)
            if (p.sound == self && p.lengthMs > 0)
                return std::floor(std::fmod(p.offsetMs + (vm.m_nowMs - p.startedMs), p.lengthMs));
        return std::floor(s->position);
    };

    // A Sound that was given a sound (attachSound, loadSound) has duration
    // and position of its own, which scripts read but cannot set; when a
    // script put both there before, they stay.
    static auto defineTiming = [](Vm& vm, Object* self) {
        if (self->findOwnAny("duration") && self->findOwnAny("position")) return;
        Property& d = self->setOwn("duration", Value{});
        d.flags = kDontEnum;
        d.getter = vm.newFunction(duration);
        d.setter = nullptr;
        Property& p = self->setOwn("position", Value{});
        p.flags = kDontEnum;
        p.getter = vm.newFunction(position);
        p.setter = nullptr;
    };

    static const Fn attachSound = [](Vm& vm, Object* self, Args& a) -> Value {
        SoundObject* s = soundOf(self);
        const SpriteInstance* c = nullptr;
        if (!s || !channel(vm, s, c)) return {};
        if (const SoundDefinition* d = exported(vm, arg(a, 0))) {
            s->attached = d;
            s->lengthMs = lengthOf(*d);
            s->position = 0;
            defineTiming(vm, self);
        }
        return {};
    };
    static const Fn start = [](Vm& vm, Object* self, Args& a) -> Value {
        SoundObject* s = soundOf(self);
        if (s && s->loading) s->startWhenLoaded = true;
        if (!s || !s->attached) return {};
        const SpriteInstance* c = nullptr;
        channel(vm, s, c);
        double offset = vm.toNumber(arg(a, 0));
        if (!std::isfinite(offset) || offset < 0) offset = 0;
        const double loopsIn = vm.toNumber(arg(a, 1));
        const int loops = std::isfinite(loopsIn) ? static_cast<int>(std::clamp(loopsIn, 1.0, 65535.0)) : 1;
        Playing p;
        p.sound = self;
        p.channel = c;
        p.definition = s->attached;
        p.startedMs = vm.m_nowMs;
        p.lengthMs = s->lengthMs;
        p.offsetMs = std::min(offset * 1000.0, p.lengthMs);
        p.loops = loops;
        // One Sound plays one sound at a time as far as its position goes.
        std::erase_if(vm.m_playing, [&](const Playing& q) { return q.sound == self; });
        vm.m_playing.push_back(p);
        s->position = p.offsetMs;
        if (SoundSink* sink = vm.soundSink ? vm.soundSink() : nullptr)
            sink->startScriptSound(c, *s->attached, offset, loops);
        return {};
    };
    static const Fn stop = [](Vm& vm, Object* self, Args& a) -> Value {
        SoundObject* s = soundOf(self);
        const SpriteInstance* c = nullptr;
        if (!channel(vm, s, c)) return {};
        const SoundDefinition* only = nullptr;
        if (!a.empty()) {
            only = exported(vm, a[0]);
            if (!only) return {};
        }
        vm.stopScriptSounds(c, only);
        return {};
    };

    static const Fn setVolume = [](Vm& vm, Object* self, Args& a) -> Value {
        const SpriteInstance* c = nullptr;
        if (SoundSink::Mix* m = mixOf(vm, self, c)) {
            m->volume = percent(vm, arg(a, 0));
            apply(vm, self, c);
        }
        return {};
    };
    static const Fn getVolume = [](Vm& vm, Object* self, Args&) -> Value {
        const SpriteInstance* c = nullptr;
        const SoundSink::Mix* m = mixOf(vm, self, c);
        return m ? Value(m->volume) : Value{};
    };
    // A pan moves the other side down: -100 is the left alone, 100 the right.
    static const Fn setPan = [](Vm& vm, Object* self, Args& a) -> Value {
        const SpriteInstance* c = nullptr;
        SoundSink::Mix* m = mixOf(vm, self, c);
        if (!m) return {};
        const int pan = percent(vm, arg(a, 0));
        m->leftToLeft = pan > 0 ? int(100 - int64_t(pan)) : 100;
        m->rightToRight = pan < 0 ? int(100 + int64_t(pan)) : 100;
        m->leftToRight = m->rightToLeft = 0;
        apply(vm, self, c);
        return {};
    };
    // The pan read back from the mix: from the right side's level when the
    // left one is whole, from the left one's otherwise.
    static const Fn getPan = [](Vm& vm, Object* self, Args&) -> Value {
        const SpriteInstance* c = nullptr;
        const SoundSink::Mix* m = mixOf(vm, self, c);
        if (!m) return {};
        if (m->leftToLeft == 100) return double(std::abs(int64_t(m->rightToRight)) - 100);
        return double(100 - std::abs(int64_t(m->leftToLeft)));
    };
    // Takes the object's own ll, lr, rl and rr (not inherited ones, and a
    // getter's property as the plain value it holds); a missing one stays.
    static const Fn setTransform = [](Vm& vm, Object* self, Args& a) -> Value {
        const SpriteInstance* c = nullptr;
        Object* t = arg(a, 0).object();
        if (!t) return {};
        SoundSink::Mix* m = mixOf(vm, self, c);
        if (!m) return {};
        auto take = [&](const char* name, int& field) {
            if (Property* p = t->findOwn(name)) field = percent(vm, p->getter ? Value{} : p->value);
        };
        take("ll", m->leftToLeft);
        take("lr", m->leftToRight);
        take("rr", m->rightToRight);
        take("rl", m->rightToLeft);
        apply(vm, self, c);
        return {};
    };
    static const Fn getTransform = [](Vm& vm, Object* self, Args&) -> Value {
        const SpriteInstance* c = nullptr;
        const SoundSink::Mix* m = mixOf(vm, self, c);
        if (!m) return {};
        Object* o = vm.newObject();
        o->setOwn("ll", m->leftToLeft);
        o->setOwn("lr", m->leftToRight);
        o->setOwn("rr", m->rightToRight);
        o->setOwn("rl", m->rightToLeft);
        return o;
    };
    static const Fn bytes = [](Vm&, Object* self, Args&) -> Value {
        SoundObject* s = soundOf(self);
        if (!s || !s->attached) return {};
        return double(s->loaded ? s->loaded->data.size() - 2 : s->attached->data.size());
    };
    // A file next to the movie, read on the next tick of the clock; from
    // Flash 6 on the Sound then has a mix of its own, if its target is there.
    static const Fn loadSound = [](Vm& vm, Object* self, Args& a) -> Value {
        SoundObject* s = soundOf(self);
        const SpriteInstance* c = nullptr;
        if (!s) return {};
        if (channel(vm, s, c)) {
            s->ownMix = true;
            s->mix = {};
        }
        s->url = vm.toString(arg(a, 0));
        s->loading = true;
        s->startWhenLoaded = false;
        defineTiming(vm, self);
        s->streaming = vm.toBoolean(arg(a, 1));
        if (s->loaded) {
            vm.stopScriptSounds(c, s->loaded.get());
            if (s->attached == s->loaded.get()) s->attached = nullptr;
        }
        if (std::find(vm.m_loadingSounds.begin(), vm.m_loadingSounds.end(), self) == vm.m_loadingSounds.end() &&
            vm.m_loadingSounds.size() < 64)
            vm.m_loadingSounds.push_back(self);
        return {};
    };
    Object* proto = newObject();
    Object* ctor = newFunction(construct, proto);
    m_global->setOwn("Sound", ctor).flags |= kDontEnum;
    static const Member kMembers[] = {
        {"getPan", getPan},
        {"getTransform", getTransform},
        {"getVolume", getVolume},
        {"setPan", setPan},
        {"setTransform", setTransform},
        {"setVolume", setVolume},
        {"stop", stop},
        {"attachSound", attachSound},
        {"start", start},
        {"getDuration", duration, kDontEnum | kOnlySwf6Up},
        {"setDuration", native::nothing, kDontEnum | kOnlySwf6Up},
        {"getPosition", position, kDontEnum | kOnlySwf6Up},
        {"setPosition", native::nothing, kDontEnum | kOnlySwf6Up},
        {"loadSound", loadSound, kDontEnum | kOnlySwf6Up},
        {"getBytesLoaded", bytes, kDontEnum | kOnlySwf6Up},
        {"getBytesTotal", bytes, kDontEnum | kOnlySwf6Up},
    };
    native::defineMembers(*this, proto, kMembers);
}

} // namespace swf::avm1
