/*
 * Turns the host's play head and the processor's raw parameters into the value snapshots the audio
 * side reads each block: host transport, source region, engine parameter block, PULSE gate
 * settings and effect settings. Free functions read and advance the transport and fold macro
 * outputs into modulated parameters and gate settings, while the processor's builders read each
 * parameter through params, mostly with a clamp to the range the consumer works in. Each builder
 * returns a fresh value and keeps no state between calls. Missing or out-of-range host fields and
 * parameters fall back to defaults rather than reaching the engines.
 */
#include "core/BlockBuilders.h"

#include "core/MacroMapData.h"
#include "core/ParameterReader.h"
#include "core/PluginProcessor.h"

#include <cmath>
#include <utility>

using namespace tesseran;

namespace
{
    constexpr double defaultBpm = 120.0;
    // Fallback for a time signature part below 1; it serves the denominator too, so a reported 3/0
    // becomes 3/4.
    constexpr int defaultBeatsPerBar = 4;

    // A macro value below this counts as no macro at all.
    constexpr float macroThreshold = 0.0001f;

    // One unit of the Pitch macro is an octave.
    constexpr float pitchMacroSemitones = 12.0f;
    // The pitch sum is held within four octaves each way: an engine pitch of 24 plus a macro of 3
    // (36 semitones) gives 60, held at 48.
    constexpr float macroPitchLimitSemitones = 48.0f;

    // Indexes the macro array by the destination's numeric value, so the destination must lie
    // within the array.
    float macro (const MacroOutputs& macros, MacroDestination destination) noexcept
    {
        return macros[(size_t) destination];
    }

    // Keeps only upward pushes: a delay-mix macro of -0.3 counts as 0, adding nothing and not
    // switching the delay on.
    float positive (float value) noexcept { return juce::jmax (value, 0.0f); }

    float unitClamp (float value) noexcept { return juce::jlimit (0.0f, 1.0f, value); }

    // The offset may be negative; the sum is held in 0..1, so 0.8 plus 0.5 gives 1.0.
    void addUnit (float& value, float offset) noexcept { value = unitClamp (value + offset); }
}

namespace tesseran
{

//==============================================================================
HostTransportSnapshot readHostTransport (juce::AudioPlayHead* playHead)
{
    // Returned untouched when there is no play head or no position, leaving hostAnswered at its
    // default.
    HostTransportSnapshot snapshot;

    if (playHead == nullptr)
        return snapshot;

    const auto position = playHead->getPosition();

    if (! position.hasValue())
        return snapshot;

    // Set as soon as any position arrives, even one with every field empty; each field the host
    // leaves out keeps the snapshot's default.
    snapshot.hostAnswered = true;

    // A zero, negative or non-finite tempo keeps the default, so advanceTransport never moves the
    // position by a bad tempo.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        snapshot.bpm = *bpm;

    if (const auto ppq = position->getPpqPosition())
        snapshot.ppqPosition = finiteOr (*ppq, 0.0);

    if (const auto barStart = position->getPpqPositionOfLastBarStart())
        snapshot.ppqPositionOfLastBarStart = finiteOr (*barStart, 0.0);

    if (const auto signature = position->getTimeSignature())
    {
        // Each part below 1 falls back to 4 on its own.
        snapshot.timeSigNumerator = signature->numerator >= 1 ? signature->numerator : defaultBeatsPerBar;
        snapshot.timeSigDenominator = signature->denominator >= 1 ? signature->denominator : defaultBeatsPerBar;
    }

    if (const auto loop = position->getLoopPoints())
    {
        snapshot.loopStartPpq = finiteOr (loop->ppqStart, 0.0);
        snapshot.loopEndPpq = finiteOr (loop->ppqEnd, 0.0);
    }

    // The flags are read whether or not the host supplied tempo or position.
    snapshot.isPlaying = position->getIsPlaying();
    snapshot.isRecording = position->getIsRecording();
    snapshot.isLooping = position->getIsLooping();
    return snapshot;
}

// Returns a moved copy; the input snapshot is left as it was.
HostTransportSnapshot advanceTransport (const HostTransportSnapshot& transport, int samples, double sampleRate) noexcept
{
    auto moved = transport;

    // Samples over rate give seconds, times bpm over 60 give quarter notes: 512 samples at 48 kHz
    // and 120 BPM move 0.0107 s, that is 0.0213 beats. Stopped or with no rate, the copy is
    // unchanged.
    if (transport.isPlaying && sampleRate > 0.0)
        moved.ppqPosition += (double) samples / sampleRate * transport.bpm / 60.0;

    return moved;
}

// Copies the region and fades only; root note, velocity, trigger mode and host-playing stay in the
// source snapshot.
void copySourceRegion (EngineParameterBlock& block, const SourceSnapshot& source) noexcept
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

// Unlike the gate and effect merges, these offsets are not passed through positive, so a negative
// macro lowers a value, held at 0 by addUnit.
void applyMacroOffsets (ModulatedParameters& parameters, const MacroOutputs& macros) noexcept
{
    addUnit (parameters.cloudBlur, macro (macros, MacroDestination::cloudBlur));
    addUnit (parameters.cloudWindow, macro (macros, MacroDestination::cloudWindow));
    addUnit (parameters.cloudTransientBlend, macro (macros, MacroDestination::transientBlend));
    addUnit (parameters.grainPosition, macro (macros, MacroDestination::grainPosition));
    addUnit (parameters.grainSpray, macro (macros, MacroDestination::grainSpray));
    addUnit (parameters.tapeWow, macro (macros, MacroDestination::tapeWow));
    addUnit (parameters.tapeFlutter, macro (macros, MacroDestination::tapeFlutter));

    // One macro unit is an octave: a Pitch macro of 0.5 adds 6 semitones to CLOUD, ELASTIC and
    // GRAIN alike; TAPE's speed is not touched.
    const auto pitch = pitchMacroSemitones * macro (macros, MacroDestination::pitch);

    for (auto* enginePitch : { &parameters.cloudPitch, &parameters.elasticPitch, &parameters.grainPitch })
        *enginePitch = juce::jlimit (-macroPitchLimitSemitones, macroPitchLimitSemitones, *enginePitch + pitch);
}

void mergeMacroIntoPulseSettings (PulseSettings& settings, const MacroOutputs& macros) noexcept
{
    const auto gateDepth = positive (macro (macros, MacroDestination::gateDepth));

    // The Gate depth macro switches the gate and its LFO on; the Step depth macro only deepens steps
    // that are already on.
    if (gateDepth > macroThreshold)
    {
        settings.enabled = true;
        settings.lfoEnabled = true;
        // Depth moves toward 1 by the macro's share of the remaining headroom: depth 0.4 with
        // macro 0.5 gives 0.4 + 0.6 × 0.5 = 0.7; a macro of 1 gives full depth.
        settings.depth = unitClamp (settings.depth + (1.0f - settings.depth) * gateDepth);
    }

    const auto stepDepth = positive (macro (macros, MacroDestination::stepDepth));
    // Applied with no threshold and without touching stepEnabled, so with steps off the deeper
    // stepDepth is carried but the step flag stays as the parameter set it.
    settings.stepDepth = unitClamp (settings.stepDepth + (1.0f - settings.stepDepth) * stepDepth);
}

} // namespace tesseran

//==============================================================================
SourceSnapshot TesseranAudioProcessor::buildSourceSnapshot (bool hostPlaying) const
{
    // Reads the source parameters raw and then repairs the region, so callers get an ordered start
    // and end within 0..1.
    SourceSnapshot source;
    source.start = params.value (raw.sourceStart);
    source.end = params.value (raw.sourceEnd);
    source.loopStart = params.value (raw.sourceLoopStart);
    source.loopEnd = params.value (raw.sourceLoopEnd);
    source.loopEnabled = params.isOn (raw.sourceLoopEnabled);
    source.reverse = params.isOn (raw.sourceReverse);
    source.fadeInMs = params.value (raw.sourceFadeIn);
    source.fadeOutMs = params.value (raw.sourceFadeOut);
    source.rootNote = params.truncated (raw.sourceRootNote);
    source.velocityAmount = params.value (raw.sourceVelocityAmount);
    source.triggerMode = params.truncated (raw.globalTriggerMode);
    source.hostPlaying = hostPlaying;

    // Written as a negated in-range test so that NaN, which fails both comparisons, also falls
    // back to the full region.
    if (! (source.start >= 0.0f && source.start <= 1.0f))
        source.start = 0.0f;

    if (! (source.end >= 0.0f && source.end <= 1.0f))
        source.end = 1.0f;

    // A start past the end is swapped rather than rejected: 0.8 and 0.3 become 0.3 to 0.8.
    if (source.start > source.end)
        std::swap (source.start, source.end);

    // Loop points are only put in order here, not range-checked.
    if (source.loopStart > source.loopEnd)
        std::swap (source.loopStart, source.loopEnd);

    return source;
}

EngineParameterBlock TesseranAudioProcessor::buildEngineParameters (const SourceSnapshot& source) const
{
    // The region comes from the already repaired snapshot; each engine field after it is clamped
    // to the range that engine works in.
    EngineParameterBlock block;
    copySourceRegion (block, source);

    // TAPE's working ranges are wider than its parameters': modulation may push beyond the knobs.
    block.tapeSpeed = params.clamped (raw.tapeSpeed, 0.01f, 16.0f);
    // Direction choice 1 plays backwards; every other choice plays forwards.
    block.tapeReverse = params.truncated (raw.tapeDirection) == 1;
    block.tapeStop = params.isOn (raw.tapeStop);
    block.tapeStopTime = params.clamped (raw.tapeStopTime, 0.01f, 60.0f);
    block.tapeWow = params.clamped (raw.tapeWow, 0.0f, 1.0f);
    block.tapeFlutter = params.clamped (raw.tapeFlutter, 0.0f, 1.0f);

    block.elasticTime = params.clamped (raw.elasticTime, 0.25f, 4.0f);
    block.elasticPitch = params.clamped (raw.elasticPitch, -24.0f, 24.0f);
    block.elasticTransientMode = params.truncated (raw.elasticTransientMode);
    block.elasticQuality = params.truncated (raw.elasticQuality);

    block.cloudStretch = params.clamped (raw.cloudStretch, 1.0f, 1000.0f);
    block.cloudPitch = params.clamped (raw.cloudPitch, -24.0f, 24.0f);
    block.cloudFinePitch = params.clamped (raw.cloudFinePitch, -100.0f, 100.0f);
    block.cloudWindow = params.clamped (raw.cloudWindow, 0.0f, 1.0f);
    block.cloudBlur = params.clamped (raw.cloudBlur, 0.0f, 1.0f);
    block.cloudTexture = params.clamped (raw.cloudTexture, 0.0f, 1.0f);
    block.cloudPhase = params.clamped (raw.cloudPhase, 0.0f, 1.0f);
    block.cloudStereoCoherence = params.clamped (raw.cloudStereoCoherence, 0.0f, 1.0f);
    block.cloudTransientBlend = params.clamped (raw.cloudTransientBlend, 0.0f, 1.0f);
    block.cloudHarmonicTilt = params.clamped (raw.cloudHarmonicTilt, -1.0f, 1.0f);
    block.cloudFreeze = params.isOn (raw.cloudFreeze);
    block.cloudReverse = params.isOn (raw.cloudReverse);

    block.grainSize = params.clamped (raw.grainSize, 5.0f, 500.0f);
    block.grainDensity = params.clamped (raw.grainDensity, 1.0f, 100.0f);
    block.grainPosition = params.clamped (raw.grainPosition, 0.0f, 1.0f);
    block.grainSpray = params.clamped (raw.grainSpray, 0.0f, 1.0f);
    block.grainPitch = params.clamped (raw.grainPitch, -24.0f, 24.0f);
    block.grainPitchRandom = params.clamped (raw.grainPitchRandom, 0.0f, 24.0f);
    block.grainReverseProbability = params.clamped (raw.grainReverseProbability, 0.0f, 1.0f);
    block.grainPanRandom = params.clamped (raw.grainPanRandom, 0.0f, 1.0f);
    block.grainFreeze = params.isOn (raw.grainFreeze);
    block.grainSeed = params.truncated (raw.grainSeed);
    return block;
}

PulseSettings TesseranAudioProcessor::buildPulseSettings() const
{
    // Macros are not applied here; mergeMacroIntoPulseSettings adds the gate and step macros to
    // this result.
    PulseSettings settings;
    settings.enabled = params.isOn (raw.pulseEnabled);
    settings.depth = params.clamped (raw.pulseDepth, 0.0f, 1.0f);
    settings.placement = params.truncated (raw.pulsePlacement);
    settings.edgeMs = params.clamped (raw.pulseEdge, 0.0f, 50.0f);
    settings.swing = params.clamped (raw.pulseSwing, 0.0f, 100.0f);
    settings.retrigger = params.isOn (raw.pulseRetrigger);
    // Phase, LFO rate, LFO phase and LFO width are read without a clamp in this builder.
    settings.phase = params.value (raw.pulsePhase);
    settings.stepEnabled = params.isOn (raw.pulseStepEnabled);
    settings.stepDepth = params.clamped (raw.pulseStepDepth, 0.0f, 1.0f);
    settings.stepSeed = params.truncated (raw.pulseStepSeed);
    settings.pattern = params.truncated (raw.pulsePattern);
    settings.patternLength = params.truncated (raw.pulsePatternLength);
    settings.quantizedSwitch = params.isOn (raw.pulseQuantizedSwitch);
    settings.lfoEnabled = params.isOn (raw.pulseLfoEnabled);
    settings.lfoShape = params.truncated (raw.pulseLfoShape);
    settings.lfoSync = params.isOn (raw.pulseLfoSync);
    settings.lfoRateSync = params.truncated (raw.pulseLfoRateSync);
    settings.lfoRateHz = params.value (raw.pulseLfoRateHz);
    settings.lfoPhase = params.value (raw.pulseLfoPhase);
    settings.lfoDepth = params.clamped (raw.pulseLfoDepth, 0.0f, 1.0f);
    settings.lfoOffset = params.clamped (raw.pulseLfoOffset, 0.0f, 1.0f);
    settings.lfoWidth = params.value (raw.pulseLfoWidth);
    settings.lfoSmoothingMs = params.clamped (raw.pulseLfoSmoothing, 0.0f, 250.0f);
    settings.lfoFadeInMs = params.clamped (raw.pulseLfoFadeIn, 0.0f, 5000.0f);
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
    // Kept below the parameter's own 0.95 so the delay can never build up.
    constexpr float maximumDelayFeedback = 0.94f;

    const auto cutoffMacro = macro (macros, MacroDestination::filterCutoff);
    const auto delayMixMacro = positive (macro (macros, MacroDestination::delayMix));
    const auto reverbMixMacro = positive (macro (macros, MacroDestination::reverbMix));

    EffectSettings settings;
    settings.mix = params.clamped (raw.globalMix, 0.0f, 1.0f);

    // Either direction of the cutoff macro switches the filter on, since it can lower as well as
    // raise the cutoff.
    settings.filterEnabled = params.isOn (raw.filterEnabled) || std::abs (cutoffMacro) > macroThreshold;
    settings.filterMode = juce::jlimit (0, 2, params.truncated (raw.filterMode));
    // Scaled by 2 to the power of five times macro plus modulation: a macro of 0.2 with no
    // modulation doubles 1 kHz to 2 kHz; the result is held in 20 Hz..20 kHz.
    settings.filterCutoff = juce::jlimit (20.0f, 20000.0f, params.value (raw.filterCutoff)
                                                               * std::exp2 (cutoffOctaves * (cutoffMacro + modulation.cutoffMod)));
    // Each unit of resonance modulation adds 4, held in 0.5..10.
    settings.filterResonance = juce::jlimit (0.5f, 10.0f, params.value (raw.filterResonance) + resonanceModRange * modulation.resonanceMod);

    settings.driveEnabled = params.isOn (raw.driveEnabled);
    settings.driveAmount = unitClamp (params.value (raw.driveAmount) + halfTravel * modulation.driveMod);

    settings.lofiEnabled = params.isOn (raw.lofiEnabled);
    // Crush modulation only lowers the bit depth, 16 bits per unit: 16 bits with crushMod 0.5
    // gives 8.
    const auto bitDepth = params.value (raw.lofiBitDepth) - crushBits * positive (finiteOr (modulation.crushMod, 0.0f));
    settings.lofiBitDepth = (int) std::round (juce::jlimit (2.0f, 24.0f, bitDepth)); // held before the cast
    const auto lofiRate = params.value (raw.lofiSampleRate);
    // The rate is at least 500 Hz and at most the session rate: 96 kHz at a 48 kHz session gives
    // 48 kHz, 300 Hz gives 500 Hz; with no session rate the ceiling is 500 Hz.
    settings.lofiSampleRate = lofiRate < minimumLofiRateHz
                                  ? minimumLofiRateHz
                                  : juce::jmin (lofiRate, juce::jmax (minimumLofiRateHz, (float) getSampleRate()));

    settings.chorusEnabled = params.isOn (raw.chorusEnabled);
    settings.chorusRate = params.clamped (raw.chorusRate, 0.05f, 5.0f);
    settings.chorusDepth = params.clamped (raw.chorusDepth, 0.0f, 1.0f);
    settings.chorusMix = params.clamped (raw.chorusMix, 0.0f, 1.0f);

    // A positive delay-mix macro above the threshold switches the delay on even when its parameter
    // is off, so the macro's mix is heard.
    settings.delayEnabled = params.isOn (raw.delayEnabled) || delayMixMacro > macroThreshold;
    settings.delaySync = params.isOn (raw.delaySync);
    // Held to the fourteen division choices, 0..13.
    settings.delayDivision = juce::jlimit (0, 13, params.truncated (raw.delayDivision));
    settings.delayTime = params.clamped (raw.delayTime, 0.01f, 2.0f);
    settings.delayFeedback = params.clamped (raw.delayFeedback, 0.0f, maximumDelayFeedback);
    // Modulation moves the mix by up to half the knob's travel each way; the macro only adds.
    settings.delayMix = unitClamp (params.value (raw.delayMix) + halfTravel * modulation.delayMixMod + delayMixMacro);
    settings.delayEventAmount = unitClamp (modulation.delayEvent);

    settings.reverbEnabled = params.isOn (raw.reverbEnabled) || reverbMixMacro > macroThreshold;
    settings.reverbSize = params.clamped (raw.reverbSize, 0.0f, 1.0f);
    settings.reverbDecay = params.clamped (raw.reverbDecay, 0.0f, 1.0f);
    // The damping macro is added without positive, so a negative macro lowers damping.
    settings.reverbDamping = unitClamp (params.value (raw.reverbDamping) + macro (macros, MacroDestination::reverbDamping));
    settings.reverbWidth = params.clamped (raw.reverbWidth, 0.0f, 1.0f);
    settings.reverbMix = unitClamp (params.value (raw.reverbMix) + halfTravel * modulation.reverbMixMod + reverbMixMacro);
    settings.reverbEventAmount = unitClamp (modulation.reverbEvent);

    // Width starts at normal 1, is shifted by modulation and the width macro, and is held in 0..2.
    settings.stereoWidth = juce::jlimit (0.0f, 2.0f, 1.0f + modulation.widthMod + macro (macros, MacroDestination::stereoWidth));
    return settings;
}
