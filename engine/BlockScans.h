#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

/** Whole-block tests that let a stage skip its per-sample work: each is one pass that the compiler
    turns into vector code, and none stops early. */
namespace tesseran
{

namespace detail
{
    inline std::uint32_t bitsOf (float sample) noexcept
    {
        std::uint32_t word = 0;
        std::memcpy (&word, &sample, sizeof (word));
        return word;
    }
}

/** True when every sample is zero, of either sign. NaN and infinity are not silence. */
inline bool isSilent (const float* samples, int numSamples) noexcept
{
    std::uint32_t bits = 0;

    for (int i = 0; i < numSamples; ++i)
        bits |= detail::bitsOf (samples[i]) & 0x7fffffffu;

    return bits == 0;
}

/** True when no sample is NaN or infinite. */
inline bool allFinite (const float* samples, int numSamples) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    std::uint32_t nonFinite = 0;

    for (int i = 0; i < numSamples; ++i)
        nonFinite |= (detail::bitsOf (samples[i]) & exponentBits) == exponentBits ? 1u : 0u;

    return nonFinite == 0;
}

/** True when every sample lies within -limit .. limit (NaN does not). */
inline bool allWithin (const float* samples, int numSamples, float limit) noexcept
{
    std::uint32_t outside = 0;

    for (int i = 0; i < numSamples; ++i)
        outside |= std::abs (samples[i]) <= limit ? 0u : 1u;

    return outside == 0;
}

/** True when some sample's square lies above `floor` (a NaN's does not): for finite samples, as
    true as the square of their peakMagnitude lying above it, and a shorter chain from one vector of
    samples to the next than the running maximum has. */
inline bool anySquareAbove (const float* samples, int numSamples, float floor) noexcept
{
    std::uint32_t above = 0;

    for (int i = 0; i < numSamples; ++i)
        above |= samples[i] * samples[i] > floor ? 1u : 0u;

    return above != 0;
}

/** The largest magnitude of samples that are all finite (0 for none): the magnitudes of finite
    floats sort as their bits do. */
inline float peakMagnitude (const float* samples, int numSamples) noexcept
{
    std::uint32_t peak = 0;

    for (int i = 0; i < numSamples; ++i)
        peak = std::max (peak, detail::bitsOf (samples[i]) & 0x7fffffffu);

    float magnitude = 0.0f;
    std::memcpy (&magnitude, &peak, sizeof (magnitude));
    return magnitude;
}

} // namespace tesseran
