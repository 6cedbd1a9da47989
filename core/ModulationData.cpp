/*
 * Brings a modulation record into range field by field. Each sanitiser takes its fallbacks from a
 * default-constructed record of the same type, so a value that is not finite returns to its
 * declared default before clamping. Flags and seeds are left as they are.
 */
#include "core/ModulationData.h"

#include "core/ModelStateHelpers.h"

#include <cmath>

namespace tesseran
{

namespace
{
    // The fractional part; x - floor(x) rounds to exactly 1 for tiny negative x, which is phase 0.
    float wrapPhase (float phase) noexcept
    {
        const auto wrapped = phase - std::floor (phase);
        // For example, 1.25 gives 0.25 and -0.25 gives 0.75.
        return wrapped < 1.0f ? wrapped : 0.0f;
    }

    std::uint8_t atMost (std::uint8_t value, int count) noexcept
    {
        // Only an upper clamp is needed for an unsigned field; a waveform of 9 becomes 6.
        return (std::uint8_t) std::min ((int) value, count - 1);
    }

    void sanitise (LfoSettings& lfo)
    {
        const LfoSettings defaults;
        lfo.waveform = atMost (lfo.waveform, numLfoWaveforms);
        lfo.rateHz = clampFinite (lfo.rateHz, defaults.rateHz, 0.001f, 100.0f);
        lfo.periodQN = clampFinite (lfo.periodQN, defaults.periodQN, 0.015625f, 32.0f);
        // Phase wraps rather than clamps, so 1.5 cycles becomes 0.5.
        lfo.phase = wrapPhase (finiteOr (lfo.phase, defaults.phase));
    }

    void sanitise (ModulationRoute& route)
    {
        const ModulationRoute defaults;
        route.source = atMost (route.source, numModulationSources);
        route.destination = atMost (route.destination, numModulationDestinations);
        route.amount = clampFinite (route.amount, defaults.amount, -1.0f, 1.0f);
        route.smoothingMs = clampFinite (route.smoothingMs, defaults.smoothingMs, 0.4f, 2000.0f);
    }

    void sanitise (ModulationEvent& event)
    {
        constexpr int numEventTypes = 10;
        constexpr int maxSteps = 64;

        const ModulationEvent defaults;
        event.type = atMost (event.type, numEventTypes);
        // Pattern length is clamped first because the step is then taken modulo it, and its floor
        // of 1 rules out a division by zero; a step of 20 in a 16-step pattern becomes 4.
        event.patternLength = juce::jlimit (1, maxSteps, event.patternLength);
        event.triggerStep = juce::jlimit (0, maxSteps - 1, event.triggerStep) % event.patternLength;
        event.probability = clampFinite (event.probability, defaults.probability, 0.0f, 1.0f);
        event.lengthQN = clampFinite (event.lengthQN, defaults.lengthQN, 0.015625f, 16.0f);
        event.amount = clampFinite (event.amount, defaults.amount, 0.0f, 1.0f);
        event.crossfadeMs = clampFinite (event.crossfadeMs, defaults.crossfadeMs, 0.4f, 100.0f);
    }
} // namespace

ModulationData makeDefaultModulationData()
{
    return {};
}

void sanitiseModulationData (ModulationData& data)
{
    for (auto& lfo : data.lfos)
        sanitise (lfo);

    for (auto& route : data.routes)
        sanitise (route);

    for (auto& event : data.events)
        sanitise (event);
}

} // namespace tesseran
