/*
 * Builds the per-block records that the engines, the PULSE gate and the effects read, from the
 * host's play head, the processor's cached parameter values in `raw`, the modulation and the macro
 * outputs. readHostTransport takes one snapshot per host block, and advanceTransport shifts a copy
 * of it for each later chunk. buildSourceSnapshot repairs the playback region, and
 * buildEngineParameters copies that region into its block. The free macro functions change records
 * that were already built, in place, while buildEffectSettings mixes knob, modulation and macro
 * values itself. Nothing here allocates or locks.
 */
#include "core/processor/BlockBuilders.h"

#include "core/MacroMapData.h"
#include "core/FiniteValues.h"
#include "core/processor/PluginProcessor.h"
#include "engine/effects/DelayStage.h"

#include <cmath>
#include <utility>

using namespace tesseran;

namespace
{
    // Replaces a time signature part below 1, numerator and denominator alike, so a reported 0/0
    // becomes 4/4.
    constexpr int defaultBeatsPerBar = 4;

    // A macro value below this counts as no macro at all.
    constexpr float macroThreshold = 0.0001f;

    // One unit of the Pitch macro is an octave.
    constexpr float pitchMacroSemitones = 12.0f;
    // Engine pitches with the Pitch macro added are held to four octaves each way: +36 semitones
    // plus a full macro of 1 (12 semitones) is exactly 48, while +40 plus 1 is cut to 48.
    constexpr float macroPitchLimitSemitones = 48.0f;

    // The destination's enum value is the index into the macro outputs.
    float macro (const MacroOutputs& macros, MacroDestination destination) noexcept
    {
        return macros[(size_t) destination];
    }

    // Keeps only upward macro values, so a destination that uses it is never pulled below its
    // knob: -0.3 counts as 0.
    float positive (float value) noexcept { return juce::jmax (value, 0.0f); }

    // Adds an offset and holds the sum with clampUnit, so stacked offsets cannot leave the unit
    // range.
    void addUnit (float& value, float offset) noexcept { value = clampUnit (value + offset); }
}

namespace tesseran
{

//==============================================================================
HostTransportSnapshot readHostTransport (juce::AudioPlayHead* playHead)
{
    // The snapshot's defaults are what callers get when there is no play head or it returns no
    // position; hostAnswered then stays at its default.
    HostTransportSnapshot snapshot;

    if (playHead == nullptr)
        return snapshot;

    const auto position = playHead->getPosition();

    if (! position.hasValue())
        return snapshot;

    // Set as soon as the host returns a position, even when every field inside it turns out to be
    // missing.
    snapshot.hostAnswered = true;

    // A tempo that is missing, infinite, NaN, zero or negative leaves the default tempo in place.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        snapshot.bpm = *bpm;

    // A reported position goes through finiteOr with 0 as its fallback.
    if (const auto ppq = position->getPpqPosition())
        snapshot.ppqPosition = finiteOr (*ppq, 0.0);

    if (const auto barStart = position->getPpqPositionOfLastBarStart())
        snapshot.ppqPositionOfLastBarStart = finiteOr (*barStart, 0.0);

    if (const auto signature = position->getTimeSignature())
    {
        // Each part is checked on its own, so a host reporting 3/0 gives 3/4.
        snapshot.timeSigNumerator = signature->numerator >= 1 ? signature->numerator : defaultBeatsPerBar;
        snapshot.timeSigDenominator = signature->denominator >= 1 ? signature->denominator : defaultBeatsPerBar;
    }

    if (const auto loop = position->getLoopPoints())
    {
        // Loop points are copied only when the host reports them, each through finiteOr with 0 as
        // the fallback.
        snapshot.loopStartPpq = finiteOr (loop->ppqStart, 0.0);
        snapshot.loopEndPpq = finiteOr (loop->ppqEnd, 0.0);
    }

    // The flags are copied as reported once the host has answered; no further check applies to
    // them.
    snapshot.isPlaying = position->getIsPlaying();
    snapshot.isRecording = position->getIsRecording();
    snapshot.isLooping = position->getIsLooping();
    return snapshot;
}

// Moves only the beat position: 24000 samples at 48 kHz are half a second, which at 120 BPM is one
// beat. Bar start, loop points and flags stay as the host gave them, and a stopped host or a rate
// of 0 returns the copy unchanged.
HostTransportSnapshot advanceTransport (const HostTransportSnapshot& transport, int samples, double sampleRate) noexcept
{
    auto moved = transport;

    if (transport.isPlaying && sampleRate > 0.0)
        moved.ppqPosition += (double) samples / sampleRate * transport.bpm / secondsPerMinute;

    return moved;
}

void applyMacroOffsets (ModulatedParameters& parameters, const MacroOutputs& macros) noexcept
{
    // Unit-range destinations go through addUnit; the Pitch macro is handled apart below, in
    // semitones.
    addUnit (parameters.cloudBlur, macro (macros, MacroDestination::cloudBlur));
    addUnit (parameters.cloudWindow, macro (macros, MacroDestination::cloudWindow));
    addUnit (parameters.cloudTransientBlend, macro (macros, MacroDestination::transientBlend));
    addUnit (parameters.grainPosition, macro (macros, MacroDestination::grainPosition));
    addUnit (parameters.grainSpray, macro (macros, MacroDestination::grainSpray));
    addUnit (parameters.tapeWow, macro (macros, MacroDestination::tapeWow));
    addUnit (parameters.tapeFlutter, macro (macros, MacroDestination::tapeFlutter));

    // A Pitch macro of 0.5 is 6 semitones; -1 is an octave down.
    const auto pitch = pitchMacroSemitones * macro (macros, MacroDestination::pitch);

    // The same shift goes to all three engine pitches, each held to the limit on its own.
    for (auto* enginePitch : { &parameters.cloudPitch, &parameters.elasticPitch, &parameters.grainPitch })
        *enginePitch = juce::jlimit (-macroPitchLimitSemitones, macroPitchLimitSemitones, *enginePitch + pitch);
}

void mergeMacroIntoPulseSettings (PulseSettings& settings, const MacroOutputs& macros) noexcept
{
    // Only a positive Gate depth counts; a negative macro becomes 0 and changes nothing.
    const auto gateDepth = positive (macro (macros, MacroDestination::gateDepth));

    // The Gate depth macro switches the gate and its LFO on; the Step depth macro only deepens steps
    // that are already on.
    if (gateDepth > macroThreshold)
    {
        settings.enabled = true;
        settings.lfoEnabled = true;
        // Moves depth toward 1 by the macro's share of the remaining distance: depth 0.4 with a
        // macro of 0.5 becomes 0.4 + 0.6 × 0.5 = 0.7, and a macro of 1 gives full depth.
        settings.depth = clampUnit (settings.depth + (1.0f - settings.depth) * gateDepth);
    }

    const auto stepDepth = positive (macro (macros, MacroDestination::stepDepth));
    // No threshold test here: a macro of 0 still passes stepDepth through clampUnit unchanged in
    // value when it is already in range.
    settings.stepDepth = clampUnit (settings.stepDepth + (1.0f - settings.stepDepth) * stepDepth);
}

} // namespace tesseran

//==============================================================================
SourceSnapshot TesseranAudioProcessor::buildSourceSnapshot (bool hostPlaying) const
{
    SourceSnapshot source;
    // Fields are read as stored; only the region below is repaired.
    source.start = raw.sourceStart.value();
    source.end = raw.sourceEnd.value();
    source.loopStart = raw.sourceLoopStart.value();
    source.loopEnd = raw.sourceLoopEnd.value();
    source.loopEnabled = raw.sourceLoopEnabled.isOn();
    source.reverse = raw.sourceReverse.isOn();
    source.fadeInMs = raw.sourceFadeIn.value();
    source.fadeOutMs = raw.sourceFadeOut.value();
    source.rootNote = raw.sourceRootNote.truncated();
    source.velocityAmount = raw.sourceVelocityAmount.value();
    source.triggerMode = raw.globalTriggerMode.truncated();
    source.hostPlaying = hostPlaying;

    // The negated test also catches NaN, which fails both comparisons, and falls back to the full
    // span.
    if (! (source.start >= 0.0f && source.start <= 1.0f))
        source.start = 0.0f;

    if (! (source.end >= 0.0f && source.end <= 1.0f))
        source.end = 1.0f;

    // A reversed region such as start 0.8, end 0.2 is swapped to 0.2..0.8 rather than treated as
    // empty.
    if (source.start > source.end)
        std::swap (source.start, source.end);

    // Loop points are only put in order here, not range-checked.
    if (source.loopStart > source.loopEnd)
        std::swap (source.loopStart, source.loopEnd);

    return source;
}

EngineParameterBlock TesseranAudioProcessor::buildEngineParameters (const SourceSnapshot& source) const
{
    EngineParameterBlock block;
    // Fills the region fields of the block from the repaired snapshot.
    copySourceRegion (block, source);

    // TAPE's working ranges are wider than its parameters': modulation may push beyond the knobs.
    block.tapeSpeed = raw.tapeSpeed.clamped();
    // Direction index 1 means reversed; any other index plays forward.
    block.tapeReverse = raw.tapeDirection.truncated() == 1;
    block.tapeStop = raw.tapeStop.isOn();
    block.tapeStopTime = raw.tapeStopTime.clamped();
    block.tapeWow = raw.tapeWow.clamped();
    block.tapeFlutter = raw.tapeFlutter.clamped();

    block.elasticTime = raw.elasticTime.clamped();
    block.elasticPitch = raw.elasticPitch.clamped();
    block.elasticTransientMode = raw.elasticTransientMode.truncated();
    block.elasticQuality = raw.elasticQuality.truncated();

    block.cloudStretch = raw.cloudStretch.clamped();
    block.cloudPitch = raw.cloudPitch.clamped();
    block.cloudFinePitch = raw.cloudFinePitch.clamped();
    block.cloudWindow = raw.cloudWindow.clamped();
    block.cloudBlur = raw.cloudBlur.clamped();
    block.cloudTexture = raw.cloudTexture.clamped();
    block.cloudPhase = raw.cloudPhase.clamped();
    block.cloudStereoCoherence = raw.cloudStereoCoherence.clamped();
    block.cloudTransientBlend = raw.cloudTransientBlend.clamped();
    block.cloudHarmonicTilt = raw.cloudHarmonicTilt.clamped();
    block.cloudFreeze = raw.cloudFreeze.isOn();
    block.cloudReverse = raw.cloudReverse.isOn();

    block.grainSize = raw.grainSize.clamped();
    block.grainDensity = raw.grainDensity.clamped();
    block.grainPosition = raw.grainPosition.clamped();
    block.grainSpray = raw.grainSpray.clamped();
    block.grainPitch = raw.grainPitch.clamped();
    block.grainPitchRandom = raw.grainPitchRandom.clamped();
    block.grainReverseProbability = raw.grainReverseProbability.clamped();
    block.grainPanRandom = raw.grainPanRandom.clamped();
    block.grainFreeze = raw.grainFreeze.isOn();
    block.grainSeed = raw.grainSeed.truncated();
    return block;
}

PulseSettings TesseranAudioProcessor::buildPulseSettings() const
{
    PulseSettings settings;
    settings.enabled = raw.pulseEnabled.isOn();
    settings.depth = raw.pulseDepth.clamped();
    // Any placement index other than postEffects falls back to preEffects, so an out-of-range
    // index never becomes an enum value.
    settings.placement = raw.pulsePlacement.truncated() == (int) PulsePlacement::postEffects ? PulsePlacement::postEffects
                                                                                              : PulsePlacement::preEffects;
    settings.edgeMs = raw.pulseEdge.clamped();
    settings.swing = raw.pulseSwing.clamped();
    settings.retrigger = raw.pulseRetrigger.isOn();
    // Phase and the LFO rate, phase and width are passed with value() rather than clamped().
    settings.phase = raw.pulsePhase.value();
    settings.stepEnabled = raw.pulseStepEnabled.isOn();
    settings.stepDepth = raw.pulseStepDepth.clamped();
    settings.stepSeed = raw.pulseStepSeed.truncated();
    settings.pattern = raw.pulsePattern.truncated();
    settings.patternLength = raw.pulsePatternLength.truncated();
    settings.quantizedSwitch = raw.pulseQuantizedSwitch.isOn();
    settings.lfoEnabled = raw.pulseLfoEnabled.isOn();
    settings.lfoShape = raw.pulseLfoShape.truncated();
    settings.lfoSync = raw.pulseLfoSync.isOn();
    settings.lfoRateSync = raw.pulseLfoRateSync.truncated();
    settings.lfoRateHz = raw.pulseLfoRateHz.value();
    settings.lfoPhase = raw.pulseLfoPhase.value();
    settings.lfoDepth = raw.pulseLfoDepth.clamped();
    settings.lfoOffset = raw.pulseLfoOffset.clamped();
    settings.lfoWidth = raw.pulseLfoWidth.value();
    settings.lfoSmoothingMs = raw.pulseLfoSmoothing.clamped();
    settings.lfoFadeInMs = raw.pulseLfoFadeIn.clamped();
    return settings;
}

EffectSettings TesseranAudioProcessor::buildEffectSettings (const EffectModulation& modulation,
                                                            const MacroOutputs& macros) const
{
    // The cutoff moves by up to five octaves each way; route amounts reach half a knob's travel.
    constexpr float cutoffOctaves = 5.0f;
    constexpr float resonanceModRange = 4.0f;
    constexpr float halfTravel = 0.5f;
    constexpr float crushBits = 16.0f;
    constexpr float minimumLofiRateHz = 500.0f;

    // The cutoff macro is signed and can lower the cutoff; the delay and reverb mix macros count
    // only upward.
    const auto cutoffMacro = macro (macros, MacroDestination::filterCutoff);
    const auto delayMixMacro = positive (macro (macros, MacroDestination::delayMix));
    const auto reverbMixMacro = positive (macro (macros, MacroDestination::reverbMix));

    EffectSettings settings;
    settings.mix = raw.globalMix.clamped();

    // A cutoff macro away from zero in either direction turns the filter on with its switch off;
    // positive delay and reverb mix macros do the same below.
    settings.filterEnabled = raw.filterEnabled.isOn() || std::abs (cutoffMacro) > macroThreshold;
    // The parameter's range is the three modes, and its choice indices are their values.
    settings.filterMode = static_cast<FilterMode> (raw.filterMode.truncated());
    // Exponential in octaves: a macro of 0.2 with no modulation gives 2^(5 × 0.2) = 2, so 1 kHz
    // becomes 2 kHz, and the product is then held in the parameter's range.
    settings.filterCutoff = raw.filterCutoff.holdInRange (raw.filterCutoff.value()
                                                          * std::exp2 (cutoffOctaves * (cutoffMacro + modulation.cutoffMod)));
    // A resonance modulation of 0.25 adds 1 to the knob value before it is held in range.
    settings.filterResonance = raw.filterResonance.holdInRange (raw.filterResonance.value() + resonanceModRange * modulation.resonanceMod);

    settings.driveEnabled = raw.driveEnabled.isOn();
    // A drive modulation of 1 adds half the knob's travel: 0.3 becomes 0.8.
    settings.driveAmount = clampUnit (raw.driveAmount.value() + halfTravel * modulation.driveMod);

    settings.lofiEnabled = raw.lofiEnabled.isOn();
    // Only positive crush modulation removes bits, 16 per unit, and a NaN counts as 0: a knob at
    // 12 bits with crushMod 0.25 gives 8.
    const auto bitDepth = raw.lofiBitDepth.value() - crushBits * positive (finiteOr (modulation.crushMod, 0.0f));
    settings.lofiBitDepth = (int) std::round (raw.lofiBitDepth.holdInRange (bitDepth)); // held before the cast
    const auto lofiRate = raw.lofiSampleRate.value();
    // The reduced rate is at least 500 Hz and at most the processor's rate, unless that rate is
    // below 500 Hz (or 0), when 500 Hz wins: at 48 kHz a 44.1 kHz knob stays, while 60 kHz becomes
    // 48 kHz.
    settings.lofiSampleRate = lofiRate < minimumLofiRateHz
                                  ? minimumLofiRateHz
                                  : juce::jmin (lofiRate, juce::jmax (minimumLofiRateHz, (float) getSampleRate()));

    settings.chorusEnabled = raw.chorusEnabled.isOn();
    settings.chorusRate = raw.chorusRate.clamped();
    settings.chorusDepth = raw.chorusDepth.clamped();
    settings.chorusMix = raw.chorusMix.clamped();

    settings.delayEnabled = raw.delayEnabled.isOn() || delayMixMacro > macroThreshold;
    settings.delaySync = raw.delaySync.isOn();
    settings.delayDivision = raw.delayDivision.truncated();
    settings.delayTime = raw.delayTime.clamped();
    // Feedback is held to DelayStage's ceiling rather than to the parameter's own clamp.
    settings.delayFeedback = juce::jlimit (0.0f, DelayStage::highestFeedback, raw.delayFeedback.value());
    // Knob, half-travel modulation and macro are summed before one clamp: 0.3 + 0.5 × 0.4 + 0.2
    // gives 0.7.
    settings.delayMix = clampUnit (raw.delayMix.value() + halfTravel * modulation.delayMixMod + delayMixMacro);
    // Event amounts come from modulation alone, held by clampUnit.
    settings.delayEventAmount = clampUnit (modulation.delayEvent);

    settings.reverbEnabled = raw.reverbEnabled.isOn() || reverbMixMacro > macroThreshold;
    settings.reverbSize = raw.reverbSize.clamped();
    settings.reverbDecay = raw.reverbDecay.clamped();
    // Damping takes the macro signed and at full size, without the half-travel scale.
    settings.reverbDamping = clampUnit (raw.reverbDamping.value() + macro (macros, MacroDestination::reverbDamping));
    settings.reverbWidth = raw.reverbWidth.clamped();
    settings.reverbMix = clampUnit (raw.reverbMix.value() + halfTravel * modulation.reverbMixMod + reverbMixMacro);
    settings.reverbEventAmount = clampUnit (modulation.reverbEvent);

    // Width centres on 1: widthMod 0.5 and a width macro of 0.8 give 2.3, held to 2; both at -1
    // give -1, held to 0.
    settings.stereoWidth = juce::jlimit (0.0f, 2.0f, 1.0f + modulation.widthMod + macro (macros, MacroDestination::stereoWidth));
    return settings;
}
