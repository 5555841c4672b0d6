// Where clips are: bounds, sizes, hit tests, coordinate spaces, setMask,
// transform objects, the flash.geom classes and Stage.
#include "swf/avm1/DisplayApi.h"
#include "swf/avm1/DisplayProperties.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/player/SpriteInstance.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/format/TagParser.h"
#include "swf/video/VideoTags.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::method;

double number(Vm& vm, Object* o, const char* name) {
    double v = vm.toNumber(vm.getMember(o, name));
    return v;
}

QRectF boundsOf(const DisplayObject& obj, int nesting);

QRectF spriteBounds(const SpriteInstance& s, int nesting) {
    QRectF all;
    if (nesting > PlayerContext::kMaxNesting) return all;
    if (const ClipDrawing* d = s.drawing()) all = d->geometry.bounds;
    for (const auto& [depth, child] : s.children()) {
        if (child->sprite && child->sprite->maskedClip()) continue;
        const QRectF b = boundsOf(*child, nesting + 1);
        if (b.isNull()) continue;
        const QRectF mapped = toQTransform(child->matrix).mapRect(b);
        all = all.isNull() ? mapped : all | mapped;
    }
    return all;
}

QRectF boundsOf(const DisplayObject& obj, int nesting) {
    if (obj.scrollRect) return QRectF(0, 0, obj.scrollRect->width(), obj.scrollRect->height());
    if (obj.sprite) return spriteBounds(*obj.sprite, nesting);
    // A video object: its stream's box from the origin.
    if (auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(&obj.character);
        raw && *raw && (*raw)->tagCode == tags::DefineVideoStream)
        if (auto def = video::parseVideoStream((*raw)->id, (*raw)->body); def && def->width && def->height)
            return QRectF(0, 0, def->width * 20.0, def->height * 20.0);
    return localBounds(obj).value_or(QRectF());
}

QTransform rootTransform(const SpriteInstance& s) {
    return toQTransform(s.toRoot());
}

// Whether a stage point (twips) falls on what a display object draws.
bool hitsShape(const DisplayObject& obj, const QTransform& toRoot, QPointF p, int nesting);

bool hitsGeometry(const ShapeGeometry& g, const QTransform& toRoot, QPointF p) {
    bool ok = false;
    const QTransform back = toRoot.inverted(&ok);
    if (!ok) return false;
    const QPointF local = back.map(p);
    for (const auto& layer : g.layers) {
        for (const auto& f : layer.fills)
            if (f.path.contains(local)) return true;
        for (const auto& l : layer.lines) {
            QPainterPathStroker stroker;
            stroker.setWidth(std::max<double>(l.style.width, 20));
            if (stroker.createStroke(l.path).contains(local)) return true;
        }
    }
    return false;
}

bool hitsSprite(const SpriteInstance& s, const QTransform& toRoot, QPointF p, int nesting) {
    if (nesting > PlayerContext::kMaxNesting) return false;
    if (const ClipDrawing* d = s.drawing())
        if (hitsGeometry(d->geometry, toRoot, p)) return true;
    for (const auto& [depth, child] : s.children()) {
        if (child->clipDepth > 0 || (child->sprite && child->sprite->maskedClip())) continue;
        if (hitsShape(*child, toQTransform(child->matrix) * toRoot, p, nesting + 1)) return true;
    }
    return false;
}

bool hitsShape(const DisplayObject& obj, const QTransform& toRoot, QPointF p, int nesting) {
    if (obj.sprite) return hitsSprite(*obj.sprite, toRoot, p, nesting);
    if (auto* shape = std::get_if<std::shared_ptr<const Shape>>(&obj.character))
        return hitsGeometry(ShapeGeometry::build(**shape), toRoot, p);
    if (auto* morph = std::get_if<std::shared_ptr<const MorphShape>>(&obj.character))
        return hitsGeometry(ShapeGeometry::build((*morph)->at(obj.ratio / 65535.0)), toRoot, p);
    // Texts and others: their box.
    const QRectF b = boundsOf(obj, nesting);
    bool ok = false;
    const QTransform back = toRoot.inverted(&ok);
    return ok && !b.isNull() && b.contains(back.map(p));
}

SpriteInstance* clipOf(Vm& vm, const Value& v, Object* base) {
    Object* o = v.object();
    if (!o && v.isString()) o = vm.resolveTarget(v.string(), base);
    return o && o->kind == ObjectKind::Clip && !o->clipGone ? o->clip : nullptr;
}

Object* boundsObject(Vm& vm, const QRectF& r) {
    Object* o = vm.newObject();
    if (r.isNull()) {
        // Flash Player's answer for a clip that shows nothing.
        const double none = 6710886.35;
        o->setOwn("xMin", none);
        o->setOwn("xMax", none);
        o->setOwn("yMin", none);
        o->setOwn("yMax", none);
        return o;
    }
    o->setOwn("xMin", r.left() / 20.0);
    o->setOwn("xMax", r.right() / 20.0);
    o->setOwn("yMin", r.top() / 20.0);
    o->setOwn("yMax", r.bottom() / 20.0);
    return o;
}

// A prototype method set that reads and writes plain number fields.
Object* makeClass(Vm& vm, Object* package, const char* name, NativeFunction ctor, Object* proto) {
    Object* fn = vm.newFunction(std::move(ctor), proto);
    package->setOwn(name, fn).flags |= kDontEnum;
    return fn;
}

Object* newOf(Vm& vm, Object* ctor, Args args) {
    return vm.construct(ctor, std::move(args));
}

// cacheAsBitmap, opaqueBackground and scrollRect as properties of clips,
// on the fields the renderer reads.
void installClipEffects(Vm& vm, Object* proto) {
    auto property = [&](const char* name, NativeFunction get, NativeFunction set) {
        Property& p = proto->setOwn(name, Value{});
        p.flags |= kDontEnum;
        p.getter = vm.newFunction(std::move(get));
        p.setter = vm.newFunction(std::move(set));
    };
    auto placed = [](Object* self) -> DisplayObject* {
        return self && self->clip && !self->clipGone ? self->clip->placement() : nullptr;
    };
    auto changed = [](DisplayObject* d) {
        if (d->context) ++d->context->revision;
    };
    property("cacheAsBitmap", [placed](Vm&, Object* self, Args&) -> Value {
        DisplayObject* d = placed(self);
        return d ? Value(d->cacheAsBitmap) : Value{};
    }, [placed, changed](Vm& vm, Object* self, Args& a) -> Value {
        if (DisplayObject* d = placed(self)) {
            d->cacheAsBitmap = vm.toBoolean(arg(a, 0));
            changed(d);
        }
        return {};
    });
    property("opaqueBackground", [placed](Vm&, Object* self, Args&) -> Value {
        DisplayObject* d = placed(self);
        if (!d || !d->opaqueBackground) return {};
        const Rgba c = *d->opaqueBackground;
        return static_cast<double>((c.r << 16) | (c.g << 8) | c.b);
    }, [placed, changed](Vm& vm, Object* self, Args& a) -> Value {
        DisplayObject* d = placed(self);
        if (!d) return {};
        const Value v = arg(a, 0);
        if (v.isUndefined() || v.isNull()) {
            d->opaqueBackground.reset();
        } else {
            const uint32_t c = static_cast<uint32_t>(Vm::toInt32(vm.toNumber(v)));
            d->opaqueBackground = Rgba{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 255};
        }
        changed(d);
        return {};
    });
    property("scrollRect", [placed](Vm& vm, Object* self, Args&) -> Value {
        DisplayObject* d = placed(self);
        if (!d || !d->scrollRect) return {};
        Object* geom = vm.getMember(vm.getMember(vm.global(), "flash").object(), "geom").object();
        Object* rect = vm.getMember(geom, "Rectangle").object();
        if (!rect) return {};
        const Rect& r = *d->scrollRect;
        return vm.construct(rect, {r.xMin / 20.0, r.yMin / 20.0, r.width() / 20.0, r.height() / 20.0});
    }, [placed, changed](Vm& vm, Object* self, Args& a) -> Value {
        DisplayObject* d = placed(self);
        if (!d) return {};
        Object* o = arg(a, 0).object();
        if (!o) {
            d->scrollRect.reset();
        } else {
            auto twips = [&](const char* name) {
                const double v = vm.toNumber(vm.getMember(o, name));
                return std::isfinite(v) ? static_cast<int32_t>(std::clamp(v * 20.0, -2.0e9, 2.0e9)) : 0;
            };
            Rect r;
            r.xMin = twips("x");
            r.yMin = twips("y");
            r.xMax = static_cast<int32_t>(std::clamp(double(r.xMin) + twips("width"), -2.0e9, 2.0e9));
            r.yMax = static_cast<int32_t>(std::clamp(double(r.yMin) + twips("height"), -2.0e9, 2.0e9));
            d->scrollRect = r;
        }
        changed(d);
        return {};
    });
}

// ColorTransform: multipliers as factors and offsets in 0..255 units.
Object* installColorTransform(Vm& vm, Object* geom) {
    static const char* const names[] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                        "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};
    Object* proto = vm.newObject();
    Object* ctor = makeClass(vm, geom, "ColorTransform", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        for (size_t i = 0; i < 8; ++i)
            vm.setMember(self, names[i], i < a.size() ? a[i] : Value(i < 4 ? 1.0 : 0.0));
        return {};
    }, proto);
    method(vm, proto, "toString", [](Vm& vm, Object* self, Args&) -> Value {
        std::string s = "(";
        for (size_t i = 0; i < 8; ++i)
            s += std::string(i ? ", " : "") + names[i] + "=" + vm.toString(vm.getMember(self, names[i]));
        return s + ")";
    });
    method(vm, proto, "concat", [](Vm& vm, Object* self, Args& a) -> Value {
        Object* o = arg(a, 0).object();
        if (!self || !o) return {};
        double mine[8], theirs[8];
        for (int i = 0; i < 8; ++i) {
            mine[i] = number(vm, self, names[i]);
            theirs[i] = number(vm, o, names[i]);
        }
        for (int i = 0; i < 4; ++i) {
            vm.setMember(self, names[i + 4], mine[i + 4] + mine[i] * theirs[i + 4]);
            vm.setMember(self, names[i], mine[i] * theirs[i]);
        }
        return {};
    });
    Property& rgb = proto->setOwn("rgb", Value{});
    rgb.flags |= kDontEnum;
    rgb.getter = vm.newFunction([](Vm& vm, Object* self, Args&) -> Value {
        auto c = [&](const char* n) { return static_cast<uint32_t>(Vm::toInt32(number(vm, self, n))) & 0xFF; };
        return static_cast<double>(c("redOffset") << 16 | c("greenOffset") << 8 | c("blueOffset"));
    });
    rgb.setter = vm.newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        const uint32_t c = static_cast<uint32_t>(Vm::toInt32(vm.toNumber(arg(a, 0))));
        vm.setMember(self, "redMultiplier", 0);
        vm.setMember(self, "greenMultiplier", 0);
        vm.setMember(self, "blueMultiplier", 0);
        vm.setMember(self, "redOffset", static_cast<double>((c >> 16) & 0xFF));
        vm.setMember(self, "greenOffset", static_cast<double>((c >> 8) & 0xFF));
        vm.setMember(self, "blueOffset", static_cast<double>(c & 0xFF));
        return {};
    });
    return ctor;
}

// Transform: a clip's matrix, colour transform and matrix to the stage,
// read and written through flash.geom objects; `mc.transform` makes one.
void installTransform(Vm& vm, Object* geom, Object* clipProto, Object* matrixCtor) {
    Object* colorCtor = installColorTransform(vm, geom);
    Object* proto = vm.newObject();
    Object* ctor = makeClass(vm, geom, "Transform", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        Object* clip = arg(a, 0).object();
        self->setOwn("__clip", clip && clip->kind == ObjectKind::Clip ? Value(clip) : Value{}).flags |= kDontEnum;
        (void)vm;
        return {};
    }, proto);
    auto placed = [](Object* self) -> DisplayObject* {
        Property* p = self ? self->findOwn("__clip") : nullptr;
        Object* clip = p ? p->value.object() : nullptr;
        return clip && clip->clip && !clip->clipGone ? clip->clip->placement() : nullptr;
    };
    auto toObject = [matrixCtor](Vm& vm, const QTransform& t) -> Value {
        return newOf(vm, matrixCtor, {t.m11(), t.m12(), t.m21(), t.m22(), t.dx() / 20.0, t.dy() / 20.0});
    };
    auto property = [&](Object* on, const char* name, NativeFunction get, NativeFunction set) {
        Property& p = on->setOwn(name, Value{});
        p.flags |= kDontEnum;
        p.getter = vm.newFunction(std::move(get));
        if (set) p.setter = vm.newFunction(std::move(set));
    };
    property(proto, "matrix", [placed, toObject](Vm& vm, Object* self, Args&) -> Value {
        DisplayObject* d = placed(self);
        return d ? toObject(vm, toQTransform(d->matrix)) : Value{};
    }, [placed](Vm& vm, Object* self, Args& a) -> Value {
        DisplayObject* d = placed(self);
        Object* o = arg(a, 0).object();
        if (!d || !o) return {};
        const Matrix m = matrixFromObject(vm, o).value_or(d->matrix);
        auto fits = [](double v) { return std::isfinite(v) && std::abs(v) < 1e9; };
        if (!fits(m.a) || !fits(m.b) || !fits(m.c) || !fits(m.d) || !fits(m.tx) || !fits(m.ty)) return {};
        d->matrix = m;
        if (d->context) ++d->context->revision;
        return {};
    });
    property(proto, "concatenatedMatrix", [placed, toObject](Vm& vm, Object* self, Args&) -> Value {
        Property* p = self ? self->findOwn("__clip") : nullptr;
        Object* clip = p ? p->value.object() : nullptr;
        if (!placed(self)) return {};
        return toObject(vm, rootTransform(*clip->clip));
    }, nullptr);
    property(proto, "colorTransform", [placed, colorCtor](Vm& vm, Object* self, Args&) -> Value {
        DisplayObject* d = placed(self);
        if (!d) return {};
        const ColorTransform& c = d->colorTransform;
        return newOf(vm, colorCtor, {double(c.mulR), double(c.mulG), double(c.mulB), double(c.mulA),
                                     double(c.addR), double(c.addG), double(c.addB), double(c.addA)});
    }, [placed](Vm& vm, Object* self, Args& a) -> Value {
        DisplayObject* d = placed(self);
        Object* o = arg(a, 0).object();
        if (!d || !o) return {};
        auto field = [&](const char* name, double lo, double hi) {
            const double v = number(vm, o, name);
            return static_cast<float>(std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0);
        };
        ColorTransform& c = d->colorTransform;
        c.mulR = field("redMultiplier", -128, 128);
        c.mulG = field("greenMultiplier", -128, 128);
        c.mulB = field("blueMultiplier", -128, 128);
        c.mulA = field("alphaMultiplier", -128, 128);
        c.addR = field("redOffset", -32768, 32767);
        c.addG = field("greenOffset", -32768, 32767);
        c.addB = field("blueOffset", -32768, 32767);
        c.addA = field("alphaOffset", -32768, 32767);
        if (d->context) ++d->context->revision;
        return {};
    });
    property(clipProto, "transform", [ctor](Vm& vm, Object* self, Args&) -> Value {
        if (!self || self->kind != ObjectKind::Clip) return {};
        return newOf(vm, ctor, {Value(self)});
    }, [](Vm& vm, Object* self, Args& a) -> Value {
        // Assigning a Transform takes over its matrix and colours.
        Object* from = arg(a, 0).object();
        if (!self || self->kind != ObjectKind::Clip || !from) return {};
        Object* mine = vm.getMember(self, "transform").object();
        if (!mine) return {};
        vm.setMember(mine, "matrix", vm.getMember(from, "matrix"));
        vm.setMember(mine, "colorTransform", vm.getMember(from, "colorTransform"));
        return {};
    });
}

} // namespace

QRectF clipBounds(const SpriteInstance& clip) {
    if (clip.placement() && clip.placement()->scrollRect) return boundsOf(*clip.placement(), 0);
    return spriteBounds(clip, 0);
}

double clipExtent(const SpriteInstance& clip, bool height) {
    const QRectF local = clipBounds(clip);
    if (local.isNull()) return 0;
    const QRectF r = clip.placement() ? toQTransform(clip.placement()->matrix).mapRect(local) : local;
    return (height ? r.height() : r.width()) / 20.0;
}

void setClipExtent(SpriteInstance& clip, bool height, double pixels) {
    if (DisplayObject* d = clip.placement()) setExtent(*d, clipBounds(clip), height, pixels);
}

void setExtent(DisplayObject& obj, const QRectF& local, bool height, double pixels) {
    DisplayObject* d = &obj;
    if (!std::isfinite(pixels) || local.isNull()) return;
    Matrix& m = d->matrix;
    const double rot = std::atan2(m.b, m.a);
    double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    const double c = std::abs(std::cos(rot)), s = std::abs(std::sin(rot));
    const double w = local.width() / 20.0, h = local.height() / 20.0;
    pixels = std::max(0.0, pixels);
    // The parent sees w*sx*|cos| + h*sy*|sin| across and w*sx*|sin| +
    // h*sy*|cos| down; the scale along the asked axis takes up the change.
    if (!height) {
        if (w * c > 0) sx = std::max(0.0, (pixels - h * sy * s) / (w * c));
        else if (h * s > 0) sy = pixels / (h * s);
    } else {
        if (h * c > 0) sy = std::max(0.0, (pixels - w * sx * s) / (h * c));
        else if (w * s > 0) sx = pixels / (w * s);
    }
    const double skew = std::atan2(-m.c, m.d) - rot;
    m.a = std::cos(rot) * sx;
    m.b = std::sin(rot) * sx;
    m.c = -std::sin(rot + skew) * sy;
    m.d = std::cos(rot + skew) * sy;
    if (d->context) ++d->context->revision;
}

void installGeometry(Vm& vm, Object* g, Object* proto) {
    method(vm, proto, "getBounds", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self || !self->clip) return {};
        SpriteInstance* target = a.empty() ? self->clip : clipOf(vm, a[0], self);
        if (!target) return {};
        const QRectF local = clipBounds(*self->clip);
        if (local.isNull()) return boundsObject(vm, local);
        const QTransform toTarget = rootTransform(*self->clip) * rootTransform(*target).inverted();
        return boundsObject(vm, toTarget.mapRect(local));
    });
    proto->setOwn("getRect", vm.getMember(proto, "getBounds")).flags |= kDontEnum;
    method(vm, proto, "hitTest", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self || !self->clip) return false;
        SpriteInstance* s = self->clip;
        if (a.size() >= 2) {
            const double x = vm.toNumber(a[0]) * 20.0, y = vm.toNumber(a[1]) * 20.0;
            if (!std::isfinite(x) || !std::isfinite(y)) return false;
            const QPointF p(x, y);
            if (vm.toBoolean(arg(a, 2))) return hitsSprite(*s, rootTransform(*s), p, 0);
            const QRectF local = clipBounds(*s);
            return !local.isNull() && rootTransform(*s).mapRect(local).contains(p);
        }
        SpriteInstance* other = clipOf(vm, arg(a, 0), self);
        if (!other) return false;
        const QRectF mine = clipBounds(*s), theirs = clipBounds(*other);
        if (mine.isNull() || theirs.isNull()) return false;
        return rootTransform(*s).mapRect(mine).intersects(rootTransform(*other).mapRect(theirs));
    });
    auto convert = [](Vm& vm, Object* self, Args& a, bool toGlobal) -> Value {
        Object* pt = arg(a, 0).object();
        if (!self || !self->clip || !pt) return {};
        const double x = vm.toNumber(vm.getMember(pt, "x")), y = vm.toNumber(vm.getMember(pt, "y"));
        QTransform t = rootTransform(*self->clip);
        if (!toGlobal) {
            bool ok = false;
            t = t.inverted(&ok);
            if (!ok) return {};
        }
        const QPointF p = t.map(QPointF(x * 20.0, y * 20.0));
        vm.setMember(pt, "x", p.x() / 20.0);
        vm.setMember(pt, "y", p.y() / 20.0);
        return {};
    };
    method(vm, proto, "localToGlobal", [convert](Vm& vm, Object* self, Args& a) { return convert(vm, self, a, true); });
    method(vm, proto, "globalToLocal", [convert](Vm& vm, Object* self, Args& a) { return convert(vm, self, a, false); });
    if (vm.version() >= 6) method(vm, proto, "setMask", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self || !self->clip || a.empty()) return {};
        // null or undefined takes the mask away. A clip masks; a string or
        // a number is a path to one (a number names a variable holding a
        // clip); anything else, or a path to nothing, changes nothing.
        const Value& v = a[0];
        if (v.isUndefined() || v.isNull()) {
            self->clip->setMask(nullptr);
            return true;
        }
        const Value path = v.isObject() ? v : Value(vm.toString(v));
        SpriteInstance* mask = clipOf(vm, path, self);
        if (!mask && path.isString() && vm.root()) mask = clipOf(vm, path, vm.clipObject(vm.root()));
        if (!mask) return false;
        self->clip->setMask(mask);
        return true;
    });

    // The movie version a clip's content came from; -1 once a loaded
    // picture replaced it.
    if (vm.version() >= 7) method(vm, proto, "getSWFVersion", [](Vm& vm, Object* self, Args&) -> Value {
        if (!self || self->kind != ObjectKind::Clip) return {};
        return self->showsPicture ? -1 : vm.version();
    });

    // Stage: the movie's frame, as "noScale" would show it.
    Object* stage = vm.newObject();
    g->setOwn("Stage", stage).flags |= kDontEnum;
    auto stageRect = [](Vm& vm) -> Rect { return vm.root() ? vm.root()->context().stage : Rect{}; };
    auto getter = [&vm](NativeFunction fn) { return vm.newFunction(std::move(fn)); };
    auto addGetter = [&](Object* on, const char* name, Object* get, Object* set) {
        Property& p = on->setOwn(name, Value{});
        p.getter = get;
        p.setter = set;
        p.flags |= kDontEnum;
    };
    addGetter(stage, "width", getter([stageRect](Vm& vm, Object*, Args&) -> Value {
        return stageRect(vm).width() / 20.0;
    }), nullptr);
    addGetter(stage, "height", getter([stageRect](Vm& vm, Object*, Args&) -> Value {
        return stageRect(vm).height() / 20.0;
    }), nullptr);
    stage->setOwn("scaleMode", "showAll");
    // align keeps the letters L, T, R and B it is given (in either case,
    // among anything else), and reads them back in that order.
    auto align = std::make_shared<std::string>();
    addGetter(stage, "align", getter([align](Vm&, Object*, Args&) -> Value { return *align; }),
              getter([align](Vm& vm, Object*, Args& a) -> Value {
                  const std::string text = vm.toString(arg(a, 0));
                  align->clear();
                  for (const char letter : {'L', 'T', 'R', 'B'})
                      for (const char c : text)
                          if (c == letter || c == letter - 'A' + 'a') {
                              *align += letter;
                              break;
                          }
                  return {};
              }));
    stage->setOwn("showMenu", true);
    method(vm, stage, "addListener", [](Vm&, Object*, Args&) -> Value { return {}; });
    method(vm, stage, "removeListener", [](Vm&, Object*, Args&) -> Value { return true; });

    // The bitmap properties of clips came with Flash 8; the classes of the
    // flash packages are there for every movie that has _global.
    if (vm.version() >= 8) installClipEffects(vm, proto);
    if (vm.version() < 6) return;
    Object* geom = native::flashPackage(vm, "geom");

    // Point
    Object* pointProto = vm.newObject();
    Object* point = makeClass(vm, geom, "Point", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        // Without arguments the defaults; with any, each as given.
        vm.setMember(self, "x", a.empty() ? Value(0) : a[0]);
        vm.setMember(self, "y", a.empty() ? Value(0) : arg(a, 1));
        return {};
    }, pointProto);
    method(vm, pointProto, "toString", [](Vm& vm, Object* self, Args&) -> Value {
        return "(x=" + vm.toString(vm.getMember(self, "x")) + ", y=" + vm.toString(vm.getMember(self, "y")) + ")";
    });
    method(vm, pointProto, "clone", [point](Vm& vm, Object* self, Args&) -> Value {
        return newOf(vm, point, {vm.getMember(self, "x"), vm.getMember(self, "y")});
    });
    method(vm, pointProto, "add", [point](Vm& vm, Object* self, Args& a) -> Value {
        Object* o = arg(a, 0).object();
        return newOf(vm, point, {number(vm, self, "x") + number(vm, o, "x"), number(vm, self, "y") + number(vm, o, "y")});
    });
    method(vm, pointProto, "subtract", [point](Vm& vm, Object* self, Args& a) -> Value {
        Object* o = arg(a, 0).object();
        return newOf(vm, point, {number(vm, self, "x") - number(vm, o, "x"), number(vm, self, "y") - number(vm, o, "y")});
    });
    method(vm, pointProto, "equals", [](Vm& vm, Object* self, Args& a) -> Value {
        Object* o = arg(a, 0).object();
        return o && number(vm, self, "x") == number(vm, o, "x") && number(vm, self, "y") == number(vm, o, "y");
    });
    method(vm, pointProto, "offset", [](Vm& vm, Object* self, Args& a) -> Value {
        vm.setMember(self, "x", number(vm, self, "x") + vm.toNumber(arg(a, 0)));
        vm.setMember(self, "y", number(vm, self, "y") + vm.toNumber(arg(a, 1)));
        return {};
    });
    Property& pointLength = pointProto->setOwn("length", Value{});
    pointLength.flags |= kDontEnum;
    pointLength.getter = vm.newFunction([](Vm& vm, Object* self, Args&) -> Value {
        return std::hypot(number(vm, self, "x"), number(vm, self, "y"));
    });
    point->setOwn("distance", vm.newFunction([](Vm& vm, Object*, Args& a) -> Value {
        Object* p = arg(a, 0).object();
        Object* q = arg(a, 1).object();
        if (!p || !q) return std::nan("");
        return std::hypot(number(vm, p, "x") - number(vm, q, "x"), number(vm, p, "y") - number(vm, q, "y"));
    })).flags |= kDontEnum;
    point->setOwn("interpolate", vm.newFunction([point](Vm& vm, Object*, Args& a) -> Value {
        Object* p = arg(a, 0).object();
        Object* q = arg(a, 1).object();
        const double f = vm.toNumber(arg(a, 2));
        return newOf(vm, point, {number(vm, q, "x") + f * (number(vm, p, "x") - number(vm, q, "x")),
                                 number(vm, q, "y") + f * (number(vm, p, "y") - number(vm, q, "y"))});
    })).flags |= kDontEnum;
    point->setOwn("polar", vm.newFunction([point](Vm& vm, Object*, Args& a) -> Value {
        const double len = vm.toNumber(arg(a, 0)), angle = vm.toNumber(arg(a, 1));
        return newOf(vm, point, {len * std::cos(angle), len * std::sin(angle)});
    })).flags |= kDontEnum;

    // Rectangle
    Object* rectProto = vm.newObject();
    Object* rect = makeClass(vm, geom, "Rectangle", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        const char* names[] = {"x", "y", "width", "height"};
        for (size_t i = 0; i < 4; ++i)
            vm.setMember(self, names[i], a.empty() ? Value(0) : arg(a, i));
        return {};
    }, rectProto);
    method(vm, rectProto, "toString", [](Vm& vm, Object* self, Args&) -> Value {
        return "(x=" + vm.toString(vm.getMember(self, "x")) + ", y=" + vm.toString(vm.getMember(self, "y")) +
               ", w=" + vm.toString(vm.getMember(self, "width")) + ", h=" +
               vm.toString(vm.getMember(self, "height")) + ")";
    });
    method(vm, rectProto, "clone", [rect](Vm& vm, Object* self, Args&) -> Value {
        return newOf(vm, rect, {vm.getMember(self, "x"), vm.getMember(self, "y"), vm.getMember(self, "width"),
                                vm.getMember(self, "height")});
    });
    method(vm, rectProto, "contains", [](Vm& vm, Object* self, Args& a) -> Value {
        const double x = vm.toNumber(arg(a, 0)), y = vm.toNumber(arg(a, 1));
        const double rx = number(vm, self, "x"), ry = number(vm, self, "y");
        return x >= rx && y >= ry && x < rx + number(vm, self, "width") && y < ry + number(vm, self, "height");
    });
    method(vm, rectProto, "isEmpty", [](Vm& vm, Object* self, Args&) -> Value {
        return !(number(vm, self, "width") > 0) || !(number(vm, self, "height") > 0);
    });
    method(vm, rectProto, "offset", [](Vm& vm, Object* self, Args& a) -> Value {
        vm.setMember(self, "x", number(vm, self, "x") + vm.toNumber(arg(a, 0)));
        vm.setMember(self, "y", number(vm, self, "y") + vm.toNumber(arg(a, 1)));
        return {};
    });
    auto rectGetter = [&](const char* name, NativeFunction get) {
        Property& p = rectProto->setOwn(name, Value{});
        p.flags |= kDontEnum;
        p.getter = vm.newFunction(std::move(get));
    };
    rectGetter("left", [](Vm& vm, Object* self, Args&) -> Value { return vm.getMember(self, "x"); });
    rectGetter("top", [](Vm& vm, Object* self, Args&) -> Value { return vm.getMember(self, "y"); });
    rectGetter("right", [](Vm& vm, Object* self, Args&) -> Value {
        return number(vm, self, "x") + number(vm, self, "width");
    });
    rectGetter("bottom", [](Vm& vm, Object* self, Args&) -> Value {
        return number(vm, self, "y") + number(vm, self, "height");
    });

    // Matrix: a, b, c, d, tx, ty in pixels.
    Object* matrixProto = vm.newObject();
    Object* matrix = makeClass(vm, geom, "Matrix", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        const char* names[] = {"a", "b", "c", "d", "tx", "ty"};
        const double defaults[] = {1, 0, 0, 1, 0, 0};
        for (size_t i = 0; i < 6; ++i)
            vm.setMember(self, names[i], a.empty() ? Value(defaults[i]) : arg(a, i));
        return {};
    }, matrixProto);
    auto readMatrix = [](Vm& vm, Object* o) {
        return QTransform(number(vm, o, "a"), number(vm, o, "b"), number(vm, o, "c"), number(vm, o, "d"),
                          number(vm, o, "tx"), number(vm, o, "ty"));
    };
    auto writeMatrix = [](Vm& vm, Object* o, const QTransform& t) {
        vm.setMember(o, "a", t.m11());
        vm.setMember(o, "b", t.m12());
        vm.setMember(o, "c", t.m21());
        vm.setMember(o, "d", t.m22());
        vm.setMember(o, "tx", t.dx());
        vm.setMember(o, "ty", t.dy());
    };
    method(vm, matrixProto, "toString", [](Vm& vm, Object* self, Args&) -> Value {
        std::string s = "(";
        const char* names[] = {"a", "b", "c", "d", "tx", "ty"};
        for (int i = 0; i < 6; ++i)
            s += std::string(i ? ", " : "") + names[i] + "=" + vm.toString(vm.getMember(self, names[i]));
        return s + ")";
    });
    method(vm, matrixProto, "identity", [writeMatrix](Vm& vm, Object* self, Args&) -> Value {
        writeMatrix(vm, self, QTransform());
        return {};
    });
    method(vm, matrixProto, "clone", [matrix, readMatrix](Vm& vm, Object* self, Args&) -> Value {
        const QTransform t = readMatrix(vm, self);
        return newOf(vm, matrix, {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()});
    });
    method(vm, matrixProto, "translate", [readMatrix, writeMatrix](Vm& vm, Object* self, Args& a) -> Value {
        QTransform t = readMatrix(vm, self);
        writeMatrix(vm, self, t * QTransform::fromTranslate(vm.toNumber(arg(a, 0)), vm.toNumber(arg(a, 1))));
        return {};
    });
    method(vm, matrixProto, "scale", [readMatrix, writeMatrix](Vm& vm, Object* self, Args& a) -> Value {
        QTransform t = readMatrix(vm, self);
        writeMatrix(vm, self, t * QTransform::fromScale(vm.toNumber(arg(a, 0)), vm.toNumber(arg(a, 1))));
        return {};
    });
    method(vm, matrixProto, "rotate", [readMatrix, writeMatrix](Vm& vm, Object* self, Args& a) -> Value {
        const double r = vm.toNumber(arg(a, 0));
        const QTransform rot(std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0);
        writeMatrix(vm, self, readMatrix(vm, self) * rot);
        return {};
    });
    method(vm, matrixProto, "concat", [readMatrix, writeMatrix](Vm& vm, Object* self, Args& a) -> Value {
        if (Object* o = arg(a, 0).object()) writeMatrix(vm, self, readMatrix(vm, self) * readMatrix(vm, o));
        return {};
    });
    method(vm, matrixProto, "invert", [readMatrix, writeMatrix](Vm& vm, Object* self, Args&) -> Value {
        bool ok = false;
        const QTransform inv = readMatrix(vm, self).inverted(&ok);
        writeMatrix(vm, self, ok ? inv : QTransform());
        return {};
    });
    method(vm, matrixProto, "transformPoint", [point, readMatrix](Vm& vm, Object* self, Args& a) -> Value {
        Object* p = arg(a, 0).object();
        const QPointF q = readMatrix(vm, self).map(QPointF(number(vm, p, "x"), number(vm, p, "y")));
        return newOf(vm, point, {q.x(), q.y()});
    });
    method(vm, matrixProto, "deltaTransformPoint", [point, readMatrix](Vm& vm, Object* self, Args& a) -> Value {
        Object* p = arg(a, 0).object();
        QTransform t = readMatrix(vm, self);
        t = QTransform(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
        const QPointF q = t.map(QPointF(number(vm, p, "x"), number(vm, p, "y")));
        return newOf(vm, point, {q.x(), q.y()});
    });
    auto gradientBox = [writeMatrix](Vm& vm, Object* self, Args& a, bool gradient) {
        const double w = vm.toNumber(arg(a, 0)), h = vm.toNumber(arg(a, 1));
        const double r = arg(a, 2).isUndefined() ? 0 : vm.toNumber(a[2]);
        const double tx = arg(a, 3).isUndefined() ? 0 : vm.toNumber(a[3]);
        const double ty = arg(a, 4).isUndefined() ? 0 : vm.toNumber(a[4]);
        const double sx = gradient ? w / 1638.4 : w, sy = gradient ? h / 1638.4 : h;
        const double cx = gradient ? tx + w / 2 : tx, cy = gradient ? ty + h / 2 : ty;
        writeMatrix(vm, self, QTransform(std::cos(r) * sx, std::sin(r) * sx, -std::sin(r) * sy, std::cos(r) * sy, cx, cy));
    };
    method(vm, matrixProto, "createGradientBox", [gradientBox](Vm& vm, Object* self, Args& a) -> Value {
        gradientBox(vm, self, a, true);
        return {};
    });
    method(vm, matrixProto, "createBox", [gradientBox](Vm& vm, Object* self, Args& a) -> Value {
        gradientBox(vm, self, a, false);
        return {};
    });

    installTransform(vm, geom, proto, matrix);
}

namespace {

class PlacedBinding final : public DisplayBinding {
public:
    explicit PlacedBinding(std::function<DisplayObject*(Object*)> placed) : m_placed(std::move(placed)) {}
    bool present(Vm&, Object* self) const override { return m_placed(self) != nullptr; }
    DisplayObject* placed(Vm&, Object* self) const override { return m_placed(self); }
    QRectF bounds(Vm&, Object* self) const override {
        const DisplayObject* d = m_placed(self);
        return d ? boundsOf(*d, 0) : QRectF();
    }

private:
    std::function<DisplayObject*(Object*)> m_placed;
};

} // namespace

std::unique_ptr<DisplayBinding> displayBinding(std::function<DisplayObject*(Object*)> placed) {
    return std::make_unique<PlacedBinding>(std::move(placed));
}

} // namespace swf::avm1
