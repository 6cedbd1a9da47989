#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/SampleRate.h"

namespace tesseran
{

struct ModulationData;
struct PulseMotionData;

/** The block's engine settings after modulation, with the extras for the output stage and effects. */
struct ModulatedParameters : EngineParameterBlock
{
    float outputGainOffsetDb = 0.0f;
    float balance = 0.0f;
    float eventDepth = 0.0f;
    EffectModulation effectModulation;
};

/** Block-rate modulation of the engine settings. Audio thread only, apart from prepare. */
class ModulationEngine
{
public:
    void prepare (double newSampleRate)
    {
        sampleRate = usableSampleRate (newSampleRate);
        reset();
    }

    void reset() {}

    void process (ModulatedParameters& out, const ModulationData*, const PulseMotionData*,
                  const HostTransportSnapshot&, const juce::MidiBuffer&, const EngineParameterBlock& block,
                  float /*gateGain*/, const float* /*macroValues*/, int /*numSamples*/)
    {
        out = ModulatedParameters {};
        static_cast<EngineParameterBlock&> (out) = block;
    }

    double getSampleRate() const noexcept { return sampleRate; }

private:
    double sampleRate = fallbackSampleRate;
};

} // namespace tesseran
