#pragma once

#include "core/BlockRecords.h"
#include "engine/effects/EffectChunk.h"

namespace tesseran
{

/** The rack's stereo width: the side signal scaled by the width (0 leaves only the mid, 2 doubles the
    side). A mono chunk passes untouched. */
class WidthStage
{
public:
    void prepare (double newSampleRate, int blockSize);
    void reset() noexcept;
    void setSettings (const EffectSettings& settings, const HostTransportSnapshot& transport) noexcept;

    /** Full width, a mono chunk or silence at a width that stands still pass untouched. */
    bool process (const EffectChunk& chunk, bool inputSilent) noexcept;

private:
    EffectSmoother width;
};

} // namespace tesseran
