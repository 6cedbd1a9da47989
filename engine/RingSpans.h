#pragma once

#include <algorithm>

namespace tesseran
{

/** Visits samples start .. start + count - 1 of a ring of mask + 1 samples (a power of two), wrapped,
    in at most two runs of adjacent samples: function (ring index, offset of the run from start,
    length of the run). `count` is at most the ring's length. */
template <typename Function>
void forRingSpans (int mask, int start, int count, Function&& function)
{
    const auto first = start & mask;
    const auto firstCount = std::min (count, mask + 1 - first);
    function (first, 0, firstCount);

    if (firstCount < count)
        function (0, firstCount, count - firstCount);
}

} // namespace tesseran
