#pragma once

namespace tesseran
{

/** Tempos are counted in beats per minute: a beat lasts secondsPerMinute / tempo seconds. */
inline constexpr double secondsPerMinute = 60.0;

/** The tempo assumed where none is known: a host that reports none, or none above 0, and a render
    request that was given none. */
inline constexpr double fallbackTempoBpm = 120.0;

/** The slowest tempo anything keeps time at (the synced delay, the modulation events, a render's
    play head and plan): a slower one is held here, so that a beat never lasts more than three
    seconds. */
inline constexpr double lowestTempoBpm = 20.0;

} // namespace tesseran
