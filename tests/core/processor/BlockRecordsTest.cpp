/*
 * Tests the builders that turn raw parameter values into per-block records (source snapshot,
 * engine parameter block, pulse settings, effect settings) and the free helpers that fold macro
 * outputs into them. RecordRig prepares a processor and stores values straight into the
 * parameters' raw atomics. This skips each parameter's own range, so NaN, infinities and
 * out-of-range numbers reach the builders. ProcessorTestAccess exposes the builders and the state
 * the audio callback leaves behind. expectInRange then checks named fields through member pointers
 * against the limits each record must keep.
 */
#include <gtest/gtest.h>

#include "core/processor/BlockBuilders.h"
#include "core/MacroMapData.h"
#include "core/ParameterIds.h"
#include "support/ProcessorTestAccess.h"

#include <cmath>
#include <limits>

using namespace tesseran;

namespace
{
    constexpr auto nanValue = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infValue = std::numeric_limits<float>::infinity();

    // Prepared at the given rate with 512-sample blocks, since the effect settings read the
    // processor's rate; the rate falls to its floor when the processor is not prepared.
    struct RecordRig
    {
        RecordRig (double rate = 48000.0)
        {
            processor.setRateAndBufferSizeDetails (rate, 512);
            processor.prepareToPlay (rate, 512);
        }

        void set (const char* id, float value) { processor.getValueTreeState().getRawParameterValue (id)->store (value); }

        // Only parameters that are juce::RangedAudioParameter have an ID to store under, so any
        // other kind is left as it was.
        void setEveryParameter (float value)
        {
            for (auto* parameter : processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    set (ranged->getParameterID().toRawUTF8(), value);
        }

        TesseranAudioProcessor processor;
        ProcessorTestAccess access { processor };
    };

    // A member pointer with its allowed range, so one list can check many fields of the same
    // record type.
    template <typename Record>
    struct FloatField
    {
        const char* name;
        float Record::* field;
        float minimum, maximum;
    };

    template <typename Record>
    struct IntField
    {
        const char* name;
        int Record::* field;
        int minimum, maximum;
    };

    // Floats must first be finite, because a NaN fails both bounds and the finiteness message
    // names the real cause. Ints are checked for range only.
    template <typename Record>
    void expectInRange (const Record& record, std::initializer_list<FloatField<Record>> floats,
                        std::initializer_list<IntField<Record>> ints)
    {
        for (const auto& f : floats)
        {
            const auto value = record.*(f.field);
            EXPECT_TRUE (std::isfinite (value)) << f.name;
            EXPECT_GE (value, f.minimum) << f.name;
            EXPECT_LE (value, f.maximum) << f.name;
        }

        for (const auto& f : ints)
        {
            EXPECT_GE (record.*(f.field), f.minimum) << f.name;
            EXPECT_LE (record.*(f.field), f.maximum) << f.name;
        }
    }

    MacroOutputs macrosWith (MacroDestination destination, float value)
    {
        MacroOutputs macros;
        macros.values[(size_t) destination] = value;
        return macros;
    }
}

//==============================================================================
TEST (BlockRecords, NonFiniteParametersGiveFiniteInRangeRecords)
{
    // A fresh rig for each of NaN, +inf and −inf, so no value carries over from the previous case.
    for (const auto bad : { nanValue, infValue, -infValue })
    {
        SCOPED_TRACE (bad);
        RecordRig rig;
        rig.setEveryParameter (bad);

        // The argument becomes the snapshot's hostPlaying flag; see the ordering test, which
        // passes true and reads it back.
        const auto source = rig.access.buildSourceSnapshot (false);
        using S = SourceSnapshot;
        expectInRange<S> (source,
                          { { "start", &S::start, 0, 1 }, { "end", &S::end, 0, 1 }, { "loopStart", &S::loopStart, 0, 1 },
                            { "loopEnd", &S::loopEnd, 0, 1 }, { "fadeInMs", &S::fadeInMs, 0, 2000 },
                            { "fadeOutMs", &S::fadeOutMs, 0, 2000 }, { "velocityAmount", &S::velocityAmount, 0, 1 } },
                          { { "rootNote", &S::rootNote, 0, 127 }, { "triggerMode", &S::triggerMode, 0, 5 } });

        using E = EngineParameterBlock;
        // The engine block is built from the snapshot just checked, so the clamped source region
        // feeds the engine ranges.
        expectInRange<E> (rig.access.buildEngineParameters (source),
                          { { "tapeSpeed", &E::tapeSpeed, 0.01f, 16 }, { "tapeStopTime", &E::tapeStopTime, 0.01f, 60 },
                            { "tapeWow", &E::tapeWow, 0, 1 }, { "tapeFlutter", &E::tapeFlutter, 0, 1 },
                            { "elasticTime", &E::elasticTime, 0.25f, 4 }, { "elasticPitch", &E::elasticPitch, -24, 24 },
                            { "cloudStretch", &E::cloudStretch, 1, 1000 }, { "cloudPitch", &E::cloudPitch, -24, 24 },
                            { "cloudFinePitch", &E::cloudFinePitch, -100, 100 }, { "cloudWindow", &E::cloudWindow, 0, 1 },
                            { "cloudBlur", &E::cloudBlur, 0, 1 }, { "cloudTexture", &E::cloudTexture, 0, 1 },
                            { "cloudPhase", &E::cloudPhase, 0, 1 }, { "cloudStereoCoherence", &E::cloudStereoCoherence, 0, 1 },
                            { "cloudTransientBlend", &E::cloudTransientBlend, 0, 1 }, { "cloudHarmonicTilt", &E::cloudHarmonicTilt, -1, 1 },
                            { "grainSize", &E::grainSize, 5, 500 }, { "grainDensity", &E::grainDensity, 1, 100 },
                            { "grainPosition", &E::grainPosition, 0, 1 }, { "grainSpray", &E::grainSpray, 0, 1 },
                            { "grainPitch", &E::grainPitch, -24, 24 }, { "grainPitchRandom", &E::grainPitchRandom, 0, 24 },
                            { "grainReverseProbability", &E::grainReverseProbability, 0, 1 }, { "grainPanRandom", &E::grainPanRandom, 0, 1 } },
                          { { "elasticTransientMode", &E::elasticTransientMode, 0, 2 }, { "elasticQuality", &E::elasticQuality, 0, 2 },
                            { "grainSeed", &E::grainSeed, 0, 65535 } });

        using P = PulseSettings;
        expectInRange<P> (rig.access.buildPulseSettings(),
                          { { "depth", &P::depth, 0, 1 }, { "edgeMs", &P::edgeMs, 0, 50 }, { "swing", &P::swing, 0, 100 },
                            { "phase", &P::phase, 0, 1 }, { "stepDepth", &P::stepDepth, 0, 1 }, { "lfoRateHz", &P::lfoRateHz, 0.01f, 50 },
                            { "lfoPhase", &P::lfoPhase, 0, 1 }, { "lfoDepth", &P::lfoDepth, 0, 1 }, { "lfoOffset", &P::lfoOffset, 0, 1 },
                            { "lfoWidth", &P::lfoWidth, 0.01f, 0.99f }, { "lfoSmoothingMs", &P::lfoSmoothingMs, 0, 250 },
                            { "lfoFadeInMs", &P::lfoFadeInMs, 0, 5000 } },
                          { { "stepSeed", &P::stepSeed, 0, 65535 }, { "pattern", &P::pattern, 1, 16 },
                            { "patternLength", &P::patternLength, 1, 64 }, { "lfoShape", &P::lfoShape, 0, 8 },
                            { "lfoRateSync", &P::lfoRateSync, 0, 21 } });

        using F = EffectSettings;
        // No effect modulation and no macros, so only the stored parameter values shape the
        // result.
        const auto effects = rig.access.buildEffectSettings ({}, {});
        // filterMode is an enum, not a float or int field, so its range is checked apart from the
        // list.
        EXPECT_GE ((int) effects.filterMode, (int) FilterMode::lowPass);
        EXPECT_LE ((int) effects.filterMode, (int) FilterMode::bandPass);
        expectInRange<F> (effects,
                          { { "mix", &F::mix, 0, 1 }, { "filterCutoff", &F::filterCutoff, 20, 20000 },
                            { "filterResonance", &F::filterResonance, 0.5f, 10 }, { "driveAmount", &F::driveAmount, 0, 1 },
                            { "lofiSampleRate", &F::lofiSampleRate, 500, 48000 }, { "chorusRate", &F::chorusRate, 0.05f, 5 },
                            { "chorusDepth", &F::chorusDepth, 0, 1 }, { "chorusMix", &F::chorusMix, 0, 1 },
                            { "delayTime", &F::delayTime, 0.01f, 2 }, { "delayFeedback", &F::delayFeedback, 0, 0.94f },
                            { "delayMix", &F::delayMix, 0, 1 }, { "reverbSize", &F::reverbSize, 0, 1 },
                            { "reverbDecay", &F::reverbDecay, 0, 1 }, { "reverbDamping", &F::reverbDamping, 0, 1 },
                            { "reverbWidth", &F::reverbWidth, 0, 1 }, { "reverbMix", &F::reverbMix, 0, 1 },
                            { "stereoWidth", &F::stereoWidth, 0, 2 } },
                          { { "lofiBitDepth", &F::lofiBitDepth, 2, 24 },
                            { "delayDivision", &F::delayDivision, 0, 13 } });

        // The whole callback stays finite and plays the default engine.
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        rig.processor.processBlock (buffer, midi);
        EXPECT_EQ (rig.access.lastEngine(), 2) << "a non-finite engine choice reads as its default, TAPE";
        // Besides the engine choice, the callback's output peak, gain ramp target and playback
        // position must stay finite after a block of non-finite parameters.
        EXPECT_TRUE (std::isfinite (rig.access.outputPeakLeft().load()));
        EXPECT_TRUE (std::isfinite (rig.access.outputGainRamp().target));
        EXPECT_TRUE (std::isfinite (rig.access.playbackPosition().load()));
    }
}

TEST (BlockRecords, EngineChoiceIsTruncatedAndHeldToTheFourEngines)
{
    struct Case { float raw; int engine; };

    // Values are truncated rather than rounded (1.7 → 1, 3.9 → 3), and finite values outside the
    // range are held to 0..3 (1e30 → 3, −5 → 0). NaN and −inf are not clamped to an end; they read
    // as the default engine 2.
    for (const auto& c : { Case { 0.0f, 0 }, Case { 1.7f, 1 }, Case { 3.9f, 3 }, Case { 1.0e30f, 3 }, Case { -5.0f, 0 },
                           Case { nanValue, 2 }, Case { -infValue, 2 } })
    {
        SCOPED_TRACE (c.raw);
        RecordRig rig;
        rig.set (pid::globalEngine, c.raw);

        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        // The engine is only recorded by the callback, so a block must run before lastEngine is
        // read.
        rig.processor.processBlock (buffer, midi);
        EXPECT_EQ (rig.access.lastEngine(), c.engine);
    }
}

TEST (BlockRecords, SourceRegionAndLoopAreOrdered)
{
    struct Case { float start, end, loopStart, loopEnd; float outStart, outEnd, outLoopStart, outLoopEnd; };
    // In the first case both pairs arrive reversed, so start and end swap to 0.2 and 0.8, and loop
    // start and end swap to 0.1 and 0.9. In the later cases the out-of-range value is replaced
    // first, and the pair is already in order.
    const Case cases[] = {
        { 0.8f, 0.2f, 0.9f, 0.1f, 0.2f, 0.8f, 0.1f, 0.9f },
        { 1.5f, 0.4f, 0.2f, 0.3f, 0.0f, 0.4f, 0.2f, 0.3f }, // a start outside 0..1 reads as 0
        { 0.3f, -2.0f, 0.0f, 1.0f, 0.3f, 1.0f, 0.0f, 1.0f }, // an end outside 0..1 reads as 1
    };

    for (const auto& c : cases)
    {
        RecordRig rig;
        rig.set (pid::sourceStart, c.start);
        rig.set (pid::sourceEnd, c.end);
        rig.set (pid::sourceLoopStart, c.loopStart);
        rig.set (pid::sourceLoopEnd, c.loopEnd);

        const auto source = rig.access.buildSourceSnapshot (true);
        EXPECT_FLOAT_EQ (source.start, c.outStart);
        EXPECT_FLOAT_EQ (source.end, c.outEnd);
        EXPECT_FLOAT_EQ (source.loopStart, c.outLoopStart);
        EXPECT_FLOAT_EQ (source.loopEnd, c.outLoopEnd);
        EXPECT_TRUE (source.hostPlaying);

        // The engine block must carry the same ordered region, so the ordering happens before the
        // block is built.
        const auto block = rig.access.buildEngineParameters (source);
        EXPECT_FLOAT_EQ (block.start, c.outStart);
        EXPECT_FLOAT_EQ (block.loopEnd, c.outLoopEnd);
    }
}

TEST (BlockRecords, EverySourceRegionFieldReachesTheEngineBlock)
{
    SourceSnapshot source;
    source.start = 0.125f;
    source.end = 0.875f;
    source.loopStart = 0.25f;
    source.loopEnd = 0.75f;
    // loopEnabled and reverse are set opposite to the block's defaults, so a field that
    // copySourceRegion leaves out would still hold its default and fail.
    source.loopEnabled = ! EngineParameterBlock {}.loopEnabled;
    source.reverse = ! EngineParameterBlock {}.reverse;
    source.fadeInMs = 123.0f;
    source.fadeOutMs = 456.0f;

    EngineParameterBlock block;
    copySourceRegion (block, source);

    EXPECT_EQ (block.start, source.start);
    EXPECT_EQ (block.end, source.end);
    EXPECT_EQ (block.loopStart, source.loopStart);
    EXPECT_EQ (block.loopEnd, source.loopEnd);
    EXPECT_EQ (block.loopEnabled, source.loopEnabled);
    EXPECT_EQ (block.reverse, source.reverse);
    EXPECT_EQ (block.fadeInMs, source.fadeInMs);
    EXPECT_EQ (block.fadeOutMs, source.fadeOutMs);
}

TEST (BlockRecords, TapeWorkingRangesAreWiderThanItsKnobs)
{
    RecordRig rig;
    // A speed of 12 passes unchanged while a stop time of 0.001 is raised to its 0.01 floor, and a
    // direction of 1 reads as reverse.
    rig.set (pid::tapeSpeed, 12.0f);
    rig.set (pid::tapeStopTime, 0.001f);
    rig.set (pid::tapeDirection, 1.0f);

    const auto block = rig.access.buildEngineParameters (rig.access.buildSourceSnapshot (false));
    EXPECT_FLOAT_EQ (block.tapeSpeed, 12.0f);
    EXPECT_FLOAT_EQ (block.tapeStopTime, 0.01f);
    EXPECT_TRUE (block.tapeReverse);
}

TEST (BlockRecords, EffectSettingsHoldTheirSafeLimits)
{
    RecordRig rig (44100.0);
    // At 44100 Hz a feedback of 0.95 is capped at 0.94, and a lo-fi rate of 48000 is capped at the
    // processor's own 44100. A crush modulation of 0.25 takes 16 × 0.25 = 4 bits off the stored
    // depth.
    rig.set (pid::delayFeedback, 0.95f);
    rig.set (pid::lofiSampleRate, 48000.0f);
    rig.set (pid::lofiBitDepth, 12.4f);

    EffectModulation modulation;
    modulation.crushMod = 0.25f;
    const auto settings = rig.access.buildEffectSettings (modulation, {});
    EXPECT_FLOAT_EQ (settings.delayFeedback, 0.94f);
    EXPECT_FLOAT_EQ (settings.lofiSampleRate, 44100.0f);
    EXPECT_EQ (settings.lofiBitDepth, 8) << "12.4 - 16 x 0.25 rounds to 8";

    // Not prepared: the processor's rate is 0 and the lo-fi rate falls to its floor.
    TesseranAudioProcessor unprepared;
    ProcessorTestAccess access (unprepared);
    unprepared.getValueTreeState().getRawParameterValue (pid::lofiSampleRate)->store (48000.0f);
    EXPECT_FLOAT_EQ (access.buildEffectSettings ({}, {}).lofiSampleRate, 500.0f);
}

TEST (BlockRecords, MacrosFoldIntoTheEffectSettings)
{
    RecordRig rig;
    rig.set (pid::filterCutoff, 1000.0f);

    // A macro on the cutoff both moves it and switches the filter on, even though the filter's own
    // switch was never set.
    const auto cutoff = rig.access.buildEffectSettings ({}, macrosWith (MacroDestination::filterCutoff, 0.2f));
    EXPECT_TRUE (cutoff.filterEnabled) << "a cutoff macro switches the filter on";
    EXPECT_NEAR (cutoff.filterCutoff, 2000.0f, 0.5f) << "0.2 x 5 octaves is one octave up";

    // The results 0.8 for +0.5 and 0.3 for −0.5 show that a positive delay send adds to the mix
    // and switches the delay on, while a negative send changes neither.
    const auto delay = rig.access.buildEffectSettings ({}, macrosWith (MacroDestination::delayMix, 0.5f));
    EXPECT_TRUE (delay.delayEnabled);
    EXPECT_FLOAT_EQ (delay.delayMix, 0.8f);

    const auto negativeDelay = rig.access.buildEffectSettings ({}, macrosWith (MacroDestination::delayMix, -0.5f));
    EXPECT_FALSE (negativeDelay.delayEnabled) << "only a positive send switches the delay on";
    EXPECT_FLOAT_EQ (negativeDelay.delayMix, 0.3f);

    EffectModulation events;
    events.delayEvent = 1.5f;
    events.reverbEvent = -1.0f;
    // Event sends are held to 0..1 (1.5 → 1, −1 → 0), and a width macro of 1.5 is capped at the
    // width's top of 2.
    const auto sends = rig.access.buildEffectSettings (events, macrosWith (MacroDestination::stereoWidth, 1.5f));
    EXPECT_FLOAT_EQ (sends.delayEventAmount, 1.0f);
    EXPECT_FLOAT_EQ (sends.reverbEventAmount, 0.0f);
    EXPECT_FLOAT_EQ (sends.stereoWidth, 2.0f);
}

TEST (BlockRecords, GateAndStepDepthMacrosMergeIntoThePulseSettings)
{
    PulseSettings settings;
    settings.enabled = false;
    settings.depth = 0.2f;
    settings.stepDepth = 0.5f;

    // Both results match x + m × (1 − x): a depth of 0.2 with a gate macro of 0.5 gives 0.2 + 0.5
    // × 0.8 = 0.6, and the step depth below gives 0.5 + 0.5 × 0.5 = 0.75. The gate macro also
    // switches the gate and its LFO on.
    mergeMacroIntoPulseSettings (settings, macrosWith (MacroDestination::gateDepth, 0.5f));
    EXPECT_TRUE (settings.enabled);
    EXPECT_TRUE (settings.lfoEnabled);
    EXPECT_FLOAT_EQ (settings.depth, 0.6f);

    PulseSettings untouched;
    untouched.depth = 0.2f;
    // A macro this small leaves the settings untouched: the depth keeps its 0.2 and nothing is
    // switched on.
    mergeMacroIntoPulseSettings (untouched, macrosWith (MacroDestination::gateDepth, 0.00005f));
    EXPECT_FALSE (untouched.enabled);
    EXPECT_FALSE (untouched.lfoEnabled);
    EXPECT_FLOAT_EQ (untouched.depth, 0.2f);

    PulseSettings steps;
    steps.stepDepth = 0.5f;
    mergeMacroIntoPulseSettings (steps, macrosWith (MacroDestination::stepDepth, 0.5f));
    EXPECT_FLOAT_EQ (steps.stepDepth, 0.75f);
    EXPECT_FALSE (steps.stepEnabled) << "the step depth macro does not switch the step gate on";
}

TEST (BlockRecords, MacroOffsetsMoveTheEngineValuesWithinTheirRanges)
{
    ModulatedParameters parameters;
    parameters.cloudPitch = 24.0f + 24.0f; // the knob at its top plus a route adding 24
    parameters.elasticPitch = 0.0f;
    parameters.grainPitch = -6.0f;
    parameters.cloudBlur = 0.8f;
    parameters.tapeWow = 0.5f;

    MacroOutputs macros;
    macros.values[(size_t) MacroDestination::pitch] = 1.0f;
    macros.values[(size_t) MacroDestination::cloudBlur] = 0.5f;
    macros.values[(size_t) MacroDestination::tapeWow] = -1.0f;
    // A pitch macro of 1 adds 12 semitones (0 → 12, −6 → 6). The cloud pitch, already at 48, stays
    // at 48. Blur 0.8 + 0.5 is held at 1, and wow 0.5 − 1 is held at 0.
    applyMacroOffsets (parameters, macros);

    EXPECT_FLOAT_EQ (parameters.cloudPitch, 48.0f);
    EXPECT_FLOAT_EQ (parameters.elasticPitch, 12.0f);
    EXPECT_FLOAT_EQ (parameters.grainPitch, 6.0f);
    EXPECT_FLOAT_EQ (parameters.cloudBlur, 1.0f);
    EXPECT_FLOAT_EQ (parameters.tapeWow, 0.0f);
}

TEST (BlockRecords, PulseSettingsReadTheirParameters)
{
    RecordRig rig;
    rig.set (pid::pulseEnabled, 1.0f);
    rig.set (pid::pulsePlacement, 1.0f);
    rig.set (pid::pulsePattern, 7.0f);
    // An edge of 80 is past the 50 ms ceiling and comes out as 50. A placement of 1 reads as after
    // the effects.
    rig.set (pid::pulseEdge, 80.0f);
    rig.set (pid::pulseLfoRateHz, 3.5f);

    const auto settings = rig.access.buildPulseSettings();
    EXPECT_TRUE (settings.enabled);
    EXPECT_EQ (settings.placement, PulsePlacement::postEffects);
    EXPECT_EQ (settings.pattern, 7);
    EXPECT_FLOAT_EQ (settings.edgeMs, 50.0f);
    EXPECT_FLOAT_EQ (settings.lfoRateHz, 3.5f);
}
