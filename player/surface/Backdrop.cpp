#include "Backdrop.h"

#include "swf/render/PainterRenderer.h"

#include <algorithm>
#include <limits>

void Backdrop::reset() {
    m_valid = false;
    m_items.clear();
    m_candidate.reset();
    m_run = 0;
    m_settle = kSettleFrames;
    m_age = 0;
}

bool Backdrop::showsSame(const std::vector<swf::DrawItem>& now) const {
    // Items come in the root's depth order: the picture's are a prefix.
    if (now.size() < m_items.size() || !std::equal(m_items.begin(), m_items.end(), now.begin())) return false;
    return now.size() == m_items.size() || now[m_items.size()].rootDepth > m_depth;
}

std::vector<swf::DrawItem> Backdrop::upTo(const std::vector<swf::DrawItem>& items, int depth) {
    std::vector<swf::DrawItem> out;
    for (const auto& item : items) {
        if (item.rootDepth > depth) break; // items come in the root's depth order
        out.push_back(item);
    }
    return out;
}

std::optional<int> Backdrop::stillUpTo(const swf::Movie& movie, const std::vector<swf::DrawItem>& before,
                                       const std::vector<swf::DrawItem>& now) {
    // The first root's child whose items changed.
    int changed = std::numeric_limits<int>::max();
    const size_t n = std::max(before.size(), now.size());
    for (size_t i = 0; i < n; ++i) {
        if (i < before.size() && i < now.size() && before[i] == now[i]) continue;
        if (i < before.size()) changed = std::min(changed, before[i].rootDepth);
        if (i < now.size()) changed = std::min(changed, now[i].rootDepth);
        break;
    }
    const std::optional<int> cut = swf::DisplayListRenderer::deepestCut(movie, changed);
    if (!cut || now.empty() || now.front().rootDepth > *cut) return std::nullopt;
    return cut;
}

std::optional<int> Backdrop::prepare(const swf::Movie& movie, swf::DisplayListRenderer& renderer,
                                     swf::BitmapProvider* bitmaps, const QTransform& view, QSize pixels,
                                     const std::vector<swf::DrawItem>& before,
                                     const std::vector<swf::DrawItem>& now) {
    if (m_valid && (view != m_view || pixels != m_picture.size() || movie.background() != m_background ||
                    !showsSame(now))) {
        m_valid = false;
        m_settle = m_age < 2 * m_settle ? std::min(2 * m_settle, kMaxSettleFrames) : kSettleFrames;
    }
    const std::optional<int> candidate = stillUpTo(movie, before, now);
    if (candidate == m_candidate) {
        ++m_run;
    } else {
        m_candidate = candidate;
        m_run = 1;
    }
    const bool settle = !m_valid && m_run >= m_settle;
    const bool grow = m_valid && m_candidate && *m_candidate > m_depth && m_run >= kGrowFrames;
    if (m_candidate && (settle || grow)) {
        if (m_picture.size() != pixels) m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        swf::PainterRenderer painter(m_picture);
        painter.setBitmapProvider(bitmaps);
        renderer.render(movie, painter, view, swf::RootSlice{swf::DrawItem::kRootDrawing, *m_candidate});
        m_depth = *m_candidate;
        m_items = upTo(now, m_depth);
        m_view = view;
        m_background = movie.background();
        m_valid = true;
        m_age = 0;
    }
    if (!m_valid) return std::nullopt;
    ++m_age;
    return m_depth;
}
