#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "engine/MacroMixer.h"
#include "engine/ModulationEngine.h"

// The free steps that build and adjust the per-block records. The builders that read parameters are
// members of the processor (they read its cached parameter values); they live in BlockBuilders.cpp.
// Everything here runs on the audio thread inside the callback: no allocation, no lock.

namespace tesseran
{

/** What the play head reports for this block; the defaults when there is no play head or it answers
    nothing. Values that are missing or not usable (a tempo not above 0, a time signature part below
    1, a position that is not finite) keep their defaults. */
HostTransportSnapshot readHostTransport (juce::AudioPlayHead* playHead);

/** The snapshot as a host would report it `samples` later in the same block: a playing host has
    moved on by that many samples at its tempo. Used for the chunks of an overlong host block. */
HostTransportSnapshot advanceTransport (const HostTransportSnapshot& transport, int samples, double sampleRate) noexcept;

/** Adds the macro values to the engine values, each held in its working range. */
void applyMacroOffsets (ModulatedParameters& parameters, const MacroOutputs& macros) noexcept;

/** Folds the Gate depth and Step depth macro values into the PULSE settings. */
void mergeMacroIntoPulseSettings (PulseSettings& settings, const MacroOutputs& macros) noexcept;

} // namespace tesseran
