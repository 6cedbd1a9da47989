#pragma once

// Plain per-block records that the processor builds from the parameters and hands to the sound
// engine. They are copied by value, allocate nothing and are clamped to the engines' working ranges
// by their builders, so the engines can rely on those ranges.

#include "core/Tempo.h"

#include <cmath>

namespace tesseran
{

/** What the host's play head reported for the current block. */
struct HostTransportSnapshot
{
    double bpm = fallbackTempoBpm;
    double ppqPosition = 0.0;
    double ppqPositionOfLastBarStart = 0.0;
    double loopStartPpq = 0.0;
    double loopEndPpq = 0.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    bool isPlaying = false;
    bool isRecording = false;
    bool isLooping = false;
    bool hostAnswered = false;
};

/** The snapshot's tempo. The processor's transport reader hands on only finite tempos above 0; a
    snapshot made anywhere else reads as the fallback tempo for one that is not. */
inline double usableTempoBpm (const HostTransportSnapshot& transport) noexcept
{
    return std::isfinite (transport.bpm) && transport.bpm > 0.0 ? transport.bpm : fallbackTempoBpm;
}

/** Quarter notes in one bar of the snapshot's time signature; a numerator or denominator below 1 (which
    the transport reader never hands on) counts as 1. */
inline double quarterNotesPerBar (const HostTransportSnapshot& transport) noexcept
{
    constexpr double quarterNotesPerWholeNote = 4.0;
    return (transport.timeSigNumerator > 1 ? transport.timeSigNumerator : 1) * quarterNotesPerWholeNote
         / (transport.timeSigDenominator > 1 ? transport.timeSigDenominator : 1);
}

/** Source settings for the trigger drivers. Region and loop are fractions 0..1 of the sample. */
struct SourceSnapshot
{
    float start = 0.0f;
    float end = 1.0f;
    float loopStart = 0.0f;
    float loopEnd = 1.0f;
    bool loopEnabled = false;
    bool reverse = false;
    float fadeInMs = 0.0f;
    float fadeOutMs = 0.0f;
    int rootNote = 60;
    float velocityAmount = 1.0f;
    int triggerMode = 0;
    bool hostPlaying = false;
};

/** Engine settings of one block; every engine, the CLOUD render cache and the modulation engine read it. */
struct EngineParameterBlock
{
    float start = 0.0f;
    float end = 1.0f;
    float loopStart = 0.0f;
    float loopEnd = 1.0f;
    bool loopEnabled = false;
    bool reverse = false;
    float fadeInMs = 0.0f;
    float fadeOutMs = 0.0f;

    float tapeSpeed = 1.0f;
    bool tapeReverse = false;
    bool tapeStop = false;
    float tapeStopTime = 1.0f;
    float tapeWow = 0.0f;
    float tapeFlutter = 0.0f;

    float elasticTime = 1.0f;
    float elasticPitch = 0.0f;
    int elasticTransientMode = 1;
    int elasticQuality = 1;

    float cloudStretch = 10.0f;
    float cloudPitch = 0.0f;
    float cloudFinePitch = 0.0f;
    float cloudWindow = 0.5f;
    float cloudBlur = 0.0f;
    float cloudTexture = 0.5f;
    float cloudPhase = 0.0f;
    float cloudStereoCoherence = 1.0f;
    float cloudTransientBlend = 0.0f;
    float cloudHarmonicTilt = 0.0f;
    bool cloudFreeze = false;
    bool cloudReverse = false;

    float grainSize = 80.0f;
    float grainDensity = 20.0f;
    float grainPosition = 0.0f;
    float grainSpray = 0.0f;
    float grainPitch = 0.0f;
    float grainPitchRandom = 0.0f;
    float grainReverseProbability = 0.0f;
    float grainPanRandom = 0.0f;
    bool grainFreeze = false;
    int grainSeed = 0;
};

/** Where the PULSE gate acts; the values are the choices of pulse.placement. */
enum class PulsePlacement
{
    preEffects = 0,
    postEffects = 1
};

/** PULSE gate settings of one block. */
struct PulseSettings
{
    bool enabled = false;
    float depth = 1.0f;
    PulsePlacement placement = PulsePlacement::preEffects;
    float edgeMs = 5.0f;
    float swing = 0.0f;
    bool retrigger = true;
    float phase = 0.0f;
    bool stepEnabled = false;
    float stepDepth = 1.0f;
    int stepSeed = 0;
    int pattern = 1;
    int patternLength = 16;
    bool quantizedSwitch = true;
    bool lfoEnabled = false;
    int lfoShape = 4;
    bool lfoSync = true;
    int lfoRateSync = 10;
    float lfoRateHz = 2.0f;
    float lfoPhase = 0.0f;
    float lfoDepth = 1.0f;
    float lfoOffset = 0.0f;
    float lfoWidth = 0.5f;
    float lfoSmoothingMs = 10.0f;
    float lfoFadeInMs = 0.0f;
};

/** The response of the effects filter; the values are the indices of the filter mode parameter. */
enum class FilterMode : int
{
    lowPass = 0,
    highPass = 1,
    bandPass = 2
};

/** Effects rack settings of one block. */
struct EffectSettings
{
    float mix = 1.0f;
    bool filterEnabled = false;
    FilterMode filterMode = FilterMode::lowPass;
    float filterCutoff = 20000.0f;
    float filterResonance = 0.707f;
    bool driveEnabled = false;
    float driveAmount = 0.0f;
    bool lofiEnabled = false;
    int lofiBitDepth = 24;
    float lofiSampleRate = 48000.0f;
    bool chorusEnabled = false;
    float chorusRate = 1.0f;
    float chorusDepth = 0.3f;
    float chorusMix = 0.5f;
    bool delayEnabled = false;
    bool delaySync = true;
    int delayDivision = 9;
    float delayTime = 0.5f;
    float delayFeedback = 0.4f;
    float delayMix = 0.3f;
    float delayEventAmount = 0.0f;
    bool reverbEnabled = false;
    float reverbSize = 0.5f;
    float reverbDecay = 0.5f;
    float reverbDamping = 0.5f;
    float reverbWidth = 1.0f;
    float reverbMix = 0.3f;
    float reverbEventAmount = 0.0f;
    float stereoWidth = 1.0f;
};

/** Effect modulation carried from the modulation and event engines to the effect settings. */
struct EffectModulation
{
    float cutoffMod = 0.0f;
    float resonanceMod = 0.0f;
    float driveMod = 0.0f;
    float crushMod = 0.0f;
    float widthMod = 0.0f;
    float delayMixMod = 0.0f;
    float reverbMixMod = 0.0f;
    float delayEvent = 0.0f;
    float reverbEvent = 0.0f;
};

/** Copies the source's play region, loop, direction and fades into the engine block, where every
    engine reads them. */
inline void copySourceRegion (EngineParameterBlock& block, const SourceSnapshot& source) noexcept
{
    block.start = source.start;
    block.end = source.end;
    block.loopStart = source.loopStart;
    block.loopEnd = source.loopEnd;
    block.loopEnabled = source.loopEnabled;
    block.reverse = source.reverse;
    block.fadeInMs = source.fadeInMs;
    block.fadeOutMs = source.fadeOutMs;
}

} // namespace tesseran
