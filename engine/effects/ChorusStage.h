#pragma once

#include "core/BlockRecords.h"
#include "engine/CircularLine.h"
#include "engine/effects/EffectChunk.h"

namespace tesseran
{

/** The rack's chorus: one voice per channel read from a short line at a distance swept by a sine
    LFO (the right voice's a quarter cycle ahead), mixed in by the chorus mix. The line and the LFO run
    on while it is silent, so that it is heard again from where it would be. */
class ChorusStage
{
public:
    void prepare (double newSampleRate, int blockSize);
    void reset() noexcept;
    void setSettings (const EffectSettings& settings, const HostTransportSnapshot& transport) noexcept;

    /** A line that holds only silence and takes more passes silence untouched; its LFO moves on. */
    bool process (const EffectChunk& chunk, bool inputSilent) noexcept;

private:
    double sampleRate = fallbackSampleRate;
    CircularLine line;
    double phase = 0.0; // in cycles
    int silentRun = 0;  // samples of silence taken in a row: the line holds only silence at its length
    float depth = 0.3f, rateHz = 1.0f;
    EffectSmoother mix;
};

} // namespace tesseran
