#include <gtest/gtest.h>

#include "engine/BlockScans.h"
#include "engine/WrappingPhase.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace tesseran;

namespace
{
    /** The clock as a stage steps it, sample by sample. */
    int stepOneByOne (double& phase, double step, int numSamples)
    {
        auto lastWrap = -1;

        for (int i = 0; i < numSamples; ++i)
        {
            phase += step;

            if (phase >= 1.0)
            {
                phase -= 1.0;
                lastWrap = i;
            }
        }

        return lastWrap;
    }

    bool sameBits (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof (double)) == 0;
    }
}

TEST (BlockScans, SilenceIsZeroOfEitherSignAndNothingElse)
{
    std::vector<float> samples (1000, 0.0f);
    samples[17] = -0.0f;
    EXPECT_TRUE (isSilent (samples.data(), (int) samples.size()));
    EXPECT_TRUE (isSilent (samples.data(), 0));

    for (const auto loud : { 1.0e-30f, -1.0e-38f, std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() })
    {
        samples[999] = loud;
        EXPECT_FALSE (isSilent (samples.data(), (int) samples.size())) << loud;
        samples[999] = 0.0f;
    }
}

TEST (WrappingPhase, AClockMovedOnAtOnceLandsOnTheBitsOfTheStepByStepClock)
{
    // Chorus rates, lo-fi rates and the default lo-fi step of 1, from phases anywhere in a cycle (and
    // the lo-fi's reset phase of 1), over chunks of every length up to a long rest, and steps that
    // fall exactly halfway between grid points.
    juce::Random random (31);
    std::vector<double> steps { 1.0, 0.5, 44100.0 / 48000.0, 500.0 / 48000.0, 0.05 / 48000.0, 5.0 / 44100.0,
                                1.0 / 48000.0, 0.0625, 0.0624, std::ldexp (3.0, -54), std::ldexp (1.0, -40) + std::ldexp (1.0, -93) };

    for (int i = 0; i < 40; ++i)
        steps.push_back (std::pow (10.0, -6.0 * random.nextDouble()));

    for (const auto step : steps)
    {
        for (int trial = 0; trial < 30; ++trial)
        {
            const auto start = trial == 0 ? 1.0 : trial == 1 ? 0.0 : trial == 2 ? 1.0 - step : random.nextDouble();
            const auto numSamples = trial < 3 ? 48000 : 1 + random.nextInt (5000);
            auto expected = start, actual = start;
            const auto expectedWrap = stepOneByOne (expected, step, numSamples);
            const auto actualWrap = advanceWrappingPhase (actual, step, numSamples);

            ASSERT_TRUE (sameBits (actual, expected)) << "step " << step << " from " << start << " over " << numSamples;
            ASSERT_EQ (actualWrap, expectedWrap) << "step " << step << " from " << start << " over " << numSamples;
        }
    }
}

TEST (BlockScans, ASquareAboveAFloorIsFoundAsThePeaksSquareFindsIt)
{
    // Samples a few bits either side of the square roots of floors from far below to far above 1 (the
    // root's rounding puts its square on either side of the floor), of either sign, alone among
    // quieter ones, anywhere in blocks of lengths that leave the vector loop a remainder.
    auto floor = 1.0e-20f;

    for (int step = 0; step < 1000; ++step, floor *= 1.1f)
    {
        const auto root = std::sqrt (floor);
        std::uint32_t rootBits = 0;
        std::memcpy (&rootBits, &root, sizeof (rootBits));

        for (int offset = -2; offset <= 2; ++offset)
        {
            const auto bits = rootBits + (std::uint32_t) offset;
            float magnitude = 0.0f;
            std::memcpy (&magnitude, &bits, sizeof (magnitude));
            const auto numSamples = 1 + (step % 4) * 21;
            const auto sign = step % 2 == 0 ? 1.0f : -1.0f;
            std::vector<float> samples ((size_t) numSamples, 0.5f * root);
            samples[(size_t) ((step + offset + 2) % numSamples)] = sign * magnitude;
            const auto peak = peakMagnitude (samples.data(), numSamples);
            ASSERT_EQ (anySquareAbove (samples.data(), numSamples, floor), peak * peak > floor)
                << floor << " " << offset << " " << numSamples;
        }
    }

    EXPECT_FALSE (anySquareAbove (nullptr, 0, 1.0e-15f));
}
