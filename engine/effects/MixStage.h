#pragma once

#include "core/BlockRecords.h"
#include "engine/effects/EffectChunk.h"

namespace tesseran
{

/** The rack's wet/dry mix: the chain's output against the rack's own input, kept aside before the
    chain runs. All wet, nothing is kept. */
class MixStage
{
public:
    /** Sizes the dry buffer to one chunk of blockSize samples. */
    void prepare (double newSampleRate, int blockSize);
    void reset() noexcept;
    void setSettings (const EffectSettings& settings, const HostTransportSnapshot& transport) noexcept;

    /** Before the chain: keeps the chunk's input, unless the mix is all wet. */
    void keepDry (const EffectChunk& chunk) noexcept;

    /** After the chain: mixes its output (wetSilent: it is silence) with the input kept by keepDry
        (drySilent: that was silence). */
    void process (const EffectChunk& chunk, bool wetSilent, bool drySilent) noexcept;

private:
    bool isAllWet() const noexcept { return ! mix.isSmoothing() && mix.getTargetValue() == 1.0f; }

    juce::AudioBuffer<float> dry;
    EffectSmoother mix;
};

} // namespace tesseran
