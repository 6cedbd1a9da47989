#pragma once

namespace tesseran
{

/** The rate everything works at before a host has prepared it. */
inline constexpr double fallbackSampleRate = 48000.0;

/** The range of sample rates the instrument works at, from telephone audio to the highest rate any
    real recording uses: a take or a render is made only inside it, a file's header above it is forged
    or damaged, and a tempo is estimated only at rates inside it. */
inline constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;

/** The rate to work at: a rate that is not above 0 (nothing prepared yet, or a broken host value,
    NaN included) reads as the fallback. */
constexpr double usableSampleRate (double rate) noexcept
{
    return rate > 0.0 ? rate : fallbackSampleRate;
}

} // namespace tesseran
