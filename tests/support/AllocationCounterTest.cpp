#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include "support/AllocationCounter.h"

#include <thread>
#include <vector>

using namespace tesseran;

TEST (AllocationCounter, CountsOnlyTheGuardedThread)
{
    {
        test::ScopedAllocationCounter counter;
        auto owned = std::make_unique<int> (3);
        std::vector<float> values (64);
        EXPECT_GE (counter.allocations(), 2);
    }

    if (test::ScopedAllocationCounter::countsCAllocations())
    {
        // JUCE's containers grow through realloc; those must be seen too.
        juce::MidiBuffer midi;
        test::ScopedAllocationCounter counter;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        EXPECT_GE (counter.allocations(), 1);
    }

    test::ScopedAllocationCounter counter;
    std::thread other ([] { std::vector<int> elsewhere (1000); });
    const auto beforeJoin = counter.allocations();
    other.join();
    EXPECT_LE (counter.allocations() - beforeJoin, 0) << "another thread's allocations are not counted";
}
