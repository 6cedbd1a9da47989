#include "engine/MacroMixer.h"

#include "core/FiniteValues.h"
#include "core/MacroMapData.h"

#include <cmath>

namespace tesseran
{

namespace
{
    static_assert (std::tuple_size_v<decltype (MacroOutputs::values)> == (size_t) numMacroDestinations);

    std::array<float, numMacroDestinations> sumMappedAmounts (const MacroMapData* maps, const float* macroValues) noexcept
    {
        std::array<float, numMacroDestinations> sums {};

        if (maps == nullptr || macroValues == nullptr)
            return sums;

        std::array<float, numMacros> knobs {};

        for (size_t i = 0; i < knobs.size(); ++i)
            knobs[i] = clampFinite (macroValues[i], 0.0f, 0.0f, 1.0f);

        // The snapshot is sanitised by its model; the index limits only keep a stray entry in bounds.
        for (const auto& entry : maps->entries)
            if (entry.enabled)
                sums[juce::jmin ((size_t) entry.destination, sums.size() - 1)]
                    += knobs[juce::jmin ((size_t) entry.macro, knobs.size() - 1)] * finiteOr (entry.amount, 0.0f);

        return sums;
    }
}

void MacroMixer::prepare (double newSampleRate)
{
    sampleRate = usableSampleRate (newSampleRate);
    reset();
}

void MacroMixer::reset() noexcept
{
    smoothed.fill (0.0f);
}

void MacroMixer::process (MacroOutputs& out, const MacroMapData* maps, const float* macroValues, int numSamples) noexcept
{
    const auto sums = sumMappedAmounts (maps, macroValues);

    // One step of a one-pole smoother per block, as long as the block: the same glide at any block size.
    const auto coefficient = (float) std::exp (-(double) juce::jmax (numSamples, 0) / (smoothingSeconds * sampleRate));

    for (size_t i = 0; i < smoothed.size(); ++i)
    {
        const auto target = juce::jlimit (-1.0f, 1.0f, sums[i]);
        smoothed[i] = finiteOr (smoothed[i] + (target - smoothed[i]) * (1.0f - coefficient), 0.0f);
        out.values[i] = smoothed[i];
    }
}

} // namespace tesseran
