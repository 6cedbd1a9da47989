/*
 * Holds pointers to the raw atomic values of the parameters in a
 * juce::AudioProcessorValueTreeState, so the audio path reads each one with a single atomic load
 * instead of a lookup by id. The record is filled once in the constructor and is held as the
 * `const raw` member of TesseranAudioProcessor. Fields are grouped by name prefix, except the last
 * three, which follow the macros.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace tesseran
{

/** Pointers to the raw values of the 99 parameters that the audio path reads, taken once when the
    processor is built. Each is a plain atomic load of the value in the parameter's own units. */
struct RawParameterValues
{
    // Takes its pointers from `parameters`, which must already exist and outlive this record; in
    // TesseranAudioProcessor `raw` is declared after `parameters`, so member order constructs it
    // second and destroys it first.
    explicit RawParameterValues (juce::AudioProcessorValueTreeState& parameters);

    // Each pointer refers to storage owned by the parameter state; this record owns none of it.
    std::atomic<float>* globalEngine;
    std::atomic<float>* globalOutputGain;
    std::atomic<float>* globalMix;
    std::atomic<float>* globalTriggerMode;
    // The source group.
    std::atomic<float>* sourceStart;
    std::atomic<float>* sourceEnd;
    std::atomic<float>* sourceLoopStart;
    std::atomic<float>* sourceLoopEnd;
    std::atomic<float>* sourceLoopEnabled;
    std::atomic<float>* sourceReverse;
    std::atomic<float>* sourceFadeIn;
    std::atomic<float>* sourceFadeOut;
    std::atomic<float>* sourceRootNote;
    std::atomic<float>* sourceVelocityAmount;
    // The cloud group.
    std::atomic<float>* cloudStretch;
    std::atomic<float>* cloudPitch;
    std::atomic<float>* cloudFinePitch;
    std::atomic<float>* cloudWindow;
    std::atomic<float>* cloudBlur;
    std::atomic<float>* cloudTexture;
    std::atomic<float>* cloudPhase;
    std::atomic<float>* cloudStereoCoherence;
    std::atomic<float>* cloudTransientBlend;
    std::atomic<float>* cloudHarmonicTilt;
    std::atomic<float>* cloudFreeze;
    std::atomic<float>* cloudReverse;
    // The elastic group.
    std::atomic<float>* elasticTime;
    std::atomic<float>* elasticPitch;
    std::atomic<float>* elasticTransientMode;
    std::atomic<float>* elasticQuality;
    // The tape group.
    std::atomic<float>* tapeSpeed;
    std::atomic<float>* tapeDirection;
    std::atomic<float>* tapeStop;
    std::atomic<float>* tapeStopTime;
    std::atomic<float>* tapeWow;
    std::atomic<float>* tapeFlutter;
    // The grain group.
    std::atomic<float>* grainSize;
    std::atomic<float>* grainDensity;
    std::atomic<float>* grainPosition;
    std::atomic<float>* grainSpray;
    std::atomic<float>* grainPitch;
    std::atomic<float>* grainPitchRandom;
    std::atomic<float>* grainReverseProbability;
    std::atomic<float>* grainPanRandom;
    std::atomic<float>* grainFreeze;
    std::atomic<float>* grainSeed;
    // The pulse group, followed by its LFO and step sub-groups.
    std::atomic<float>* pulseEnabled;
    std::atomic<float>* pulseDepth;
    std::atomic<float>* pulsePlacement;
    std::atomic<float>* pulseEdge;
    std::atomic<float>* pulsePattern;
    std::atomic<float>* pulsePatternLength;
    std::atomic<float>* pulseSwing;
    std::atomic<float>* pulseRetrigger;
    std::atomic<float>* pulsePhase;
    std::atomic<float>* pulseQuantizedSwitch;
    std::atomic<float>* pulseLfoEnabled;
    std::atomic<float>* pulseLfoShape;
    std::atomic<float>* pulseLfoSync;
    std::atomic<float>* pulseLfoRateSync;
    std::atomic<float>* pulseLfoRateHz;
    std::atomic<float>* pulseLfoPhase;
    std::atomic<float>* pulseLfoDepth;
    std::atomic<float>* pulseLfoOffset;
    std::atomic<float>* pulseLfoWidth;
    std::atomic<float>* pulseLfoSmoothing;
    std::atomic<float>* pulseLfoFadeIn;
    std::atomic<float>* pulseStepEnabled;
    std::atomic<float>* pulseStepDepth;
    std::atomic<float>* pulseStepSeed;
    // The effect groups: filter, drive, lofi, chorus, delay and reverb.
    std::atomic<float>* filterEnabled;
    std::atomic<float>* filterMode;
    std::atomic<float>* filterCutoff;
    std::atomic<float>* filterResonance;
    std::atomic<float>* driveEnabled;
    std::atomic<float>* driveAmount;
    std::atomic<float>* lofiEnabled;
    std::atomic<float>* lofiBitDepth;
    std::atomic<float>* lofiSampleRate;
    std::atomic<float>* chorusEnabled;
    std::atomic<float>* chorusRate;
    std::atomic<float>* chorusDepth;
    std::atomic<float>* chorusMix;
    std::atomic<float>* delayEnabled;
    std::atomic<float>* delayTime;
    std::atomic<float>* delayFeedback;
    std::atomic<float>* delayMix;
    std::atomic<float>* reverbEnabled;
    std::atomic<float>* reverbSize;
    std::atomic<float>* reverbDecay;
    std::atomic<float>* reverbDamping;
    std::atomic<float>* reverbMix;
    // The four macros.
    std::atomic<float>* macroMelt;
    std::atomic<float>* macroPulse;
    std::atomic<float>* macroDrift;
    std::atomic<float>* macroSpace;
    // Two delay values and one reverb value that sit outside their groups.
    std::atomic<float>* delaySync;
    std::atomic<float>* delayDivision;
    std::atomic<float>* reverbWidth;
};

} // namespace tesseran
