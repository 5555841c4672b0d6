#pragma once
// Shapes kept as pixels from picture to picture. Most of a cartoon's shapes
// stand still or only move from one frame to the next; drawing them again
// costs far more than laying down the pixels they came to last time. A
// picture is kept per shape geometry (ShapeGeometry::cacheId), per the
// linear part of its transform to device pixels (scale, rotation, skew),
// per where within a pixel its origin falls, per colour transform and per
// anti-aliasing: what the pixels depend on. Anything else (a move by whole
// pixels, masks, the part of the picture redrawn) leaves them as they are.
// The least recently used pictures go first when the memory budget is
// exceeded.
#include "swf/format/Types.h"

#include <QImage>
#include <QPoint>

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace swf {

class RasterCache {
public:
    // Where within a pixel a shape's origin falls, in steps of this many
    // per pixel: far finer than the rasterizer's anti-aliasing can show.
    static constexpr int kSubpixelSteps = 4;
    static constexpr size_t kDefaultBudget = 64u * 1024 * 1024;

    struct Key {
        uint64_t shape = 0;
        double m11 = 1, m12 = 0, m21 = 0, m22 = 1;
        int32_t subX = 0, subY = 0; // 0 .. kSubpixelSteps - 1
        ColorTransform colors;
        bool antialias = true;
        bool operator==(const Key&) const = default;
    };
    struct Picture {
        QImage image;
        // The image's top left, from the whole-pixel part of the origin.
        QPoint offset;
        // Per row of the image, the first and one past the last pixel with
        // any alpha (equal when none has): what laying it down must visit.
        std::vector<std::pair<int, int>> rows;
        // Works out `rows` from the image.
        void findRows();
    };

    explicit RasterCache(size_t budgetBytes = kDefaultBudget) : m_budget(budgetBytes) {}
    RasterCache(const RasterCache&) = delete;
    RasterCache& operator=(const RasterCache&) = delete;

    // The picture kept for the key, now the most recently used; null when
    // there is none.
    const Picture* find(const Key& key);
    // Keeps a picture, dropping the least recently used ones past the
    // budget (never the one just kept). Returns it as kept.
    const Picture* insert(const Key& key, Picture picture);
    void clear();

    // 0 keeps nothing: every shape is drawn anew.
    void setBudget(size_t bytes);
    size_t budget() const { return m_budget; }
    size_t bytes() const { return m_bytes; }
    size_t size() const { return m_entries.size(); }
    // Lookups that found a picture, and that did not, since made.
    uint64_t hits() const { return m_hits; }
    uint64_t misses() const { return m_misses; }
    // A single picture larger than this is not kept.
    size_t largestPicture() const { return m_budget / 4; }

private:
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    struct Entry {
        Key key;
        Picture picture;
    };
    // Drops the least recently used pictures until the budget holds or only
    // `keep` are left.
    void trim(size_t keep);

    size_t m_budget;
    size_t m_bytes = 0;
    uint64_t m_hits = 0, m_misses = 0;
    std::list<Entry> m_order; // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> m_entries;
};

} // namespace swf
