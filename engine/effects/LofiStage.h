#pragma once

#include "core/BlockRecords.h"
#include "engine/effects/EffectChunk.h"

namespace tesseran
{

/** The rack's lo-fi: a sample-and-hold at the reduced rate that quantises what it captures to the bit
    depth, crossfaded against its input by its switch. Its capture clock runs on while it is off or
    at rest, so that it captures at the same samples either way. */
class LofiStage
{
public:
    void prepare (double newSampleRate, int blockSize);
    void reset() noexcept;
    void setSettings (const EffectSettings& settings, const HostTransportSnapshot& transport) noexcept;

    /** Holding silence with silence in, only the clock moves on and silence passes untouched. */
    bool process (const EffectChunk& chunk, bool inputSilent) noexcept;

private:
    double sampleRate = fallbackSampleRate;
    double phase = 1.0;
    float held[2] {};
    int bitDepth = 24;
    float holdRateHz = 48000.0f;
    EffectSmoother enable;
};

} // namespace tesseran
