#include "engine/effects/DriveStage.h"

#include <cmath>

namespace tesseran
{

namespace
{
    // The gain runs from 1 to 25; an amount this small, or two inputs this close, take the plain or
    // the midpoint form instead of the antiderivative's quotient.
    constexpr double gainRange = 24.0;
    constexpr float offAmount = 0.00001f;
    constexpr double closeInputs = 0.00001;
    constexpr float inputLimit = 8.0f;

    /** ln cosh z without overflow at any drive, in double so that the difference of two close values
        keeps its precision: ln cosh z = |z| + ln(1 + e^-2|z|) - ln 2. */
    double logCosh (double z) noexcept
    {
        constexpr double lnTwo = 0.69314718055994530942;
        const auto magnitude = std::abs (z);
        return magnitude + std::log1p (std::exp (-2.0 * magnitude)) - lnTwo;
    }
}

void DriveStage::prepare (double newSampleRate, int)
{
    enable.reset (newSampleRate, effectSwitchRampSeconds);
    reset();
}

void DriveStage::reset() noexcept
{
    previous[0] = previous[1] = 0.0;
    enable.setCurrentAndTargetValue (0.0f);
}

void DriveStage::setSettings (const EffectSettings& settings, const HostTransportSnapshot&) noexcept
{
    retarget (enable, onOff (settings.driveEnabled));
    amount = settings.driveAmount;
}

bool DriveStage::process (const EffectChunk& chunk, bool inputSilent) noexcept
{
    const auto settled = ! enable.isSmoothing();

    // Silence after silence comes out as silence, driven or not.
    if (inputSilent && settled && previous[0] == 0.0 && previous[1] == 0.0)
        return true;

    // Switched off, the stage only limits its input and remembers it.
    if (settled && enable.getTargetValue() == 0.0f)
    {
        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            auto* samples = chunk.channels[channel];

            for (int i = 0; i < chunk.numSamples; ++i)
                samples[i] = juce::jlimit (-inputLimit, inputLimit, cleanInput (samples[i]));

            if (chunk.numSamples > 0)
                previous[channel] = samples[chunk.numSamples - 1];
        }

        return inputSilent;
    }

    // The quotient of ln cosh differences needs double precision; single precision overflows at high
    // gain and loses the difference of two close inputs.
    const auto clampedAmount = clampUnit (amount, 0.0f);
    const auto gain = 1.0 + gainRange * clampedAmount;
    const auto normaliser = gain * std::tanh (gain);
    const auto bypassed = clampedAmount <= offAmount;

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto e = enable.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = juce::jlimit (-inputLimit, inputLimit, cleanInput (chunk.channels[channel][i]));
            auto& p = previous[channel];
            auto y = x;

            if (! bypassed)
            {
                const auto difference = (double) x - p;

                y = std::abs (difference) > closeInputs
                        ? (float) ((logCosh (gain * x) - logCosh (gain * p)) / (normaliser * difference))
                        : (float) (std::tanh (0.5 * gain * (x + p)) / std::tanh (gain));
            }

            p = x;
            chunk.channels[channel][i] = x + (y - x) * e;
        }
    }

    return false;
}

} // namespace tesseran
