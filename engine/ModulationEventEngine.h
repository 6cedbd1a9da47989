#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/SampleRate.h"

namespace tesseran
{

struct ModulationData;

/** Rhythmic events (stutters, repeats) played from a short history of the output. */
class ModulationEventEngine
{
public:
    void prepare (double newSampleRate)
    {
        sampleRate = usableSampleRate (newSampleRate);
        reset();
    }

    void reset()
    {
        delayEvent = 0.0f;
        reverbEvent = 0.0f;
    }

    void process (juce::AudioBuffer<float>&, const HostTransportSnapshot&, const ModulationData*, float /*depth*/) {}

    float delayEvent = 0.0f;
    float reverbEvent = 0.0f;

    double getSampleRate() const noexcept { return sampleRate; }

private:
    double sampleRate = fallbackSampleRate;
};

} // namespace tesseran
