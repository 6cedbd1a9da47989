#pragma once

namespace tesseran
{

/** The rate everything works at before a host has prepared it. */
inline constexpr double fallbackSampleRate = 48000.0;

/** The rate to work at: a rate that is not above 0 (nothing prepared yet, or a broken host value,
    NaN included) reads as the fallback. */
constexpr double usableSampleRate (double rate) noexcept
{
    return rate > 0.0 ? rate : fallbackSampleRate;
}

} // namespace tesseran
