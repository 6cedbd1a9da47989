/*
 * Pure numeric helpers: a motion lane read at a position through a shaped segment between sorted
 * points, a sync division index turned into quarter notes, and a 64-bit key scrambled into a unit
 * float. Both lane overloads share one path, and the two-argument one starts its search at segment
 * 0 on every call.
 */
#include "engine/PulseFunctions.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tesseran
{

namespace
{
    // Two points closer than this count as one place: the segment between them takes the right one.
    constexpr float coincidentPointsX = 1.0e-6f;

    // A curve's exponent is 4^tension: 0.25 (fast start) .. 4 (slow start).
    constexpr float curveExponentBase = 4.0f;

    float segmentValue (const MotionPoint& from, const MotionPoint& to, float t) noexcept
    {
        switch (from.type)
        {
            case MotionPoint::hold:
                return from.y;

            case MotionPoint::curve:
            {
                // Tension beyond ±1 is clamped. Tension 0.5 gives exponent 2, so halfway along (t
                // = 0.5) the segment has risen a quarter of its height.
                const auto exponent = std::pow (curveExponentBase, juce::jlimit (-1.0f, 1.0f, from.tension));
                return from.y + (to.y - from.y) * std::pow (t, exponent);
            }

            // Linear, and any type not named above.
            default:
                return from.y + (to.y - from.y) * t;
        }
    }
}

float evaluateMotionLane (const MotionLane& lane, float x) noexcept
{
    size_t segment = 0;
    return evaluateMotionLane (lane, x, segment);
}

float evaluateMotionLane (const MotionLane& lane, float x, size_t& segmentHint) noexcept
{
    if (lane.empty())
        return 1.0f;

    // NaN is caught first because jlimit would pass it through unchanged.
    const auto a = std::isnan (x) ? 0.0f : juce::jlimit (0.0f, 1.0f, x);

    if (a <= lane.front().x)
        return lane.front().y;

    if (a >= lane.back().x)
        return lane.back().y;

    // The segment starts at the last point whose x is at most a.
    auto i = segmentHint;

    // The hint is kept only if it brackets a. Otherwise upper_bound finds the first point past a,
    // and the point before it starts the segment: points at 0, 0.5 and 1 with a = 0.7 give i = 1.
    if (! (i + 1 < lane.size() && lane[i].x <= a && a < lane[i + 1].x))
    {
        const auto after = std::upper_bound (lane.begin(), lane.end(), a,
                                             [] (float value, const MotionPoint& point) { return value < point.x; });
        i = (size_t) std::max<std::ptrdiff_t> (0, std::distance (lane.begin(), after) - 1);
    }

    segmentHint = i;
    const auto j = std::min (i + 1, lane.size() - 1);
    const auto& from = lane[i];
    const auto& to = lane[j];
    const auto span = to.x - from.x;

    if (span <= coincidentPointsX)
        return to.y;

    return segmentValue (from, to, (a - from.x) / span);
}

double syncDivisionMultiplier (int index, double quarterNotesPerBar) noexcept
{
    // Plain values from 1/64 to 1/2, in quarter notes; each comes as triplet, plain and dotted.
    constexpr std::array<double, 6> plainQuarterNotes { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0 };
    constexpr std::array<double, 3> variantFactor { 2.0 / 3.0, 1.0, 1.5 };
    constexpr std::array<double, 4> bars { 1.0, 2.0, 4.0, 8.0 };
    constexpr int firstBarDivision = 18;

    const auto division = std::max (0, index);

    // Index 7: 7 / 3 = 2 picks 0.25 quarter notes, and 7 % 3 = 1 keeps it plain, a sixteenth.
    if (division < firstBarDivision)
        return plainQuarterNotes[(size_t) juce::jlimit (0, 5, division / 3)] * variantFactor[(size_t) (division % 3)];

    // Indices 18..21 give 1, 2, 4 and 8 bars; higher ones stay at 8 bars.
    return quarterNotesPerBar * bars[(size_t) std::min (division - firstBarDivision, 3)];
}

float hashToUnitFloat (std::uint64_t key) noexcept
{
    auto h = key * 0x9E3779B1ull + 0x9E3779B97F4A7C15ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    // The low 32 bits over 2^32 - 1 map to 0..1, with both ends reached.
    return (float) ((double) (std::uint32_t) h / 4294967295.0);
}

} // namespace tesseran
