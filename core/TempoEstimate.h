#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/NoteDivisions.h"

namespace tesseran
{

/** A sample's estimated tempo: bpm 55..200 with a confidence 0..1, or both 0 when none was found. */
struct TempoEstimate
{
    double bpm = 0.0;
    float confidence = 0.0f;
};

/** Estimates the tempo of a sample from the periodicity of its onsets, analysing at most the first
    300 seconds. Needs at least two seconds of audio at 8 kHz or more; allocates only for the call.
    Runs on the sample loading thread. */
TempoEstimate estimateTempo (const juce::AudioBuffer<float>& buffer, double sampleRate);

/** How many leading samples of each channel estimateTempo reads for a buffer of that length and rate
    (0 when it reads none): the estimate may run on them while the rest is still being decoded. */
int tempoAnalysedSamples (int numSamples, double sampleRate);

/** The estimator's preference for tempi near 120 BPM: a Gaussian in octaves, 1 at 120 BPM, in (0, 1]. */
double tempoPrior (double bpm);

/** Display name of a note division: "1/64 T" for 0 up to "8 bars" for 21, empty otherwise. */
juce::String divisionName (int index);

/** The straight, dotted or triplet division from "1/16 T" to "1/4 D" whose length is nearest to a
    quarter of a second at the given tempo; -1 for a tempo outside 40..300 BPM or not finite. */
int nearestDivision (double bpm);

} // namespace tesseran
