#include "engine/effects/FilterStage.h"

#include <cmath>

namespace tesseran
{

namespace
{
    // The cutoff stays at or below 0.45 of the rate: the prewarped gain tan(pi fc / rate) grows
    // without bound toward the Nyquist frequency. Its reset value keeps to that limit too, or the
    // first glide at a rate below 44445 Hz would cross the Nyquist frequency.
    constexpr float lowestCutoffHz = 20.0f;
    constexpr float topCutoffHz = 20000.0f;
    constexpr double highestCutoffPerRate = 0.45;
    constexpr float lowestResonance = 0.5f, highestResonance = 10.0f;
    constexpr float smallestFilterQ = 0.05f;
    constexpr float defaultResonance = 0.707f;

    // The integrators are cleared below this with silence in: even at full resonance the output
    // stays far below the resting level.
    constexpr float ringingLevel = 1.0e-9f;
}

template <typename Function>
void FilterStage::forEachSmoother (Function&& f)
{
    f (enable, effectSwitchRampSeconds, 0.0f);
    f (cutoff, effectFilterRampSeconds, juce::jmin (topCutoffHz, cutoffLimitHz()));
    f (resonance, effectFilterRampSeconds, defaultResonance);
    f (lowPassWeight, effectSwitchRampSeconds, 1.0f);
    f (highPassWeight, effectSwitchRampSeconds, 0.0f);
    f (bandPassWeight, effectSwitchRampSeconds, 0.0f);
}

void FilterStage::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;

    forEachSmoother ([this] (EffectSmoother& smoother, double rampSeconds, float)
    {
        smoother.reset (sampleRate, rampSeconds);
    });

    reset();
}

void FilterStage::reset() noexcept
{
    for (auto& integrators : state)
        integrators[0] = integrators[1] = 0.0f;

    forEachSmoother ([] (EffectSmoother& smoother, double, float resetValue)
    {
        smoother.setCurrentAndTargetValue (resetValue);
    });
}

void FilterStage::setSettings (const EffectSettings& settings, const HostTransportSnapshot&) noexcept
{
    retarget (enable, onOff (settings.filterEnabled));

    const auto cutoffHz = finiteOr (settings.filterCutoff, topCutoffHz);
    retarget (cutoff, cutoffHz < lowestCutoffHz ? lowestCutoffHz : juce::jmin (cutoffLimitHz(), cutoffHz));
    retarget (resonance, clampFinite (settings.filterResonance, defaultResonance, lowestResonance, highestResonance));

    retarget (lowPassWeight, onOff (settings.filterMode == FilterMode::lowPass));
    retarget (highPassWeight, onOff (settings.filterMode == FilterMode::highPass));
    retarget (bandPassWeight, onOff (settings.filterMode == FilterMode::bandPass));
}

float FilterStage::cutoffLimitHz() const noexcept
{
    return (float) (highestCutoffPerRate * sampleRate);
}

FilterStage::Coefficients FilterStage::coefficientsFor (float cutoffHz, float q) const noexcept
{
    // A topology-preserving state-variable filter with prewarped gain.
    Coefficients c;
    const auto g = std::tan (juce::MathConstants<float>::pi * cutoffHz / (float) sampleRate);
    c.k = 1.0f / juce::jmax (q, smallestFilterQ);
    c.a1 = 1.0f / (g * (g + c.k) + 1.0f);
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
}

bool FilterStage::process (const EffectChunk& chunk, bool inputSilent) noexcept
{
    // Silence into a filter that has stopped ringing gives silence, whether it is heard or not.
    const auto settled = ! (cutoff.isSmoothing() || resonance.isSmoothing() || lowPassWeight.isSmoothing()
                            || highPassWeight.isSmoothing() || bandPassWeight.isSmoothing() || enable.isSmoothing());
    const auto stateIsZero = state[0][0] == 0.0f && state[0][1] == 0.0f && state[1][0] == 0.0f && state[1][1] == 0.0f;

    if (inputSilent && settled && stateIsZero)
        return true;

    // Coefficients move only while cutoff or resonance ramp; otherwise one set serves the chunk.
    const auto moving = cutoff.isSmoothing() || resonance.isSmoothing();
    auto c = coefficientsFor (cutoff.getCurrentValue(), resonance.getCurrentValue());

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto fc = cutoff.getNextValue();
        const auto q = resonance.getNextValue();

        if (moving)
            c = coefficientsFor (fc, q);

        const auto wl = lowPassWeight.getNextValue();
        const auto wh = highPassWeight.getNextValue();
        const auto wb = bandPassWeight.getNextValue();
        const auto e = enable.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            auto& s1 = state[channel][0];
            auto& s2 = state[channel][1];
            const auto x = cleanInput (chunk.channels[channel][i]);

            const auto band = c.a1 * s1 + c.a2 * (x - s2);
            const auto low = s2 + c.a2 * s1 + c.a3 * (x - s2);
            s1 = 2.0f * band - s1;
            s2 = 2.0f * low - s2;
            const auto high = x - c.k * band - low;
            const auto y = wh * high + wl * low + wb * band;

            // An input near the float limit can overflow the integrators; they restart rather than
            // hold infinity for good.
            if (! (std::isfinite (s1) && std::isfinite (s2)))
                s1 = s2 = 0.0f;

            chunk.channels[channel][i] = x + (cleanInput (y) - x) * e;
        }
    }

    if (inputSilent)
        cutRinging();

    return false;
}

void FilterStage::cutRinging() noexcept
{
    for (auto& integrators : state)
        if (std::abs (integrators[0]) > ringingLevel || std::abs (integrators[1]) > ringingLevel)
            return;

    for (auto& integrators : state)
        integrators[0] = integrators[1] = 0.0f;
}

} // namespace tesseran
