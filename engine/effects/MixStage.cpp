/*
 * Blends the effects chain's output with the rack's input. keepDry copies each chunk into the dry
 * buffer before the chain runs, and process crossfades from dry to wet by the smoothed mix
 * afterwards. process reads the dry buffer only when the mix is not all wet, the case in which
 * keepDry copied it.
 */
#include "engine/effects/MixStage.h"

#include "engine/WorkBuffer.h"

namespace tesseran
{

void MixStage::prepare (double newSampleRate, int blockSize)
{
    // Each chunk must fit in blockSize samples, since keepDry copies chunk.numSamples into it.
    sizeWorkBuffer (dry, 2, blockSize);

    mix.reset (newSampleRate, effectSwitchRampSeconds);
    reset();
}

void MixStage::reset() noexcept
{
    dry.clear();
    // Reset lands at all wet, so nothing is kept until a mix below 1 arrives.
    mix.setCurrentAndTargetValue (1.0f);
}

void MixStage::setSettings (const EffectSettings& settings, const HostTransportSnapshot&) noexcept
{
    retarget (mix, clampUnit (settings.mix, 1.0f));
}

void MixStage::keepDry (const EffectChunk& chunk) noexcept
{
    // All wet, the dry signal is not needed.
    if (! isAllWet())
        for (int channel = 0; channel < chunk.numChannels; ++channel)
            dry.copyFrom (channel, 0, chunk.channels[channel], chunk.numSamples);
}

void MixStage::process (const EffectChunk& chunk, bool wetSilent, bool drySilent) noexcept
{
    // All wet is the chain's output as it stands (only non-finite samples become 0).
    if (isAllWet())
    {
        if (! wetSilent)
            for (int channel = 0; channel < chunk.numChannels; ++channel)
                for (int i = 0; i < chunk.numSamples; ++i)
                    chunk.channels[channel][i] = cleanInput (chunk.channels[channel][i]);

        mix.skip (chunk.numSamples);
        return;
    }

    // Silence mixed with silence, at a mix that stands still.
    if (wetSilent && drySilent && ! mix.isSmoothing())
        return;

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto m = mix.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto input = cleanInput (dry.getSample (channel, i));
            const auto wet = cleanInput (chunk.channels[channel][i]);
            // At m = 0.25 with dry 0.8 and wet 0.4: 0.8 + (0.4 - 0.8) * 0.25 = 0.7.
            chunk.channels[channel][i] = input + (wet - input) * m;
        }
    }
}

} // namespace tesseran
