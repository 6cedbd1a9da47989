/*
 * Tests the output stage one function at a time: applySafetyStage, applyBalance with the
 * processor's balance ramps, the processor's output gain, GainRamp, cleanAndMeasurePeaks and
 * atomicStoreMax. Most tests fill a constant buffer, run one function over it and read the last
 * sample, by which time any ramp has ended. A CallbackRig supplies the processor state that these
 * functions use by reference, such as the balance ramps or a prepared sample rate.
 */
#include <gtest/gtest.h>

#include "core/processor/CallbackRig.h"
#include "core/processor/OutputStage.h"

#include <cmath>

using namespace callbackrig;

// The output stage: safety limiter, balance, output gain and meters.

TEST (OutputStage, SafetyStageLimitsSoftlyAndZeroesNonFiniteSamples)
{
    struct Case { float in, out; };
    // Magnitudes up to 0.95 pass unchanged. Above that the curve bends toward the ceiling: 1.0
    // gives 0.98134, while 1.5, -2 and 100 all reach a magnitude of 0.999 within the tolerance.
    // NaN and both infinities become 0.
    const Case cases[] = { { 1.0f, 0.98134f }, { 1.5f, 0.99900f }, { -2.0f, -0.99900f }, { 0.95f, 0.95f },
                           { -0.5f, -0.5f }, { 100.0f, 0.999f }, { nanValue, 0.0f }, { infValue, 0.0f }, { -infValue, 0.0f } };

    // There is one sample per case, the same on both channels, so a single call covers every case.
    juce::AudioBuffer<float> buffer (2, (int) std::size (cases));

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, cases[i].in);

    applySafetyStage (buffer);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        SCOPED_TRACE (cases[i].in);
        EXPECT_NEAR (buffer.getSample (0, i), cases[i].out, 1.0e-5f);
        EXPECT_NEAR (buffer.getSample (1, i), cases[i].out, 1.0e-5f);
        // Only channel 0 is checked against the ceiling, since channel 1 holds the same values.
        EXPECT_LE (std::abs (buffer.getSample (0, i)), safetyCeiling);
    }
}

TEST (OutputStage, BalanceSettlesOnTheEqualPowerFactors)
{
    struct Case { float balance, left, right; };
    // A positive balance lowers the left channel and a negative one lowers the right, reaching
    // sqrt(0.5) halfway. A balance of 3 acts like 1, so the value is clamped, and NaN acts like 0.
    const Case cases[] = { { 1.0f, 0.0f, 1.0f }, { -0.5f, 1.0f, std::sqrt (0.5f) }, { 0.5f, std::sqrt (0.5f), 1.0f },
                           { 0.0f, 1.0f, 1.0f }, { 3.0f, 0.0f, 1.0f }, { nanValue, 1.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.balance);
        // A new rig for each case makes every balance ramp start from rest, at unity gain.
        CallbackRig rig (48000.0, 512);
        auto& left = rig.access.balanceLeft();
        auto& right = rig.access.balanceRight();

        auto buffer = constantBuffer (2, 2048, 1.0f);
        applyBalance (buffer, c.balance, left, right);

        // The 20 ms ramp (960 samples) has ended well before the block's end.
        EXPECT_NEAR (buffer.getSample (0, 2047), c.left, 1.0e-5f);
        EXPECT_NEAR (buffer.getSample (1, 2047), c.right, 1.0e-5f);

        // Only the cases that lower the left channel check the first sample, which must still be
        // near 1 because the ramp has barely begun.
        if (c.left < 1.0f)
        {
            EXPECT_GT (buffer.getSample (0, 0), 0.99f) << "the balance ramps instead of jumping";
        }
    }
}

TEST (OutputStage, MonoBlockSkipsTheBalance)
{
    CallbackRig rig;
    auto buffer = constantBuffer (1, 256, 0.5f);
    applyBalance (buffer, 1.0f, rig.access.balanceLeft(), rig.access.balanceRight());
    // With a single channel the buffer comes back unchanged, even at full balance.
    EXPECT_TRUE (allSamplesAre (buffer, 0.5f));
}

TEST (OutputStage, OutputGainIsClampedWithItsModulationOffset)
{
    struct Case { float parameterDb, offsetDb, expectedDb; };
    // The parameter plus the offset is clamped to between -60 and +24 dB, so 12 + 24 stops at 24
    // and -60 - 24 stops at -60. A NaN offset is ignored, and a NaN parameter gives 0 dB.
    const Case cases[] = { { 12.0f, 24.0f, 24.0f }, { -60.0f, -24.0f, -60.0f }, { 0.0f, 6.0f, 6.0f },
                           { -6.0f, nanValue, -6.0f }, { nanValue, 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameterDb) + " dB + " + juce::String (c.offsetDb));
        CallbackRig rig;
        rig.set (pid::globalOutputGain, c.parameterDb);
        rig.prepare (48000.0, 512);

        ModulatedParameters modulated;
        modulated.outputGainOffsetDb = c.offsetDb;

        const auto input = 0.001f;
        auto buffer = constantBuffer (2, 2048, input);
        rig.access.applyOutputGain (buffer, modulated);

        const auto expected = input * std::pow (10.0f, c.expectedDb / 20.0f);
        // The tolerance is relative because the expected level spans -60 to +24 dB.
        EXPECT_NEAR (buffer.getSample (0, 2047), expected, expected * 1.0e-4f);
        EXPECT_NEAR (buffer.getSample (1, 2047), expected, expected * 1.0e-4f);
    }
}

TEST (OutputStage, GainRampMovesOnlyForARealChangeAndLandsOnItsTarget)
{
    // The ramp starts at rest at 1.0, with its ramp length of 960 samples in the last field.
    GainRamp ramp { 1.0f, 1.0f, 0, 0.0f, 960 };

    // Half an epsilon above 1 falls within the relative tolerance, so the target counts as
    // unchanged.
    ramp.setTarget (1.0f + std::numeric_limits<float>::epsilon() * 0.5f);
    EXPECT_EQ (ramp.countdown, 0) << "a change below the relative tolerance starts no ramp";

    ramp.setTarget (2.0f);
    EXPECT_EQ (ramp.countdown, 960);

    auto buffer = constantBuffer (1, 1000, 1.0f);
    ramp.apply (buffer);

    // Samples 1 to 959 must strictly rise; sample 959 is the last sample of the ramp and must
    // already equal the target, which then holds to the end of the buffer.
    for (int i = 1; i < 960; ++i)
        ASSERT_GT (buffer.getSample (0, i), buffer.getSample (0, i - 1)) << "a multiplicative ramp rises every sample";

    EXPECT_FLOAT_EQ (buffer.getSample (0, 959), 2.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 999), 2.0f);
    EXPECT_EQ (ramp.countdown, 0);

    GainRamp immediate { 1.0f, 1.0f, 0, 0.0f, 0 };
    immediate.setTarget (0.5f);
    EXPECT_EQ (immediate.countdown, 0);
    EXPECT_EQ (immediate.current, 0.5f) << "an unprepared ramp of length 0 applies a change at once";
}

TEST (OutputStage, PeaksIgnoreNonFiniteSamplesAndMirrorMono)
{
    juce::AudioBuffer<float> stereo (2, 4);
    const float left[] = { 0.1f, -0.8f, nanValue, 0.2f };
    const float right[] = { infValue, 0.3f, -0.4f, 0.0f };
    stereo.copyFrom (0, 0, left, 4);
    stereo.copyFrom (1, 0, right, 4);

    // Non-finite samples are zeroed before measuring, so neither the NaN on the left nor the
    // infinity on the right counts toward the peaks. Peaks are absolute values, so -0.8 reads as
    // 0.8.
    const auto peaks = cleanAndMeasurePeaks (stereo);
    EXPECT_FLOAT_EQ (peaks.left, 0.8f);
    EXPECT_FLOAT_EQ (peaks.right, 0.4f);
    EXPECT_EQ (stereo.getSample (0, 2), 0.0f);
    EXPECT_EQ (stereo.getSample (1, 0), 0.0f);

    // A mono buffer reports its single peak as both left and right.
    auto mono = constantBuffer (1, 8, -0.25f);
    const auto monoPeaks = cleanAndMeasurePeaks (mono);
    EXPECT_FLOAT_EQ (monoPeaks.left, 0.25f);
    EXPECT_FLOAT_EQ (monoPeaks.right, 0.25f);
}

TEST (OutputStage, AtomicStoreMaxOnlyRaises)
{
    std::atomic<float> peak { 0.5f };
    atomicStoreMax (peak, 0.25f);
    EXPECT_EQ (peak.load(), 0.5f);
    atomicStoreMax (peak, 0.75f);
    EXPECT_EQ (peak.load(), 0.75f);
    // A NaN candidate leaves the stored peak as it was.
    atomicStoreMax (peak, nanValue);
    EXPECT_EQ (peak.load(), 0.75f);
}
