#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include "support/AllocationCounter.h"

#include <cstdint>
#include <cstdlib>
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

    if (test::ScopedAllocationCounter::countsCAllocations())
    {
        // FFTW takes scratch memory through the aligned family; those must be seen too.
        // Called through pointers the optimiser cannot see through, so that it keeps the pairs.
        int (*const volatile allocateAligned) (void**, std::size_t, std::size_t) = &posix_memalign;
        void* (*const volatile allocateAlignedBlock) (std::size_t, std::size_t) = &std::aligned_alloc;
        void (*const volatile release) (void*) = &std::free;

        std::int64_t allocations = 0, deallocations = 0;

        {
            test::ScopedAllocationCounter counter;
            void* block = nullptr;
            const auto failed = allocateAligned (&block, 64, 256);
            release (block);
            release (allocateAlignedBlock (64, 256));
            allocations = counter.allocations();
            deallocations = counter.deallocations();
            EXPECT_EQ (failed, 0);
        }

        EXPECT_EQ (allocations, 2);
        EXPECT_EQ (deallocations, 2);
    }

    test::ScopedAllocationCounter counter;
    std::thread other ([] { std::vector<int> elsewhere (1000); });
    const auto beforeJoin = counter.allocations();
    other.join();
    EXPECT_LE (counter.allocations() - beforeJoin, 0) << "another thread's allocations are not counted";
}

TEST (AllocationCounter, PeakBytesIsTheMostHeldAtOnce)
{
    if (! test::ScopedAllocationCounter::countsBytes())
        GTEST_SKIP() << "this build does not count heap bytes";

    constexpr size_t megabyte = 1 << 20;
    test::ScopedAllocationCounter counter;

    {
        std::vector<char> first (megabyte);
        std::vector<char> second (megabyte / 2);
    }

    std::vector<char> third (megabyte);

    // Both of the first two were held at once; the third came after they were freed.
    EXPECT_GE (counter.peakBytes(), (std::int64_t) (megabyte + megabyte / 2));
    EXPECT_LT (counter.peakBytes(), (std::int64_t) (2 * megabyte));

    // A block that grows through realloc counts at its new size, once.
    juce::HeapBlock<char> grown (megabyte);
    grown.realloc (3 * megabyte);
    EXPECT_GE (counter.peakBytes(), (std::int64_t) (4 * megabyte));
    EXPECT_LT (counter.peakBytes(), (std::int64_t) (5 * megabyte));
}
