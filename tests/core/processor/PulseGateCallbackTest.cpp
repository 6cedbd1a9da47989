#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "support/ProcessorTestAccess.h"
#include "support/SoundKit.h"

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlockSize = 512;

    /** A processor holding a TAPE note on a constant source of 0.5, with the step gate on: at the
        default 120 BPM every sixteenth (6000 samples) closes for its last 600 samples. */
    struct GatedNoteRig
    {
        GatedNoteRig()
        {
            processor.setRateAndBufferSizeDetails (sampleRate, preparedBlockSize);
            processor.prepareToPlay (sampleRate, preparedBlockSize);
            set (pid::globalEngine, 2.0f); // TAPE
            set (pid::pulseEnabled, 1.0f);
            set (pid::pulseStepEnabled, 1.0f);
            set (pid::pulseEdge, 0.0f);
            set (pid::pulseLfoSmoothing, 0.0f);
            processor.getSampleDocument().adoptSample (makeSampleData (makeConstant (48000, 2, 0.5f), sampleRate));
        }

        void set (const char* id, float value) { processor.getValueTreeState().getRawParameterValue (id)->store (value); }

        /** Renders numSamples in host blocks of hostBlockSize, the note starting with the first. */
        juce::AudioBuffer<float> render (int numSamples, int hostBlockSize)
        {
            juce::AudioBuffer<float> output (2, numSamples);

            for (int start = 0; start < numSamples; start += hostBlockSize)
            {
                const auto length = juce::jmin (hostBlockSize, numSamples - start);
                juce::AudioBuffer<float> block (2, length);
                block.clear();
                juce::MidiBuffer midi;

                if (start == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

                processor.processBlock (block, midi);

                for (int ch = 0; ch < 2; ++ch)
                    output.copyFrom (ch, start, block, ch, 0, length);
            }

            return output;
        }

        TesseranAudioProcessor processor;
    };
}

TEST (PulseGateCallback, HostBlocksLongerThanPreparedAreGatedThroughout)
{
    for (const auto hostBlockSize : { preparedBlockSize, 2048, 5000 })
    {
        SCOPED_TRACE (hostBlockSize);
        GatedNoteRig rig;
        const auto output = rig.render (13000, hostBlockSize);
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
    ProcessorTestAccess access (rig.processor);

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

    rig.render (preparedBlockSize, preparedBlockSize);
    EXPECT_NEAR (access.modulationEngine().getDestination (ModulationDestination::balance), 1.0f, 1.0e-6f)
        << "the first block sees the gain the gate had before it: 1";

    rig.render (preparedBlockSize, preparedBlockSize);
    EXPECT_NEAR (access.pulseGate().getLastGain(), 0.4f, 1.0e-6f);
    rig.render (preparedBlockSize, preparedBlockSize);
    EXPECT_NEAR (access.modulationEngine().getDestination (ModulationDestination::balance), 0.4f, 1.0e-6f);
}
