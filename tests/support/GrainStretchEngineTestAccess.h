#pragma once

#include "engine/GrainStretchEngine.h"

#include <algorithm>
#include <vector>

/** Reaches the GRAIN engine's grain slots, which only the engine itself reads. Tests add what they
    need here. */
struct GrainStretchEngineTestAccess
{
    explicit GrainStretchEngineTestAccess (const tesseran::GrainStretchEngine& e) : engine (e) {}

    /** Grain slots sounding now (grains of a replaced note that still fade are not in a slot). */
    int numActiveGrains() const
    {
        return (int) std::count_if (engine.grains.begin(), engine.grains.end(), [this] (const auto& grain) { return sounds (grain); });
    }

    /** The start clocks of the grains sounding now, in slot order. */
    std::vector<juce::int64> soundingGrainStarts() const
    {
        std::vector<juce::int64> starts;

        for (const auto& grain : engine.grains)
            if (sounds (grain))
                starts.push_back (grain.startClock);

        return starts;
    }

    template <typename Grain>
    bool sounds (const Grain& grain) const
    {
        return grain.active && grain.endClock > engine.clock;
    }

    const tesseran::GrainStretchEngine& engine;
};
