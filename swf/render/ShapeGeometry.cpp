#include "swf/render/ShapeGeometry.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace swf {

namespace {

struct Edge {
    QPointF from, control, to;
    bool curve = false;
};

struct PointKey {
    int64_t x, y;
    bool operator==(const PointKey&) const = default;
};

struct PointKeyHash {
    size_t operator()(const PointKey& k) const { return std::hash<int64_t>()(k.x * 1000003 ^ k.y); }
};

PointKey keyOf(QPointF p) {
    // Morphed shapes give fractional twips; points closer than 1/64 twip
    // are one point.
    return PointKey{std::llround(p.x() * 64), std::llround(p.y() * 64)};
}

void appendEdge(QPainterPath& path, const Edge& e) {
    if (e.curve)
        path.quadTo(e.control, e.to);
    else
        path.lineTo(e.to);
}

// Joins directed edges end to start into closed contours. Every edge of a
// fill has the fill on the same side after the fill0 edges were reversed,
// so walking from end to start follows the region's outline.
QPainterPath assembleFill(const std::vector<Edge>& edges, bool nonZero) {
    QPainterPath path;
    path.setFillRule(nonZero ? Qt::WindingFill : Qt::OddEvenFill);
    std::unordered_map<PointKey, std::vector<size_t>, PointKeyHash> byStart;
    byStart.reserve(edges.size());
    for (size_t i = edges.size(); i-- > 0;)
        byStart[keyOf(edges[i].from)].push_back(i);
    std::vector<bool> used(edges.size(), false);
    auto takeFrom = [&](QPointF p) -> long {
        auto it = byStart.find(keyOf(p));
        if (it == byStart.end()) return -1;
        auto& list = it->second;
        while (!list.empty()) {
            size_t i = list.back();
            list.pop_back();
            if (!used[i]) return static_cast<long>(i);
        }
        return -1;
    };
    for (size_t first = 0; first < edges.size(); ++first) {
        if (used[first]) continue;
        const PointKey start = keyOf(edges[first].from);
        path.moveTo(edges[first].from);
        long cur = static_cast<long>(first);
        while (cur >= 0) {
            used[static_cast<size_t>(cur)] = true;
            const Edge& e = edges[static_cast<size_t>(cur)];
            appendEdge(path, e);
            if (keyOf(e.to) == start) break;
            cur = takeFrom(e.to);
        }
        path.closeSubpath();
    }
    return path;
}

// Consecutive edges of one line style form one stroke; a stroke that comes
// back to where it began is closed, so that its corner gets a join as
// Flash Player draws it.
QPainterPath assembleLine(const std::vector<Edge>& edges) {
    QPainterPath path;
    QPointF subpathStart;
    int subpathEdges = 0;
    auto finish = [&] {
        if (subpathEdges > 1 && keyOf(path.currentPosition()) == keyOf(subpathStart)) path.closeSubpath();
    };
    for (const Edge& e : edges) {
        if (subpathEdges == 0 || keyOf(path.currentPosition()) != keyOf(e.from)) {
            finish();
            path.moveTo(e.from);
            subpathStart = e.from;
            subpathEdges = 0;
        }
        appendEdge(path, e);
        ++subpathEdges;
    }
    finish();
    return path;
}

} // namespace

void ShapeGeometry::makeCacheable() {
    static std::atomic<uint64_t> last{0};
    cacheId = ++last;
}

ShapeGeometry ShapeGeometry::build(const Shape& shape) {
    ShapeGeometry g;
    g.bounds = QRectF(shape.bounds.xMin, shape.bounds.yMin, shape.bounds.width(), shape.bounds.height());

    struct LayerEdges {
        const StyleTable* styles;
        std::vector<std::vector<Edge>> fills, lines;
    };
    std::vector<LayerEdges> layers;
    auto startLayer = [&](const StyleTable& t) {
        LayerEdges l;
        l.styles = &t;
        l.fills.resize(t.fills.size());
        l.lines.resize(t.lines.size());
        layers.push_back(std::move(l));
    };
    startLayer(shape.styles);
    uint32_t fill0 = 0, fill1 = 0, line = 0;
    QPointF pen(0, 0);
    for (const ShapeRecord& rec : shape.records) {
        if (rec.kind == ShapeRecord::Kind::StyleChange) {
            if (rec.newStyles >= 0 && static_cast<size_t>(rec.newStyles) < shape.extraStyles.size()) {
                startLayer(shape.extraStyles[static_cast<size_t>(rec.newStyles)]);
                fill0 = fill1 = line = 0;
            }
            if (rec.hasFill0) fill0 = rec.fill0;
            if (rec.hasFill1) fill1 = rec.fill1;
            if (rec.hasLine) line = rec.line;
            if (rec.hasMove) pen = QPointF(rec.x, rec.y);
            continue;
        }
        Edge e;
        e.from = pen;
        e.control = QPointF(rec.cx, rec.cy);
        e.to = QPointF(rec.x, rec.y);
        e.curve = rec.kind == ShapeRecord::Kind::Curve;
        pen = e.to;
        LayerEdges& l = layers.back();
        // An edge with the same fill on both sides bounds nothing.
        if (fill1 > 0 && fill1 <= l.fills.size() && fill0 != fill1) l.fills[fill1 - 1].push_back(e);
        if (fill0 > 0 && fill0 <= l.fills.size() && fill0 != fill1)
            l.fills[fill0 - 1].push_back(Edge{e.to, e.control, e.from, e.curve});
        if (line > 0 && line <= l.lines.size()) l.lines[line - 1].push_back(e);
    }
    for (const LayerEdges& l : layers) {
        Layer out;
        for (size_t i = 0; i < l.fills.size(); ++i)
            if (!l.fills[i].empty())
                out.fills.push_back(Fill{l.styles->fills[i], assembleFill(l.fills[i], shape.nonZeroWinding)});
        for (size_t i = 0; i < l.lines.size(); ++i)
            if (!l.lines[i].empty()) out.lines.push_back(Line{l.styles->lines[i], assembleLine(l.lines[i])});
        if (!out.fills.empty() || !out.lines.empty()) g.layers.push_back(std::move(out));
    }
    return g;
}

} // namespace swf
