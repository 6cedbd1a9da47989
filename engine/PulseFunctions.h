#pragma once

#include "core/PulseMotionData.h"

#include <cmath>
#include <cstdint>
#include <limits>

// Shared by the PULSE gate, the modulation engine, the event engine and the editor's lane views.
// Pure functions: any thread, no allocation, no lock.

namespace tesseran
{

/** The value of a motion lane at x (clamped to 0..1; a value that is not a number reads as 0): the
    first point's y before it, the last point's y after it, and between two points the shape of the
    segment that begins at the left one (hold, linear, or a curve whose exponent 4^tension runs from
    0.25 to 4). Of points that share an x the last one starts the next segment. An empty lane gives 1.
    The lane must be sorted by x (the model keeps it so); the segment is found by binary search. */
float evaluateMotionLane (const MotionLane& lane, float x) noexcept;

/** The same value, for a caller that walks one lane sample by sample: the segment found last time
    (segmentHint) is tried before the search, and segmentHint is left at the segment used. Any hint
    is safe; a stale one only costs the search. */
float evaluateMotionLane (const MotionLane& lane, float x, size_t& segmentHint) noexcept;

/** The length in quarter notes of note division `index` of the 22 sync divisions ("1/64 T" .. "8
    bars"); the bar divisions scale `quarterNotesPerBar`. */
double syncDivisionMultiplier (int index, double quarterNotesPerBar) noexcept;

/** A deterministic value in 0..1 (both ends reachable) for any 64-bit key: a golden-ratio step then
    the 64-bit MurmurHash3 finaliser. */
float hashToUnitFloat (std::uint64_t key) noexcept;

/** The part of a position above the whole number below it, in 0 .. 1: a phase within its cycle. A
    value that is not finite gives 0. Inline: the gate calls it for every sample. */
inline double fraction (double value) noexcept
{
    return std::isfinite (value) ? value - std::floor (value) : 0.0;
}

/** floor (value) as a signed 64-bit integer, or the most negative one when the value is not finite
    or lies beyond the 64-bit range (where the conversion would be undefined). Inline: the gate calls
    it several times per sample. */
inline std::int64_t floorToInt64 (double value) noexcept
{
    constexpr double twoTo63 = 9223372036854775808.0;
    const auto floored = std::floor (value);

    // NaN fails both comparisons.
    if (! (floored >= -twoTo63 && floored < twoTo63))
        return std::numeric_limits<std::int64_t>::min();

    return (std::int64_t) floored;
}

} // namespace tesseran
