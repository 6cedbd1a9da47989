#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"

namespace tesseran
{

struct PulseMotionData;

/** The rhythmic PULSE gate, applied before or after the effects. */
class PulseGate
{
public:
    void prepare (double newSampleRate, int /*maximumBlockSize*/)
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
        reset();
    }

    void reset() { lastGain = 1.0f; }

    void setParameters (const PulseSettings& newSettings, const PulseMotionData* motion)
    {
        settings = newSettings;
        motionData = motion;
    }

    void computeGainCurve (int /*numSamples*/, const HostTransportSnapshot&) {}
    void applyGain (juce::AudioBuffer<float>&, bool /*stageActive*/, float& /*stageGain*/) {}

    const PulseSettings& getSettings() const noexcept { return settings; }

    float lastGain = 1.0f;
    float preStageGain = 1.0f;
    float postStageGain = 1.0f;

    double getSampleRate() const noexcept { return sampleRate; }

private:
    double sampleRate = 48000.0;
    PulseSettings settings;
    const PulseMotionData* motionData = nullptr;
};

} // namespace tesseran
