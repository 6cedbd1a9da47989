#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ParameterTable.h"

#include <atomic>

namespace tesseran
{

/** One parameter as the audio path reads it: its raw value in its own units, with its default and
    working range from the parameter table. A state or preset can leave NaN or infinity in a raw value,
    and clamps let NaN through while casting it to int is undefined, so every read replaces a value that
    is not finite with the parameter's default. Reads are lock-free plain atomic loads that allocate
    nothing: any thread, the audio thread included, may call them. */
class ParameterValue
{
public:
    ParameterValue (juce::AudioProcessorValueTreeState& parameters, const char* id);

    /** The value in the parameter's own units; the default when the raw value is not finite. */
    float value() const noexcept;

    /** The value held inside the parameter's working range (the range the engines rely on). */
    float clamped() const noexcept { return holdInRange (value()); }

    /** Any value computed from this parameter (with its modulation, say) held inside its working range. */
    float holdInRange (float computed) const noexcept;

    /** A bool parameter: on above 0.5. */
    bool isOn() const noexcept { return value() > 0.5f; }

    /** A choice or int parameter: its value truncated to int. The value is first held inside the
        parameter's own range, which keeps the conversion defined whatever the raw word holds. */
    int truncated() const noexcept;

private:
    const std::atomic<float>* raw = nullptr;
    ParameterSpec spec;
};

/** The 99 parameters that the audio path reads, each a handle on the processor's parameter tree. */
struct RawParameterValues
{
    explicit RawParameterValues (juce::AudioProcessorValueTreeState& parameterTree) : parameters (parameterTree) {}

private:
    juce::AudioProcessorValueTreeState& parameters;

public:
    const ParameterValue globalEngine { parameters, pid::globalEngine };
    const ParameterValue globalOutputGain { parameters, pid::globalOutputGain };
    const ParameterValue globalMix { parameters, pid::globalMix };
    const ParameterValue globalTriggerMode { parameters, pid::globalTriggerMode };
    const ParameterValue sourceStart { parameters, pid::sourceStart };
    const ParameterValue sourceEnd { parameters, pid::sourceEnd };
    const ParameterValue sourceLoopStart { parameters, pid::sourceLoopStart };
    const ParameterValue sourceLoopEnd { parameters, pid::sourceLoopEnd };
    const ParameterValue sourceLoopEnabled { parameters, pid::sourceLoopEnabled };
    const ParameterValue sourceReverse { parameters, pid::sourceReverse };
    const ParameterValue sourceFadeIn { parameters, pid::sourceFadeIn };
    const ParameterValue sourceFadeOut { parameters, pid::sourceFadeOut };
    const ParameterValue sourceRootNote { parameters, pid::sourceRootNote };
    const ParameterValue sourceVelocityAmount { parameters, pid::sourceVelocityAmount };
    const ParameterValue cloudStretch { parameters, pid::cloudStretch };
    const ParameterValue cloudPitch { parameters, pid::cloudPitch };
    const ParameterValue cloudFinePitch { parameters, pid::cloudFinePitch };
    const ParameterValue cloudWindow { parameters, pid::cloudWindow };
    const ParameterValue cloudBlur { parameters, pid::cloudBlur };
    const ParameterValue cloudTexture { parameters, pid::cloudTexture };
    const ParameterValue cloudPhase { parameters, pid::cloudPhase };
    const ParameterValue cloudStereoCoherence { parameters, pid::cloudStereoCoherence };
    const ParameterValue cloudTransientBlend { parameters, pid::cloudTransientBlend };
    const ParameterValue cloudHarmonicTilt { parameters, pid::cloudHarmonicTilt };
    const ParameterValue cloudFreeze { parameters, pid::cloudFreeze };
    const ParameterValue cloudReverse { parameters, pid::cloudReverse };
    const ParameterValue elasticTime { parameters, pid::elasticTime };
    const ParameterValue elasticPitch { parameters, pid::elasticPitch };
    const ParameterValue elasticTransientMode { parameters, pid::elasticTransientMode };
    const ParameterValue elasticQuality { parameters, pid::elasticQuality };
    const ParameterValue tapeSpeed { parameters, pid::tapeSpeed };
    const ParameterValue tapeDirection { parameters, pid::tapeDirection };
    const ParameterValue tapeStop { parameters, pid::tapeStop };
    const ParameterValue tapeStopTime { parameters, pid::tapeStopTime };
    const ParameterValue tapeWow { parameters, pid::tapeWow };
    const ParameterValue tapeFlutter { parameters, pid::tapeFlutter };
    const ParameterValue grainSize { parameters, pid::grainSize };
    const ParameterValue grainDensity { parameters, pid::grainDensity };
    const ParameterValue grainPosition { parameters, pid::grainPosition };
    const ParameterValue grainSpray { parameters, pid::grainSpray };
    const ParameterValue grainPitch { parameters, pid::grainPitch };
    const ParameterValue grainPitchRandom { parameters, pid::grainPitchRandom };
    const ParameterValue grainReverseProbability { parameters, pid::grainReverseProbability };
    const ParameterValue grainPanRandom { parameters, pid::grainPanRandom };
    const ParameterValue grainFreeze { parameters, pid::grainFreeze };
    const ParameterValue grainSeed { parameters, pid::grainSeed };
    const ParameterValue pulseEnabled { parameters, pid::pulseEnabled };
    const ParameterValue pulseDepth { parameters, pid::pulseDepth };
    const ParameterValue pulsePlacement { parameters, pid::pulsePlacement };
    const ParameterValue pulseEdge { parameters, pid::pulseEdge };
    const ParameterValue pulsePattern { parameters, pid::pulsePattern };
    const ParameterValue pulsePatternLength { parameters, pid::pulsePatternLength };
    const ParameterValue pulseSwing { parameters, pid::pulseSwing };
    const ParameterValue pulseRetrigger { parameters, pid::pulseRetrigger };
    const ParameterValue pulsePhase { parameters, pid::pulsePhase };
    const ParameterValue pulseQuantizedSwitch { parameters, pid::pulseQuantizedSwitch };
    const ParameterValue pulseLfoEnabled { parameters, pid::pulseLfoEnabled };
    const ParameterValue pulseLfoShape { parameters, pid::pulseLfoShape };
    const ParameterValue pulseLfoSync { parameters, pid::pulseLfoSync };
    const ParameterValue pulseLfoRateSync { parameters, pid::pulseLfoRateSync };
    const ParameterValue pulseLfoRateHz { parameters, pid::pulseLfoRateHz };
    const ParameterValue pulseLfoPhase { parameters, pid::pulseLfoPhase };
    const ParameterValue pulseLfoDepth { parameters, pid::pulseLfoDepth };
    const ParameterValue pulseLfoOffset { parameters, pid::pulseLfoOffset };
    const ParameterValue pulseLfoWidth { parameters, pid::pulseLfoWidth };
    const ParameterValue pulseLfoSmoothing { parameters, pid::pulseLfoSmoothing };
    const ParameterValue pulseLfoFadeIn { parameters, pid::pulseLfoFadeIn };
    const ParameterValue pulseStepEnabled { parameters, pid::pulseStepEnabled };
    const ParameterValue pulseStepDepth { parameters, pid::pulseStepDepth };
    const ParameterValue pulseStepSeed { parameters, pid::pulseStepSeed };
    const ParameterValue filterEnabled { parameters, pid::filterEnabled };
    const ParameterValue filterMode { parameters, pid::filterMode };
    const ParameterValue filterCutoff { parameters, pid::filterCutoff };
    const ParameterValue filterResonance { parameters, pid::filterResonance };
    const ParameterValue driveEnabled { parameters, pid::driveEnabled };
    const ParameterValue driveAmount { parameters, pid::driveAmount };
    const ParameterValue lofiEnabled { parameters, pid::lofiEnabled };
    const ParameterValue lofiBitDepth { parameters, pid::lofiBitDepth };
    const ParameterValue lofiSampleRate { parameters, pid::lofiSampleRate };
    const ParameterValue chorusEnabled { parameters, pid::chorusEnabled };
    const ParameterValue chorusRate { parameters, pid::chorusRate };
    const ParameterValue chorusDepth { parameters, pid::chorusDepth };
    const ParameterValue chorusMix { parameters, pid::chorusMix };
    const ParameterValue delayEnabled { parameters, pid::delayEnabled };
    const ParameterValue delayTime { parameters, pid::delayTime };
    const ParameterValue delayFeedback { parameters, pid::delayFeedback };
    const ParameterValue delayMix { parameters, pid::delayMix };
    const ParameterValue reverbEnabled { parameters, pid::reverbEnabled };
    const ParameterValue reverbSize { parameters, pid::reverbSize };
    const ParameterValue reverbDecay { parameters, pid::reverbDecay };
    const ParameterValue reverbDamping { parameters, pid::reverbDamping };
    const ParameterValue reverbMix { parameters, pid::reverbMix };
    const ParameterValue macroMelt { parameters, pid::macroMelt };
    const ParameterValue macroPulse { parameters, pid::macroPulse };
    const ParameterValue macroDrift { parameters, pid::macroDrift };
    const ParameterValue macroSpace { parameters, pid::macroSpace };
    const ParameterValue delaySync { parameters, pid::delaySync };
    const ParameterValue delayDivision { parameters, pid::delayDivision };
    const ParameterValue reverbWidth { parameters, pid::reverbWidth };
};

} // namespace tesseran
