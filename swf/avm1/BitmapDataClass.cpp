// flash.display.BitmapData, the basics: pixels made, filled, read and
// copied by scripts, shown in clips by attachBitmap.
#include "swf/avm1/DisplayApi.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/player/SpriteInstance.h"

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

struct Bitmap {
    QImage image; // ARGB32, not premultiplied; null once disposed
    bool transparent = true;
    std::vector<Object*> shownIn; // clips that attachBitmap gave a layer
    bool changed = false;         // shown pixels are due for an update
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

// Flash Player keeps pixels premultiplied by their alpha: a colour read
// back has been through that rounding.
uint32_t stored(uint32_t argb) {
    const uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    auto channel = [a](uint32_t c) {
        const uint32_t pre = (c * a + 127) / 255;
        return std::min<uint32_t>(255, (pre * 255 + a / 2) / a);
    };
    return (a << 24) | (channel((argb >> 16) & 0xFF) << 16) | (channel((argb >> 8) & 0xFF) << 8) | channel(argb & 0xFF);
}

uint32_t colorArg(Vm& vm, const Value& v) {
    return static_cast<uint32_t>(Vm::toInt32(vm.toNumber(v)));
}

// A change shows on the next frame: pixels can change many times a frame.
void refresh(Bitmap& b) {
    b.changed = !b.shownIn.empty();
}

// The clips showing a bitmap get its pixels again.
void show(Bitmap& b) {
    b.changed = false;
    for (Object* clip : b.shownIn) {
        if (!clip || clip->clipGone || !clip->clip) continue;
        ClipDrawing d;
        ShapeGeometry::Fill fill;
        fill.style.kind = FillKind::ClippedBitmapHard;
        fill.style.matrix.a = fill.style.matrix.d = 20;
        fill.image = b.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
    if (vm.version() < 8) return;
    auto bitmaps = std::make_shared<Bitmaps>();
    Object* flash = vm.getMember(global, "flash").object();
    if (!flash) {
        flash = vm.newObject();
        global->setOwn("flash", flash).dontEnum = true;
    }
    Object* display = vm.getMember(flash, "display").object();
    if (!display) {
        display = vm.newObject();
        flash->setOwn("display", display);
    }
    Object* proto = vm.newObject();
    Object* ctor = vm.newFunction([bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        const double w = vm.toNumber(arg(a, 0)), h = vm.toNumber(arg(a, 1));
        if (!(w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide)) return {};
        Bitmap b;
        b.transparent = arg(a, 2).isUndefined() ? true : vm.toBoolean(a[2]);
        uint32_t fill = arg(a, 3).isUndefined() ? 0xFFFFFFFFu : colorArg(vm, a[3]);
        if (!b.transparent) fill |= 0xFF000000u;
        const int64_t pixels = static_cast<int64_t>(w) * static_cast<int64_t>(h);
        if (bitmaps->pixels + pixels > kMaxTotalPixels) {
            if (vm.onLog) vm.onLog("BitmapData refused: the movie's bitmaps would take too much memory");
            return {};
        }
        b.image = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
        if (b.image.isNull()) return {};
        bitmaps->pixels += pixels;
        b.image.fill(stored(fill));
        bitmaps->byObject[self] = std::move(b);
        return {};
    }, proto);
    display->setOwn("BitmapData", ctor).dontEnum = true;
    vm.clockListeners.push_back([bitmaps](double) {
        for (auto& [object, b] : bitmaps->byObject)
            if (b.changed && !b.image.isNull()) show(b);
    });

    auto getter = [&](const char* name, std::function<Value(Vm&, Bitmap&)> get) {
        Property& p = proto->setOwn(name, Value{});
        p.dontEnum = true;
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
        return static_cast<double>(b->image.pixel(static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF);
    });
    method(vm, proto, "getPixel32", [bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        Bitmap* b = bitmaps->of(self);
        const double x = vm.toNumber(arg(a, 0)), y = vm.toNumber(arg(a, 1));
        if (!b || !(x >= 0 && y >= 0 && x < b->image.width() && y < b->image.height())) return 0;
        return static_cast<double>(static_cast<int32_t>(b->image.pixel(static_cast<int>(x), static_cast<int>(y))));
    });
    auto setPixel = [bitmaps](Vm& vm, Object* self, Args& a, bool withAlpha) -> Value {
        Bitmap* b = bitmaps->of(self);
        const double x = vm.toNumber(arg(a, 0)), y = vm.toNumber(arg(a, 1));
        if (!b || !(x >= 0 && y >= 0 && x < b->image.width() && y < b->image.height())) return {};
        const QPoint p(static_cast<int>(x), static_cast<int>(y));
        uint32_t c = colorArg(vm, arg(a, 2));
        if (!withAlpha) c = (b->image.pixel(p) & 0xFF000000u) | (c & 0xFFFFFF);
        if (!b->transparent) c |= 0xFF000000u;
        b->image.setPixel(p, stored(c));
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
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                b->image.setPixel(x, y, stored(c));
        refresh(*b);
        return {};
    });
    method(vm, proto, "copyPixels", [bitmaps](Vm& vm, Object* self, Args& a) -> Value {
        Bitmap* b = bitmaps->of(self);
        Bitmap* src = bitmaps->of(arg(a, 0).object());
        if (!b || !src) return {};
        const QRect from = rectOf(vm, arg(a, 1)) & src->image.rect();
        const QPoint to = pointOf(vm, arg(a, 2));
        const bool merge = vm.toBoolean(arg(a, 5));
        const QImage source = src->image.copy(); // the same bitmap may be both
        for (int y = from.top(); y <= from.bottom(); ++y)
            for (int x = from.left(); x <= from.right(); ++x) {
                const QPoint d(to.x() + x - from.left(), to.y() + y - from.top());
                if (!b->image.rect().contains(d)) continue;
                uint32_t c = source.pixel(x, y);
                if (!src->transparent) c |= 0xFF000000u;
                if (merge && b->transparent) {
                    // Source over destination.
                    const QColor s = QColor::fromRgba(c), t = QColor::fromRgba(b->image.pixel(d));
                    const double sa = s.alphaF(), ta = t.alphaF() * (1 - sa), oa = sa + ta;
                    auto mix = [&](double sc, double tc) { return oa > 0 ? (sc * sa + tc * ta) / oa : 0; };
                    c = QColor::fromRgbF(mix(s.redF(), t.redF()), mix(s.greenF(), t.greenF()), mix(s.blueF(), t.blueF()), oa)
                            .rgba();
                }
                if (!b->transparent) c |= 0xFF000000u;
                b->image.setPixel(d, stored(c));
            }
        refresh(*b);
        return {};
    });
    method(vm, proto, "clone", [bitmaps, ctor](Vm& vm, Object* self, Args&) -> Value {
        Bitmap* b = bitmaps->of(self);
        if (!b) return {};
        Object* copy = vm.construct(ctor, {b->image.width(), b->image.height(), b->transparent, 0});
        if (Bitmap* c = bitmaps->of(copy)) c->image = b->image.copy();
        return copy;
    });
    method(vm, proto, "dispose", [bitmaps](Vm&, Object* self, Args&) -> Value {
        if (Bitmap* b = bitmaps->of(self)) {
            for (Object* clip : b->shownIn)
                if (clip && !clip->clipGone && clip->clip) clip->clip->clearDrawing();
            bitmaps->pixels -= int64_t(b->image.width()) * b->image.height();
            b->image = QImage();
            b->shownIn.clear();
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
}

} // namespace swf::avm1
