#include "swf/avm1/NetStreamClass.h"
#include "swf/avm1/DisplayProperties.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/DisplayApi.h"

#include "swf/avm1/Vm.h"
#include "swf/player/SpriteInstance.h"
#include "swf/video/FlvReader.h"
#include "swf/video/VideoDecoder.h"
#include "swf/video/VideoLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::method;

// One NetStream: the file it plays, its clock and the picture it shows.
class Stream : public video::VideoSource {
public:
    Stream(Vm& vm, Object* self) : m_vm(&vm), m_self(self) {}

    void play(const std::string& name);
    void pause(std::optional<bool> paused);
    void seek(double seconds);
    void close();
    void advance(double ms);
    QImage picture() override;
    // The size of the pictures shown so far; empty before the first.
    QSize pictureSize() { return picture().size(); }
    double seconds() const { return m_timeMs / 1000.0; }
    // Which picture is due now (-1: none), so that the objects showing it
    // can be marked for drawing again when it changes.
    int duePicture() const;

private:
    void status(const char* code, const char* level = "status");
    void publishTime();

    Vm* m_vm;
    Object* m_self;
    std::optional<video::FlvFile> m_file;
    std::unique_ptr<video::VideoDecoder> m_decoder;
    std::deque<std::pair<const char*, const char*>> m_pending; // code, level
    double m_timeMs = 0;
    bool m_playing = false;
    bool m_paused = false;
    int m_decoded = -1; // position of the last picture decoded
    QImage m_picture;
};

// Why a name may not be played from the movie's folder; empty when it may.
std::string refusal(const std::string& name, const std::string& folder, QString* path) {
    const QString url = QString::fromStdString(name);
    if (url.contains("://") || url.startsWith("rtmp", Qt::CaseInsensitive) ||
        url.startsWith("http", Qt::CaseInsensitive))
        return "the player reaches no network";
    if (folder.empty()) return "the movie was not read from a folder";
    const QString base = QDir::cleanPath(QString::fromStdString(folder));
    const QString full = QDir::cleanPath(QDir(base).absoluteFilePath(url));
    if (!full.startsWith(base + "/")) return "outside the movie's folder";
    *path = full;
    return {};
}

// The clip whose display list holds `object`, searched from the root; null
// when it has gone.
SpriteInstance* holderOf(SpriteInstance* root, const DisplayObject* object) {
    std::vector<SpriteInstance*> work;
    if (root) work.push_back(root);
    while (!work.empty()) {
        SpriteInstance* s = work.back();
        work.pop_back();
        for (const auto& [depth, child] : s->children()) {
            if (child.get() == object) return s;
            if (child->sprite) work.push_back(child->sprite.get());
        }
    }
    return nullptr;
}

struct NetState {
    std::map<Object*, std::shared_ptr<Stream>> streams;
    std::vector<std::shared_ptr<Stream>> order; // as made, for the order of events
    std::map<Object*, DisplayObject*> videos;
    // Video objects showing a stream, with the picture they were last
    // marked for.
    struct Shown {
        std::weak_ptr<Stream> stream;
        int picture = -2;
    };
    std::map<DisplayObject*, Shown> shown;
    Object* videoProto = nullptr;
    std::unique_ptr<DisplayBinding> videoBinding;
};

void Stream::status(const char* code, const char* level) {
    m_pending.emplace_back(code, level);
}

void Stream::publishTime() {
    m_vm->setMember(m_self, "time", seconds());
}

void Stream::play(const std::string& name) {
    close();
    QString path;
    const std::string folder = m_vm->root() ? m_vm->root()->context().folder : std::string();
    if (std::string why = refusal(name, folder, &path); !why.empty()) {
        if (m_vm->onLog) m_vm->onLog("refused NetStream.play(\"" + name + "\"): " + why);
        status("NetStream.Play.StreamNotFound", "error");
        return;
    }
    QFile f(path);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly)) bytes = f.read(static_cast<qint64>(video::kMaxFlvBytes) + 1);
    m_file = video::readFlv(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                     static_cast<size_t>(bytes.size())));
    if (!m_file) {
        status("NetStream.Play.StreamNotFound", "error");
        return;
    }
    if (!m_file->video.empty())
        m_decoder = std::make_unique<video::VideoDecoder>(m_file->video.front().codec, m_file->avcConfig);
    m_vm->setMember(m_self, "bytesLoaded", static_cast<double>(bytes.size()));
    m_vm->setMember(m_self, "bytesTotal", static_cast<double>(bytes.size()));
    m_playing = true;
    m_paused = false;
    status("NetStream.Play.Start");
    status("NetStream.Buffer.Full");
}

void Stream::pause(std::optional<bool> paused) {
    if (!m_playing) return;
    const bool now = paused.value_or(!m_paused);
    if (now == m_paused) return;
    m_paused = now;
    status(now ? "NetStream.Pause.Notify" : "NetStream.Unpause.Notify");
}

void Stream::seek(double s) {
    if (!m_file) return;
    if (!std::isfinite(s) || s < 0) s = 0;
    m_timeMs = std::min(s * 1000.0, static_cast<double>(m_file->lastTimeMs));
    // Playing on from a key frame at or before the time.
    double key = 0;
    for (const auto& tag : m_file->video)
        if (tag.key && tag.timeMs <= m_timeMs) key = tag.timeMs;
    m_timeMs = key;
    if (!m_playing) {
        m_playing = true;
        m_paused = true;
    }
    publishTime();
    status("NetStream.Seek.Notify");
}

void Stream::close() {
    m_file.reset();
    m_decoder.reset();
    m_pending.clear();
    m_playing = m_paused = false;
    m_timeMs = 0;
    m_decoded = -1;
    m_picture = QImage();
    publishTime();
}

void Stream::advance(double ms) {
    if (m_playing && !m_paused && m_file) {
        // Events of the tick before come first: the stream starts on the
        // frame after play().
        const bool started = m_pending.empty();
        if (started) m_timeMs += ms;
        if (m_timeMs > m_file->lastTimeMs) {
            m_timeMs = m_file->lastTimeMs;
            m_playing = false;
            status("NetStream.Buffer.Flush");
            status("NetStream.Play.Stop");
            status("NetStream.Buffer.Empty");
        }
        publishTime();
    }
    // Handlers may play, seek or close: take the events first.
    std::deque<std::pair<const char*, const char*>> events;
    events.swap(m_pending);
    for (const auto& [code, level] : events) {
        Object* info = m_vm->newObject();
        // Scripts enumerate the level first, as Flash Player gives them.
        m_vm->setMember(info, "code", code);
        m_vm->setMember(info, "level", level);
        std::vector<Value> args;
        args.emplace_back(info);
        m_vm->callMethod(m_self, "onStatus", std::move(args));
    }
}

int Stream::duePicture() const {
    if (!m_file || m_file->video.empty()) return -1;
    // The last picture due at the stream's time.
    int pos = 0;
    for (size_t i = 0; i < m_file->video.size() && m_file->video[i].timeMs <= m_timeMs; ++i)
        pos = static_cast<int>(i);
    return pos;
}

QImage Stream::picture() {
    if (!m_file || !m_decoder || m_file->video.empty()) return m_picture;
    const int pos = duePicture();
    if (pos == m_decoded) return m_picture;
    int start = pos;
    while (start > 0 && !m_file->video[static_cast<size_t>(start)].key)
        --start;
    if (m_decoded >= start && m_decoded < pos) {
        start = m_decoded + 1;
    } else {
        m_decoder->reset();
    }
    for (int i = start; i <= pos; ++i) {
        const auto& tag = m_file->video[static_cast<size_t>(i)];
        if (tag.codec != m_decoder->codec()) continue;
        QImage image = m_decoder->decode(tag.data);
        if (!image.isNull()) m_picture = std::move(image);
    }
    m_decoded = pos;
    return m_picture;
}

} // namespace

void installNetStream(Vm& vm, Object* g) {
    auto state = std::make_shared<NetState>();
    // A stream plays on, and tells its object, whether scripts still hold
    // it or not.
    vm.addHeapHook({[state = state.get()](Marker& m) {
                        for (const auto& [o, stream] : state->streams)
                            m.mark(o);
                        for (const auto& [o, display] : state->videos)
                            m.mark(o);
                    },
                    {}});

    // NetConnection: only connect(null), for playing files.
    Object* ncProto = vm.newObject();
    Object* ncCtor = vm.newFunction([](Vm& vm, Object* self, Args&) -> Value {
        if (self) vm.setMember(self, "isConnected", false);
        return {};
    }, ncProto);
    g->setOwn("NetConnection", ncCtor).flags |= kDontEnum;
    method(vm, ncProto, "connect", [](Vm& vm, Object* self, Args& a) -> Value {
        const Value target = arg(a, 0);
        const bool local = target.isNull() || target.isUndefined() || vm.toString(target) == "null";
        if (!local && vm.onLog) vm.onLog("refused NetConnection.connect(\"" + vm.toString(target) +
                                         "\"): the player reaches no network");
        if (self) vm.setMember(self, "isConnected", local);
        return local;
    });
    method(vm, ncProto, "close", [](Vm& vm, Object* self, Args&) -> Value {
        if (self) vm.setMember(self, "isConnected", false);
        return {};
    });

    // NetStream
    Object* nsProto = vm.newObject();
    Object* nsCtor = vm.newFunction([state](Vm& vm, Object* self, Args&) -> Value {
        if (!self) return {};
        auto& stream = state->streams[self];
        if (!stream) {
            stream = std::make_shared<Stream>(vm, self);
            state->order.push_back(stream);
        }
        vm.setMember(self, "time", 0.0);
        vm.setMember(self, "bufferLength", 0.0);
        vm.setMember(self, "bufferTime", 0.1);
        vm.setMember(self, "bytesLoaded", 0.0);
        vm.setMember(self, "bytesTotal", 0.0);
        return {};
    }, nsProto);
    g->setOwn("NetStream", nsCtor).flags |= kDontEnum;
    auto streamOf = [state](Object* self) -> Stream* {
        auto it = self ? state->streams.find(self) : state->streams.end();
        return it == state->streams.end() ? nullptr : it->second.get();
    };
    method(vm, nsProto, "play", [streamOf](Vm& vm, Object* self, Args& a) -> Value {
        if (Stream* s = streamOf(self)) s->play(vm.toString(arg(a, 0)));
        return {};
    });
    method(vm, nsProto, "pause", [streamOf](Vm& vm, Object* self, Args& a) -> Value {
        if (Stream* s = streamOf(self))
            s->pause(a.empty() || arg(a, 0).isUndefined() ? std::nullopt : std::optional(vm.toBoolean(a[0])));
        return {};
    });
    method(vm, nsProto, "seek", [streamOf](Vm& vm, Object* self, Args& a) -> Value {
        if (Stream* s = streamOf(self)) s->seek(vm.toNumber(arg(a, 0)));
        return {};
    });
    method(vm, nsProto, "close", [streamOf](Vm&, Object* self, Args&) -> Value {
        if (Stream* s = streamOf(self)) s->close();
        return {};
    });
    method(vm, nsProto, "setBufferTime", [](Vm& vm, Object* self, Args& a) -> Value {
        if (self) vm.setMember(self, "bufferTime", vm.toNumber(arg(a, 0)));
        return {};
    });
    vm.clockListeners.push_back([state, &vm](double ms) {
        // Streams made by the handlers wait for the next tick.
        const std::vector<std::shared_ptr<Stream>> streams = state->order;
        for (const auto& s : streams)
            s->advance(ms);
        // A video object whose stream moved to another picture is drawn
        // again: its ratio stands for the picture, and the movie changed.
        SpriteInstance* root = vm.root();
        for (auto it = state->shown.begin(); it != state->shown.end();) {
            auto stream = it->second.stream.lock();
            if (!stream || !holderOf(root, it->first)) {
                // Gone from the stage: a later object at its address must
                // not show the stream.
                video::attachments::detach(it->first);
                it = state->shown.erase(it);
                continue;
            }
            const int due = stream->duePicture();
            if (due != it->second.picture) {
                it->second.picture = due;
                it->first->ratio = static_cast<uint16_t>(due + 1);
                ++root->context().revision;
            }
            ++it;
        }
    });

    // Video: embedded video objects; attachVideo shows a stream.
    state->videoProto = vm.newObject();
    g->setOwn("Video", vm.newFunction([](Vm&, Object*, Args&) -> Value { return {}; }, state->videoProto))
        .flags |= kDontEnum;
    method(vm, state->videoProto, "attachVideo", [state](Vm&, Object* self, Args& a) -> Value {
        auto v = self ? state->videos.find(self) : state->videos.end();
        if (v == state->videos.end()) return {};
        Object* source = arg(a, 0).object();
        auto s = source ? state->streams.find(source) : state->streams.end();
        if (s == state->streams.end()) {
            video::attachments::detach(v->second);
            state->shown.erase(v->second);
        } else {
            video::attachments::attach(v->second, s->second);
            state->shown[v->second] = {s->second, -2};
        }
        return {};
    });
    method(vm, state->videoProto, "clear", [](Vm&, Object*, Args&) -> Value { return {}; });
    // Where it is and how large, as for clips; width and height are the
    // pictures' own size in pixels.
    // The binding belongs to the state, so it must not own the state too.
    auto placed = [state = state.get(), &vm](Object* self) -> DisplayObject* {
        auto v = self ? state->videos.find(self) : state->videos.end();
        return v != state->videos.end() && holderOf(vm.root(), v->second) ? v->second : nullptr;
    };
    state->videoBinding = displayBinding(placed);
    auto readOnly = [&](const char* name, NativeFunction get) {
        Property& p = state->videoProto->setOwn(name, Value{});
        p.flags |= kDontEnum;
        p.getter = vm.newFunction(std::move(get));
        p.setter = vm.newFunction([](Vm&, Object*, Args&) -> Value { return {}; });
    };
    auto pictureSize = [state, placed](Object* self) -> QSize {
        DisplayObject* d = placed(self);
        if (!d) return {};
        auto shown = state->shown.find(d);
        if (shown != state->shown.end())
            if (auto stream = shown->second.stream.lock()) return stream->pictureSize();
        auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&d->character);
        if (!raw || !*raw) return {};
        auto def = video::parseVideoStream((*raw)->id, (*raw)->body);
        return def ? QSize(def->width, def->height) : QSize();
    };
    readOnly("width", [pictureSize](Vm&, Object* self, Args&) -> Value { return pictureSize(self).width(); });
    readOnly("height", [pictureSize](Vm&, Object* self, Args&) -> Value { return pictureSize(self).height(); });
    readOnly("_parent", [state, &vm](Vm&, Object* self, Args&) -> Value {
        auto v = self ? state->videos.find(self) : state->videos.end();
        SpriteInstance* holder = v == state->videos.end() ? nullptr : holderOf(vm.root(), v->second);
        return holder ? Value(vm.clipObject(holder)) : Value{};
    });
    method(vm, state->videoProto, "toString", [state](Vm& vm, Object* self, Args&) -> Value {
        // Its target path, as for clips: _level0.clip.video.
        auto v = self ? state->videos.find(self) : state->videos.end();
        SpriteInstance* holder = v == state->videos.end() ? nullptr : holderOf(vm.root(), v->second);
        if (!holder) return "[object Object]";
        const std::string path = vm.targetPath(vm.clipObject(holder));
        return (path.empty() ? std::string("_level0") : path) + "." + v->second->name;
    });
    vm.objectMakers.push_back([state](Vm& vm, DisplayObject& object) -> Object* {
        auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&object.character);
        if (!raw || !*raw || !video::VideoLibrary::isVideo(**raw)) return nullptr;
        Object* o = vm.newObject(state->videoProto);
        o->display = state->videoBinding.get();
        state->videos[o] = &object;
        return o;
    });
}

} // namespace swf::avm1
