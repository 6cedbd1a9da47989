#include <gtest/gtest.h>

#include "engine/HalfBinFft.h"
#include "engine/RealFft.h"
#include "support/AllocationCounter.h"
#include "support/FixtureFiles.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace tesseran;

namespace
{
    std::vector<float> noiseFrame (int size, juce::int64 seed)
    {
        const auto noise = test::makeNoise (1, size, seed);
        return { noise.getReadPointer (0), noise.getReadPointer (0) + size };
    }
}

TEST (RealFft, MatchesTheFrameworksRealTransformAndInvertsItself)
{
    for (const auto order : { 2, 5, 10, 12, 14 })
    {
        const auto size = 1 << order;
        const auto input = noiseFrame (size, order);

        std::vector<float> expected ((size_t) size * 2, 0.0f);
        std::copy (input.begin(), input.end(), expected.begin());
        juce::dsp::FFT (order).performRealOnlyForwardTransform (expected.data(), true);

        RealFft fft (order);
        std::vector<float> bins ((size_t) size + 2);
        fft.forward (input.data(), bins.data());

        // Rounding grows with the transform's size, against bins of about sqrt (size) x 0.3.
        const auto tolerance = 2.0e-6f * (float) size;

        for (int i = 0; i < size + 2; ++i)
            ASSERT_NEAR (bins[(size_t) i], expected[(size_t) i], tolerance) << "order " << order << ", float " << i;

        std::vector<float> back ((size_t) size);
        fft.inverse (bins.data(), back.data());

        for (int i = 0; i < size; ++i)
            ASSERT_NEAR (back[(size_t) i], input[(size_t) i], 1.0e-5f) << "order " << order << ", sample " << i;

        // In place, as the engines use it.
        std::copy (input.begin(), input.end(), bins.begin());
        fft.forward (bins.data(), bins.data());
        fft.inverse (bins.data(), bins.data());

        for (int i = 0; i < size; ++i)
            ASSERT_NEAR (bins[(size_t) i], back[(size_t) i], 1.0e-5f) << "order " << order << ", sample " << i;
    }
}

TEST (RealFft, TransformsWithoutAllocatingWhereTheFrameworksInPlaceTransformWould)
{
    constexpr int order = 12, size = 1 << order;
    auto frame = noiseFrame (size, 7);
    frame.resize ((size_t) size * 2);

    RealFft fft (order);
    juce::dsp::FFT framework (order);

    {
        test::ScopedAllocationCounter counter;
        fft.forward (frame.data(), frame.data());
        fft.inverse (frame.data(), frame.data());
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.deallocations(), 0);
    }

    // The reason this class exists: over FFTW the framework's real transforms run in place, and
    // FFTW's in-place real plans take scratch memory on every call.
    if (test::ScopedAllocationCounter::countsCAllocations())
    {
        test::ScopedAllocationCounter counter;
        framework.performRealOnlyForwardTransform (frame.data(), true);
        EXPECT_GT (counter.allocations(), 0);
    }
}

// The CLOUD render thread prepares its engine (the framework's FFT) while the message thread prepares
// ELASTIC (plans of its own) and the tests measure spectra: FFTW's planner must take its own lock for
// every one of them, from the first plan on. Without it this corrupts the planner's heap.
TEST (RealFft, PlansMadeOnManyThreadsAtOnceLeaveEveryTransformRight)
{
    constexpr int threadCount = 6, rounds = 60;
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([t, &wrong]
        {
            for (int round = 0; round < rounds; ++round)
            {
                const auto order = 6 + (t + round) % 7;
                const auto size = 1 << order;
                RealFft fft (order);
                HalfBinFft halfBin;
                halfBin.setSize (size + 2 * size * (round % 2)); // 3 x 2^order on odd rounds
                juce::dsp::FFT framework (order);

                // An impulse transforms to a flat spectrum and back.
                std::vector<float> frame ((size_t) size + 2, 0.0f);
                frame[0] = 1.0f;
                fft.forward (frame.data(), frame.data());

                if (std::abs (frame[2] - 1.0f) > 1.0e-5f || std::abs (frame[3]) > 1.0e-5f)
                    ++wrong;
            }
        });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (wrong.load(), 0);
}
