#pragma once

#include "core/SampleRate.h"

#include <array>

namespace tesseran
{

struct MacroMapData;

/** The 16 smoothed macro destination values, in macro destination order. */
struct MacroOutputs
{
    std::array<float, 16> values {};
    float operator[] (size_t index) const noexcept { return values[index]; }
};

/** Mixes the four macro knobs through the macro maps. Audio thread only, apart from prepare. */
class MacroMixer
{
public:
    void prepare (double newSampleRate)
    {
        sampleRate = usableSampleRate (newSampleRate);
        reset();
    }

    void reset() {}

    void process (MacroOutputs& out, const MacroMapData*, const float* /*macroValues*/, int /*numSamples*/)
    {
        out = MacroOutputs {};
    }

    double getSampleRate() const noexcept { return sampleRate; }

private:
    double sampleRate = fallbackSampleRate;
};

} // namespace tesseran
