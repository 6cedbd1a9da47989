#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace tesseran
{

/** A value from outside (a state, a preset, the host, the editor, a parameter's raw word) made safe to
    clamp or truncate: clamps let NaN through, and converting NaN or infinity to int is undefined. A
    value that is not finite becomes the fallback. Allocates nothing; safe on the audio thread. */
template <typename Value>
Value finiteOr (Value value, Value fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

/** finiteOr, then held inside minimum .. maximum: the fallback replaces a non-finite value before the
    clamp, so NaN or infinity never lands on an end of the range. */
template <typename Value>
Value clampFinite (Value value, Value fallback, Value minimum, Value maximum) noexcept
{
    return juce::jlimit (minimum, maximum, finiteOr (value, fallback));
}

/** A value held inside 0 .. 1 (a fraction of a sample, a mix, a depth); one that is not finite becomes
    the fallback, 0 unless another is given. */
template <typename Value>
Value clampUnit (Value value, Value fallback = Value (0)) noexcept
{
    return clampFinite (value, fallback, Value (0), Value (1));
}

/** True when two floats are the same within float tolerance: an absolute tolerance of the smallest
    normal float, or a relative one of the float epsilon. Written out because this JUCE's
    approximatelyEqual takes no tolerance and scales by the larger signed value, which fails for
    negative numbers. */
inline bool withinFloatTolerance (float a, float b) noexcept
{
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}

/** A double as a float, or the fallback when it is not finite or lies beyond the float range, where
    narrowing to float is undefined. A value just beyond the largest float that still rounds to it is
    kept as the largest float. */
inline float finiteFloatOr (double value, float fallback) noexcept
{
    // The first double that rounds to infinity as a float: half a step above the largest float.
    constexpr double floatOverflowStart = 0x1.ffffffp127;
    constexpr double largestFloat = std::numeric_limits<float>::max();

    // NaN fails the comparison too.
    if (! (std::abs (value) < floatOverflowStart))
        return fallback;

    return (float) juce::jlimit (-largestFloat, largestFloat, value);
}

} // namespace tesseran
