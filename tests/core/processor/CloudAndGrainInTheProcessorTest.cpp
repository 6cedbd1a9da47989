#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/FixtureFiles.h"
#include "support/SoundKit.h"

#include <map>
#include <vector>

using namespace tesseran;
using namespace tesseran::soundkit;

//==============================================================================
// CLOUD (through the cached player in a realtime instance, through the live engine offline) and
// GRAIN, played through the whole audio callback: they sound, and nothing on the way allocates.

TEST (CloudAndGrainInTheProcessor, PlayWithoutAllocating)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, numBlocks = 120;

    struct Row
    {
        const char* name;
        bool realtime;
        std::map<const char*, float> parameters;
    };

    const std::vector<Row> rows {
        { "CLOUD through the cached player", true, { { pid::globalEngine, 0.0f } } },
        { "CLOUD offline, largest window, every stage", false,
          { { pid::globalEngine, 0.0f }, { pid::cloudWindow, 1.0f }, { pid::cloudBlur, 0.6f }, { pid::cloudPhase, 0.5f },
            { pid::cloudHarmonicTilt, 0.4f }, { pid::cloudPitch, 5.0f }, { pid::cloudTransientBlend, 0.3f } } },
        { "GRAIN, dense and long", true,
          { { pid::globalEngine, 3.0f }, { pid::grainDensity, 100.0f }, { pid::grainSize, 500.0f }, { pid::grainSpray, 0.5f },
            { pid::grainPitchRandom, 3.0f }, { pid::grainPanRandom, 1.0f } } },
    };

    // Every block carries a long SysEx, which a parsed MIDI message would copy to the heap.
    std::vector<juce::uint8> sysexBytes (300, 0x11);
    const auto sysex = juce::MidiMessage::createSysExMessage (sysexBytes.data(), (int) sysexBytes.size());

    for (const auto& row : rows)
    {
        TesseranAudioProcessor processor (row.realtime);
        processor.getSampleDocument().adoptSample (makeSampleData (test::makeNoise (2, 4 * 48000, 23), rate));

        for (const auto& [id, value] : row.parameters)
            processor.getValueTreeState().getRawParameterValue (id)->store (value);

        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> block (2, blockSize), output (2, blockSize * numBlocks);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        std::int64_t allocations = 0, frees = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            midi.clear();
            midi.addEvent (sysex, 10);

            // A note, a retrigger and a chord, so that every voice path runs.
            if (b == 0 || b == 40)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 100);

            if (b == 80)
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 127), 200);
                midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 127), 200);
            }

            {
                test::ScopedAllocationCounter counter;
                processor.processBlock (block, midi);
                allocations += counter.allocations();
                frees += counter.deallocations();
            }

            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, b * blockSize, block, channel, 0, blockSize);
        }

        processor.releaseResources();

        EXPECT_EQ (allocations, 0) << row.name;
        EXPECT_EQ (frees, 0) << row.name;
        EXPECT_EQ (countNonFinite (output), 0) << row.name;
        EXPECT_GT (rms (channelSpan (output, 0, 20 * blockSize)), 0.02) << row.name;
    }
}
