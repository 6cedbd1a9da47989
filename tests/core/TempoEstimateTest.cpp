/*
 * Tests estimateTempo on synthetic click trains, noise, silence and degenerate input, and checks
 * tempoPrior and the note-division helpers divisionName and nearestDivision. The click helper
 * turns a tempo into a period of 60 / bpm seconds and a duration into a whole number of frames. A
 * bpm and confidence of exactly 0 mean that no tempo was found.
 */
#include <gtest/gtest.h>

#include "core/TempoEstimate.h"
#include "support/FixtureFiles.h"

#include <cmath>
#include <limits>

using namespace tesseran;
using namespace tesseran::test;

namespace
{
    // The frame count truncates: 1.9 s at 48 kHz gives 91200 frames.
    juce::AudioBuffer<float> clicksAtBpm (double bpm, double seconds, double sampleRate, int channels = 1)
    {
        return makeClickTrain (channels, (int) (seconds * sampleRate), sampleRate, 60.0 / bpm);
    }

    juce::AudioBuffer<float> constantLevel (float level, int frames)
    {
        juce::AudioBuffer<float> audio (1, frames);
        juce::FloatVectorOperations::fill (audio.getWritePointer (0), level, frames);
        return audio;
    }
}

//==============================================================================
TEST (TempoEstimate, FindsTheBeatOfAClickTrackWithFullConfidence)
{
    struct Case
    {
        double bpm, sampleRate;
        int channels;
    };

    // Periods that fall on whole envelope frames, so nothing smears between neighbouring lags.
    const Case cases[] { { 60.0, 48000.0, 1 }, { 120.0, 48000.0, 2 }, { 100.0, 48000.0, 1 }, { 75.0, 96000.0, 2 } };

    // At a nominal 200 envelope frames per second, 60, 120 and 100 BPM give beats of 200, 100 and
    // 120 frames, and 75 BPM gives 160.
    for (const auto& c : cases)
    {
        const auto estimate = estimateTempo (clicksAtBpm (c.bpm, 30.0, c.sampleRate, c.channels), c.sampleRate);
        EXPECT_NEAR (estimate.bpm, c.bpm, 1.0e-9) << c.bpm << " BPM at " << c.sampleRate;
        EXPECT_EQ (estimate.confidence, 1.0f) << c.bpm << " BPM at " << c.sampleRate;
    }
}

TEST (TempoEstimate, TheHopAt44100RoundsToEvenSoABeatReadsJustBelowItsTempo)
{
    // At 44.1 kHz the hop is 220 samples (220.5 rounded to even), so the envelope runs slightly faster
    // than its nominal 200 frames per second and a 120 BPM beat spans 100.23 frames: it reads a little
    // slow. A hop of 221 would make it read fast.
    const auto estimate = estimateTempo (clicksAtBpm (120.0, 30.0, 44100.0), 44100.0);

    EXPECT_LT (estimate.bpm, 120.0);
    EXPECT_GT (estimate.bpm, 119.0);
    EXPECT_GT (estimate.confidence, 0.5f);
}

TEST (TempoEstimate, AnalysesOnlyTheFirst300Seconds)
{
    // Ten minutes: a quiet 120 BPM pulse for five, then a loud 100 BPM one that would win if heard.
    constexpr double rate = 8000.0;
    // half is 300 s at 8 kHz, or 2,400,000 samples, so the loud pulse with its 0.6 s period starts
    // exactly where the analysis stops.
    const auto half = (int) (300.0 * rate);
    juce::AudioBuffer<float> audio (1, 2 * half);
    audio.copyFrom (0, 0, makeClickTrain (1, half, rate, 0.5, 0.1f), 0, 0, half);
    audio.copyFrom (0, half, makeClickTrain (1, half, rate, 0.6, 1.0f), 0, 0, half);

    const auto estimate = estimateTempo (audio, rate);
    EXPECT_NEAR (estimate.bpm, 120.0, 1.0e-9);
    EXPECT_EQ (estimate.confidence, 1.0f);
}

TEST (TempoEstimate, NonFiniteSamplesCountAsSilence)
{
    auto audio = clicksAtBpm (120.0, 20.0, 48000.0);
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // From sample 1000, every 4001st sample is overwritten, alternating by the parity of i / 4001:
    // 1000 gets NaN, 5001 infinity.
    for (int i = 1000; i < audio.getNumSamples(); i += 4001)
        audio.setSample (0, i, (i / 4001) % 2 == 0 ? nan : std::numeric_limits<float>::infinity());

    const auto estimate = estimateTempo (audio, 48000.0);
    EXPECT_NEAR (estimate.bpm, 120.0, 1.0e-9);
    EXPECT_EQ (estimate.confidence, 1.0f);
}

TEST (TempoEstimate, FindsNoTempoWhereThereIsNoneToFind)
{
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        double sampleRate;
    };

    const Case cases[] {
        { "silence", makeSilence (2, 30 * 48000), 48000.0 },
        { "1.9 seconds", clicksAtBpm (120.0, 1.9, 48000.0), 48000.0 },
        { "7999 Hz", clicksAtBpm (120.0, 30.0, 7999.0), 7999.0 },
        { "no channels", juce::AudioBuffer<float> (0, 30 * 48000), 48000.0 },
        { "non-finite rate", clicksAtBpm (120.0, 30.0, 48000.0), std::numeric_limits<double>::quiet_NaN() },
        { "a constant level", constantLevel (0.25f, 30 * 48000), 48000.0 },
    };

    // Each case fails for its own reason: no signal, too short, a rate just under the 8 kHz used
    // above, no channels, a NaN rate, or a level without onsets.
    for (const auto& c : cases)
    {
        const auto estimate = estimateTempo (c.audio, c.sampleRate);
        EXPECT_EQ (estimate.bpm, 0.0) << c.what;
        EXPECT_EQ (estimate.confidence, 0.0f) << c.what;
    }
}

TEST (TempoEstimate, AnyEstimateStaysInItsRange)
{
    for (const auto seed : { 1, 2, 3 })
    {
        const auto estimate = estimateTempo (makeNoise (2, 10 * 44100, seed), 44100.0);
        SCOPED_TRACE (seed);

        // Noise may or may not yield a tempo, so either outcome passes as long as it stays in
        // range.
        if (estimate.bpm == 0.0)
        {
            EXPECT_EQ (estimate.confidence, 0.0f);
        }
        else
        {
            EXPECT_GE (estimate.bpm, 55.0);
            EXPECT_LE (estimate.bpm, 200.0);
            EXPECT_GE (estimate.confidence, 0.08f);
            EXPECT_LE (estimate.confidence, 1.0f);
        }
    }
}

TEST (TempoEstimate, ThePriorIsAGaussianInOctavesAround120)
{
    // With d = log2(bpm / 120), the prior is exp(-d² / (2 × 0.5184)), so one octave either way
    // gives this value.
    const auto oneOctave = std::exp (-0.5 / 0.5184);

    EXPECT_DOUBLE_EQ (tempoPrior (120.0), 1.0);
    EXPECT_DOUBLE_EQ (tempoPrior (60.0), oneOctave);
    EXPECT_DOUBLE_EQ (tempoPrior (240.0), oneOctave);
    EXPECT_GT (tempoPrior (100.0), tempoPrior (80.0));

    // Anything at or below 1 BPM counts as 1 BPM, and the weight never reaches 0.
    EXPECT_DOUBLE_EQ (tempoPrior (0.0), tempoPrior (1.0));
    EXPECT_DOUBLE_EQ (tempoPrior (-50.0), tempoPrior (1.0));
    EXPECT_GT (tempoPrior (1.0), 0.0);
}

//==============================================================================
TEST (NoteDivisions, NamesEveryDivisionAndNothingElse)
{
    const std::pair<int, const char*> cases[] {
        { 0, "1/64 T" }, { 2, "1/64 D" }, { 7, "1/16" },    { 9, "1/8 T" }, { 13, "1/4" },
        { 17, "1/2 D" }, { 18, "1 bar" }, { 21, "8 bars" }, { 22, "" },     { -1, "" },
        { std::numeric_limits<int>::min(), "" }, { std::numeric_limits<int>::max(), "" },
    };

    for (const auto& [index, name] : cases)
        EXPECT_EQ (divisionName (index), juce::String (name)) << index;
}

TEST (NoteDivisions, RecommendsTheDivisionNearestAQuarterSecond)
{
    const auto infinity = std::numeric_limits<double>::infinity();

    const std::pair<double, int> cases[] {
        { 120.0, 10 }, { 60.0, 7 },   { 40.0, 6 },       { 300.0, 14 },     { 90.0, 8 },
        { 39.9, -1 },  { 300.1, -1 }, { infinity, -1 },  { -infinity, -1 }, { std::nan (""), -1 },
    };

    // At 60 BPM a quarter second is a sixteenth of a note, index 7. Tempos outside 40 to 300 BPM,
    // and non-finite ones, give -1.
    for (const auto& [bpm, division] : cases)
        EXPECT_EQ (nearestDivision (bpm), division) << bpm << " BPM";
}
