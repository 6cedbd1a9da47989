/*
 * Scales the stereo side signal by a smoothed width from 0 to 2 and rebuilds left and right from
 * the mid and the scaled side. When nothing would change, process only advances the smoother and
 * returns its input's silence flag.
 */
#include "engine/effects/WidthStage.h"

namespace tesseran
{

void WidthStage::prepare (double newSampleRate, int)
{
    width.reset (newSampleRate, effectSwitchRampSeconds);
    reset();
}

void WidthStage::reset() noexcept
{
    width.setCurrentAndTargetValue (1.0f);
}

void WidthStage::setSettings (const EffectSettings& settings, const HostTransportSnapshot&) noexcept
{
    retarget (width, clampFinite (settings.stereoWidth, 1.0f, 0.0f, 2.0f));
}

bool WidthStage::process (const EffectChunk& chunk, bool inputSilent) noexcept
{
    // Full width leaves the channels as they are; skipping it keeps them bit for bit. Silence stays
    // silence at any width.
    const auto unchanged = ! width.isSmoothing() && (width.getTargetValue() == 1.0f || inputSilent);

    if (chunk.numChannels < 2 || unchanged)
    {
        // A mono chunk may arrive during a ramp; skipping keeps the ramp in step with the samples.
        width.skip (chunk.numSamples);
        return inputSilent;
    }

    auto* left = chunk.channels[0];
    auto* right = chunk.channels[1];

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto w = width.getNextValue();
        const auto l = cleanInput (left[i]);
        const auto r = cleanInput (right[i]);
        const auto mid = (l + r) * 0.5f;
        const auto side = (l - r) * 0.5f * w;
        // With l = 0.6, r = 0.2 and width 0.5, mid is 0.4 and side 0.1, which gives 0.5 and 0.3.
        left[i] = mid + side;
        right[i] = mid - side;
    }

    return false;
}

} // namespace tesseran
