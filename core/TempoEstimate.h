#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tesseran
{

/** The 22 note divisions, in the order of the `pulse.lfo.rateSync` choices. */
constexpr int numNoteDivisions = 22;

/** Display name of a note division: "1/64 T" for 0 up to "8 bars" for 21, empty otherwise. */
juce::String divisionName (int index);

/** The straight, dotted or triplet division from "1/16 T" to "1/4 D" whose length is nearest to a
    quarter of a second at the given tempo; -1 for a tempo outside 40..300 BPM or not finite. */
int nearestDivision (double bpm);

} // namespace tesseran
