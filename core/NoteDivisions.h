#pragma once

#include <array>

// The note divisions that the instrument offers, by name, in the order of the parameters that choose
// them. Their lengths live with the code that turns them into time.

namespace tesseran
{

/** The 22 divisions of `pulse.lfo.rateSync`, from a sixty-fourth triplet to eight bars. */
inline constexpr int numNoteDivisions = 22;

inline constexpr std::array<const char*, numNoteDivisions> noteDivisionNames {
    "1/64 T", "1/64", "1/64 D", "1/32 T", "1/32", "1/32 D", "1/16 T", "1/16", "1/16 D",
    "1/8 T",  "1/8",  "1/8 D",  "1/4 T",  "1/4",  "1/4 D",  "1/2 T",  "1/2",  "1/2 D",
    "1 bar",  "2 bars", "4 bars", "8 bars"
};

/** The 14 divisions of `delay.division`. */
inline constexpr int numDelayDivisions = 14;

inline constexpr std::array<const char*, numDelayDivisions> delayDivisionNames {
    "1/64 T", "1/64", "1/32 T", "1/16 T", "1/16", "1/16 D", "1/8 T",
    "1/8", "1/8 D", "1/4", "1/4 D", "1/2", "1 bar", "2 bars"
};

} // namespace tesseran
