#include "core/TempoEstimate.h"

#include <array>
#include <cmath>

namespace tesseran
{

namespace
{
    constexpr std::array<const char*, numNoteDivisions> divisionNames {
        "1/64 T", "1/64", "1/64 D", "1/32 T", "1/32", "1/32 D", "1/16 T", "1/16", "1/16 D",
        "1/8 T",  "1/8",  "1/8 D",  "1/4 T",  "1/4",  "1/4 D",  "1/2 T",  "1/2",  "1/2 D",
        "1 bar",  "2 bars", "4 bars", "8 bars"
    };

    // Lengths in quarter notes of the divisions that nearestDivision may recommend (6..14).
    constexpr int firstRecommendable = 6;
    constexpr std::array<double, 9> recommendableQuarterNotes {
        1.0 / 6.0, 1.0 / 4.0, 3.0 / 8.0, 1.0 / 3.0, 1.0 / 2.0, 3.0 / 4.0, 2.0 / 3.0, 1.0, 3.0 / 2.0
    };

    bool isStraightDivision (int index) { return index == 7 || index == 10 || index == 13; }
}

juce::String divisionName (int index)
{
    if (index < 0 || index >= numNoteDivisions)
        return {};

    return divisionNames[(size_t) index];
}

int nearestDivision (double bpm)
{
    if (! std::isfinite (bpm) || bpm < 40.0 || bpm > 300.0)
        return -1;

    // Penalty that keeps a straight division ahead of a dotted or triplet one at nearly equal distance.
    constexpr double oddDivisionPenalty = 0.025;
    const auto quarterSecondsPerQuarterNote = bpm / 240.0;

    int best = -1;
    double bestDistance = 0.0;

    for (size_t i = 0; i < recommendableQuarterNotes.size(); ++i)
    {
        const auto index = firstRecommendable + (int) i;
        auto distance = std::abs (std::log2 (recommendableQuarterNotes[i] / quarterSecondsPerQuarterNote));

        if (! isStraightDivision (index))
            distance += oddDivisionPenalty;

        if (best < 0 || distance < bestDistance)
        {
            best = index;
            bestDistance = distance;
        }
    }

    return best;
}

} // namespace tesseran
