#include "swf/avm1/FilterClasses.h"

#include "swf/avm1/NativeHelpers.h"
#include "swf/player/SpriteInstance.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::method;

// A filter object's properties as scripts see them.
struct FilterData {
    FilterKind kind = FilterKind::Blur;
    double blurX = 4, blurY = 4;
    int quality = 1;
    double distance = 4, angle = 45; // degrees
    uint32_t color = 0;
    double alpha = 1;
    uint32_t highlightColor = 0xFFFFFF;
    double highlightAlpha = 1;
    uint32_t shadowColor = 0;
    double shadowAlpha = 1;
    double strength = 1;
    bool inner = false, knockout = false, hideObject = false;
    std::string type = "inner"; // bevels: inner, outer or full
    std::vector<double> matrix; // colour matrix (20) or convolution kernel
    // Gradient glows and bevels: colours (0xRRGGBB), alphas (0..1) and
    // ratios (0..255), as many stops as the shortest of them.
    std::vector<double> colors, alphas, ratios;
    int matrixX = 0, matrixY = 0;
    double divisor = 1, bias = 0;
    bool preserveAlpha = true, clamp = true;
};

// A gradient filter's stops, as in the movie format.
constexpr size_t kMaxStops = 15;

struct Store {
    std::map<Object*, FilterData> byObject;
    std::map<FilterKind, Object*> ctors;
};

double finite(double v) {
    return std::isfinite(v) ? v : 0.0;
}

uint8_t alphaByte(double a) {
    return static_cast<uint8_t>(std::lround(std::clamp(a, 0.0, 1.0) * 255.0));
}

Rgba rgba(uint32_t rgb, double a) {
    return Rgba{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), alphaByte(a)};
}

uint32_t rgbOf(Rgba c) {
    return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}

double degrees(float radians) {
    return radians * 180.0 / std::numbers::pi;
}

Filter toFilter(const FilterData& d) {
    Filter f;
    f.kind = d.kind;
    f.blurX = static_cast<float>(d.blurX);
    f.blurY = static_cast<float>(d.blurY);
    f.passes = static_cast<uint8_t>(d.quality);
    f.angle = static_cast<float>(d.angle * std::numbers::pi / 180.0);
    f.distance = static_cast<float>(d.distance);
    f.strength = static_cast<float>(d.strength);
    f.inner = d.inner;
    f.knockout = d.knockout;
    f.compositeSource = true;
    switch (d.kind) {
    case FilterKind::DropShadow:
        f.color = rgba(d.color, d.alpha);
        f.compositeSource = !d.hideObject;
        break;
    case FilterKind::Glow:
        f.color = rgba(d.color, d.alpha);
        f.distance = 0;
        break;
    case FilterKind::Bevel:
        f.color = rgba(d.highlightColor, d.highlightAlpha);
        f.shadowColor = rgba(d.shadowColor, d.shadowAlpha);
        f.inner = d.type == "inner";
        f.onTop = d.type == "full";
        break;
    case FilterKind::GradientGlow:
    case FilterKind::GradientBevel: {
        const size_t stops = std::min({d.colors.size(), d.alphas.size(), d.ratios.size(), kMaxStops});
        for (size_t i = 0; i < stops; ++i) {
            GradientStop stop;
            stop.ratio = static_cast<uint8_t>(std::clamp(d.ratios[i], 0.0, 255.0));
            stop.color = rgba(static_cast<uint32_t>(Vm::toInt32(d.colors[i])) & 0xFFFFFFu, d.alphas[i]);
            f.gradient.push_back(stop);
        }
        f.inner = d.type == "inner";
        f.onTop = d.type == "full";
        break;
    }
    case FilterKind::ColorMatrix:
        for (size_t i = 0; i < 20; ++i)
            f.matrix[i] = i < d.matrix.size() ? static_cast<float>(d.matrix[i]) : 0.0f;
        break;
    case FilterKind::Convolution:
        f.matrixX = static_cast<uint8_t>(d.matrixX);
        f.matrixY = static_cast<uint8_t>(d.matrixY);
        f.kernel.assign(static_cast<size_t>(d.matrixX) * static_cast<size_t>(d.matrixY), 0.0f);
        for (size_t i = 0; i < f.kernel.size() && i < d.matrix.size(); ++i)
            f.kernel[i] = static_cast<float>(d.matrix[i]);
        f.divisor = static_cast<float>(d.divisor);
        f.bias = static_cast<float>(d.bias);
        f.defaultColor = rgba(d.color, d.alpha);
        f.clamp = d.clamp;
        f.preserveAlpha = d.preserveAlpha;
        break;
    default:
        break;
    }
    return f;
}

// A filter placed by the movie's timeline, as a script reads it; nothing
// for the kinds scripts have no class for here.
std::optional<FilterData> fromFilter(const Filter& f) {
    if (f.kind > FilterKind::GradientBevel) return std::nullopt;
    FilterData d;
    d.kind = f.kind;
    d.blurX = f.blurX;
    d.blurY = f.blurY;
    d.quality = f.passes;
    d.angle = degrees(f.angle);
    d.distance = f.distance;
    d.strength = f.strength;
    d.inner = f.inner;
    d.knockout = f.knockout;
    switch (f.kind) {
    case FilterKind::Blur:
        break;
    case FilterKind::DropShadow:
    case FilterKind::Glow:
        d.color = rgbOf(f.color);
        d.alpha = f.color.a / 255.0;
        d.hideObject = !f.compositeSource;
        break;
    case FilterKind::Bevel:
        d.highlightColor = rgbOf(f.color);
        d.highlightAlpha = f.color.a / 255.0;
        d.shadowColor = rgbOf(f.shadowColor);
        d.shadowAlpha = f.shadowColor.a / 255.0;
        d.type = f.onTop ? "full" : f.inner ? "inner" : "outer";
        break;
    case FilterKind::GradientGlow:
    case FilterKind::GradientBevel:
        for (const GradientStop& stop : f.gradient) {
            d.colors.push_back(rgbOf(stop.color));
            d.alphas.push_back(stop.color.a / 255.0);
            d.ratios.push_back(stop.ratio);
        }
        d.type = f.onTop ? "full" : f.inner ? "inner" : "outer";
        break;
    case FilterKind::ColorMatrix:
        d.matrix.assign(f.matrix, f.matrix + 20);
        break;
    case FilterKind::Convolution:
        d.matrixX = f.matrixX;
        d.matrixY = f.matrixY;
        d.matrix.assign(f.kernel.begin(), f.kernel.end());
        d.divisor = f.divisor;
        d.bias = f.bias;
        d.color = rgbOf(f.defaultColor);
        d.alpha = f.defaultColor.a / 255.0;
        d.clamp = f.clamp;
        d.preserveAlpha = f.preserveAlpha;
        break;
    }
    return d;
}

// One property: how it reads and how a script's value is kept.
struct Field {
    const char* name;
    std::function<Value(Vm&, const FilterData&)> get;
    std::function<void(Vm&, FilterData&, const Value&)> set;
};

Field number(const char* name, double FilterData::*member, double lo, double hi) {
    return {name, [member](Vm&, const FilterData& d) -> Value { return d.*member; },
            [member, lo, hi](Vm& vm, FilterData& d, const Value& v) {
                d.*member = std::clamp(finite(vm.toNumber(v)), lo, hi);
            }};
}

Field integer(const char* name, int FilterData::*member, int lo, int hi) {
    return {name, [member](Vm&, const FilterData& d) -> Value { return d.*member; },
            [member, lo, hi](Vm& vm, FilterData& d, const Value& v) {
                d.*member = static_cast<int>(std::clamp(finite(vm.toNumber(v)), double(lo), double(hi)));
            }};
}

Field color(const char* name, uint32_t FilterData::*member) {
    return {name, [member](Vm&, const FilterData& d) -> Value { return static_cast<double>(d.*member); },
            [member](Vm& vm, FilterData& d, const Value& v) {
                d.*member = static_cast<uint32_t>(Vm::toInt32(vm.toNumber(v))) & 0xFFFFFFu;
            }};
}

Field flag(const char* name, bool FilterData::*member) {
    return {name, [member](Vm&, const FilterData& d) -> Value { return d.*member; },
            [member](Vm& vm, FilterData& d, const Value& v) { d.*member = vm.toBoolean(v); }};
}

constexpr double kHuge = 1e15;
// Each filter redraws the clip's whole bitmap: a clip takes this many at
// most, so that a script cannot make one frame take minutes.
constexpr size_t kMaxFilters = 64;

// A matrix of numbers: read as a fresh array, set from an array (missing
// and non-numeric entries count as 0), `size` entries at most.
Field matrix(size_t size) {
    return {"matrix",
            [](Vm& vm, const FilterData& d) -> Value {
                std::vector<Value> v(d.matrix.begin(), d.matrix.end());
                return vm.newArray(std::move(v));
            },
            [size](Vm& vm, FilterData& d, const Value& v) {
                Object* a = v.object();
                if (!a || a->kind != ObjectKind::Array) return;
                std::vector<double> m;
                const size_t n = std::min(a->elements.size(), size_t(size));
                for (size_t i = 0; i < n; ++i)
                    m.push_back(finite(vm.toNumber(a->elements[i])));
                if (d.kind == FilterKind::ColorMatrix) m.resize(20, 0.0);
                d.matrix = std::move(m);
            }};
}

// A list of numbers (a gradient's colours, alphas or ratios): read as a
// fresh array, set from an array.
Field list(const char* name, std::vector<double> FilterData::*member) {
    return {name,
            [member](Vm& vm, const FilterData& d) -> Value {
                std::vector<Value> v((d.*member).begin(), (d.*member).end());
                return vm.newArray(std::move(v));
            },
            [member](Vm& vm, FilterData& d, const Value& v) {
                Object* a = v.object();
                if (!a || a->kind != ObjectKind::Array) return;
                std::vector<double> values;
                for (size_t i = 0; i < a->elements.size() && i < kMaxStops; ++i)
                    values.push_back(finite(vm.toNumber(a->elements[i])));
                d.*member = std::move(values);
            }};
}

struct ClassInfo {
    const char* name;
    FilterKind kind;
    FilterData defaults;
    std::vector<Field> fields; // in the constructor's argument order
};

std::vector<ClassInfo> classes() {
    const Field blurX = number("blurX", &FilterData::blurX, 0, 255);
    const Field blurY = number("blurY", &FilterData::blurY, 0, 255);
    const Field quality = integer("quality", &FilterData::quality, 0, 15);
    const Field strength = number("strength", &FilterData::strength, 0, 255);
    const Field distance = number("distance", &FilterData::distance, -kHuge, kHuge);
    const Field angle = number("angle", &FilterData::angle, -kHuge, kHuge);
    const Field knockout = flag("knockout", &FilterData::knockout);
    const Field inner = flag("inner", &FilterData::inner);
    const Field alpha = number("alpha", &FilterData::alpha, 0, 1);
    const Field bevelType{"type", [](Vm&, const FilterData& d) -> Value { return d.type; },
                          [](Vm& vm, FilterData& d, const Value& v) {
                              const std::string t = vm.toString(v);
                              if (t == "inner" || t == "outer" || t == "full") d.type = t;
                          }};
    std::vector<ClassInfo> out;

    FilterData blur;
    out.push_back({"BlurFilter", FilterKind::Blur, blur, {blurX, blurY, quality}});

    FilterData shadow;
    shadow.kind = FilterKind::DropShadow;
    out.push_back({"DropShadowFilter", FilterKind::DropShadow, shadow,
                   {distance, angle, color("color", &FilterData::color), alpha, blurX, blurY, strength, quality, inner,
                    knockout, flag("hideObject", &FilterData::hideObject)}});

    FilterData glow;
    glow.kind = FilterKind::Glow;
    glow.color = 0xFF0000;
    glow.blurX = glow.blurY = 6;
    glow.strength = 2;
    out.push_back({"GlowFilter", FilterKind::Glow, glow,
                   {color("color", &FilterData::color), alpha, blurX, blurY, strength, quality, inner, knockout}});

    FilterData bevel;
    bevel.kind = FilterKind::Bevel;
    out.push_back({"BevelFilter", FilterKind::Bevel, bevel,
                   {distance, angle, color("highlightColor", &FilterData::highlightColor),
                    number("highlightAlpha", &FilterData::highlightAlpha, 0, 1),
                    color("shadowColor", &FilterData::shadowColor), number("shadowAlpha", &FilterData::shadowAlpha, 0, 1),
                    blurX, blurY, strength, quality, bevelType, knockout}});

    // Gradient glows and bevels share their properties.
    for (auto [name, kind] : {std::pair{"GradientGlowFilter", FilterKind::GradientGlow},
                              std::pair{"GradientBevelFilter", FilterKind::GradientBevel}}) {
        FilterData gradient;
        gradient.kind = kind;
        out.push_back({name, kind, gradient,
                       {distance, angle, list("colors", &FilterData::colors), list("alphas", &FilterData::alphas),
                        list("ratios", &FilterData::ratios), blurX, blurY, strength, quality, bevelType, knockout}});
    }

    FilterData colorMatrix;
    colorMatrix.kind = FilterKind::ColorMatrix;
    colorMatrix.matrix = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    out.push_back({"ColorMatrixFilter", FilterKind::ColorMatrix, colorMatrix, {matrix(20)}});

    FilterData convolution;
    convolution.kind = FilterKind::Convolution;
    convolution.alpha = 0;
    out.push_back({"ConvolutionFilter", FilterKind::Convolution, convolution,
                   {integer("matrixX", &FilterData::matrixX, 0, 15), integer("matrixY", &FilterData::matrixY, 0, 15),
                    matrix(225), number("divisor", &FilterData::divisor, -kHuge, kHuge),
                    number("bias", &FilterData::bias, -kHuge, kHuge), flag("preserveAlpha", &FilterData::preserveAlpha),
                    flag("clamp", &FilterData::clamp), color("color", &FilterData::color), alpha}});
    return out;
}

} // namespace

FilterReader installFilters(Vm& vm, Object* global, Object* clipProto) {
    auto store = std::make_shared<Store>();
    vm.addHeapHook({{}, [store = store.get()](const std::function<bool(const Object*)>& alive) {
                        std::erase_if(store->byObject, [&](const auto& entry) { return !alive(entry.first); });
                    }});
    Object* package = native::flashPackage(vm, "filters");

    // BitmapFilter: the base of them all; clone() copies any of them.
    Object* baseProto = vm.newObject();
    Object* base = vm.newFunction([](Vm&, Object*, Args&) -> Value { return {}; }, baseProto);
    package->setOwn("BitmapFilter", base).flags |= kDontEnum;
    method(vm, baseProto, "clone", [store](Vm& vm, Object* self, Args&) -> Value {
        auto it = store->byObject.find(self);
        if (it == store->byObject.end()) return {};
        const FilterData copy = it->second;
        Object* o = vm.construct(store->ctors[copy.kind], {});
        if (o) store->byObject[o] = copy;
        return o;
    });

    for (ClassInfo& info : classes()) {
        Object* proto = vm.newObject(baseProto);
        auto fields = std::make_shared<std::vector<Field>>(std::move(info.fields));
        const FilterData defaults = info.defaults;
        Object* ctor = vm.newFunction([store, fields, defaults](Vm& vm, Object* self, Args& a) -> Value {
            if (!self) return {};
            FilterData d = defaults;
            for (size_t i = 0; i < fields->size() && i < a.size(); ++i)
                if (!a[i].isUndefined()) (*fields)[i].set(vm, d, a[i]);
            store->byObject[self] = std::move(d);
            return {};
        }, proto);
        package->setOwn(info.name, ctor).flags |= kDontEnum;
        store->ctors[info.kind] = ctor;
        for (size_t i = 0; i < fields->size(); ++i) {
            Property& p = proto->setOwn((*fields)[i].name, Value{});
            p.flags |= kDontEnum;
            p.getter = vm.newFunction([store, fields, i](Vm& vm, Object* self, Args&) -> Value {
                auto it = store->byObject.find(self);
                return it == store->byObject.end() ? Value{} : (*fields)[i].get(vm, it->second);
            });
            p.setter = vm.newFunction([store, fields, i](Vm& vm, Object* self, Args& a) -> Value {
                auto it = store->byObject.find(self);
                if (it != store->byObject.end()) (*fields)[i].set(vm, it->second, arg(a, 0));
                return {};
            });
        }
    }

    FilterReader reader = [store](const Value& v) -> std::optional<Filter> {
        auto it = store->byObject.find(v.object());
        if (it == store->byObject.end()) return std::nullopt;
        return toFilter(it->second);
    };

    // A clip's filters: copies when read, taken from an array when set.
    Property& p = clipProto->setOwn("filters", Value{});
    p.flags |= kDontEnum | kOnlySwf8Up;
    p.getter = vm.newFunction([store](Vm& vm, Object* self, Args&) -> Value {
        DisplayObject* d = self && self->clip && !self->clipGone ? self->clip->placement() : nullptr;
        std::vector<Value> list;
        if (d) {
            for (const Filter& f : d->filters) {
                const std::optional<FilterData> data = fromFilter(f);
                if (!data) continue;
                Object* o = vm.construct(store->ctors[data->kind], {});
                if (!o) continue;
                store->byObject[o] = *data;
                list.emplace_back(o);
            }
        }
        return vm.newArray(std::move(list));
    });
    p.setter = vm.newFunction([reader](Vm&, Object* self, Args& a) -> Value {
        DisplayObject* d = self && self->clip && !self->clipGone ? self->clip->placement() : nullptr;
        if (!d) return {};
        std::vector<Filter> filters;
        if (Object* list = arg(a, 0).object(); list && list->kind == ObjectKind::Array)
            for (const Value& v : list->elements)
                if (filters.size() < kMaxFilters)
                    if (std::optional<Filter> f = reader(v)) filters.push_back(std::move(*f));
        d->filters = std::move(filters);
        if (d->context) ++d->context->revision;
        return {};
    });
    return reader;
}

} // namespace swf::avm1
