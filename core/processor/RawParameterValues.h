#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace tesseran
{

/** One parameter as the audio path reads it: its raw value in its own units, with the default and
    range taken once when the processor is built. A state or preset can leave NaN or infinity in a
    raw value, and clamps let NaN through while casting it to int is undefined, so every read replaces
    a value that is not finite with the parameter's default. Reads are lock-free plain atomic loads
    that allocate nothing: any thread, the audio thread included, may call them. */
class ParameterValue
{
public:
    ParameterValue (juce::AudioProcessorValueTreeState& parameters, const char* id);

    /** The value in the parameter's own units; the default when the raw value is not finite. */
    float value() const noexcept;

    /** The value held inside minimum .. maximum. */
    float clamped (float minimum, float maximum) const noexcept;

    /** A bool parameter: on above 0.5. */
    bool isOn() const noexcept { return value() > 0.5f; }

    /** A choice or int parameter: its value truncated to int. The value is first held inside the
        parameter's own range, which keeps the conversion defined whatever the raw word holds. */
    int truncated() const noexcept;

private:
    const std::atomic<float>* raw = nullptr;
    float defaultValue = 0.0f, minimum = 0.0f, maximum = 0.0f;
};

/** The 99 parameters that the audio path reads. */
struct RawParameterValues
{
    explicit RawParameterValues (juce::AudioProcessorValueTreeState& parameters);

    const ParameterValue globalEngine;
    const ParameterValue globalOutputGain;
    const ParameterValue globalMix;
    const ParameterValue globalTriggerMode;
    const ParameterValue sourceStart;
    const ParameterValue sourceEnd;
    const ParameterValue sourceLoopStart;
    const ParameterValue sourceLoopEnd;
    const ParameterValue sourceLoopEnabled;
    const ParameterValue sourceReverse;
    const ParameterValue sourceFadeIn;
    const ParameterValue sourceFadeOut;
    const ParameterValue sourceRootNote;
    const ParameterValue sourceVelocityAmount;
    const ParameterValue cloudStretch;
    const ParameterValue cloudPitch;
    const ParameterValue cloudFinePitch;
    const ParameterValue cloudWindow;
    const ParameterValue cloudBlur;
    const ParameterValue cloudTexture;
    const ParameterValue cloudPhase;
    const ParameterValue cloudStereoCoherence;
    const ParameterValue cloudTransientBlend;
    const ParameterValue cloudHarmonicTilt;
    const ParameterValue cloudFreeze;
    const ParameterValue cloudReverse;
    const ParameterValue elasticTime;
    const ParameterValue elasticPitch;
    const ParameterValue elasticTransientMode;
    const ParameterValue elasticQuality;
    const ParameterValue tapeSpeed;
    const ParameterValue tapeDirection;
    const ParameterValue tapeStop;
    const ParameterValue tapeStopTime;
    const ParameterValue tapeWow;
    const ParameterValue tapeFlutter;
    const ParameterValue grainSize;
    const ParameterValue grainDensity;
    const ParameterValue grainPosition;
    const ParameterValue grainSpray;
    const ParameterValue grainPitch;
    const ParameterValue grainPitchRandom;
    const ParameterValue grainReverseProbability;
    const ParameterValue grainPanRandom;
    const ParameterValue grainFreeze;
    const ParameterValue grainSeed;
    const ParameterValue pulseEnabled;
    const ParameterValue pulseDepth;
    const ParameterValue pulsePlacement;
    const ParameterValue pulseEdge;
    const ParameterValue pulsePattern;
    const ParameterValue pulsePatternLength;
    const ParameterValue pulseSwing;
    const ParameterValue pulseRetrigger;
    const ParameterValue pulsePhase;
    const ParameterValue pulseQuantizedSwitch;
    const ParameterValue pulseLfoEnabled;
    const ParameterValue pulseLfoShape;
    const ParameterValue pulseLfoSync;
    const ParameterValue pulseLfoRateSync;
    const ParameterValue pulseLfoRateHz;
    const ParameterValue pulseLfoPhase;
    const ParameterValue pulseLfoDepth;
    const ParameterValue pulseLfoOffset;
    const ParameterValue pulseLfoWidth;
    const ParameterValue pulseLfoSmoothing;
    const ParameterValue pulseLfoFadeIn;
    const ParameterValue pulseStepEnabled;
    const ParameterValue pulseStepDepth;
    const ParameterValue pulseStepSeed;
    const ParameterValue filterEnabled;
    const ParameterValue filterMode;
    const ParameterValue filterCutoff;
    const ParameterValue filterResonance;
    const ParameterValue driveEnabled;
    const ParameterValue driveAmount;
    const ParameterValue lofiEnabled;
    const ParameterValue lofiBitDepth;
    const ParameterValue lofiSampleRate;
    const ParameterValue chorusEnabled;
    const ParameterValue chorusRate;
    const ParameterValue chorusDepth;
    const ParameterValue chorusMix;
    const ParameterValue delayEnabled;
    const ParameterValue delayTime;
    const ParameterValue delayFeedback;
    const ParameterValue delayMix;
    const ParameterValue reverbEnabled;
    const ParameterValue reverbSize;
    const ParameterValue reverbDecay;
    const ParameterValue reverbDamping;
    const ParameterValue reverbMix;
    const ParameterValue macroMelt;
    const ParameterValue macroPulse;
    const ParameterValue macroDrift;
    const ParameterValue macroSpace;
    const ParameterValue delaySync;
    const ParameterValue delayDivision;
    const ParameterValue reverbWidth;
};

} // namespace tesseran
