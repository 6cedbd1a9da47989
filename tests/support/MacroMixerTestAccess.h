#pragma once

#include "engine/MacroMixer.h"

/** Reaches the macro mixer's rate, which only the mixer itself reads. Tests add what they need here. */
struct MacroMixerTestAccess
{
    explicit MacroMixerTestAccess (const tesseran::MacroMixer& m) : mixer (m) {}

    double sampleRate() const { return mixer.sampleRate; }

    const tesseran::MacroMixer& mixer;
};
