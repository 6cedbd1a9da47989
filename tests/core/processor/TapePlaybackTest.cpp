#include <gtest/gtest.h>

#include "core/processor/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/FixtureFiles.h"
#include "support/SoundKit.h"

#include <vector>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double rate = 48000.0;
}

//==============================================================================
// TAPE through the whole audio callback, with the default parameters: the loop spans the whole
// sample, so every wrap meets the sample's edge.

TEST (TapeInTheProcessor, PlaysAtPitchWrapsCleanlyAndNeverAllocates)
{
    constexpr int blockSize = 512, numBlocks = 200;

    TesseranAudioProcessor processor;
    // 500 whole periods: the default loop over the whole sample repeats it as one steady tone.
    processor.getSampleDocument().adoptSample (makeSampleData (test::makeSine (2, 24000, rate, 1000.0), rate));
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    // Every block carries a long SysEx, which a parsed MIDI message would copy to the heap.
    std::vector<juce::uint8> sysexBytes (300, 0x11);
    const auto sysex = juce::MidiMessage::createSysExMessage (sysexBytes.data(), (int) sysexBytes.size());

    juce::AudioBuffer<float> block (2, blockSize), output (2, blockSize * numBlocks);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    std::int64_t allocations = 0;

    for (int b = 0; b < numBlocks; ++b)
    {
        midi.clear();
        midi.addEvent (sysex, 10);

        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 127), 100);

        {
            test::ScopedAllocationCounter counter;
            processor.processBlock (block, midi);
            allocations += counter.allocations();
        }

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, b * blockSize, block, channel, 0, blockSize);
    }

    processor.releaseResources();

    EXPECT_EQ (allocations, 0);
    // Measured within the first pass through the loop, which lasts about 12000 samples.
    EXPECT_NEAR (estimatePitchHz (channelSpan (output, 0, 1024, 8192), rate), 2000.0, 2.0);
    EXPECT_NEAR (zeroCrossingPitchHz (channelSpan (output, 0, 1024, 10000), rate), 2000.0, 2.0);

    // About eight wraps at twice the speed; none of them steps further than the played sine itself.
    const auto steady = test::makeSine (1, 4800, rate, 2000.0);
    EXPECT_LT (clickRatio (channelSpan (output, 0, 1000), channelSpan (steady, 0)), 1.3);
    EXPECT_GT (rms (channelSpan (output, 0, blockSize * (numBlocks - 10))), 0.3);
}
