#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/CallbackRig.h"
#include "support/ModulationEngineTestAccess.h"

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlockSize = 512;

    /** A processor that plays a TAPE note on the given source (a constant 0.5 unless told otherwise)
        with the step gate on: at the default 120 BPM every sixteenth (6000 samples) closes for its
        last 600 samples. */
    struct GatedNoteRig : callbackrig::CallbackRig
    {
        explicit GatedNoteRig (juce::AudioBuffer<float> source = makeConstant (48000, 2, 0.5f))
            : CallbackRig (sampleRate, preparedBlockSize)
        {
            set (pid::globalEngine, 2.0f); // TAPE
            set (pid::pulseEnabled, 1.0f);
            set (pid::pulseStepEnabled, 1.0f);
            set (pid::pulseEdge, 0.0f);
            set (pid::pulseLfoSmoothing, 0.0f);
            processor.getSampleDocument().adoptSample (makeSampleData (std::move (source), sampleRate));
        }
    };
}

TEST (PulseGateCallback, HostBlocksLongerThanPreparedAreGatedThroughout)
{
    for (const auto hostBlockSize : { preparedBlockSize, 2048, 5000 })
    {
        SCOPED_TRACE (hostBlockSize);
        GatedNoteRig rig;
        const auto output = rig.renderNote (13000, hostBlockSize);
        const auto crossings = findCrossings (channelSpan (output, 0), 0.25f);

        // The closed tenths of the first two steps, wherever they fall inside a host block.
        ASSERT_EQ (crossings.falling.size(), 2u);
        ASSERT_EQ (crossings.rising.size(), 3u) << "the note's onset and two reopenings";
        EXPECT_NEAR (crossings.falling[0], 5400, 12);
        EXPECT_NEAR (crossings.rising[1], 6000, 12);
        EXPECT_NEAR (crossings.falling[1], 11400, 12);
        EXPECT_NEAR (crossings.rising[2], 12000, 12);
        EXPECT_TRUE (channelsIdentical (output));
    }
}

TEST (PulseGateCallback, GateGainOfABlockIsTheNextBlocksModulationSource)
{
    // The steps hold the gate at 1 - depth = 0.4; a route carries the gate's gain to the balance.
    GatedNoteRig rig;
    rig.set (pid::pulseDepth, 0.6f);
    auto& access = rig.access;

    auto pulse = access.pulseModel().getPattern (0);

    for (auto& step : pulse.steps)
        step = { 0.0f, 1.0f, true, false };

    access.pulseModel().setPattern (0, pulse);

    ModulationData modulation;
    auto& route = modulation.routes[0];
    route.enabled = true;
    route.source = (std::uint8_t) ModulationSource::pulseGate;
    route.destination = (std::uint8_t) ModulationDestination::balance;
    route.amount = 1.0f;
    route.bipolar = false;
    route.smoothingMs = 0.4f;
    access.modulationModel().setData (modulation);

    rig.renderNote (preparedBlockSize, preparedBlockSize);
    EXPECT_NEAR (ModulationEngineTestAccess (access.modulationEngine()).destination (ModulationDestination::balance), 1.0f, 1.0e-6f)
        << "the first block sees the gain the gate had before it: 1";

    rig.renderNote (preparedBlockSize, preparedBlockSize);
    EXPECT_NEAR (access.pulseGate().getLastGain(), 0.4f, 1.0e-6f);
    rig.renderNote (preparedBlockSize, preparedBlockSize);
    EXPECT_NEAR (ModulationEngineTestAccess (access.modulationEngine()).destination (ModulationDestination::balance), 0.4f, 1.0e-6f);
}

TEST (PulseGateCallback, PlacementGatesTheDrySoundOrTheEffectsOutput)
{
    struct Case
    {
        const char* name;
        float placement;
        bool tailInTheClosedTenth;
    };

    // With the reverb on, a gate before the effects lets the tail ring through the closed tenth of
    // a step; a gate after them closes the tail too.
    const Case cases[] = { { "Pre FX", 0.0f, true }, { "Post FX", 1.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GatedNoteRig rig (test::makeSine (2, 48000, sampleRate, 440.0));
        rig.set (pid::pulsePlacement, c.placement);
        rig.set (pid::reverbEnabled, 1.0f);
        rig.set (pid::reverbMix, 1.0f);

        const auto output = rig.renderNote (13000, preparedBlockSize);
        const auto open = rms (channelSpan (output, 0, 3000, 2000));
        const auto closed = rms (channelSpan (output, 0, 5450, 500));
        ASSERT_GT (open, 0.05);

        if (c.tailInTheClosedTenth)
            EXPECT_GT (closed, 0.01 * open);
        else
            EXPECT_LT (closed, 1.0e-6);
    }
}
