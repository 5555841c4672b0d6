// Loading pictures next to the movie into clips: MovieClipLoader.loadClip
// and a clip's loadMovie. Only files in the movie's own folder load; web
// addresses and paths that leave the folder are refused.
#include "swf/avm1/DisplayApi.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/format/MovieFile.h"
#include "swf/player/Dictionary.h"
#include "swf/player/SpriteInstance.h"
#include "swf/player/Timeline.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <memory>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::method;

// Flash Player 10's bitmap limits.
constexpr int kMaxSide = 8191;
constexpr int64_t kMaxPixels = 16777215;
// Loads waiting for the frame clock at most.
constexpr size_t kMaxPending = 64;

// A movie file loaded into a clip: its characters and root timeline, kept
// as long as the machine, since the clip and what it places refer to them.
struct LoadedMovie {
    Dictionary dictionary;
    Timeline timeline;
};

// A file arrives at most this many bytes a frame, as over a stream: a big
// movie takes several frames to come, a small one comes in the next.
constexpr double kBytesPerTick = 64 * 1024;

struct Load {
    Object* loader = nullptr; // the MovieClipLoader, or null for loadMovie
    Object* target = nullptr; // the clip, or null for a level
    int level = -1;           // loadMovieNum's level, or -1 for a clip
    std::string url;
    enum class Step { Open, Arrive, Init } step = Step::Open;
    uint64_t tick = 0; // when it was asked for, or last went on
    // What the file holds once it is open.
    double loaded = 0, total = 0;
    std::shared_ptr<LoadedMovie> movie;
    std::shared_ptr<QByteArray> bytes; // a level's movie, as the player reads it
    QImage image;
};
// Movies loaded into clips at most, for the machine's life.
constexpr size_t kMaxMovies = 64;

struct Loads {
    std::vector<Load> pending;
    std::vector<std::shared_ptr<LoadedMovie>> movies;
    std::vector<Load> working; // the ones the clock is telling about now
    uint64_t tick = 0;         // ticks of the frame clock so far
};

bool isMovie(const QByteArray& head) {
    return head.size() >= 3 && (head.startsWith("FWS") || head.startsWith("CWS") || head.startsWith("ZWS"));
}

// The broadcast of a MovieClipLoader event to its listeners.
void tell(Vm& vm, Object* loader, const std::string& event, Args args) {
    if (!loader) return;
    args.insert(args.begin(), Value(event));
    vm.callMethod(loader, "broadcastMessage", std::move(args));
}

// Puts a picture into a clip in place of what it showed: its top left at
// the clip's origin, one pixel to a pixel.
void showPicture(SpriteInstance& clip, const QImage& image) {
    std::vector<int> depths;
    for (const auto& [depth, child] : clip.children())
        depths.push_back(depth);
    for (int depth : depths)
        clip.removeAt(depth);
    clip.stop();
    ClipDrawing d;
    ShapeGeometry::Fill fill;
    fill.style.kind = FillKind::ClippedBitmapHard;
    fill.style.matrix.a = fill.style.matrix.d = 20;
    fill.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRectF area(0, 0, image.width() * 20.0, image.height() * 20.0);
    fill.path.addRect(area);
    d.geometry.layers.emplace_back();
    d.geometry.layers.back().fills.push_back(std::move(fill));
    d.geometry.bounds = area;
    d.serial = 1;
    clip.setDrawing(d);
}

} // namespace

QImage loadPicture(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide ||
        int64_t(size.width()) * size.height() > kMaxPixels)
        return {};
    return reader.read();
}

void installLoading(Vm& vm, Object* global, Object* clipProto) {
    auto loads = std::make_shared<Loads>();

    // Starts a load for the next tick of the clock; false when the target
    // is not a clip. What cannot be loaded is told to the loader's
    // listeners then (onLoadError).
    auto start = [loads](Vm& vm, Object* loader, Object* target, int level, const std::string& url,
                         const char* what) {
        if (level < 0 && (!target || !target->clip)) return false;
        std::string why;
        SpriteInstance* root = vm.root();
        if (!localFile(root ? root->context().folder : std::string(), url, &why) && vm.onLog)
            vm.onLog(std::string("refused ") + what + "(\"" + url + "\"): " + why);
        if (loads->pending.size() >= kMaxPending) {
            if (vm.onLog) vm.onLog(std::string("refused ") + what + "(\"" + url + "\"): too many loads at once");
            return false;
        }
        Load l;
        l.loader = loader;
        l.target = target;
        l.level = level;
        l.url = url;
        l.tick = loads->tick;
        loads->pending.push_back(std::move(l));
        return true;
    };

    // Loads go on the frame clock, after the enterFrame events of a tick
    // and never in the tick that asked: the file opens on the next tick
    // (onLoadStart, or onLoadError), its bytes arrive (onLoadProgress each
    // tick), and with the last of them the content takes the clip's place
    // (a movie's first frame plays with that tick's scripts) and
    // onLoadComplete comes; onLoadInit on the tick after.
    vm.addHeapHook({[loads](Marker& m) {
                        for (const auto* list : {&loads->pending, &loads->working})
                            for (const Load& l : *list) {
                                m.mark(l.loader);
                                m.mark(l.target);
                            }
                    },
                    {}});
    vm.loadListeners.push_back([loads, &vm]() {
        ++loads->tick;
        loads->working.clear();
        // Those asked for in this tick (by an enterFrame handler) wait.
        for (auto it = loads->pending.begin(); it != loads->pending.end();)
            if (it->tick < loads->tick) {
                loads->working.push_back(*it);
                it = loads->pending.erase(it);
            } else {
                ++it;
            }
        const std::vector<Load>& work = loads->working;
        for (Load l : work) {
            const bool toLevel = l.level >= 0;
            if (!toLevel && (!l.target || l.target->clipGone || !l.target->clip)) continue;
            if (l.step == Load::Step::Init) {
                tell(vm, l.loader, "onLoadInit", {Value(l.target)});
                continue;
            }
            if (l.step == Load::Step::Open) {
                std::string why;
                SpriteInstance* root = vm.root();
                auto path = localFile(root ? root->context().folder : std::string(), l.url, &why);
                if (!path) {
                    // Only files of the movie's own folder: web addresses and
                    // paths that leave it are refused, missing files not found.
                    const bool refused = !QFileInfo(QString::fromStdString(l.url)).isRelative() ||
                                         l.url.find("://") != std::string::npos ||
                                         l.url.find("..") != std::string::npos;
                    tell(vm, l.loader, "onLoadError",
                         {Value(l.target), Value(refused ? "IllegalRequest" : "URLNotFound"), Value(0)});
                    continue;
                }
                QFile file(QString::fromStdString(*path));
                QByteArray data;
                if (file.open(QIODevice::ReadOnly)) data = file.read(static_cast<qint64>(MovieFile::kMaxBytes) + 8);
                if (isMovie(data)) {
                    MovieFile parsed;
                    if (loads->movies.size() < kMaxMovies &&
                        parsed.open(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.constData()),
                                                             static_cast<size_t>(data.size())))) {
                        if (toLevel) {
                            l.bytes = std::make_shared<QByteArray>(data);
                        } else {
                            l.movie = std::make_shared<LoadedMovie>();
                            l.movie->timeline = readTimeline(parsed.tagData(), parsed.header().frameCount,
                                                             l.movie->dictionary, nullptr);
                            if (l.movie->timeline.frames.empty()) l.movie.reset();
                        }
                    }
                } else if (!toLevel) {
                    l.image = loadPicture(*path);
                }
                if (!l.movie && !l.bytes && l.image.isNull()) {
                    if (vm.onLog) vm.onLog("could not load \"" + l.url + "\": not a picture or movie");
                    if (toLevel) continue;
                    // A file that is neither loads as nothing: the clip is
                    // emptied, and the events say no bytes came.
                    tell(vm, l.loader, "onLoadStart", {Value(l.target)});
                    tell(vm, l.loader, "onLoadProgress", {Value(l.target), 0.0, 0.0});
                    if (l.target->clipGone || !l.target->clip) continue;
                    vm.unloadClip(l.target);
                    tell(vm, l.loader, "onLoadComplete", {Value(l.target), Value(0)});
                    l.step = Load::Step::Init;
                    l.tick = loads->tick;
                    loads->pending.push_back(l);
                    continue;
                }
                l.total = static_cast<double>(file.size());
                // A level's events name its new root, which comes with the
                // last bytes.
                if (!toLevel) tell(vm, l.loader, "onLoadStart", {Value(l.target)});
                l.step = Load::Step::Arrive;
            }
            // The bytes of this frame; the old content plays on until the
            // last of them is in.
            l.loaded = std::min(l.total, l.loaded + kBytesPerTick);
            if (!toLevel) tell(vm, l.loader, "onLoadProgress", {Value(l.target), l.loaded, l.total});
            l.tick = loads->tick;
            if (l.loaded < l.total) {
                loads->pending.push_back(l);
                continue;
            }
            if (toLevel) {
                if (vm.levels.load)
                    vm.levels.load(l.level, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(l.bytes->constData()),
                                                                      static_cast<size_t>(l.bytes->size())));
                l.bytes.reset();
                l.target = vm.levelObject(l.level);
                if (!l.target || !l.loader) continue;
                tell(vm, l.loader, "onLoadStart", {Value(l.target)});
                tell(vm, l.loader, "onLoadProgress", {Value(l.target), l.loaded, l.total});
                tell(vm, l.loader, "onLoadComplete", {Value(l.target), Value(0)});
                l.step = Load::Step::Init;
                loads->pending.push_back(l);
                continue;
            }
            if (l.target->clipGone || !l.target->clip) continue;
            l.target->showsPicture = !l.movie;
            if (l.movie) {
                // The clip's variables go with what it showed.
                const std::vector<std::string> names = l.target->keys();
                for (const std::string& name : names)
                    l.target->removeOwn(name);
                loads->movies.push_back(l.movie);
                l.target->clip->loadContent(l.movie->timeline, &l.movie->dictionary);
            } else {
                showPicture(*l.target->clip, l.image);
            }
            tell(vm, l.loader, "onLoadComplete", {Value(l.target), Value(0)});
            l.step = Load::Step::Init;
            l.movie.reset();
            l.image = QImage();
            loads->pending.push_back(l);
        }
    });

    auto targetOf = [](Vm& vm, const Value& v) -> Object* {
        if (Object* o = v.object()) return o->kind == ObjectKind::Clip ? o : nullptr;
        if (v.isString() && vm.root()) return vm.resolveTarget(v.string(), vm.clipObject(vm.root()));
        return nullptr;
    };

    vm.loadMovieInto = [start, &vm](Object* clip, const std::string& url) { start(vm, nullptr, clip, -1, url, "loadMovie"); };
    vm.loadMovieNum = [start, &vm](int level, const std::string& url) { start(vm, nullptr, nullptr, level, url, "loadMovieNum"); };
    method(vm, clipProto, "loadMovie", [start](Vm& vm, Object* self, Args& a) -> Value {
        start(vm, nullptr, self, -1, vm.toString(arg(a, 0)), "loadMovie");
        return {};
    });

    if (vm.version() < 7) return;
    Object* proto = vm.newObject();
    Object* ctor = vm.newFunction([](Vm& vm, Object* self, Args&) -> Value {
        if (self) self->setOwn("_listeners", vm.newArray({Value(self)})).flags |= kDontEnum;
        return {};
    }, proto);
    global->setOwn("MovieClipLoader", ctor).flags |= kDontEnum;
    method(vm, proto, "addListener", [](Vm& vm, Object* self, Args& a) -> Value {
        Object* list = self ? vm.getMember(self, "_listeners").object() : nullptr;
        if (!list || !arg(a, 0).object()) return false;
        for (const Value& v : list->elements)
            if (v.object() == a[0].object()) return true;
        list->elements.push_back(a[0]);
        return true;
    });
    method(vm, proto, "removeListener", [](Vm& vm, Object* self, Args& a) -> Value {
        Object* list = self ? vm.getMember(self, "_listeners").object() : nullptr;
        if (!list) return false;
        auto& e = list->elements;
        const auto before = e.size();
        e.erase(std::remove_if(e.begin(), e.end(), [&](const Value& v) { return v.object() == arg(a, 0).object(); }),
                e.end());
        return e.size() != before;
    });
    method(vm, proto, "broadcastMessage", [](Vm& vm, Object* self, Args& a) -> Value {
        Object* list = self ? vm.getMember(self, "_listeners").object() : nullptr;
        if (!list || a.empty()) return {};
        const std::string event = vm.toString(a[0]);
        Args rest(a.begin() + 1, a.end());
        // Listeners added or removed by a handler count from the next event.
        const std::vector<Value> listeners = list->elements;
        for (const Value& v : listeners)
            if (Object* o = v.object()) vm.callMethod(o, event, rest);
        return {};
    });
    // loadClip(url, target): undefined without both, false when the target
    // is no clip.
    method(vm, proto, "loadClip", [start, targetOf](Vm& vm, Object* self, Args& a) -> Value {
        if (a.size() < 2) return {};
        // A number from 1 is a level (2.9 is _level2; the root's level
        // takes no movie this way); so is a level's name, whether the
        // level holds a movie yet or not.
        const Value& where = a[1];
        if (where.isNumber() && where.number() >= 1 && where.number() < 2130690045.0)
            return start(vm, self, nullptr, static_cast<int>(where.number()), vm.toString(arg(a, 0)), "loadClip");
        if (where.isString() && Vm::levelNumber(where.string()) >= 0)
            return start(vm, nullptr, nullptr, Vm::levelNumber(where.string()), vm.toString(arg(a, 0)), "loadClip");
        Object* target = targetOf(vm, where);
        if (!target) return false;
        return start(vm, self, target, -1, vm.toString(arg(a, 0)), "loadClip");
    });
    method(vm, proto, "unloadClip", [targetOf](Vm& vm, Object*, Args& a) -> Value {
        Object* target = targetOf(vm, arg(a, 0));
        if (!target || !target->clip) return false;
        target->clip->clearDrawing();
        return true;
    });
    method(vm, proto, "getProgress", [](Vm& vm, Object*, Args& a) -> Value {
        Object* o = vm.newObject();
        double bytes = 0;
        if (Object* t = arg(a, 0).object(); t && t->clip && t->clip->drawing()) bytes = 1;
        o->setOwn("bytesLoaded", bytes);
        o->setOwn("bytesTotal", bytes);
        return o;
    });
}

} // namespace swf::avm1
