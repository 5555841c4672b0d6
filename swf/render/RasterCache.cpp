#include "swf/render/RasterCache.h"

#include <algorithm>
#include <cstring>

namespace swf {

size_t RasterCache::KeyHash::operator()(const Key& k) const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t n) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    };
    mix(&k.shape, sizeof k.shape);
    for (double v : {k.m11, k.m12, k.m21, k.m22}) {
        v += 0.0; // -0 and 0 are equal keys
        mix(&v, sizeof v);
    }
    mix(&k.subX, sizeof k.subX);
    mix(&k.subY, sizeof k.subY);
    for (float v : {k.colors.mulR, k.colors.mulG, k.colors.mulB, k.colors.mulA, k.colors.addR, k.colors.addG,
                    k.colors.addB, k.colors.addA}) {
        v += 0.0f;
        mix(&v, sizeof v);
    }
    mix(&k.antialias, sizeof k.antialias);
    return static_cast<size_t>(h);
}

void RasterCache::Picture::findRows() {
    rows.assign(static_cast<size_t>(std::max(0, image.height())), {0, 0});
    if (image.depth() != 32) return;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        int first = 0, end = image.width();
        while (first < end && (line[first] >> 24) == 0)
            ++first;
        while (end > first && (line[end - 1] >> 24) == 0)
            --end;
        rows[static_cast<size_t>(y)] = {first, end};
    }
}

const RasterCache::Picture* RasterCache::find(const Key& key) {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        ++m_misses;
        return nullptr;
    }
    ++m_hits;
    m_order.splice(m_order.begin(), m_order, it->second);
    return &it->second->picture;
}

const RasterCache::Picture* RasterCache::insert(const Key& key, Picture picture) {
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        m_bytes -= static_cast<size_t>(it->second->picture.image.sizeInBytes());
        m_order.erase(it->second);
        m_entries.erase(it);
    }
    m_bytes += static_cast<size_t>(picture.image.sizeInBytes());
    m_order.push_front(Entry{key, std::move(picture)});
    m_entries.emplace(key, m_order.begin());
    trim(1);
    return &m_order.front().picture;
}

void RasterCache::trim(size_t keep) {
    while (m_bytes > m_budget && m_order.size() > keep) {
        Entry& last = m_order.back();
        m_bytes -= static_cast<size_t>(last.picture.image.sizeInBytes());
        m_entries.erase(last.key);
        m_order.pop_back();
    }
}

void RasterCache::clear() {
    m_entries.clear();
    m_order.clear();
    m_bytes = 0;
}

void RasterCache::setBudget(size_t bytes) {
    m_budget = bytes;
    trim(0);
}

} // namespace swf
