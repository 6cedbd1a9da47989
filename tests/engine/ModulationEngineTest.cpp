/*
 * Tests ModulationEngine, which each block evaluates routes from ModulationData and applies the
 * results to an EngineParameterBlock, writing ModulatedParameters. Route sources include LFOs,
 * MIDI velocity, note and mod wheel, macros, pulse steps and motion lanes, gate gain and transport
 * phase. ModulationRig owns the engine and all its inputs. Its run method passes them to process
 * as one block, leaving out the modulation or pulse snapshot when its flag is off, and then clears
 * the MIDI buffer so each event reaches the engine once. The tests cover route polarity and
 * summing, per-destination smoothing, each destination's law, how each source reads, the engine's
 * own clock and its wrap, reset, and that process allocates nothing. Engine state that the outputs
 * do not show is read through ModulationEngineTestAccess.
 */
#include <gtest/gtest.h>

#include "engine/ModulationEngine.h"
#include "engine/PulseFunctions.h"
#include "support/AllocationCounter.h"
#include "support/ModulationEngineTestAccess.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace tesseran;

namespace
{
    constexpr double rate = 48000.0;

    // A block this long settles a destination with the fastest smoothing (0.4 ms) completely:
    // exp (-4800 / 19.2) is far below a float's resolution.
    constexpr int settlingBlock = 4800;

    using Source = ModulationSource;
    using Destination = ModulationDestination;

    // Builds an enabled route; the 0.4 ms default is the fastest smoothing, so one settling block
    // brings the destination exactly to its target.
    ModulationRoute route (Source source, Destination destination, float amount, bool bipolar = true,
                           float smoothingMs = 0.4f)
    {
        ModulationRoute r;
        r.enabled = true;
        r.source = (std::uint8_t) source;
        r.destination = (std::uint8_t) destination;
        r.amount = amount;
        r.bipolar = bipolar;
        r.smoothingMs = smoothingMs;
        return r;
    }

    // Builds an enabled LFO that by default is unsynced at 1 Hz, so phase alone decides its first
    // reading.
    LfoSettings lfo (LfoWaveform waveform, float phase, bool bipolar, bool sync = false, float rateHz = 1.0f)
    {
        LfoSettings l;
        l.enabled = true;
        l.waveform = (std::uint8_t) waveform;
        l.phase = phase;
        l.bipolar = bipolar;
        l.sync = sync;
        l.rateHz = rateHz;
        return l;
    }

    // Marks the host as answering and playing, so sources that follow the host read their position
    // from ppq.
    HostTransportSnapshot playingHost (double ppq)
    {
        HostTransportSnapshot transport;
        transport.ppqPosition = ppq;
        transport.isPlaying = true;
        transport.hostAnswered = true;
        return transport;
    }

    /** One engine with its snapshots; every run is one block. */
    struct ModulationRig
    {
        ModulationRig() { engine.prepare (rate); }

        // Midi is cleared after each block, so a test adds events only for the block they are
        // meant for, while the engine keeps the MIDI values it took from them.
        ModulatedParameters run (int numSamples = settlingBlock)
        {
            ModulatedParameters out;
            engine.process (out, withModulation ? &data : nullptr, withPulse ? &pulse : nullptr, transport, midi, block,
                            gateGain, macros.data(), numSamples);
            midi.clear();
            return out;
        }

        // Puts the route in the first disabled slot; if every slot is already enabled the route is
        // dropped without notice.
        void addRoute (const ModulationRoute& r)
        {
            for (auto& slot : data.routes)
            {
                if (! slot.enabled)
                {
                    slot = r;
                    return;
                }
            }
        }

        ModulationEngine engine;
        ModulationData data;
        PulseMotionData pulse;
        bool withModulation = true, withPulse = true;
        HostTransportSnapshot transport;
        juce::MidiBuffer midi;
        EngineParameterBlock block;
        float gateGain = 1.0f;
        // Macro values in MELT, PULSE, DRIFT, SPACE order; all are 0 unless a test sets them, so a
        // MELT route adds nothing until macros[0] is raised.
        std::array<float, 4> macros {};
    };

    constexpr auto melt = Source::macroMelt;
}

//==============================================================================
// Routes

TEST (ModulationEngine, RoutesMapUnipolarAndBipolarSources)
{
    struct Case
    {
        const char* name;
        LfoSettings lfo1;
        Source source;
        int velocity;          // note-on velocity before the block, 0 for none
        bool routeBipolar;
        float amount;
        float balance;
    };

    // Worked through: a bipolar saw at phase 0.25 reads -0.5, and a unipolar route maps it as (v +
    // 1) / 2 = 0.25. A unipolar saw at 0.25 reads 0.25, and a bipolar route maps it as 2v - 1 =
    // -0.5. Velocity 0 reads 0 unipolar, so the bipolar route gives -1.
    const Case cases[] = {
        { "bipolar LFO at its top, bipolar route", lfo (LfoWaveform::square, 0.0f, true), Source::lfo1, 0, true, 1.0f, 1.0f },
        { "bipolar LFO at its bottom, bipolar route", lfo (LfoWaveform::square, 0.5f, true), Source::lfo1, 0, true, 1.0f, -1.0f },
        { "bipolar LFO at its bottom, unipolar route: 0", lfo (LfoWaveform::square, 0.5f, true), Source::lfo1, 0, false, 1.0f, 0.0f },
        { "bipolar LFO at its top, unipolar route: 1", lfo (LfoWaveform::square, 0.0f, true), Source::lfo1, 0, false, 1.0f, 1.0f },
        { "bipolar saw at a quarter (-0.5), unipolar route", lfo (LfoWaveform::sawUp, 0.25f, true), Source::lfo1, 0, false, 1.0f, 0.25f },
        { "unipolar saw at a quarter, bipolar route", lfo (LfoWaveform::sawUp, 0.25f, false), Source::lfo1, 0, true, 1.0f, -0.5f },
        { "unipolar saw at a quarter, unipolar route", lfo (LfoWaveform::sawUp, 0.25f, false), Source::lfo1, 0, false, 1.0f, 0.25f },
        { "velocity 127, bipolar route: +1", {}, Source::velocity, 127, true, 1.0f, 1.0f },
        { "no velocity yet, bipolar route: -1", {}, Source::velocity, 0, true, 1.0f, -1.0f },
        { "velocity 127, unipolar route, amount -0.5", {}, Source::velocity, 127, false, -0.5f, -0.5f },
        { "disabled bipolar LFO reads 0", [] { LfoSettings l; l.bipolar = true; return l; }(), Source::lfo1, 0, true, 1.0f, 0.0f },
        { "disabled unipolar LFO reads 0.5", [] { LfoSettings l; l.bipolar = false; return l; }(), Source::lfo1, 0, false, 1.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulationRig rig;
        rig.data.lfos[0] = c.lfo1;
        rig.addRoute (route (c.source, Destination::balance, c.amount, c.routeBipolar));

        // A note-on with velocity 0 counts as a note-off, so one is only sent when a case wants a
        // nonzero velocity.
        if (c.velocity > 0)
            rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) c.velocity), 0);

        // Balance works as the read-out because with nothing routed it is 0 and its law passes the
        // route value straight through.
        EXPECT_NEAR (rig.run().balance, c.balance, 1.0e-5f);
    }
}

TEST (ModulationEngine, RouteSumsAreClampedBeforeTheLaws)
{
    struct Case
    {
        const char* name;
        std::vector<float> amounts;
        float cloudPitch;
        float expectedPitch;
    };

    // Pitch moves 24 semitones per unit. For example 0.5 + 0.75 = 1.25 is clamped to 1 before that
    // law, giving +24. A route of 1 on a base of 24 lands on 48, the upper limit.
    const Case cases[] = {
        { "0.5 + 0.75 is limited to 1: +24 semitones", { 0.5f, 0.75f }, 0.0f, 24.0f },
        { "-0.5 - 0.75 is limited to -1", { -0.5f, -0.75f }, 0.0f, -24.0f },
        { "0.5 - 0.25", { 0.5f, -0.25f }, 0.0f, 6.0f },
        { "a route on top of 24 stops at 48", { 1.0f }, 24.0f, 48.0f },
        { "a disabled or zero route adds nothing", {}, 5.0f, 5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulationRig rig;
        // MELT at full makes each route contribute exactly its amount.
        rig.macros[0] = 1.0f;
        rig.block.cloudPitch = c.cloudPitch;

        for (const auto amount : c.amounts)
            rig.addRoute (route (melt, Destination::pitch, amount, false));

        // Each case also carries a zero-amount route and a disabled route of amount 1; neither may
        // change the result.
        auto zero = route (melt, Destination::pitch, 0.0f, false);
        rig.addRoute (zero);
        auto disabled = route (melt, Destination::pitch, 1.0f, false);
        disabled.enabled = false;
        // Written straight into the last slot, so the disabled route does not depend on how many
        // slots addRoute has filled.
        rig.data.routes.back() = disabled;

        const auto out = rig.run();
        EXPECT_NEAR (out.cloudPitch, c.expectedPitch, 1.0e-4f);
        // Elastic pitch carries only the offset above the base cloud pitch, clamped to ±48, and
        // grain pitch matches it.
        EXPECT_NEAR (out.elasticPitch, juce::jlimit (-48.0f, 48.0f, c.expectedPitch - c.cloudPitch), 1.0e-4f);
        EXPECT_NEAR (out.grainPitch, out.elasticPitch, 1.0e-6f);
    }
}

TEST (ModulationEngine, DestinationsGlideByTheBlockLengthAndTheSlowestRoute)
{
    constexpr int blockSize = 480;

    // One route of 100 ms: after k blocks of 480 samples the value is 1 - exp (-k 480 / (0.1 x 48000)).
    {
        ModulationRig rig;
        rig.macros[0] = 1.0f;
        rig.addRoute (route (melt, Destination::balance, 1.0f, false, 100.0f));

        // Each 480-sample block is 480 / 4800 = 0.1 time constants, so after k blocks the value is
        // 1 - exp(-0.1 k).
        for (int k = 1; k <= 10; ++k)
            EXPECT_NEAR (rig.run (blockSize).balance, 1.0f - std::exp (-0.1f * (float) k), 1.0e-5f) << "block " << k;
    }

    // Two routes to one destination: the slower smoothing (2000 ms) carries the whole sum.
    {
        ModulationRig rig;
        rig.macros[0] = 1.0f;
        rig.addRoute (route (melt, Destination::balance, 0.3f, false, 2000.0f));
        rig.addRoute (route (melt, Destination::balance, 0.2f, false, 20.0f));
        // The 0.3 + 0.2 = 0.5 sum glides with the slower route's 2000 ms: coefficient exp(-480 /
        // 96000), not a mix of the two times.
        EXPECT_NEAR (rig.run (blockSize).balance, 0.5f * (1.0f - std::exp (-480.0f / 96000.0f)), 1.0e-6f);
    }

    // Once nothing feeds a destination it is back at 0 within one block.
    {
        ModulationRig rig;
        rig.macros[0] = 1.0f;
        rig.addRoute (route (melt, Destination::balance, 1.0f, false, 2000.0f));
        // A settling block of 4800 samples at 2000 ms reaches 1 - exp(-0.05), about 0.049, which
        // is above the 0.04 that the ASSERT checks.
        rig.run();
        ASSERT_GT (ModulationEngineTestAccess (rig.engine).destination (Destination::balance), 0.04f);

        rig.data.routes[0].enabled = false;
        // With no enabled route feeding balance it reads 0 at once; it does not glide down with
        // the old route's smoothing time.
        EXPECT_NEAR (rig.run (blockSize).balance, 0.0f, 1.0e-9f);
    }
}

TEST (ModulationEngine, DestinationThatIsNotFiniteIsReset)
{
    ModulationRig rig;
    rig.macros[0] = std::numeric_limits<float>::quiet_NaN();
    rig.addRoute (route (melt, Destination::balance, 1.0f, false, 100.0f));
    // A NaN macro makes the destination non-finite, and the engine reports exactly 0 rather than
    // passing the NaN on.
    EXPECT_EQ (rig.run().balance, 0.0f);

    rig.macros[0] = 1.0f;
    // 4800 samples at 100 ms give 1 - exp(-1), about 0.63, which is only reached from a state
    // reset to 0.
    EXPECT_GT (rig.run().balance, 0.5f) << "the next block glides from 0 again";
}

//==============================================================================
// Laws

TEST (ModulationEngine, RegionAndLoopMoveWithoutChangingTheirLength)
{
    struct Case
    {
        const char* name;
        Destination destination;
        float amount;
        float start, end;
        float expectedStart, expectedEnd;
    };

    // The pair moves by half the amount and keeps its length L. For example +0.2 moves 0.25..0.75
    // by 0.1, and +1 would move it by 0.5 but the start is held at 1 - 0.5. The reversed pair
    // 0.6..0.4 moves its start by 0.25 to 0.85, and its end lands on that same point.
    const Case cases[] = {
        { "+1 moves 0.25..0.75 to the end: start held at 1 - L", Destination::regionPosition, 1.0f, 0.25f, 0.75f, 0.5f, 1.0f },
        { "-1 moves it to the start", Destination::regionPosition, -1.0f, 0.25f, 0.75f, 0.0f, 0.5f },
        { "+0.2 moves it by a tenth", Destination::regionPosition, 0.2f, 0.25f, 0.75f, 0.35f, 0.85f },
        { "a whole region cannot move", Destination::regionPosition, 0.6f, 0.0f, 1.0f, 0.0f, 1.0f },
        { "a reversed region collapses onto its new start", Destination::regionPosition, 0.5f, 0.6f, 0.4f, 0.85f, 0.85f },
        { "the loop moves by the same law", Destination::loopPosition, -0.4f, 0.5f, 0.7f, 0.3f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulationRig rig;
        rig.macros[0] = 1.0f;
        rig.addRoute (route (melt, c.destination, c.amount, false));
        rig.block.start = rig.block.loopStart = c.start;
        rig.block.end = rig.block.loopEnd = c.end;
        rig.block.grainPosition = 0.3f;

        const auto out = rig.run();
        const auto isRegion = c.destination == Destination::regionPosition;
        EXPECT_NEAR (isRegion ? out.start : out.loopStart, c.expectedStart, 1.0e-6f);
        EXPECT_NEAR (isRegion ? out.end : out.loopEnd, c.expectedEnd, 1.0e-6f);
        // Exact equality: the pair that is not targeted must come out bit for bit unchanged.
        EXPECT_EQ (isRegion ? out.loopStart : out.start, c.start) << "the other pair stays";

        // The GRAIN position takes the full offset.
        EXPECT_NEAR (out.grainPosition, isRegion ? juce::jlimit (0.0f, 1.0f, 0.3f + c.amount) : 0.3f, 1.0e-6f);
    }
}

TEST (ModulationEngine, EachDestinationFollowsItsLaw)
{
    using M = ModulatedParameters;

    struct Case
    {
        const char* name;
        Destination destination;
        float amount;
        float M::*field;
        float expected;
    };

    // From the default engine block: stretch 10, elastic time 1, tape speed 1, grain size 80,
    // density 20, window 0.5, spray 0.
    const Case cases[] = {
        { "output gain: 24 dB per unit", Destination::outputGain, 0.5f, &M::outputGainOffsetDb, 12.0f },
        { "time: CLOUD stretch 4 octaves per unit", Destination::time, 0.5f, &M::cloudStretch, 40.0f },
        { "time: ELASTIC time 2 octaves per unit", Destination::time, 0.5f, &M::elasticTime, 2.0f },
        { "time: ELASTIC time held at 0.25", Destination::time, -1.0f, &M::elasticTime, 0.25f },
        { "TAPE speed: 2 octaves per unit", Destination::tapeSpeed, -1.0f, &M::tapeSpeed, 0.25f },
        { "GRAIN size held at 500", Destination::grainSize, 1.0f, &M::grainSize, 500.0f },
        { "GRAIN density: 3 octaves per unit", Destination::grainDensity, -1.0f, &M::grainDensity, 2.5f },
        { "GRAIN spray held at 0", Destination::grainSpray, -0.5f, &M::grainSpray, 0.0f },
        { "CLOUD window", Destination::cloudWindow, 0.25f, &M::cloudWindow, 0.75f },
        { "CLOUD blur", Destination::cloudBlur, 0.25f, &M::cloudBlur, 0.25f },
        { "CLOUD texture held at 1", Destination::cloudTexture, 0.75f, &M::cloudTexture, 1.0f },
        { "event depth: 1 plus the value", Destination::eventDepth, -0.25f, &M::eventDepth, 0.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulationRig rig;
        rig.macros[0] = 1.0f;
        rig.addRoute (route (melt, c.destination, c.amount, false));
        // A pointer to a ModulatedParameters member picks, per case, the field to check.
        EXPECT_NEAR (rig.run().*(c.field), c.expected, 1.0e-4f);
    }

    // The seven effect values pass through unchanged, in their order.
    ModulationRig rig;
    rig.macros[0] = 1.0f;
    const Destination effects[] = { Destination::filterCutoff, Destination::filterResonance, Destination::driveAmount,
                                    Destination::bitReduction, Destination::stereoWidth, Destination::delayMix, Destination::reverbMix };

    // Amounts 0.1 through 0.7 give each effect a distinct value, so a mix-up between any two of
    // them shows.
    for (int i = 0; i < 7; ++i)
        rig.addRoute (route (melt, effects[i], 0.1f * (float) (i + 1), false));

    const auto e = rig.run().effectModulation;
    const float values[] = { e.cutoffMod, e.resonanceMod, e.driveMod, e.crushMod, e.widthMod, e.delayMixMod, e.reverbMixMod };

    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR (values[i], 0.1f * (float) (i + 1), 1.0e-6f) << i;

    // None of the seven routes feeds the delay and reverb event values, so both must stay 0.
    EXPECT_EQ (e.delayEvent, 0.0f);
    EXPECT_EQ (e.reverbEvent, 0.0f);
}

TEST (ModulationEngine, WithNothingRoutedTheBlockPassesUnchanged)
{
    // Region and loop ends that the region law, run with a zero offset, would round by an ulp.
    ModulationRig rig;
    rig.block.start = 0.02f;
    rig.block.end = 0.1f;
    rig.block.loopStart = 0.03f;
    rig.block.loopEnd = 1.0f;
    rig.block.cloudPitch = 3.0f;
    rig.block.tapeSpeed = 1.7f;

    const auto out = rig.run();
    EXPECT_EQ (out.start, 0.02f);
    EXPECT_EQ (out.end, 0.1f);
    EXPECT_EQ (out.loopStart, 0.03f);
    EXPECT_EQ (out.loopEnd, 1.0f);
    EXPECT_EQ (out.cloudPitch, 3.0f);
    EXPECT_EQ (out.tapeSpeed, 1.7f);
    EXPECT_EQ (out.eventDepth, 1.0f);
    EXPECT_EQ (out.outputGainOffsetDb, 0.0f);
    EXPECT_EQ (out.balance, 0.0f);

    // Without a modulation snapshot the block is unmodulated, the extras all 0, and the clock runs.
    rig.withModulation = false;
    const auto bare = rig.run (480);
    EXPECT_EQ (bare.start, 0.02f);
    EXPECT_EQ (bare.eventDepth, 0.0f);
    // The clock advanced by both blocks, (4800 + 480) / 48000 = 0.11 s, even though the second
    // block had no snapshot.
    EXPECT_DOUBLE_EQ (ModulationEngineTestAccess (rig.engine).clockSeconds(), (settlingBlock + 480) / rate);
}

//==============================================================================
// Sources

TEST (ModulationEngine, StepLevelSourcePlaysTheFirstPatternOverSixtyFourSteps)
{
    struct Case
    {
        double beats;
        float expected;
    };

    // Only step 63 is up: the last sixteenth of every four bars of 4/4.
    const Case cases[] = { { 0.1, 0.0f }, { 15.7, 0.0f }, { 15.8, 1.0f }, { 16.1, 0.0f }, { 31.8, 1.0f }, { -0.1, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.beats);
        ModulationRig rig;
        // Every step of the first pattern is set to level 0, so the one step raised below is the
        // only level 1.
        rig.pulse.patterns[0].steps.fill ({ 0.0f, 1.0f, false, false });
        rig.pulse.patterns[0].steps[63].level = 1.0f;
        rig.pulse.patterns[1].steps[3].level = 0.5f; // other patterns play no part
        rig.transport = playingHost (c.beats);
        rig.addRoute (route (Source::stepLevel, Destination::balance, 1.0f, false));
        EXPECT_NEAR (rig.run().balance, c.expected, 1.0e-6f);
    }

    ModulationRig bare;
    bare.withPulse = false;
    bare.addRoute (route (Source::stepLevel, Destination::balance, 1.0f, false));
    EXPECT_NEAR (bare.run().balance, 1.0f, 1.0e-6f) << "without a snapshot the source reads 1";
}

TEST (ModulationEngine, BlockSourcesReadTheirValues)
{
    struct Case
    {
        const char* name;
        Source source;
        std::function<void (ModulationRig&)> setUp;
        float expected;
    };

    // A lane rising linearly from 0 to 1; over four quarter notes beat 5 falls a quarter of the
    // way in, at 0.25.
    const auto rampLane = MotionLane { { 0.0f, 0.0f, MotionPoint::linear, 0.0f }, { 1.0f, 1.0f, MotionPoint::linear, 0.0f } };

    // The random source uses the whole beat: 7.9 reads beat 7, hashed with the constant shown. The
    // 3/4 bar phase takes 4.5 mod 3 = 1.5, and 1.5 / 3 = 0.5.
    const Case cases[] = {
        { "gate gain", Source::pulseGate, [] (ModulationRig& r) { r.gateGain = 0.3f; }, 0.3f },
        { "gate gain below 0 reads 0", Source::pulseGate, [] (ModulationRig& r) { r.gateGain = -0.5f; }, 0.0f },
        { "gate gain above 1 reads 1", Source::pulseGate, [] (ModulationRig& r) { r.gateGain = 1.7f; }, 1.0f },
        { "amp lane over four quarter notes", Source::ampLane,
          [rampLane] (ModulationRig& r) { r.pulse.lanes[PulseMotionData::ampLane] = rampLane; r.transport = playingHost (5.0); }, 0.25f },
        { "amp lane without a snapshot", Source::ampLane, [] (ModulationRig& r) { r.withPulse = false; }, 1.0f },
        { "note number", Source::noteNumber,
          [] (ModulationRig& r) { r.midi.addEvent (juce::MidiMessage::noteOn (5, 100, (juce::uint8) 30), 0); }, 100.0f / 127.0f },
        { "note number before any note", Source::noteNumber, [] (ModulationRig&) {}, 60.0f / 127.0f },
        { "mod wheel", Source::modWheel,
          [] (ModulationRig& r) { r.midi.addEvent (juce::MidiMessage::controllerEvent (3, 1, 64), 0); }, 64.0f / 127.0f },
        { "random per beat", Source::random, [] (ModulationRig& r) { r.transport = playingHost (7.9); },
          hashToUnitFloat (7u ^ 0x3C6EF372u) },
        { "smooth random per beat", Source::smoothRandom, [] (ModulationRig& r) { r.transport = playingHost (7.5); },
          modulationLfoShapeValue (6, 7.5, 7, 0x51F15E5Du) },
        { "bar phase in 3/4", Source::barPhase,
          [] (ModulationRig& r) { r.transport = playingHost (4.5); r.transport.timeSigNumerator = 3; }, 0.5f },
        { "bar phase on the engine's clock at 120 BPM", Source::barPhase, [] (ModulationRig& r) { r.run (24000); }, 0.25f },
        { "macro DRIFT", Source::macroDrift, [] (ModulationRig& r) { r.macros = { 0.1f, 0.2f, 0.3f, 0.4f }; }, 0.3f },
        { "macro SPACE", Source::macroSpace, [] (ModulationRig& r) { r.macros = { 0.1f, 0.2f, 0.3f, 0.4f }; }, 0.4f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulationRig rig;
        c.setUp (rig);
        rig.addRoute (route (c.source, Destination::balance, 1.0f, false));
        EXPECT_NEAR (rig.run().balance, c.expected, 1.0e-5f);
    }
}

TEST (ModulationEngine, MidiValuesPersistUntilTheNextEvent)
{
    ModulationRig rig;
    rig.addRoute (route (Source::velocity, Destination::balance, 1.0f, false));

    rig.midi.addEvent (juce::MidiMessage::noteOn (9, 64, (juce::uint8) 100), 0);
    // Neither this velocity-0 note-on on another channel nor the note-off below changes the held
    // velocity or note.
    rig.midi.addEvent (juce::MidiMessage::noteOn (2, 70, (juce::uint8) 0), 10);     // a note-off in disguise
    rig.midi.addEvent (juce::MidiMessage::noteOff (9, 64), 20);
    EXPECT_NEAR (rig.run().balance, 100.0f / 127.0f, 1.0e-6f);
    EXPECT_NEAR (ModulationEngineTestAccess (rig.engine).note(), 64.0f / 127.0f, 1.0e-6f);
    EXPECT_NEAR (rig.run().balance, 100.0f / 127.0f, 1.0e-6f) << "held in the next block";

    // Controllers 123 and 120 are the MIDI all-notes-off and all-sound-off messages; each drops
    // velocity to 0 until a new note-on arrives.
    for (const auto controller : { 123, 120 })
    {
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
        rig.run();
        rig.midi.addEvent (juce::MidiMessage::controllerEvent (16, controller, 0), 0);
        EXPECT_EQ (rig.run().balance, 0.0f) << controller;
        EXPECT_EQ (rig.run().balance, 0.0f) << "until the next note-on";
    }

    // Messages other than three-byte channel messages are skipped.
    const juce::uint8 sysex[] = { 0xf0, 0x90, 0x40, 0x7f, 0xf7 };
    rig.midi.addEvent (sysex, (int) sizeof (sysex), 0);
    EXPECT_EQ (rig.run().balance, 0.0f);
}

TEST (ModulationEngine, SyncedLfoFollowsTheHostAndItsOwnClockWhenTheHostStops)
{
    ModulationRig rig;
    auto saw = lfo (LfoWaveform::sawUp, 0.0f, false, true, 0.5f);
    saw.periodQN = 2.0f;
    rig.data.lfos[0] = saw;
    rig.addRoute (route (Source::lfo1, Destination::balance, 1.0f, false));

    // Host playing: the position in periods of two quarter notes.
    rig.transport = playingHost (4.5);
    // 4.5 quarter notes over a two-quarter-note period is 2.25 periods, so the phase is 0.25 and
    // the unipolar saw reads 0.25.
    EXPECT_NEAR (rig.run().balance, 0.25f, 1.0e-5f);

    // Host stopped: rateHz on the engine's own clock, which has run one block (0.1 s) so far.
    rig.transport.isPlaying = false;
    // Phase comes from the clock at the block's start: 0.1 s x 0.5 Hz = 0.05, then 0.2 s x 0.5 Hz
    // = 0.1 on the next block.
    EXPECT_NEAR (rig.run().balance, 0.05f, 1.0e-5f);
    EXPECT_NEAR (rig.run().balance, 0.1f, 1.0e-5f);

    // An unsynced LFO ignores a playing host.
    rig.data.lfos[0].sync = false;
    rig.transport = playingHost (4.5);
    // The clock now stands at 0.3 s, so 0.3 x 0.5 = 0.15, even with the host playing.
    EXPECT_NEAR (rig.run().balance, 0.15f, 1.0e-5f);
}

TEST (ModulationEngine, LfoSeedsAndIndicesDrawDifferentRandomValues)
{
    // Sample and hold at cycle 0: the key is the LFO's seed hash in the upper word.
    for (const auto index : { 0, 1, 3 })
    {
        for (const auto seed : { 0u, 7u })
        {
            ModulationRig rig;
            auto held = lfo (LfoWaveform::sampleAndHold, 0.0f, false);
            held.seed = seed;
            rig.data.lfos[(size_t) index] = held;
            // Casting the LFO index to ModulationSource picks that LFO's source, since the lfos
            // array and the first sources share numbering.
            rig.addRoute (route ((Source) index, Destination::balance, 1.0f, false));

            const auto seedHash = ((std::uint32_t) index * 0x9E3779B9u) ^ seed;
            // The seed hash goes in the upper 32 bits and cycle 0 in the lower, so both the index
            // and the seed change the value drawn.
            EXPECT_NEAR (rig.run().balance, hashToUnitFloat ((std::uint64_t) seedHash << 32), 1.0e-6f) << index << " " << seed;
        }
    }
}

TEST (ModulationEngine, LfoShapesFollowTheirFormulas)
{
    const auto pi = juce::MathConstants<double>::pi;
    // Cycle 3 in the lower word and seed 9 in the upper word, the same key layout the engine uses
    // for the calls below.
    const auto key = (std::uint64_t) 3 ^ ((std::uint64_t) 9 << 32);

    struct Case
    {
        int shape;
        double phase;
        float expected;
    };

    // Only the fractional phase matters: shape 0 gives 0.5 sin(2π x 0.1) + 0.5 at phase 3.1, shape
    // 6 halfway through a cycle gives the mean of this cycle's and the next cycle's hashes, and
    // shape number 42 still gives 1.0 at phase 3.25.
    const Case cases[] = {
        { 0, 0.0, 0.5f },
        { 0, 0.25, 1.0f },
        { 0, 3.1, (float) (0.5 * std::sin (0.2 * pi) + 0.5) },
        { 1, 3.25, 0.5f },
        { 1, 3.5, 1.0f },
        { 2, 3.1, 0.1f },
        { 3, 3.1, 0.9f },
        { 4, 3.4, 1.0f },
        { 4, 3.6, 0.0f },
        { 5, 3.6, hashToUnitFloat (key) },
        { 6, 3.5, 0.5f * (hashToUnitFloat (key) + hashToUnitFloat (key + 1)) },
        { 42, 3.25, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (modulationLfoShapeValue (c.shape, c.phase, 3, 9u), c.expected, 1.0e-5f) << c.shape << " at " << c.phase;
}

//==============================================================================
// Motion lanes

TEST (ModulationEngine, MotionLanesAddToTheirDestinations)
{
    ModulationRig rig;
    rig.pulse.lanes[PulseMotionData::positionLane] = makeFlatLane (1.0f);   // +1: half a region on
    rig.pulse.lanes[PulseMotionData::pitchLane] = makeFlatLane (0.75f);     // +0.5: 12 semitones
    rig.pulse.lanes[PulseMotionData::filterLane] = makeFlatLane (0.0f);     // -1
    rig.pulse.lanes[PulseMotionData::eventsLane] = makeFlatLane (0.5f);     // -0.5
    rig.block.start = 0.0f;
    rig.block.end = 0.5f;

    const auto out = rig.run();
    // The +1 position offset moves the region 0..0.5 by half, to 0.5..1.
    EXPECT_NEAR (out.start, 0.5f, 1.0e-6f);
    EXPECT_NEAR (out.end, 1.0f, 1.0e-6f);
    EXPECT_NEAR (out.cloudPitch, 12.0f, 1.0e-4f);
    EXPECT_NEAR (out.effectModulation.cutoffMod, -1.0f, 1.0e-6f);
    EXPECT_NEAR (out.eventDepth, 0.5f, 1.0e-6f);

    // The lanes span four quarter notes: a rising pitch lane reads a quarter of the way at beat 5.
    rig.pulse.lanes[PulseMotionData::pitchLane] = { { 0.0f, 0.5f, MotionPoint::linear, 0.0f }, { 1.0f, 1.0f, MotionPoint::linear, 0.0f } };
    rig.transport = playingHost (5.0);
    EXPECT_NEAR (rig.run().cloudPitch, 24.0f * 0.25f, 1.0e-4f);

    rig.withPulse = false;
    EXPECT_NEAR (rig.run().cloudPitch, 0.0f, 1.0e-4f) << "without a snapshot no lane acts";
}

//==============================================================================
// Clock and lifecycle

TEST (ModulationEngine, ClockWrapsAndResetRestoresTheStart)
{
    ModulationRig rig;
    rig.engine.prepare (1.0); // a one-hertz rate makes a block of n samples n seconds long
    // 1048576 samples at 1 Hz is 1048576 seconds, exactly the wrap point; three more seconds wrap
    // to 3, not 1048579.
    rig.run (1048576);
    EXPECT_EQ (ModulationEngineTestAccess (rig.engine).clockSeconds(), 1048576.0) << "reaching the wrap point is not beyond it";
    rig.run (3);
    EXPECT_EQ (ModulationEngineTestAccess (rig.engine).clockSeconds(), 3.0);

    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 90, (juce::uint8) 127), 0);
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    // Sets velocity, note and mod wheel to non-default values, so the reset below has something to
    // undo.
    rig.run();
    rig.engine.reset();
    EXPECT_EQ (ModulationEngineTestAccess (rig.engine).clockSeconds(), 0.0);
    EXPECT_EQ (ModulationEngineTestAccess (rig.engine).velocity(), 0.0f);
    // Reset puts the note back to 60 out of 127, the same value the engine reads before any note.
    EXPECT_EQ (ModulationEngineTestAccess (rig.engine).note(), 60.0f / 127.0f);
    EXPECT_EQ (ModulationEngineTestAccess (rig.engine).modWheel(), 0.0f);

    rig.engine.prepare (0.0);
    EXPECT_EQ (ModulationEngineTestAccess (rig.engine).sampleRate(), 48000.0);
}

TEST (ModulationEngine, ProcessingNeverAllocates)
{
    ModulationRig rig;

    for (int i = 0; i < ModulationData::numRoutes; ++i)
        rig.data.routes[(size_t) i] = route ((Source) (i % numModulationSources), (Destination) (i % numModulationDestinations), 0.5f);

    for (auto& l : rig.data.lfos)
        l = lfo (LfoWaveform::smoothRandom, 0.3f, true, true);

    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    rig.transport = playingHost (3.0);
    ModulatedParameters out;

    // The counter starts after the rig is built, and process is called directly rather than
    // through run, so neither setup nor midi.clear is counted.
    test::ScopedAllocationCounter counter;
    rig.engine.process (out, &rig.data, &rig.pulse, rig.transport, rig.midi, rig.block, 0.5f, rig.macros.data(), 512);
    EXPECT_EQ (counter.allocations(), 0);
}
