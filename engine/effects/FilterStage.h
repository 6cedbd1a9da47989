#pragma once

#include "core/BlockRecords.h"
#include "engine/effects/EffectChunk.h"

namespace tesseran
{

/** The rack's filter: a topology-preserving state-variable filter whose low-, high- and band-pass
    outputs are weighed by the mode, crossfaded against its input by its switch. It keeps running while
    switched off, so that switching it on or changing the mode is a crossfade. The cutoff and
    resonance glide over 20 ms; the coefficients follow them sample by sample. */
class FilterStage
{
public:
    void prepare (double newSampleRate, int blockSize);
    void reset() noexcept;
    void setSettings (const EffectSettings& settings, const HostTransportSnapshot& transport) noexcept;

    /** Silence into a filter that has stopped ringing passes as silence, untouched. */
    bool process (const EffectChunk& chunk, bool inputSilent) noexcept;

private:
    struct Coefficients
    {
        float k = 1.0f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    };

    Coefficients coefficientsFor (float cutoffHz, float resonance) const noexcept;
    float cutoffLimitHz() const noexcept;
    void cutRinging() noexcept;

    /** Calls f (smoother, ramp seconds, reset value) for each smoother. */
    template <typename Function>
    void forEachSmoother (Function&& f);

    double sampleRate = fallbackSampleRate;
    float state[2][2] {}; // two integrators per channel
    EffectSmoother enable, cutoff, resonance, lowPassWeight, highPassWeight, bandPassWeight;
};

} // namespace tesseran
