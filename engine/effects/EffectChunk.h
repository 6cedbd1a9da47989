#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/FiniteValues.h"
#include "core/SampleRate.h"

/** What every stage of the effects rack shares: the chunk it works on, its smoothers and the level
    at which a tail counts as over.

    A stage is one small class: prepare (sizes what it keeps, then resets), reset, setSettings (once a
    block, its smoothers take their targets from the block's settings; the delay also reads the host's
    tempo) and process, which runs it in place over one chunk on the audio thread. process is told
    whether its input is silence and says whether its output is, so that a stage at rest passes
    silence on without visiting its samples. Only prepare allocates. */
namespace tesseran
{

/** The channels of one chunk of the rack's buffer: one or two, at most the prepared chunk length. */
struct EffectChunk
{
    float* channels[2] {};
    int numChannels = 0;
    int numSamples = 0;
};

using EffectSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** -140 dBFS: a tail that has fallen below this with silence in is cut to silence. The width (up to 3
    times) and the mix keep the change this makes below -120 dBFS. */
constexpr float effectRestingLevel = 1.0e-7f;

// Switches and mixes fade over 10 ms; the filter's sweep over 20 ms; the delay time, which bends the
// pitch of the echoes while it moves, and the reverb's room over 50 ms.
constexpr double effectSwitchRampSeconds = 0.01;
constexpr double effectFilterRampSeconds = 0.02;
constexpr double effectSlowRampSeconds = 0.05;

/** Starts a new ramp only for a target that really changed: this JUCE's SmoothedValue compares
    targets exactly and restarts the full ramp for a difference in the last bit. */
inline void retarget (EffectSmoother& smoother, float target) noexcept
{
    if (! withinFloatTolerance (smoother.getTargetValue(), target))
        smoother.setTargetValue (target);
}

inline float onOff (bool on) noexcept { return on ? 1.0f : 0.0f; }

/** A stage's input sample, a sample that is not finite taken as 0. */
inline float cleanInput (float sample) noexcept { return finiteOr (sample, 0.0f); }

} // namespace tesseran
