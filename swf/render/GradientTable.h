#pragma once
// The 256-entry colour table a gradient is drawn from. Position p (0..1
// across the gradient square) shows entry floor(p * 256).
//
// The table is filled entry by entry, stepping past at most one record per
// entry: entry i moves on to the next record once that record's ratio is at
// or below i, then blends between the current record and the one after it.
// Records that share a ratio therefore each show as a band one entry wide
// in the order they were written, and the last of them starts its blend
// towards the next ratio as if from the shared ratio. Entries before the
// first record take its colour, entries after the last take the last's.
#include "swf/format/Types.h"

#include <array>

namespace swf {

class GradientTable {
public:
    static constexpr int kSize = 256;
    using Entries = std::array<Rgba, kSize>;

    // `cx` applies to each record's colour before blending.
    static Entries build(const Gradient& gradient, const ColorTransform& cx = {});
};

} // namespace swf
