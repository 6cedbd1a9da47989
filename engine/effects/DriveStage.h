#pragma once

#include "core/BlockRecords.h"
#include "engine/effects/EffectChunk.h"

namespace tesseran
{

/** The rack's drive: an antiderivative-antialiased tanh, normalised so that an input of 1 gives 1,
    crossfaded against its input by its switch. Its input is always limited to -8..8, on or off. */
class DriveStage
{
public:
    void prepare (double newSampleRate, int blockSize);
    void reset() noexcept;
    void setSettings (const EffectSettings& settings, const HostTransportSnapshot& transport) noexcept;

    /** Silence after silence passes as silence, untouched, driven or not. */
    bool process (const EffectChunk& chunk, bool inputSilent) noexcept;

private:
    double previous[2] {}; // the last input of each channel
    float amount = 0.0f;
    EffectSmoother enable;
};

} // namespace tesseran
