// The drawing API of clips: scripts draw fills and lines into a clip's own
// shape, which is shown beneath its children.
#include "swf/avm1/DisplayApi.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/player/SpriteInstance.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace swf::avm1 {

namespace {

using native::arg;
using native::Args;
using native::method;

// Coordinates past this many pixels are kept at it, so that paths stay
// within what the painter can handle.
constexpr double kMaxCoordinate = 107374182.0;

double coordinate(Vm& vm, const Value& v) {
    double d = vm.toNumber(v);
    if (std::isnan(d)) return 0;
    return std::clamp(d, -kMaxCoordinate, kMaxCoordinate) * 20.0;
}

Rgba colorOf(Vm& vm, const Value& rgb, const Value& alpha) {
    const uint32_t c = static_cast<uint32_t>(Vm::toInt32(vm.toNumber(rgb)));
    double a = alpha.isUndefined() ? 100 : vm.toNumber(alpha);
    if (std::isnan(a)) a = 0;
    a = std::clamp(a, 0.0, 100.0);
    return Rgba{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                static_cast<uint8_t>(std::lround(a * 255.0 / 100.0))};
}

ShapeGeometry::Layer& lastLayer(ClipDrawing& d) {
    if (d.geometry.layers.empty()) d.geometry.layers.emplace_back();
    return d.geometry.layers.back();
}

// A new line in the last layer with the current style, starting at the pen.
void startLine(ClipDrawing& d) {
    if (++d.parts > ClipDrawing::kMaxParts) return;
    ShapeGeometry::Line line;
    line.style = d.line;
    line.path.moveTo(d.pen);
    lastLayer(d).lines.push_back(std::move(line));
}

void grow(ClipDrawing& d, const QRectF& r) {
    const double half = d.lineOn ? std::max<double>(d.line.width, 20) / 2.0 : 0;
    const QRectF g = r.normalized().adjusted(-half, -half, half, half);
    d.geometry.bounds = d.geometry.bounds.isNull() ? g : d.geometry.bounds | g;
}

void edge(ClipDrawing& d, const QPointF* control, QPointF to);

void closeFill(ClipDrawing& d) {
    if (!d.fillOpen) return;
    // An open outline is closed with a line back to where the fill began,
    // which the current line style strokes too.
    if (d.pen != d.fillStart) edge(d, nullptr, d.fillStart);
    lastLayer(d).fills.front().path.closeSubpath();
    d.fillOpen = false;
}

// A fill starts a layer of its own: it covers what was drawn before it,
// and the lines drawn while it is open cover it.
void openFill(ClipDrawing& d, const FillStyle& style) {
    closeFill(d);
    if (++d.parts > ClipDrawing::kMaxParts) return;
    ShapeGeometry::Layer layer;
    ShapeGeometry::Fill fill;
    fill.style = style;
    fill.path.setFillRule(Qt::OddEvenFill);
    fill.path.moveTo(d.pen);
    layer.fills.push_back(std::move(fill));
    d.geometry.layers.push_back(std::move(layer));
    d.fillOpen = true;
    d.fillStart = d.pen;
    if (d.lineOn) startLine(d);
}

void edge(ClipDrawing& d, const QPointF* control, QPointF to) {
    if (++d.parts > ClipDrawing::kMaxParts) {
        d.pen = to;
        return;
    }
    if (d.fillOpen) {
        QPainterPath& p = lastLayer(d).fills.front().path;
        if (control)
            p.quadTo(*control, to);
        else
            p.lineTo(to);
    }
    if (d.lineOn && !lastLayer(d).lines.empty()) {
        QPainterPath& p = lastLayer(d).lines.back().path;
        if (control)
            p.quadTo(*control, to);
        else
            p.lineTo(to);
    }
    if (d.fillOpen || d.lineOn) {
        QRectF r(d.pen, to);
        if (control) r |= QRectF(*control, *control);
        grow(d, r);
    }
    d.pen = to;
}

// While a fill is open, the clip shows it closed: Flash Player draws the
// edge back to where the fill began, stroked with the current line style,
// until the fill ends. That edge is kept as the last line of the last layer
// and taken away before every change, then put back after it.
bool showsClosingEdge(const ClipDrawing& d) {
    return d.fillOpen && d.lineOn && d.pen != d.fillStart && !d.geometry.layers.empty() &&
           !d.geometry.layers.back().lines.empty();
}

struct ClosingEdge {
    explicit ClosingEdge(ClipDrawing& drawing) : d(drawing) {
        if (!showsClosingEdge(d)) return;
        auto& lines = d.geometry.layers.back().lines;
        const QPainterPath& p = lines.back().path;
        if (p.elementCount() == 2 && QPointF(p.elementAt(0)) == d.pen &&
            QPointF(p.elementAt(1)) == d.fillStart)
            lines.pop_back();
    }
    ~ClosingEdge() {
        if (!showsClosingEdge(d)) return;
        ShapeGeometry::Line line;
        line.style = d.line;
        line.path.moveTo(d.pen);
        line.path.lineTo(d.fillStart);
        d.geometry.layers.back().lines.push_back(std::move(line));
    }
    ClosingEdge(const ClosingEdge&) = delete;
    ClosingEdge& operator=(const ClosingEdge&) = delete;
    ClipDrawing& d;
};

// type, colours, alphas, ratios, matrix, spread, interpolation, focal point.
constexpr size_t kGradientArguments = 8;

SpreadMode spreadOf(const std::string& s) {
    if (s == "reflect") return SpreadMode::Reflect;
    if (s == "repeat") return SpreadMode::Repeat;
    return SpreadMode::Pad;
}

CapStyle capOf(const std::string& s) {
    if (s == "none") return CapStyle::None;
    if (s == "square") return CapStyle::Square;
    return CapStyle::Round;
}

JoinStyle joinOf(const std::string& s) {
    if (s == "bevel") return JoinStyle::Bevel;
    if (s == "miter") return JoinStyle::Miter;
    return JoinStyle::Round;
}

ClipDrawing* drawingOf(Object* self) {
    return self && self->clip ? &self->clip->editDrawing() : nullptr;
}

} // namespace

std::optional<Matrix> matrixFromObject(Vm& vm, Object* o) {
    if (!o) return std::nullopt;
    auto num = [&](const char* name) {
        double v = vm.toNumber(vm.getMember(o, name));
        return std::isfinite(v) ? v : 0.0;
    };
    Matrix m;
    if (vm.toString(vm.getMember(o, "matrixType")) == "box") {
        const double w = num("w"), h = num("h"), r = num("r");
        m.a = std::cos(r) * w / 1638.4;
        m.b = std::sin(r) * w / 1638.4;
        m.c = -std::sin(r) * h / 1638.4;
        m.d = std::cos(r) * h / 1638.4;
        m.tx = (num("x") + w / 2) * 20.0;
        m.ty = (num("y") + h / 2) * 20.0;
        return m;
    }
    m.a = num("a");
    m.b = num("b");
    m.c = num("c");
    m.d = num("d");
    m.tx = num("tx") * 20.0;
    m.ty = num("ty") * 20.0;
    return m;
}

std::optional<FillStyle> gradientFill(Vm& vm, const Args& a) {
    const std::string type = vm.toString(arg(a, 0));
    Object* colors = arg(a, 1).object();
    Object* alphas = arg(a, 2).object();
    Object* ratios = arg(a, 3).object();
    Object* matrix = arg(a, 4).object();
    if ((type != "linear" && type != "radial") || !colors || !alphas || !ratios || !matrix)
        return std::nullopt;
    const size_t n = colors->elements.size();
    if (n == 0 || alphas->elements.size() != n || ratios->elements.size() != n) return std::nullopt;
    FillStyle f;
    f.kind = type == "linear" ? FillKind::LinearGradient : FillKind::RadialGradient;
    f.matrix = *matrixFromObject(vm, matrix);
    // Flash Player keeps the first 15 stops.
    for (size_t i = 0; i < std::min<size_t>(n, 15); ++i) {
        GradientStop stop;
        stop.color = colorOf(vm, colors->elements[i], alphas->elements[i]);
        double r = vm.toNumber(ratios->elements[i]);
        // Ratios are whole numbers from 0 to 255 once their fraction goes.
        if (r <= -1 || r >= 256) return std::nullopt;
        stop.ratio = static_cast<uint8_t>(std::isnan(r) ? 0 : std::max(0.0, r));
        f.gradient.stops.push_back(stop);
    }
    f.gradient.spread = spreadOf(vm.toString(arg(a, 5)));
    f.gradient.interpolation =
        vm.toString(arg(a, 6)) == "linearRGB" ? InterpolationMode::LinearRgb : InterpolationMode::Rgb;
    if (f.kind == FillKind::RadialGradient && a.size() > 7) {
        const double focal = vm.toNumber(a[7]);
        if (std::isfinite(focal) && focal != 0) {
            f.kind = FillKind::FocalGradient;
            f.gradient.focalPoint = static_cast<float>(std::clamp(focal, -1.0, 1.0));
        }
    }
    return f;
}

void beginDrawingFill(Object* self, const FillStyle& style, const QImage& image) {
    ClipDrawing* d = drawingOf(self);
    if (!d) return;
    const ClosingEdge closing(*d);
    openFill(*d, style);
    if (d->fillOpen) lastLayer(*d).fills.front().image = image;
    ++d->serial;
}

void installDrawing(Vm& vm, Object* proto) {
    // Each method reads its arguments before it takes the clip's drawing:
    // reading them may run scripts, which may clear the drawing.
    method(vm, proto, "beginFill", [](Vm& vm, Object* self, Args& a) -> Value {
        const bool ends = a.empty() || a[0].isUndefined();
        FillStyle f;
        if (!ends) f.color = colorOf(vm, a[0], arg(a, 1));
        ClipDrawing* d = drawingOf(self);
        if (!d) return {};
        const ClosingEdge closing(*d);
        closeFill(*d);
        if (!ends) openFill(*d, f);
        ++d->serial;
        return {};
    });
    method(vm, proto, "beginGradientFill", [](Vm& vm, Object* self, Args& a) -> Value {
        // Flash Player ignores a call it cannot read, one with more than
        // its eight arguments among them, except that one without a type
        // ends the fill.
        auto f = a.size() <= kGradientArguments ? gradientFill(vm, a) : std::nullopt;
        ClipDrawing* d = drawingOf(self);
        if (!d) return {};
        const ClosingEdge closing(*d);
        if (f)
            openFill(*d, *f);
        else if (arg(a, 0).isUndefined())
            closeFill(*d);
        ++d->serial;
        return {};
    });
    method(vm, proto, "endFill", [](Vm&, Object* self, Args&) -> Value {
        ClipDrawing* d = drawingOf(self);
        if (!d) return {};
        const ClosingEdge closing(*d);
        closeFill(*d);
        ++d->serial;
        return {};
    });
    method(vm, proto, "lineStyle", [](Vm& vm, Object* self, Args& a) -> Value {
        const bool off = a.empty() || a[0].isUndefined() || a[0].isNull();
        LineStyle s;
        if (!off) {
            double thickness = vm.toNumber(a[0]);
            if (std::isnan(thickness)) thickness = 0;
            s.width = static_cast<uint16_t>(std::lround(std::clamp(thickness, 0.0, 255.0) * 20.0));
            s.color = colorOf(vm, arg(a, 1).isUndefined() ? Value(0) : a[1], arg(a, 2));
            s.pixelHinting = vm.toBoolean(arg(a, 3));
            const std::string scale = arg(a, 4).isUndefined() ? std::string("normal") : vm.toString(a[4]);
            s.noHScale = scale == "none" || scale == "vertical";
            s.noVScale = scale == "none" || scale == "horizontal";
            if (!arg(a, 5).isUndefined()) {
                const std::string caps = vm.toString(a[5]);
                s.startCap = s.endCap = capOf(caps);
            }
            if (!arg(a, 6).isUndefined()) s.join = joinOf(vm.toString(a[6]));
            if (!arg(a, 7).isUndefined()) {
                const double limit = vm.toNumber(a[7]);
                s.miterLimit = static_cast<float>(std::isnan(limit) ? 3.0 : std::clamp(limit, 1.0, 255.0));
            }
        }
        ClipDrawing* d = drawingOf(self);
        if (!d) return {};
        const ClosingEdge closing(*d);
        ++d->serial;
        if (off) {
            d->lineOn = false;
            return {};
        }
        d->line = s;
        d->lineOn = true;
        startLine(*d);
        return {};
    });
    method(vm, proto, "lineGradientStyle", [](Vm& vm, Object* self, Args& a) -> Value {
        if (a.size() > kGradientArguments || !self || !self->clip || !self->clip->drawing() ||
            !self->clip->drawing()->lineOn)
            return {};
        auto f = gradientFill(vm, a);
        if (!f) return {};
        ClipDrawing* d = drawingOf(self);
        if (!d || !d->lineOn) return {};
        const ClosingEdge closing(*d);
        ++d->serial;
        d->line.hasFill = true;
        d->line.fill = *f;
        startLine(*d);
        return {};
    });
    method(vm, proto, "moveTo", [](Vm& vm, Object* self, Args& a) -> Value {
        if (a.size() < 2) return {};
        const QPointF to(coordinate(vm, a[0]), coordinate(vm, a[1]));
        ClipDrawing* d = drawingOf(self);
        if (!d) return {};
        const ClosingEdge closing(*d);
        if (d->fillOpen) {
            QPainterPath& p = lastLayer(*d).fills.front().path;
            if (p.currentPosition() != d->fillStart) p.lineTo(d->fillStart);
            p.moveTo(to);
            d->fillStart = to;
        }
        if (d->lineOn && !lastLayer(*d).lines.empty()) lastLayer(*d).lines.back().path.moveTo(to);
        d->pen = to;
        ++d->serial;
        return {};
    });
    method(vm, proto, "lineTo", [](Vm& vm, Object* self, Args& a) -> Value {
        if (a.size() < 2) return {};
        const QPointF to(coordinate(vm, a[0]), coordinate(vm, a[1]));
        ClipDrawing* d = drawingOf(self);
        if (!d) return {};
        const ClosingEdge closing(*d);
        edge(*d, nullptr, to);
        ++d->serial;
        return {};
    });
    method(vm, proto, "curveTo", [](Vm& vm, Object* self, Args& a) -> Value {
        if (a.size() < 4) return {};
        const QPointF control(coordinate(vm, a[0]), coordinate(vm, a[1]));
        const QPointF to(coordinate(vm, a[2]), coordinate(vm, a[3]));
        ClipDrawing* d = drawingOf(self);
        if (!d) return {};
        const ClosingEdge closing(*d);
        edge(*d, &control, to);
        ++d->serial;
        return {};
    });
    method(vm, proto, "clear", [](Vm&, Object* self, Args&) -> Value {
        if (self && self->clip) self->clip->clearDrawing();
        return {};
    });
}

} // namespace swf::avm1
