/*
 * Drives PulseGate block by block through GateRig. Before each block the rig reapplies settings
 * and motion, computes a gain curve from a host transport snapshot, and appends that curve through
 * PulseGateTestAccess. It then moves the host position on if the host is playing. Timings are read
 * off crossings of one half, so the shortest edge puts each crossing halfEdgeSamples after the
 * event it marks. Cases cover the step grid, pattern switching, the two processing stages,
 * fade-in, host and own clocks, LFO shapes and lanes, the values left for the editor, and
 * allocation-free processing.
 */
#include <gtest/gtest.h>

#include "engine/PulseFunctions.h"
#include "engine/PulseGate.h"
#include "support/AllocationCounter.h"
#include "support/FixtureFiles.h"
#include "support/PulseGateTestAccess.h"
#include "support/SoundKit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // At 120 BPM and 48 kHz a quarter note is 24000 samples and a sixteenth step 6000.
    constexpr int quarterNoteSamples = 24000;
    // A sixteenth is a quarter of the 24000-sample quarter note.
    constexpr int stepSamples = 6000;

    // The shortest edge, 0.4 ms, moves the gain by 1/19.2 per sample: a full swing crosses one half
    // on the tenth sample.
    constexpr int halfEdgeSamples = 9;

    /** The step gate alone, at full depth, with the shortest edge and no smoothing. */
    PulseSettings stepGate()
    {
        // Zero edge and zero smoothing keep the curve as sharp as the gate allows, so crossings
        // fall at fixed offsets.
        PulseSettings settings;
        settings.enabled = true;
        settings.depth = 1.0f;
        settings.edgeMs = 0.0f;
        settings.lfoSmoothingMs = 0.0f;
        settings.stepEnabled = true;
        settings.stepDepth = 1.0f;
        return settings;
    }

    /** The gate LFO alone, its value passed straight to the gain. */
    PulseSettings lfoGate (int shape)
    {
        // Starting from the step gate keeps depth, edge and smoothing the same; only the step
        // layer gives way to the LFO.
        auto settings = stepGate();
        settings.stepEnabled = false;
        settings.lfoEnabled = true;
        settings.lfoShape = shape;
        return settings;
    }

    // Both isPlaying and hostAnswered are set. A playing flag without an answered position makes
    // the gate run its own clock, as the clock tests show.
    HostTransportSnapshot playingHost (double ppq, double bpm = 120.0)
    {
        HostTransportSnapshot transport;
        transport.bpm = bpm;
        transport.ppqPosition = ppq;
        transport.isPlaying = true;
        transport.hostAnswered = true;
        return transport;
    }

    // A tie keeps a step open through the last tenth that would otherwise close it.
    void setLevels (StepPattern& pattern, float level, bool tie = false)
    {
        for (auto& step : pattern.steps)
        {
            step.level = level;
            step.tie = tie;
        }
    }

    /** One gate run block by block as the processor runs it; a playing host moves on between blocks. */
    struct GateRig
    {
        // block is the chunk length run uses. The gate is prepared for the same size, so no chunk
        // exceeds it unless a test asks.
        explicit GateRig (PulseSettings initial = stepGate(), int preparedBlockSize = blockSize)
            : settings (initial), block (preparedBlockSize)
        {
            gate.prepare (rate, preparedBlockSize);
        }

        /** The gain curve of the next numSamples samples. */
        std::vector<float> run (int numSamples)
        {
            std::vector<float> curve;

            for (int done = 0; done < numSamples;)
            {
                // The last chunk may be shorter than block.
                const auto n = std::min (block, numSamples - done);
                // Passing no motion means no snapshot, and the steps and lane then read as open.
                gate.setParameters (settings, withMotion ? &motion : nullptr);
                gate.computeGainCurve (n, transport);
                // Each block's curve is appended, so the result is one continuous curve across
                // block boundaries.
                const auto computed = PulseGateTestAccess (gate).gainCurve();
                curve.insert (curve.end(), computed.begin(), computed.end());

                // The host advances by n samples' worth of quarter notes, n × bpm / 60 / rate. At
                // 120 BPM, 512 samples are 512 × 2 / 48000 ≈ 0.0213 quarter notes. A stopped host
                // keeps its position.
                if (transport.isPlaying)
                    transport.ppqPosition += n * transport.bpm / 60.0 / rate;

                done += n;
            }

            return curve;
        }

        PulseGate gate;
        PulseSettings settings;
        PulseMotionData motion;
        bool withMotion = true;
        HostTransportSnapshot transport;
        int block;
    };

    // n positions give n - 1 intervals.
    std::vector<int> intervals (const std::vector<int>& positions)
    {
        std::vector<int> result;

        for (size_t i = 1; i < positions.size(); ++i)
            result.push_back (positions[i] - positions[i - 1]);

        return result;
    }

    /** How long the curve stays below one half before each rising crossing. */
    std::vector<int> closedSpans (const Crossings& crossings)
    {
        std::vector<int> spans;

        // A rise with no earlier fall, such as the gate opening from the start, yields no span.
        for (const auto rise : crossings.rising)
        {
            int lastFall = -1;

            for (const auto fall : crossings.falling)
                if (fall < rise)
                    lastFall = fall;

            if (lastFall >= 0)
                spans.push_back (rise - lastFall);
        }

        return spans;
    }

    // Only the first expected.size() values are checked; extra crossings are ignored, but too few
    // fail at once.
    void expectAllNear (const std::vector<int>& values, const std::vector<int>& expected, int tolerance, const char* what)
    {
        ASSERT_GE (values.size(), expected.size()) << what;

        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (values[i], expected[i], tolerance) << what << " " << i;
    }
}

//==============================================================================
// The step grid

TEST (PulseGate, StepsLastASixteenthAndUntiedStepsCloseForTheirLastTenth)
{
    struct Case
    {
        const char* name;
        float swingPercent;
        std::vector<int> stepLengths; // from the second step on
        std::vector<int> closedLengths;
    };

    // With swing the first step of each pair lengthens and the second shortens by the same amount.
    // At 100 % a 12000-sample pair splits 9000 and 3000; at 50 % it splits 7500 and 4500. The
    // closed part is a tenth of each step's own length.
    const Case cases[] = {
        { "straight", 0.0f, { 6000, 6000, 6000 }, { 600, 600, 600, 600 } },
        { "swing 100 %", 100.0f, { 3000, 9000, 3000 }, { 900, 300, 900, 300 } },
        { "swing 50 %", 50.0f, { 4500, 7500, 4500 }, { 750, 450, 750, 450 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GateRig rig;
        rig.settings.swing = c.swingPercent;
        rig.transport = playingHost (0.0);

        // Four steps plus 2000 samples, so the fifth step's opening is also seen.
        const auto curve = rig.run (4 * stepSamples + 2000);
        const auto crossings = findCrossings (spanOf (curve), 0.5f);

        // A step starts where the gate opens again after its predecessor's closed tenth.
        expectAllNear (intervals (crossings.rising), c.stepLengths, 1, "step length");
        expectAllNear (closedSpans (crossings), c.closedLengths, 1, "closed length");
        // closedLengths[0] × 10 is the first step's length, for example 9000 at full swing. The
        // first rise is the second step opening, which crosses one half halfEdgeSamples later.
        EXPECT_NEAR (crossings.rising.front(), (int) (c.closedLengths[0] * 10) + halfEdgeSamples, 1) << "first step ends";
        // Sample 3000 lies in the open part of the first step at every swing amount used here.
        EXPECT_EQ (curve[(size_t) stepSamples / 2], 1.0f) << "open in the middle of the step";
    }
}

TEST (PulseGate, StepLevelProbabilityAccentAndTieShapeTheStep)
{
    struct Case
    {
        const char* name;
        StepPattern::Step step;
        float depth, stepDepth;
        float middle, lastTenth; // gain in the middle of the step and in its last tenth
    };

    // Step fields are given as level, probability, tie and accent. The expected values fit gain =
    // 1 - depth × stepDepth × (1 - level), with an accent scaling level by 1.25 capped at 1. An
    // unfired step counts as level 0, so probability 0 at both depths 0.5 gives 1 - 0.25 = 0.75.
    const Case cases[] = {
        { "level 1", { 1.0f, 1.0f, false, false }, 1.0f, 1.0f, 1.0f, 0.0f },
        { "level 0.3", { 0.3f, 1.0f, false, false }, 1.0f, 1.0f, 0.3f, 0.0f },
        { "accent lifts 0.9 to 1, not 1.125", { 0.9f, 1.0f, false, true }, 1.0f, 1.0f, 1.0f, 0.0f },
        { "accent lifts 0.4 to 0.5", { 0.4f, 1.0f, false, true }, 1.0f, 1.0f, 0.5f, 0.0f },
        { "a tied step stays open", { 1.0f, 1.0f, true, false }, 1.0f, 1.0f, 1.0f, 1.0f },
        { "probability 0 never fires", { 1.0f, 0.0f, true, false }, 0.5f, 0.5f, 0.75f, 0.75f },
        { "step depth scales the closing", { 0.0f, 1.0f, false, false }, 1.0f, 0.4f, 0.6f, 0.6f },
        { "gate depth scales the closing", { 0.0f, 1.0f, false, false }, 0.25f, 1.0f, 0.75f, 0.75f },
        { "depth 0 leaves the gain at 1", { 0.0f, 0.0f, false, false }, 0.0f, 1.0f, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GateRig rig;
        rig.settings.depth = c.depth;
        rig.settings.stepDepth = c.stepDepth;
        rig.motion.patterns[0].steps.fill (c.step);
        rig.transport = playingHost (0.0);

        const auto curve = rig.run (stepSamples);
        EXPECT_NEAR (curve[stepSamples / 2], c.middle, 1.0e-5f);
        // Sample 5900 lies in the last tenth (5400 to 6000) and well past the closing edge.
        EXPECT_NEAR (curve[stepSamples - 100], c.lastTenth, 1.0e-5f);
    }
}

TEST (PulseGate, ProbabilityDrawsRepeatForTheSameSeedAndPosition)
{
    constexpr int numSteps = 64;

    auto drawsOf = [] (int seed, bool secondPass)
    {
        GateRig rig;
        rig.settings.stepSeed = seed;
        rig.settings.patternLength = numSteps;

        // Level 1, probability 0.5 and tied: a fired step stays open for its whole length, while a
        // missed draw leaves it closed.
        for (auto& step : rig.motion.patterns[0].steps)
            step = { 1.0f, 0.5f, true, false };

        if (secondPass)
        {
            // The host plays elsewhere first, stops, and starts again from the top.
            rig.transport = playingHost (40.0);
            rig.run (20000);
            rig.transport.isPlaying = false;
            rig.run (5000);
        }

        rig.transport = playingHost (0.0);
        const auto curve = rig.run (numSteps * stepSamples);
        std::vector<bool> fired;

        for (int k = 0; k < numSteps; ++k)
            fired.push_back (curve[(size_t) (k * stepSamples + stepSamples / 2)] > 0.5f);

        return fired;
    };

    const auto first = drawsOf (0, false);
    EXPECT_EQ (drawsOf (0, false), first) << "a fresh gate";
    // The stop-and-restart must not carry any draw state over; only seed and position decide.
    EXPECT_EQ (drawsOf (0, true), first) << "a second pass over the same positions";
    EXPECT_NE (drawsOf (1, false), first) << "another seed draws differently";

    const auto firedCount = std::count (first.begin(), first.end(), true);
    // 64 draws at probability 0.5 should fire well inside 17 to 47 times.
    EXPECT_GT (firedCount, 16);
    EXPECT_LT (firedCount, 48);

    // The draw of a step is the hash of its place in time with the seed in the upper word.
    for (int k = 0; k < numSteps; ++k)
        EXPECT_EQ (first[(size_t) k], hashToUnitFloat ((std::uint64_t) k) <= 0.5f) << "step " << k;

    const auto seeded = drawsOf (3, false);

    for (int k = 0; k < numSteps; ++k)
        EXPECT_EQ (seeded[(size_t) k], hashToUnitFloat ((std::uint64_t) k ^ (std::uint64_t { 3 } << 32)) <= 0.5f) << "step " << k;
}

//==============================================================================
// Pattern switching

TEST (PulseGate, QuantizedPatternSwitchWaitsForTheNextPatternCycle)
{
    // Four-step patterns: a cycle is one quarter note. Slot 0 is open, slot 1 closed; both tied so
    // that only the pattern change closes the gate.
    constexpr int cycleSamples = quarterNoteSamples;

    struct Case
    {
        const char* name;
        bool quantized;
        bool choosePlayingAgain;   // back to pattern 1 before the boundary
        int closesAt;              // where the gain falls through one half; -1 never
    };

    // The choice is made after 6000 samples. Quantized, it waits for the second cycle at 24000 and
    // closes 9 samples later. Not quantized, it takes effect at the next block, which starts at
    // 6000.
    const Case cases[] = {
        { "quantized: at the cycle boundary", true, false, cycleSamples + halfEdgeSamples },
        { "not quantized: at the next block", false, false, 6000 + halfEdgeSamples },
        { "choosing the playing pattern again cancels the change", true, true, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GateRig rig;
        rig.settings.patternLength = 4;
        rig.settings.quantizedSwitch = c.quantized;
        setLevels (rig.motion.patterns[0], 1.0f, true);
        setLevels (rig.motion.patterns[1], 0.0f, true);
        rig.transport = playingHost (0.0);

        auto curve = rig.run (6000);
        // settings.pattern counts from 1 while getCurrentPattern counts from 0, so choosing 2
        // selects slot 1.
        rig.settings.pattern = 2;
        const auto afterChoice = rig.run (2000);
        curve.insert (curve.end(), afterChoice.begin(), afterChoice.end());
        EXPECT_EQ (rig.gate.getCurrentPattern(), c.quantized ? 0 : 1);

        if (c.choosePlayingAgain)
            rig.settings.pattern = 1;

        // This runs to the end of the second cycle, 48000 samples in all.
        const auto rest = rig.run (2 * cycleSamples - 8000);
        curve.insert (curve.end(), rest.begin(), rest.end());

        const auto falls = findCrossings (spanOf (curve), 0.5f).falling;

        if (c.closesAt < 0)
        {
            // Cancelled, the gate never falls and slot 0 keeps playing.
            EXPECT_TRUE (falls.empty());
            EXPECT_EQ (rig.gate.getCurrentPattern(), 0);
        }
        else
        {
            ASSERT_EQ (falls.size(), 1u);
            EXPECT_NEAR (falls.front(), c.closesAt, 1);
            EXPECT_EQ (rig.gate.getCurrentPattern(), 1);
        }
    }
}

TEST (PulseGate, WaitingPatternKeepsWaitingWhileTheStepGateIsOff)
{
    GateRig rig;
    rig.settings.patternLength = 4;
    rig.transport = playingHost (0.0);
    rig.run (6000);

    // Pattern 5 is slot 4, chosen while quantized switching waits for a cycle boundary.
    rig.settings.pattern = 5;
    rig.settings.stepEnabled = false;
    rig.run (3 * quarterNoteSamples);
    EXPECT_EQ (rig.gate.getCurrentPattern(), 0) << "cycle boundaries pass unnoticed while the steps are off";

    // The switch happens only when a step is evaluated in a new cycle, so turning steps back on is
    // what lets it through.
    rig.settings.stepEnabled = true;
    rig.run (blockSize);
    EXPECT_EQ (rig.gate.getCurrentPattern(), 4) << "the first step evaluated in a new cycle takes the waiting pattern";
}

//==============================================================================
// Stages and placement

TEST (PulseGate, MovingThePlacementSlewsBothStagesWithoutAJump)
{
    // The steps hold the gain at 0.25; the signal is a constant 1 that shows the product of both stages.
    GateRig rig;
    // Depth 0.75 over closed steps holds the gain at 0.25. A 2 ms edge limits the change to 1/96
    // per sample.
    rig.settings.depth = 0.75f;
    rig.settings.edgeMs = 2.0f;
    setLevels (rig.motion.patterns[0], 0.0f, true);
    const auto slewStep = 1.0f / (0.002f * (float) rate);

    juce::AudioBuffer<float> output (1, 40 * blockSize);

    for (int block = 0; block < 40; ++block)
    {
        // The first 20 blocks run pre-effects and the last 20 post-effects.
        rig.settings.placement = block < 20 ? PulsePlacement::preEffects : PulsePlacement::postEffects;
        auto audio = makeConstant (blockSize, 1, 1.0f);
        rig.gate.setParameters (rig.settings, &rig.motion);
        // Both stages process the same buffer each block; the output is their product on a signal
        // of 1.
        rig.gate.processPre (audio, rig.transport);
        rig.gate.processPost (audio);
        output.copyFrom (0, block * blockSize, audio, 0, 0, blockSize);
    }

    // Blocks 10 to 19 have settled and lie before the switch.
    const auto settled = channelSpan (output, 0, 10 * blockSize, 10 * blockSize);
    EXPECT_NEAR (peak (settled), 0.25f, 1.0e-6f) << "pre-effects: the gain acts once";

    // Blocks 19 and 20 span the switch. No sample-to-sample change may exceed one slew step, and
    // the 1.0001 factor allows for rounding.
    EXPECT_LE (findLargestStep (channelSpan (output, 0, 19 * blockSize, 2 * blockSize)).size, slewStep * 1.0001f);
    EXPECT_NEAR (PulseGateTestAccess (rig.gate).preStageGain(), 1.0f, 1.0e-6f) << "the pre stage has eased back to 1";
    EXPECT_NEAR (PulseGateTestAccess (rig.gate).postStageGain(), 0.25f, 1.0e-6f) << "the post stage carries the gate";
    EXPECT_NEAR (output.getSample (0, 40 * blockSize - 1), 0.25f, 1.0e-6f) << "still acting once";
}

TEST (PulseGate, SwitchedOffGateEasesToOneAndThenPassesAudioUntouched)
{
    // Tied level-0 steps close the gate fully before it is switched off.
    GateRig rig;
    setLevels (rig.motion.patterns[0], 0.0f, true);
    rig.run (2 * blockSize);
    ASSERT_NEAR (rig.gate.getLastGain(), 0.0f, 1.0e-6f);

    rig.settings.enabled = false;
    const auto curve = rig.run (blockSize);
    // After ten samples the gain is 10/19.2. By sample 19 it would pass 1, so it sits at exactly
    // 1.
    EXPECT_NEAR (curve[9], 10.0f / 19.2f, 1.0e-4f) << "rises at the edge rate";
    EXPECT_EQ (curve[19], 1.0f);

    const auto noise = test::makeNoise (2, blockSize, 5);
    auto audio = noise;
    rig.gate.setParameters (rig.settings, &rig.motion);
    rig.gate.processPre (audio, rig.transport);
    rig.gate.processPost (audio);

    // Once the gain rests at 1, both channels must come out bit-identical to the noise.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (audio.getSample (ch, i), noise.getSample (ch, i));
}

TEST (PulseGate, EveryChannelGetsTheSameGainAndOnlyTheCurveIsGated)
{
    GateRig rig;
    // Depth 0.5 over closed steps gives a steady gain of 0.5.
    rig.settings.depth = 0.5f;
    setLevels (rig.motion.patterns[0], 0.0f, true);
    rig.run (blockSize);

    auto audio = makeConstant (blockSize, 2, 1.0f);
    rig.gate.setParameters (rig.settings, &rig.motion);
    // The curve covers only 200 samples, shorter than the 512-sample buffer.
    rig.gate.computeGainCurve (200, rig.transport);

    auto stageGain = 1.0f;
    // stageGain goes in as 1 and comes back holding the gain the curve ended on.
    rig.gate.applyGain (audio, true, stageGain);
    EXPECT_TRUE (channelsIdentical (audio));
    EXPECT_NEAR (audio.getSample (0, 199), 0.5f, 1.0e-6f);
    EXPECT_EQ (audio.getSample (0, 200), 1.0f) << "samples beyond the curve are left alone";
    EXPECT_NEAR (stageGain, 0.5f, 1.0e-6f);
}

//==============================================================================
// Fade-in

TEST (PulseGate, FadeInRampsTheDepthFromTheEnableEdge)
{
    GateRig rig;
    // The expected values fit a depth that ramps linearly over 4800 samples: at 1200 the gain is 1
    // - 0.25 = 0.75, and at 2400 it is 0.5.
    rig.settings.lfoFadeInMs = 100.0f; // 4800 samples
    setLevels (rig.motion.patterns[0], 0.0f, true);

    // One block off and then on gives the enable edge that restarts the fade.
    rig.settings.enabled = false;
    rig.run (blockSize);
    rig.settings.enabled = true;
    const auto curve = rig.run (6000);

    EXPECT_EQ (curve[0], 1.0f) << "a fade that has just restarted leaves the gain at 1";
    EXPECT_NEAR (curve[1200], 0.75f, 1.0e-4f);
    EXPECT_NEAR (curve[2400], 0.5f, 1.0e-4f);
    EXPECT_NEAR (curve[5000], 0.0f, 1.0e-6f);

    // Already on after a reset: full depth at once.
    rig.gate.reset();
    EXPECT_NEAR (rig.run (blockSize)[30], 0.0f, 1.0e-6f);
}

//==============================================================================
// Clocks

TEST (PulseGate, StepClockFollowsTheHostWhileItPlaysAndItsOwnClockOtherwise)
{
    // The step of the block's last sample after the blocks given, at 120 BPM.
    struct Phase
    {
        HostTransportSnapshot transport;
        int numSamples;
    };

    struct Case
    {
        const char* name;
        std::vector<Phase> phases;
        int lastStep;
    };

    auto stopped = [] { return HostTransportSnapshot {}; };
    auto unanswered = []
    {
        auto transport = playingHost (2.0);
        transport.hostAnswered = false;
        return transport;
    };

    // There are four steps per quarter note and a 16-step pattern. Host 2 is step 8, and host 5 is
    // step 20, which wraps to 4. The own clock after 18512 samples is step 3. Host 2.5 is step 10,
    // and 2560 further own-clock samples stay inside that 6000-sample step.
    const Case cases[] = {
        { "host position 2 quarter notes is step 8", { { playingHost (2.0), blockSize } }, 8 },
        { "host position wraps into the pattern", { { playingHost (5.0), blockSize } }, 4 },
        { "own clock from 0", { { stopped(), 3 * stepSamples + blockSize } }, 3 },
        { "a playing flag without an answered position runs the own clock", { { unanswered(), blockSize } }, 0 },
        { "the own clock goes on from where the host stopped",
          { { playingHost (2.5), blockSize }, { stopped(), 5 * blockSize } }, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GateRig rig;

        for (const auto& phase : c.phases)
        {
            rig.transport = phase.transport;
            rig.run (phase.numSamples);
        }

        EXPECT_EQ (rig.gate.getLastStep(), c.lastStep);
    }
}

TEST (PulseGate, HostStartWithRetriggerRestartsTheClocksAndTheFadeIn)
{
    for (const auto retrigger : { true, false })
    {
        SCOPED_TRACE (retrigger);
        // A free 1 Hz saw up runs 30000 samples, 0.625 of a cycle.
        GateRig rig (lfoGate (2));
        rig.settings.retrigger = retrigger;
        rig.settings.lfoSync = false;
        rig.settings.lfoRateHz = 1.0f;
        rig.run (30000);
        ASSERT_GT (PulseGateTestAccess (rig.gate).lfoPhase(), 0.5);

        rig.transport = playingHost (0.0);
        rig.transport.hostAnswered = false; // the own clocks run on
        rig.run (blockSize);

        if (retrigger)
        {
            // Retrigger restarts the phase at host start, so one block later it is 512/48000
            // cycles. The fade-in counter has counted the same 512 samples.
            EXPECT_NEAR (PulseGateTestAccess (rig.gate).lfoPhase(), blockSize / rate, 1.0e-12);
            EXPECT_EQ (PulseGateTestAccess (rig.gate).fadeInCounter(), (double) blockSize);
        }
        else
        {
            // Without retrigger the phase runs on from 30000 samples.
            EXPECT_NEAR (PulseGateTestAccess (rig.gate).lfoPhase(), (30000 + blockSize) / rate, 1.0e-9);
        }
    }
}

TEST (PulseGate, LfoPeriodFollowsItsDivisionOrRate)
{
    struct Case
    {
        const char* name;
        bool sync;
        int division;
        float rateHz;
        HostTransportSnapshot transport;
        int period;
    };

    auto threeFour = playingHost (0.0);
    threeFour.timeSigNumerator = 3;

    // Division indices follow syncDivisionMultiplier: 13 is 1 quarter note, 9 a third of one, and
    // 18 a bar. A negative rate clamps to 0.001 Hz, whose 48-million-sample cycle shows no rise
    // within the run.
    const Case cases[] = {
        { "1/4 synced to a playing host", true, 13, 0.0f, playingHost (0.0), 24000 },
        { "1/4 with the host stopped: own clock", true, 13, 0.0f, HostTransportSnapshot {}, 24000 },
        { "1/8 T", true, 9, 0.0f, playingHost (0.0), 8000 },
        { "1 bar of 3/4", true, 18, 0.0f, threeFour, 72000 },
        { "1/4 at 90 BPM", true, 13, 0.0f, playingHost (0.0, 90.0), 32000 },
        { "free 2 Hz", false, 13, 2.0f, playingHost (0.0), 24000 },
        { "a negative rate runs at the 0.001 Hz floor", false, 13, -5.0f, HostTransportSnapshot {}, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GateRig rig (lfoGate (4)); // square: opens at the start of every cycle
        rig.settings.lfoSync = c.sync;
        rig.settings.lfoRateSync = c.division;
        rig.settings.lfoRateHz = c.rateHz;
        rig.transport = c.transport;

        // Four of the longest 72000-sample periods.
        const auto curve = rig.run (4 * 72000);
        const auto rises = findCrossings (spanOf (curve), 0.5f).rising;

        if (c.period < 0)
        {
            EXPECT_TRUE (rises.empty());
            continue;
        }

        ASSERT_GE (rises.size(), 3u);

        for (const auto interval : intervals (rises))
            EXPECT_NEAR (interval, c.period, 1);
    }
}

TEST (PulseGate, SyncedLfoStartsFromTheHostPosition)
{
    GateRig rig (lfoGate (4));
    rig.settings.lfoRateSync = 13;
    rig.transport = playingHost (0.5); // half way through a quarter-note cycle: the square is low

    const auto curve = rig.run (quarterNoteSamples);
    // At 0.5 quarter notes the square is in its low half.
    EXPECT_EQ (curve[100], 0.0f);
    // The next cycle starts 12000 samples, half a quarter note, later.
    EXPECT_NEAR (findCrossings (spanOf (curve), 0.5f).rising.front(), 12000 + halfEdgeSamples, 1);

    // A playing flag without an answered position is no position: the own clock starts at 0.
    GateRig unanswered (rig.settings);
    unanswered.transport = playingHost (0.5);
    unanswered.transport.hostAnswered = false;
    // From the own clock at 0 the square starts high.
    EXPECT_EQ (unanswered.run (quarterNoteSamples)[100], 1.0f);
}

TEST (PulseGate, LfoClockWrapsByWholeCycles)
{
    // 2048.25 cycles per block: after 512 blocks the clock has run 1048704 cycles and wraps to 128.
    GateRig rig (lfoGate (2));
    rig.settings.lfoSync = false;
    // 192023.4375 × 512 / 48000 is exactly 2048.25 cycles per block.
    rig.settings.lfoRateHz = 192023.4375f;
    rig.run (512 * blockSize);

    // 1048704 less 2^20 whole cycles is 128. The values are exact binary fractions, so EXPECT_EQ
    // is used.
    EXPECT_EQ (PulseGateTestAccess (rig.gate).lfoPhase(), 128.0);

    rig.run (blockSize);
    EXPECT_EQ (PulseGateTestAccess (rig.gate).lfoPhase(), 2176.25) << "the fraction runs on unchanged";
}

//==============================================================================
// LFO shapes and the lanes

TEST (PulseGate, LfoShapesFollowTheirFormulas)
{
    const auto ramp = MotionLane { { 0.0f, 0.0f, MotionPoint::linear, 0.0f }, { 1.0f, 1.0f, MotionPoint::linear, 0.0f } };
    const auto pi = juce::MathConstants<double>::pi;

    struct Case
    {
        const char* name;
        int shape;
        double phase; // cycles at the evaluated sample
        float expected;
        const MotionLane* lane;
    };

    // Smooth random at phase 2.25 eases from the value keyed by cycle 2 to that of cycle 3. The
    // cosine weight is 0.5 - 0.5 cos(π × 0.25).
    const auto smooth = hashToUnitFloat (2) + (hashToUnitFloat (3) - hashToUnitFloat (2)) * (float) (0.5 - 0.5 * std::cos (pi * 0.25));

    // Each phase lies far enough from the shape's last jump for the shortest edge to have caught up.
    const Case cases[] = {
        { "sine starts at 1", 0, 0.0, 1.0f, nullptr },
        { "sine", 0, 0.1, (float) (0.5 + 0.5 * std::cos (0.2 * pi)), nullptr },
        { "triangle", 1, 0.1, 0.8f, nullptr },
        { "saw up", 2, 0.1, 0.1f, nullptr },
        { "saw down", 3, 0.1, 0.9f, nullptr },
        { "square high", 4, 0.4, 1.0f, nullptr },
        { "square low", 4, 0.6, 0.0f, nullptr },
        { "pulse below the width", 5, 0.2, 1.0f, nullptr },
        { "pulse above the width", 5, 0.3, 0.0f, nullptr },
        { "sample and hold", 6, 5.3, hashToUnitFloat (5), nullptr },
        { "smooth random", 7, 2.25, smooth, nullptr },
        { "custom plays the lane", 8, 1.3, 0.3f, &ramp },
        { "custom without a lane", 8, 1.3, 1.0f, nullptr },
        { "an unknown shape is a square", 42, 0.6, 0.0f, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GateRig rig (lfoGate (c.shape));
        rig.settings.lfoSync = false;
        rig.settings.lfoRateHz = 1.0f;
        rig.settings.lfoWidth = 0.25f;
        // Without motion the custom shape has no lane and reads 1.
        rig.withMotion = c.lane != nullptr;

        if (c.lane != nullptr)
            rig.motion.lanes[PulseMotionData::ampLane] = *c.lane;

        // Half of the phase comes from the clock, half from the two phase offsets.
        rig.settings.lfoPhase = (float) (c.phase * 0.25);
        rig.settings.phase = (float) (c.phase * 0.25);
        const auto offset = (int) std::lround (c.phase * 0.5 * rate);

        EXPECT_NEAR (rig.run (offset + 1)[(size_t) offset], c.expected, 1.0e-4f);
    }
}

TEST (PulseGate, SwingStretchesTheLfoCyclesInPairs)
{
    GateRig rig (lfoGate (2));
    rig.settings.lfoSync = false;
    rig.settings.lfoRateHz = 1.0f;
    rig.settings.swing = 100.0f;
    rig.withMotion = false;
    // A saw up at 1 Hz with full swing. The expected values fit 1.2/1.5 = 0.8, then 0.25/0.5 =
    // 0.5, then a new pair with 0.3/1.5 = 0.2.
    const auto curve = rig.run ((int) (2.3 * rate) + 1);

    // The first cycle of a pair lasts 1.5 cycles, the second 0.5.
    EXPECT_NEAR (curve[(size_t) (1.2 * rate)], 0.8f, 1.0e-4f);
    EXPECT_NEAR (curve[(size_t) (1.75 * rate)], 0.5f, 1.0e-4f);
    EXPECT_NEAR (curve[(size_t) (2.3 * rate)], 0.2f, 1.0e-4f);
}

TEST (PulseGate, AmpLaneSpansOnePatternCycleUnlessTheCustomShapePlaysIt)
{
    struct Case
    {
        const char* name;
        bool customLfo;
        int sample;
        float expected;
    };

    // A rising lane over a 16-step cycle (96000 samples); the Custom LFO runs a quarter note (24000).
    const Case cases[] = {
        { "lane over the pattern cycle", false, 24000, 0.25f },
        { "lane over the pattern cycle, half way", false, 48000, 0.5f },
        { "custom shape: once per LFO cycle, not twice", true, 6000, 0.25f },
        { "custom shape, next cycle", true, 36000, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GateRig rig (c.customLfo ? lfoGate (8) : lfoGate (4));
        // For the lane cases the LFO is off, so only the lane shapes the gain.
        rig.settings.lfoEnabled = c.customLfo;
        rig.settings.lfoRateSync = 13;
        rig.motion.lanes[PulseMotionData::ampLane] = { { 0.0f, 0.0f, MotionPoint::linear, 0.0f },
                                                       { 1.0f, 1.0f, MotionPoint::linear, 0.0f } };
        rig.transport = playingHost (0.0);

        EXPECT_NEAR (rig.run (c.sample + 1)[(size_t) c.sample], c.expected, 1.0e-4f);
    }
}

TEST (PulseGate, WithoutASnapshotStepsAndLaneAreOpen)
{
    GateRig rig;
    rig.withMotion = false;
    rig.transport = playingHost (0.0);

    for (const auto gain : rig.run (stepSamples))
        ASSERT_EQ (gain, 1.0f);

    // A missing snapshot means no step is evaluated, so the step reads -1.
    EXPECT_EQ (rig.gate.getLastStep(), -1) << "no step was evaluated";
}

//==============================================================================
// What the editor and the modulation engine read

TEST (PulseGate, LeavesTheLastGainStepAndAGainHistoryForTheEditor)
{
    GateRig rig;
    rig.settings.lfoEnabled = true;
    rig.settings.lfoShape = 2; // a saw makes every history entry different
    // Host position 0.25 quarter notes is step 1.
    rig.transport = playingHost (0.25);
    const auto startIndex = rig.gate.getHistoryWriteIndex();

    const auto curve = rig.run (blockSize);
    EXPECT_EQ (rig.gate.getLastGain(), curve.back());
    EXPECT_EQ (rig.gate.getLastStep(), 1);
    EXPECT_EQ (rig.gate.getCurrentPattern(), 0);
    EXPECT_EQ (rig.gate.getHistoryWriteIndex(), (startIndex + blockSize / PulseGate::samplesPerHistoryEntry) % PulseGate::historySize);

    // Each entry holds the gain of the last sample of its 32-sample slice.
    for (int entry = 0; entry < blockSize / PulseGate::samplesPerHistoryEntry; ++entry)
        EXPECT_EQ (rig.gate.getHistoryGain (startIndex + entry), curve[(size_t) (entry * 32 + 31)]) << entry;

    // The ring wraps after 256 entries.
    rig.run (PulseGate::historySize * PulseGate::samplesPerHistoryEntry);
    EXPECT_EQ (rig.gate.getHistoryWriteIndex(), (startIndex + blockSize / PulseGate::samplesPerHistoryEntry) % PulseGate::historySize);

    rig.settings.stepEnabled = false;
    rig.run (blockSize);
    // With steps off the step readout goes back to -1.
    EXPECT_EQ (rig.gate.getLastStep(), -1);
}

TEST (PulseGate, SwitchedOffGateKeepsTheHistoryAndClocksGoing)
{
    // An off gate at rest takes a short way; it must leave the same traces as a gate that works its
    // curve out to 1 sample by sample (on, at depth 0), whatever the block lengths.
    GateRig off (lfoGate (2)), zeroDepth (lfoGate (2));
    off.settings.enabled = false;
    zeroDepth.settings.depth = 0.0f;

    // Lengths such as 7 and 45 are not whole entries, so the off gate must carry partial slices
    // across blocks just as the working one does.
    for (const auto length : { 100, 512, 7, 300, 512, 45 })
    {
        const auto offCurve = off.run (length);
        // The curves are compared exactly: the short way must give exactly the samples of the full
        // one.
        EXPECT_EQ (offCurve, zeroDepth.run (length));
        EXPECT_EQ (off.gate.getHistoryWriteIndex(), zeroDepth.gate.getHistoryWriteIndex()) << length;
        EXPECT_EQ (PulseGateTestAccess (off.gate).lfoPhase(), PulseGateTestAccess (zeroDepth.gate).lfoPhase());
        EXPECT_EQ (off.gate.getLastGain(), 1.0f);
    }

    for (int slot = 0; slot < PulseGate::historySize; ++slot)
        EXPECT_EQ (off.gate.getHistoryGain (slot), zeroDepth.gate.getHistoryGain (slot)) << slot;

    // Switched on again, it works its curve out once more.
    off.settings.enabled = true;
    off.settings.stepEnabled = true;
    setLevels (off.motion.patterns[0], 0.0f, true);
    // Turning it back on with closed steps, the gain reaches 0 within one block.
    EXPECT_EQ (off.run (blockSize).back(), 0.0f);
}

TEST (PulseGate, BlockLongerThanPreparedComputesOnlyThePreparedLength)
{
    // The LFO runs a 1/8 note at 120 BPM: 4 cycles per second.
    GateRig rig (lfoGate (2), 256);
    rig.gate.setParameters (rig.settings, &rig.motion);
    // 1000 samples are asked of a gate prepared for 256; an empty snapshot is a stopped host.
    rig.gate.computeGainCurve (1000, {});
    EXPECT_EQ (PulseGateTestAccess (rig.gate).curveLength(), 256);
    // At 4 cycles per second, 256 samples move the phase 4 × 256 / 48000.
    EXPECT_DOUBLE_EQ (PulseGateTestAccess (rig.gate).lfoPhase(), 4.0 * 256 / rate) << "the clock moves by what was computed";

    // A negative length computes nothing.
    rig.gate.computeGainCurve (-5, {});
    EXPECT_EQ (PulseGateTestAccess (rig.gate).curveLength(), 0);

    rig.gate.prepare (rate, 4);
    rig.gate.computeGainCurve (100, {});
    EXPECT_EQ (PulseGateTestAccess (rig.gate).curveLength(), 16) << "the curve never holds fewer than 16 samples";
}

TEST (PulseGate, ClocksRecoverFromAPositionOrRateThatIsNotFinite)
{
    struct Case
    {
        const char* name;
        double ppq;
        float rateHz;
    };

    const Case cases[] = {
        { "host position NaN", std::numeric_limits<double>::quiet_NaN(), 1.0f },
        { "free rate infinite", 0.0, std::numeric_limits<float>::infinity() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GateRig rig (lfoGate (2));
        rig.settings.stepEnabled = true;
        rig.settings.lfoSync = false;
        rig.settings.lfoRateHz = c.rateHz;
        rig.transport = playingHost (c.ppq);

        // A NaN position or infinite rate must still give finite gains.
        for (const auto gain : rig.run (blockSize))
            ASSERT_TRUE (std::isfinite (gain));

        // The host stops and the rate comes back: the own clocks run on from a usable place.
        rig.transport.isPlaying = false;
        rig.settings.lfoRateHz = 1.0f;
        rig.run (4 * stepSamples + 1000);
        EXPECT_TRUE (std::isfinite (PulseGateTestAccess (rig.gate).lfoPhase()));
        // 4 × 6000 + 1000 samples from position 0 end in step 4.
        EXPECT_EQ (rig.gate.getLastStep(), 4) << "the steps go on from position 0";
    }
}

TEST (PulseGate, ProcessingNeverAllocates)
{
    // Smooth random, steps and a curved amp lane run together, so the allocation check covers many
    // code paths at once.
    GateRig rig (lfoGate (7));
    rig.settings.stepEnabled = true;
    rig.motion.lanes[PulseMotionData::ampLane] = { { 0.0f, 0.2f, MotionPoint::curve, 0.5f }, { 1.0f, 1.0f, MotionPoint::linear, 0.0f } };
    rig.transport = playingHost (3.0);
    auto audio = makeConstant (blockSize, 2, 0.5f);

    // The counter counts allocations during its scope. Placement alternates, so both stages and
    // the switching between them are covered.
    test::ScopedAllocationCounter counter;

    for (int block = 0; block < 8; ++block)
    {
        rig.settings.placement = block % 2 == 0 ? PulsePlacement::preEffects : PulsePlacement::postEffects;
        rig.gate.setParameters (rig.settings, &rig.motion);
        rig.gate.processPre (audio, rig.transport);
        rig.gate.processPost (audio);
    }

    EXPECT_EQ (counter.allocations(), 0);
}
