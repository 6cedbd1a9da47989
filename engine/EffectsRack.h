#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/SampleRate.h"

namespace tesseran
{

/** Filter, drive, lo-fi, chorus, delay, reverb and stereo width, in that order. */
class EffectsRack
{
public:
    void prepare (double newSampleRate, int blockSize)
    {
        sampleRate = usableSampleRate (newSampleRate);
        preparedBlockSize = juce::jmax (16, blockSize);
        reset();
    }

    void reset() {}
    void updateParameters (const HostTransportSnapshot&, const EffectSettings&) {}
    void process (juce::AudioBuffer<float>&, int /*startSample*/, int /*numSamples*/, const EffectSettings&) {}

    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }

private:
    double sampleRate = fallbackSampleRate;
    int preparedBlockSize = 512;
};

} // namespace tesseran
