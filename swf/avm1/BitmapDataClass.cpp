// flash.display.BitmapData: pixels made, filled, read, copied, filtered,
// dissolved and filled with noise by scripts, shown in clips by
// attachBitmap.
#include "swf/avm1/DisplayApi.h"
#include "swf/avm1/FilterClasses.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/bitmap/BitmapOps.h"
#include "swf/player/SpriteInstance.h"
#include "swf/render/Filters.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::method;

// Flash Player 8's limit: 2880 pixels a side; and all bitmaps of a movie
// together hold at most this many pixels, so that a loop making them
// cannot take all memory.
constexpr int kMaxSide = 2880;
constexpr int64_t kMaxTotalPixels = 64ll << 20;

// A bitmap's pixels, shared by the bitmap and the clips that show it: a
// change shows at the next drawing without copying the picture.
struct Pixels {
    std::vector<uint32_t> data;
    int width = 0, height = 0;
};

// An image over shared pixels; the pixels live while any such image does.
QImage imageOver(const std::shared_ptr<Pixels>& p) {
    auto* keep = new std::shared_ptr<Pixels>(p);
    return QImage(reinterpret_cast<uchar*>(p->data.data()), p->width, p->height, p->width * 4,
                  QImage::Format_ARGB32_Premultiplied, [](void* k) { delete static_cast<std::shared_ptr<Pixels>*>(k); },
                  keep);
}

struct Bitmap {
    std::shared_ptr<Pixels> pixels;
    // Premultiplied ARGB32 (BitmapOps) over `pixels`; null once disposed.
    // It is never copied as a QImage, so writing to it never detaches.
    QImage image;
    bool transparent = true;
    std::vector<Object*> shownIn; // clips that attachBitmap gave a layer
    std::vector<Object*> filledIn; // clips whose drawing it fills (beginBitmapFill)

    void allocate(int w, int h) {
        pixels = std::make_shared<Pixels>();
        pixels->data.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        pixels->width = w;
        pixels->height = h;
        image = imageOver(pixels);
    }
};

struct Bitmaps {
    std::map<Object*, Bitmap> byObject;
    int64_t pixels = 0;
    Bitmap* of(Object* o) {
        auto it = byObject.find(o);
        return it == byObject.end() || it->second.image.isNull() ? nullptr : &it->second;
    }
};

QRect rectOf(Vm& vm, const Value& v) {
    Object* o = v.object();
    if (!o) return {};
    auto n = [&](const char* name) {
        const double d = vm.toNumber(vm.getMember(o, name));
        return std::isfinite(d) ? static_cast<int>(std::clamp(d, -1e6, 1e6)) : 0;
    };
    return QRect(n("x"), n("y"), n("width"), n("height"));
}

QPoint pointOf(Vm& vm, const Value& v) {
    Object* o = v.object();
    if (!o) return {};
    auto n = [&](const char* name) {
        const double d = vm.toNumber(vm.getMember(o, name));
        return std::isfinite(d) ? static_cast<int>(std::clamp(d, -1e6, 1e6)) : 0;
    };
    return QPoint(n("x"), n("y"));
}

// How far past a rectangle a filter draws; a blur of the largest size and
// quality reaches far, so applyFilter's work area is kept bounded.
QMargins reach(const Filter& f) {
    const QMargins m = Filters::reach(f, 1.0);
    auto cap = [](int v) { return std::clamp(v, 0, 256); };
    return QMargins(cap(m.left()), cap(m.top()), cap(m.right()), cap(m.bottom()));
}

uint32_t colorArg(Vm& vm, const Value& v) {
    return static_cast<uint32_t>(Vm::toInt32(vm.toNumber(v)));
}

// The clips showing the pixels draw them again.
void refresh(Bitmap& b) {
    for (const auto* clips : {&b.shownIn, &b.filledIn})
        for (Object* clip : *clips)
            if (clip && !clip->clipGone && clip->clip && clip->clip->drawing()) ++clip->clip->editDrawing().serial;
}

// A clip shows the bitmap's pixels as they are whenever it is drawn.
void show(Bitmap& b) {
    for (Object* clip : b.shownIn) {
        if (!clip || clip->clipGone || !clip->clip) continue;
        ClipDrawing d;
        ShapeGeometry::Fill fill;
        fill.style.kind = FillKind::ClippedBitmapHard;
        fill.style.matrix.a = fill.style.matrix.d = 20;
        fill.image = imageOver(b.pixels);
        const QRectF area(0, 0, b.image.width() * 20.0, b.image.height() * 20.0);
        fill.path.addRect(area);
        d.geometry.layers.emplace_back();
        d.geometry.layers.back().fills.push_back(std::move(fill));
        d.geometry.bounds = area;
        d.serial = clip->clip->drawing() ? clip->clip->drawing()->serial + 1 : 1;
        clip->clip->setDrawing(d);
    }
}

} // namespace

void installBitmapData(Vm& vm, Object* global, Object* clipProto) {
    if (vm.version() < 6) return;
    auto bitmaps = std::make_shared<Bitmaps>();
    // A bitmap no script can reach goes with its object (clips showing it
    // keep their own reference to its pixels).
    vm.addHeapHook({[bitmaps = bitmaps.get()](Marker& m) {
                        for (const auto& [o, b] : bitmaps->byObject) {
                            m.markAll(b.shownIn);
                            m.markAll(b.filledIn);
                        }
                    },
                    [bitmaps = bitmaps.get()](const std::function<bool(const Object*)>& alive) {
                        for (auto it = bitmaps->byObject.begin(); it != bitmaps->byObject.end();) {
                            if (alive(it->first)) {
                                ++it;
                                continue;
                            }
                            if (!it->second.image.isNull())
                                bitmaps->pixels -= int64_t(it->second.image.width()) * it->second.image.height();
                            it = bitmaps->byObject.erase(it);
                        }
                    }});
    const FilterReader filters = installFilters(vm, global, clipProto);
    Object* display = native::flashPackage(vm, "display");
    Object* proto = vm.newObject();
    Object* ctor = vm.newFunction([bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        const double w = vm.toNumber(arg(a, 0)), h = vm.toNumber(arg(a, 1));
        if (!(w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide)) return {};
        Bitmap b;
        b.transparent = arg(a, 2).isUndefined() ? true : vm.toBoolean(a[2]);
        // White when the colour is left out; a colour given as undefined
        // counts as 0.
        uint32_t fill = a.size() < 4 ? 0xFFFFFFFFu : colorArg(vm, a[3]);
        if (!b.transparent) fill |= 0xFF000000u;
        const int64_t pixels = static_cast<int64_t>(w) * static_cast<int64_t>(h);
        if (bitmaps->pixels + pixels > kMaxTotalPixels) {
            if (vm.onLog) vm.onLog("BitmapData refused: the movie's bitmaps would take too much memory");
            return {};
        }
        b.allocate(static_cast<int>(w), static_cast<int>(h));
        if (b.image.isNull()) return {};
        bitmaps->pixels += pixels;
        b.image.fill(BitmapOps::premultiply(fill));
        bitmaps->byObject[self] = std::move(b);
        return {};
    }, proto);
    display->setOwn("BitmapData", ctor).flags |= kDontEnum;

    auto getter = [&](const char* name, std::function<Value(Vm&, Bitmap&)> get) {
        Property& p = proto->setOwn(name, Value{});
        p.flags |= kDontEnum;
        p.getter = vm.newFunction([bitmaps, get](Vm& vm, Object* self, Args&) -> Value {
            Bitmap* b = bitmaps->of(self);
            return b ? get(vm, *b) : Value(-1);
        });
    };
    getter("width", [](Vm&, Bitmap& b) -> Value { return b.image.width(); });
    getter("height", [](Vm&, Bitmap& b) -> Value { return b.image.height(); });
    getter("transparent", [](Vm&, Bitmap& b) -> Value { return b.transparent; });
    getter("rectangle", [global](Vm& vm, Bitmap& b) -> Value {
        Object* geom = vm.getMember(vm.getMember(global, "flash").object(), "geom").object();
        Object* rect = vm.getMember(geom, "Rectangle").object();
        return rect ? Value(vm.construct(rect, {0, 0, b.image.width(), b.image.height()})) : Value{};
    });

    method(vm, proto, "getPixel", [bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        Bitmap* b = bitmaps->of(self);
        const double x = vm.toNumber(arg(a, 0)), y = vm.toNumber(arg(a, 1));
        if (!b || !(x >= 0 && y >= 0 && x < b->image.width() && y < b->image.height())) return 0;
        return static_cast<double>(BitmapOps::unpremultiply(b->image.pixel(static_cast<int>(x), static_cast<int>(y))) & 0xFFFFFF);
    });
    method(vm, proto, "getPixel32", [bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        Bitmap* b = bitmaps->of(self);
        const double x = vm.toNumber(arg(a, 0)), y = vm.toNumber(arg(a, 1));
        if (!b || !(x >= 0 && y >= 0 && x < b->image.width() && y < b->image.height())) return 0;
        return static_cast<double>(static_cast<int32_t>(BitmapOps::unpremultiply(b->image.pixel(static_cast<int>(x), static_cast<int>(y)))));
    });
    auto setPixel = [bitmaps](Vm& vm, Object* self, Args& a, bool withAlpha) -> Value {
        Bitmap* b = bitmaps->of(self);
        const double x = vm.toNumber(arg(a, 0)), y = vm.toNumber(arg(a, 1));
        if (!b || !(x >= 0 && y >= 0 && x < b->image.width() && y < b->image.height())) return {};
        const QPoint p(static_cast<int>(x), static_cast<int>(y));
        uint32_t c = colorArg(vm, arg(a, 2));
        if (!withAlpha) c = (b->image.pixel(p) & 0xFF000000u) | (c & 0xFFFFFF);
        if (!b->transparent) c |= 0xFF000000u;
        b->image.setPixel(p, BitmapOps::premultiply(c));
        refresh(*b);
        return {};
    };
    method(vm, proto, "setPixel", [setPixel](Vm& vm, Object* self, Args& a) { return setPixel(vm, self, a, false); });
    method(vm, proto, "setPixel32", [setPixel](Vm& vm, Object* self, Args& a) { return setPixel(vm, self, a, true); });
    method(vm, proto, "fillRect", [bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        Bitmap* b = bitmaps->of(self);
        if (!b) return {};
        const QRect r = rectOf(vm, arg(a, 0)) & b->image.rect();
        uint32_t c = colorArg(vm, arg(a, 1));
        if (!b->transparent) c |= 0xFF000000u;
        const uint32_t p = BitmapOps::premultiply(c);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                b->image.setPixel(x, y, p);
        refresh(*b);
        return {};
    });
    method(vm, proto, "copyPixels", [bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        Bitmap* b = bitmaps->of(self);
        Bitmap* src = bitmaps->of(arg(a, 0).object());
        if (!b || !src) return {};
        BitmapOps::AlphaSource alpha;
        if (Bitmap* mask = bitmaps->of(arg(a, 3).object())) {
            alpha.image = &mask->image;
            alpha.transparent = mask->transparent;
            alpha.at = pointOf(vm, arg(a, 4));
        }
        BitmapOps::copyPixels(b->image, b->transparent, src->image, rectOf(vm, arg(a, 1)), pointOf(vm, arg(a, 2)), alpha,
                              vm.toBoolean(arg(a, 5)));
        refresh(*b);
        return {};
    });
    // perlinNoise(baseX, baseY, octaves, seed, stitch, fractal, channels,
    // grey, offsets) fills the whole bitmap.
    method(vm, proto, "perlinNoise", [bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        Bitmap* b = bitmaps->of(self);
        if (!b) return {};
        auto number = [&](size_t i) {
            const double d = vm.toNumber(arg(a, i));
            return std::isfinite(d) ? d : 0.0;
        };
        BitmapOps::Noise n;
        n.baseX = number(0);
        n.baseY = number(1);
        n.octaves = static_cast<int>(std::clamp(number(2), 0.0, 32.0));
        n.seed = Vm::toInt32(number(3));
        n.stitch = vm.toBoolean(arg(a, 4));
        n.fractal = vm.toBoolean(arg(a, 5));
        n.channels = arg(a, 6).isUndefined() ? 7 : Vm::toInt32(number(6)) & 15;
        n.gray = vm.toBoolean(arg(a, 7));
        if (Object* list = arg(a, 8).object(); list && list->kind == ObjectKind::Array)
            for (size_t i = 0; i < list->elements.size() && i < 32; ++i) {
                Object* p = list->elements[i].object();
                auto coordinate = [&](const char* name) {
                    const double d = p ? vm.toNumber(vm.getMember(p, name)) : 0.0;
                    return std::isfinite(d) ? std::clamp(d, -1e9, 1e9) : 0.0;
                };
                n.offsets.emplace_back(coordinate("x"), coordinate("y"));
            }
        BitmapOps::perlinNoise(b->image, b->transparent, n);
        refresh(*b);
        return {};
    });
    // pixelDissolve(source, sourceRect, destPoint, seed, count, fill): the
    // seed to pass on to the next call.
    method(vm, proto, "pixelDissolve", [bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        Bitmap* b = bitmaps->of(self);
        Bitmap* src = bitmaps->of(arg(a, 0).object());
        if (!b || !src) return {};
        const QRect from = rectOf(vm, arg(a, 1));
        const int32_t seed = Vm::toInt32(vm.toNumber(arg(a, 3)));
        const double area = double(std::max(0, from.width())) * std::max(0, from.height());
        double count = arg(a, 4).isUndefined() ? area / 30 : vm.toNumber(arg(a, 4));
        if (!std::isfinite(count)) count = 0;
        const int32_t next = BitmapOps::pixelDissolve(b->image, b->transparent, src->image, src == b, from,
                                                      pointOf(vm, arg(a, 2)), seed,
                                                      static_cast<int64_t>(std::clamp(count, 0.0, area)),
                                                      colorArg(vm, arg(a, 5)));
        refresh(*b);
        return next;
    });
    // applyFilter(source, sourceRect, destPoint, filter): the source's
    // rectangle, filtered as a clip's bitmap is, lands at destPoint with all
    // the filter adds around it.
    method(vm, proto, "applyFilter", [bitmaps, filters](Vm& vm, Object* self, Args& a) -> Value {
        Bitmap* b = bitmaps->of(self);
        Bitmap* src = bitmaps->of(arg(a, 0).object());
        const std::optional<Filter> filter = filters(arg(a, 3));
        if (!b || !src || !filter) return -1;
        const QRect from = rectOf(vm, arg(a, 1)) & src->image.rect();
        if (from.isEmpty()) return 0;
        const QMargins m = reach(*filter);
        QImage work(from.size().grownBy(m), QImage::Format_ARGB32_Premultiplied);
        if (work.isNull()) return -1;
        work.fill(0);
        BitmapOps::copyPixels(work, true, src->image, from, QPoint(m.left(), m.top()), {}, false);
        Filters::apply(work, *filter, 1.0);
        const QPoint to = pointOf(vm, arg(a, 2)) - QPoint(m.left(), m.top());
        BitmapOps::copyPixels(b->image, b->transparent, work, work.rect(), to, {}, false);
        refresh(*b);
        return 0;
    });
    // generateFilterRect(sourceRect, filter): where applyFilter would draw.
    method(vm, proto, "generateFilterRect", [bitmaps, filters, global](Vm& vm, Object* self, Args& a) -> Value {
        const std::optional<Filter> filter = filters(arg(a, 1));
        if (!bitmaps->of(self) || !filter) return {};
        const QRect r = rectOf(vm, arg(a, 0)).marginsAdded(reach(*filter));
        Object* geom = vm.getMember(vm.getMember(global, "flash").object(), "geom").object();
        Object* rect = vm.getMember(geom, "Rectangle").object();
        return rect ? Value(vm.construct(rect, {r.x(), r.y(), r.width(), r.height()})) : Value{};
    });
    method(vm, proto, "clone", [bitmaps, ctor](Vm& vm, Object* self, Args&) -> Value {
        Bitmap* b = bitmaps->of(self);
        if (!b) return {};
        Object* copy = vm.construct(ctor, {b->image.width(), b->image.height(), b->transparent, 0});
        if (Bitmap* c = bitmaps->of(copy)) std::copy(b->pixels->data.begin(), b->pixels->data.end(), c->pixels->data.begin());
        return copy;
    });
    method(vm, proto, "dispose", [bitmaps](Vm&, Object* self, Args&) -> Value {
        if (Bitmap* b = bitmaps->of(self)) {
            for (Object* clip : b->shownIn)
                if (clip && !clip->clipGone && clip->clip) clip->clip->clearDrawing();
            bitmaps->pixels -= int64_t(b->image.width()) * b->image.height();
            // Drawings it fills show nothing of it any more.
            std::fill(b->pixels->data.begin(), b->pixels->data.end(), 0u);
            refresh(*b);
            b->image = QImage();
            b->pixels.reset();
            b->shownIn.clear();
            b->filledIn.clear();
        }
        return {};
    });

    // attachBitmap(bitmap, depth): a clip at that depth shows the pixels.
    method(vm, clipProto, "attachBitmap", [bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        Bitmap* b = bitmaps->of(arg(a, 0).object());
        if (!b || !self || !self->clip) return {};
        Object* holder = vm.attachClip(self, 0, "", vm.toNumber(arg(a, 1)));
        if (!holder) return {};
        b->shownIn.push_back(holder);
        show(*b);
        return {};
    });
    clipProto->findOwnAny("attachBitmap")->flags |= kOnlySwf8Up;

    // beginBitmapFill(bitmap, matrix, repeat, smoothing): the drawing's next
    // fill shows the bitmap's pixels as they are whenever it is drawn,
    // tiled (repeat, the default) or with its edge pixels drawn on past its
    // sides. The matrix takes bitmap pixels to the clip's; a value that is
    // no object stands for none, and fields an object lacks for the
    // identity's. Without a bitmap the call does nothing.
    method(vm, clipProto, "beginBitmapFill", [bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        Bitmap* b = bitmaps->of(arg(a, 0).object());
        if (!b || !self || !self->clip) return {};
        FillStyle style;
        if (Object* m = arg(a, 1).object()) {
            auto field = [&](const char* name, double identity) {
                const Value v = vm.getMember(m, name);
                if (v.isUndefined()) return identity;
                const double d = vm.toNumber(v);
                return std::isfinite(d) ? d : 0.0;
            };
            style.matrix.a = field("a", 1);
            style.matrix.b = field("b", 0);
            style.matrix.c = field("c", 0);
            style.matrix.d = field("d", 1);
            style.matrix.tx = field("tx", 0);
            style.matrix.ty = field("ty", 0);
        }
        // Bitmap pixels to twips.
        for (double* v : {&style.matrix.a, &style.matrix.b, &style.matrix.c, &style.matrix.d, &style.matrix.tx,
                          &style.matrix.ty})
            *v *= 20.0;
        const bool repeat = arg(a, 2).isUndefined() || vm.toBoolean(a[2]);
        const bool smooth = !arg(a, 3).isUndefined() && vm.toBoolean(a[3]);
        style.kind = repeat ? (smooth ? FillKind::RepeatingBitmap : FillKind::RepeatingBitmapHard)
                            : (smooth ? FillKind::ClippedBitmap : FillKind::ClippedBitmapHard);
        const QImage image = imageOver(b->pixels);
        beginDrawingFill(self, style, image);
        if (std::find(b->filledIn.begin(), b->filledIn.end(), self) == b->filledIn.end())
            b->filledIn.push_back(self);
        return {};
    });
    clipProto->findOwnAny("beginBitmapFill")->flags |= kOnlySwf8Up;
}

} // namespace swf::avm1
