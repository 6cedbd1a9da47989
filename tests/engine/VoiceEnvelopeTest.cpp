/*
 * Checks VoiceEnvelope one sample at a time. start sets a note gain. follow moves the output gain
 * toward the shape times that gain, by at most one step per call. advanceRelease lowers a separate
 * release gain until it reports the release has ended. takeOver carries the heard gain into a new
 * note. The follow helper drives these in the order a voice uses them, with the release step taken
 * before each follow.
 */
#include <gtest/gtest.h>

#include "engine/VoiceEnvelope.h"

#include <cmath>
#include <vector>

using namespace tesseran;

namespace
{
    // One step per sample, so a full ramp from 0 to 1 takes 144 samples.
    constexpr float rampStep = (float) (1.0 / 144.0);

    /** The output gain of every sample, for a shape that is `shape (sample)`; a release begins at
        releaseAt (none below 0). Stops where the release has run its course. */
    std::vector<float> follow (VoiceEnvelope& envelope, int numSamples, float (*shape) (int), int releaseAt = -1)
    {
        std::vector<float> gains;

        for (int i = 0; i < numSamples; ++i)
        {
            // From releaseAt on, the release advances before each follow. The sample on which
            // advanceRelease returns false gets no gain, so the vector ends there.
            if (releaseAt >= 0 && i >= releaseAt && ! envelope.advanceRelease (rampStep))
                break;

            gains.push_back (envelope.follow (shape (i), rampStep));
        }

        return gains;
    }

    float largestStep (float from, const std::vector<float>& gains)
    {
        // Starting from `from` means a jump on the very first gain counts as a step too.
        auto largest = 0.0f;

        for (const auto gain : gains)
        {
            largest = std::max (largest, std::abs (gain - from));
            from = gain;
        }

        return largest;
    }
}

TEST (VoiceEnvelope, TheOutputGainFollowsItsShapeWithoutAStep)
{
    struct Row
    {
        const char* name;
        float noteGain;
        float (*shape) (int);
        float finalGain;
    };

    const Row rows[] = {
        { "held at full", 1.0f, [] (int) { return 1.0f; }, 1.0f },
        { "a quiet note", 0.25f, [] (int) { return 1.0f; }, 0.25f },
        { "a shape that jumps to 0", 1.0f, [] (int i) { return i < 300 ? 1.0f : 0.0f; }, 0.0f },
        { "a slow attack", 0.8f, [] (int i) { return std::min (1.0f, (float) i / 1000.0f); }, 0.8f },
    };

    for (const auto& row : rows)
    {
        VoiceEnvelope envelope;
        envelope.start (row.noteGain);
        const auto gains = follow (envelope, 2000, row.shape);

        // Starting from silence, no sample may move by more than one ramp step. The 1.0001 factor
        // allows for float rounding.
        EXPECT_LE (largestStep (0.0f, gains), rampStep * 1.0001f) << row.name;
        // 2000 samples settle every row. The jumping shape needs 144 samples to fall after sample
        // 300. The slow attack asks 0.0008 per sample, less than a step, so the gain tracks it to
        // 0.8 at sample 1000.
        EXPECT_NEAR (gains.back(), row.finalGain, 1.0e-6f) << row.name;
        EXPECT_EQ (envelope.getOutputGain(), gains.back()) << row.name;
        EXPECT_EQ (envelope.getReleaseGain(), 1.0f) << row.name;
    }
}

TEST (VoiceEnvelope, AReleaseEndsOneRampLaterAndTheGainFallsWithIt)
{
    VoiceEnvelope envelope;
    envelope.start (1.0f);
    const auto gains = follow (envelope, 5000, [] (int) { return 1.0f; }, 1000);

    // The release runs one ramp of samples, give or take the float rounding of its steps.
    EXPECT_NEAR ((double) gains.size() - 1000.0, 1.0 / rampStep, 1.0);
    EXPECT_LE (largestStep (0.0f, gains), rampStep * 1.0001f);
    // The gain fell with the release gain, so the last kept sample lies within two steps of
    // silence.
    EXPECT_LE (gains.back(), 2.0f * rampStep);
    EXPECT_LE (envelope.getReleaseGain(), 0.0f);
}

TEST (VoiceEnvelope, ANoteOverASoundingOneGoesOnFromTheHeardGainAndAStartBeginsAtSilence)
{
    VoiceEnvelope envelope;
    envelope.start (1.0f);
    // The release starts at sample 400 and stops 100 samples in. That leaves the release gain near
    // 1 - 100/144, about 0.31.
    follow (envelope, 500, [] (int) { return 1.0f; }, 400); // part of a release
    const auto heard = envelope.getOutputGain();
    ASSERT_GT (heard, 0.0f);
    ASSERT_LT (envelope.getReleaseGain(), 1.0f);

    envelope.takeOver (0.1f);
    EXPECT_EQ (envelope.getOutputGain(), heard);
    EXPECT_EQ (envelope.getReleaseGain(), 1.0f);
    // takeOver sets the release gain back to 1 but keeps the heard gain, so the first follow steps
    // down from it toward the new note gain of 0.1.
    EXPECT_NEAR (envelope.follow (1.0f, rampStep), heard - rampStep, 1.0e-6f) << "toward the new note's gain, a step at a time";

    // Unlike takeOver, start drops the output gain to silence, and reset does the same.
    envelope.start (1.0f);
    EXPECT_EQ (envelope.getOutputGain(), 0.0f);
    EXPECT_EQ (envelope.getReleaseGain(), 1.0f);

    envelope.reset();
    EXPECT_EQ (envelope.getOutputGain(), 0.0f);
    EXPECT_EQ (envelope.getReleaseGain(), 1.0f);
}
