#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/SampleRate.h"

namespace tesseran
{

struct PulseMotionData;

/** The rhythmic PULSE gate, applied before or after the effects. */
class PulseGate
{
public:
    void prepare (double newSampleRate, int /*maximumBlockSize*/)
    {
        sampleRate = usableSampleRate (newSampleRate);
        reset();
    }

    void reset()
    {
        lastGain = 1.0f;
        preStageGain = postStageGain = 1.0f;
        fadeInCounter = noFadeInProgress;
    }

    /** Audio thread: takes the block's settings; switching the gate on restarts its fade-in. */
    void setParameters (const PulseSettings& newSettings, const PulseMotionData* motion)
    {
        if (newSettings.enabled && ! settings.enabled)
            fadeInCounter = 0.0;

        settings = newSettings;
        motionData = motion;
    }

    void computeGainCurve (int /*numSamples*/, const HostTransportSnapshot&) {}
    void applyGain (juce::AudioBuffer<float>&, bool /*stageActive*/, float& /*stageGain*/) {}

    const PulseSettings& getSettings() const noexcept { return settings; }

    float lastGain = 1.0f;
    float preStageGain = 1.0f;
    float postStageGain = 1.0f;
    static constexpr double noFadeInProgress = 1.0e9;
    double fadeInCounter = noFadeInProgress; // samples since the fade-in restarted

    double getSampleRate() const noexcept { return sampleRate; }

private:
    double sampleRate = fallbackSampleRate;
    PulseSettings settings;
    const PulseMotionData* motionData = nullptr;
};

} // namespace tesseran
