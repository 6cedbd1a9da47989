/*
 * Reduces the rate and bit depth of the rack's signal. A phase clock advances by the hold rate
 * over the sample rate and marks captures. Each captured sample is rounded to the bit depth's grid
 * and held, and the enable ramp crossfades the held value against the input. setSettings only
 * stores the depth and rate; process clamps them again for every chunk.
 */
#include "engine/effects/LofiStage.h"

#include "engine/WrappingPhase.h"

#include <cmath>

namespace tesseran
{

namespace
{
    constexpr int lowestBitDepth = 2, highestBitDepth = 24;
    constexpr float lowestRateHz = 500.0f;
}

void LofiStage::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    enable.reset (sampleRate, effectSwitchRampSeconds);
    reset();
}

void LofiStage::reset() noexcept
{
    // Starting at 1 makes the first sample processed a capture, since 1 + step is never below 1.
    phase = 1.0;
    held[0] = held[1] = 0.0f;
    enable.setCurrentAndTargetValue (0.0f);
}

void LofiStage::setSettings (const EffectSettings& settings, const HostTransportSnapshot&) noexcept
{
    retarget (enable, onOff (settings.lofiEnabled));
    bitDepth = settings.lofiBitDepth;
    holdRateHz = settings.lofiSampleRate;
}

bool LofiStage::process (const EffectChunk& chunk, bool inputSilent) noexcept
{
    const auto bits = juce::jlimit (lowestBitDepth, highestBitDepth, bitDepth);
    // With 8 bits, levels is 128: 0.3 becomes round (38.4) / 128 = 0.296875, and 2 bits leaves
    // steps of 0.5.
    const auto levels = std::exp2 ((float) (bits - 1));
    const auto rateHz = finiteOr (holdRateHz, lowestRateHz);
    // The hold rate is kept between 500 Hz and the sample rate, a non-finite rate taken as 500:
    // 12000 Hz at 48000 Hz gives a step of 0.25, a capture every fourth sample.
    const auto step = (rateHz < lowestRateHz ? (double) lowestRateHz : juce::jmin (sampleRate, (double) rateHz)) / sampleRate;
    const auto settled = ! enable.isSmoothing();

    // Holding silence, with silence in: every capture holds silence again, and only the clock runs.
    if (inputSilent && settled && held[0] == 0.0f && held[1] == 0.0f)
    {
        advanceWrappingPhase (phase, step, chunk.numSamples);
        return true;
    }

    // Switched off, the input passes; the clock runs, and the held samples are the last captures.
    if (settled && enable.getTargetValue() == 0.0f)
    {
        const auto lastCapture = advanceWrappingPhase (phase, step, chunk.numSamples);

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            auto* samples = chunk.channels[channel];

            for (int i = 0; i < chunk.numSamples; ++i)
                samples[i] = cleanInput (samples[i]);

            // A negative lastCapture means no capture fell in this chunk, so the held values
            // stand.
            if (lastCapture >= 0)
                held[channel] = std::round (samples[lastCapture] * levels) / levels; // halves away from zero
        }

        // Only non-finite samples were changed, so silence in is still silence out.
        return inputSilent;
    }

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        phase += step;
        const auto capture = phase >= 1.0;

        if (capture)
            phase -= 1.0;

        const auto e = enable.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = cleanInput (chunk.channels[channel][i]);

            if (capture)
                held[channel] = std::round (x * levels) / levels; // halves away from zero

            chunk.channels[channel][i] = x + (held[channel] - x) * e;
        }
    }

    return false;
}

} // namespace tesseran
