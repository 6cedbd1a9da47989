#include <gtest/gtest.h>

#include "engine/VoiceFades.h"
#include "support/SoundKit.h"
#include "support/VoiceFadesTestAccess.h"

#include <cmath>
#include <functional>
#include <map>
#include <vector>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    /** A stream as small as they come: a number that names it. */
    using NamedFades = VoiceFades<int, 3>;

    /** The level of every fading stream at the next sample, by name. */
    std::map<int, float> levelsAfterOneSample (NamedFades& fades, float releaseGain = 1.0f)
    {
        std::map<int, float> levels;
        fades.renderFading (releaseGain, [&levels] (int& name, float level) { levels[name] = level; });
        return levels;
    }

    /** A sine oscillator as a stream: what a voice reads, advanced one sample at a time. */
    struct Oscillator
    {
        double phase = 0.0, increment = 0.0;

        float read() const noexcept { return 0.5f * (float) std::sin (phase); }
        void advance() noexcept { phase += increment; }
    };

    /** A voice built on the helper the way an engine uses it: a main oscillator under an attack and
        a release, replaced by events that start it at another phase and pitch. */
    struct OscillatorVoice
    {
        static constexpr double rampSamples = 144.0;
        static constexpr double fullFadeSamples = 4.0 * rampSamples;

        VoiceFades<Oscillator> fades;
        Oscillator main;
        float outputGain = 0.0f, releaseGain = 1.0f;
        bool releasing = false;

        float heardLevel() const noexcept { return outputGain * fades.getMainGain(); }

        void noteOn (double hz, double phase)
        {
            if (fades.isMainRunning())
                fades.fadeOut (main, heardLevel(), releasing ? rampSamples : fullFadeSamples);

            fades.startMain();
            main = { phase, juce::MathConstants<double>::twoPi * hz / 48000.0 };
            outputGain = 0.0f;
            releaseGain = 1.0f;
            releasing = false;
        }

        void jump (double phase)
        {
            fades.fadeOut (main, heardLevel(), fullFadeSamples);
            fades.fadeIn (fullFadeSamples);
            main.phase = phase;
        }

        void release() { releasing = true; }

        float renderSample()
        {
            if (releasing)
            {
                releaseGain -= (float) (1.0 / rampSamples);

                if (releaseGain <= 0.0f)
                {
                    fades.clear();
                    return 0.0f;
                }
            }

            auto out = 0.0f;

            if (fades.isMainRunning())
            {
                outputGain = std::min (releaseGain, outputGain + (float) (1.0 / rampSamples));
                out = outputGain * fades.nextMainGain() * main.read();
                main.advance();
            }

            fades.renderFading (releaseGain, [&out] (Oscillator& stream, float level)
                                { out += level * stream.read(); stream.advance(); });
            return out;
        }
    };
}

//==============================================================================
TEST (VoiceFades, AFadedOutStreamStartsAtItsHeardLevelAndFallsAtTheFullFadeRate)
{
    struct Row
    {
        const char* name;
        float heardLevel;
        double fullFadeSamples;
        int samplesToSilence;
    };

    for (const auto& row : { Row { "full level", 1.0f, 100.0, 100 }, Row { "half level", 0.5f, 100.0, 50 },
                             Row { "full level, short fade", 1.0f, 10.0, 10 }, Row { "a fade below one sample", 1.0f, 0.25, 1 } })
    {
        NamedFades fades;
        fades.fadeOut (7, row.heardLevel, row.fullFadeSamples);

        auto previous = row.heardLevel;
        auto samples = 0;

        while (fades.isFading())
        {
            const auto levels = levelsAfterOneSample (fades);
            ++samples;

            if (levels.empty())
                break;

            EXPECT_NEAR (previous - levels.at (7), 1.0 / std::max (1.0, row.fullFadeSamples), 1.0e-5) << row.name;
            previous = levels.at (7);
        }

        EXPECT_NEAR (samples, row.samplesToSilence, 1) << row.name;
        EXPECT_FALSE (fades.isSounding()) << row.name;
    }
}

TEST (VoiceFades, AHeldStreamKeepsItsLevelForItsHoldThenFalls)
{
    // Held for 30 samples, a stream heard at 0.8 stays there, then falls at the full fade rate; a
    // release presses it down even while it is held.
    NamedFades fades;
    fades.fadeOut (7, 0.8f, 100.0, 30);

    for (int i = 0; i < 30; ++i)
        ASSERT_EQ (levelsAfterOneSample (fades).at (7), 0.8f) << i;

    EXPECT_NEAR (levelsAfterOneSample (fades).at (7), 0.79f, 1.0e-6);

    NamedFades released;
    released.fadeOut (7, 0.8f, 100.0, 30);
    EXPECT_EQ (levelsAfterOneSample (released, 0.5f).at (7), 0.5f);
}

TEST (VoiceFades, TheMainStreamRisesFromSilenceOverItsCrossfade)
{
    NamedFades fades;
    fades.startMain();
    EXPECT_EQ (fades.nextMainGain(), 1.0f);

    fades.fadeIn (4.0);
    EXPECT_EQ (fades.getMainGain(), 0.0f);

    for (const auto expected : { 0.25f, 0.5f, 0.75f, 1.0f, 1.0f })
        EXPECT_FLOAT_EQ (fades.nextMainGain(), expected);

    // A new note starts at full crossfade gain: its own attack fades it in.
    fades.fadeIn (100.0);
    fades.nextMainGain();
    fades.startMain();
    EXPECT_EQ (fades.nextMainGain(), 1.0f);
}

TEST (VoiceFades, TheReleaseBoundsEveryFadingStreamAndALaterNoteDoesNotLiftThem)
{
    NamedFades fades;
    fades.fadeOut (1, 0.9f, 1000.0);
    fades.fadeOut (2, 0.2f, 1000.0);

    auto releaseGain = 1.0f;
    std::map<int, float> levels;

    for (int i = 0; i < 50; ++i)
    {
        releaseGain -= 0.01f;
        levels = levelsAfterOneSample (fades, releaseGain);

        for (const auto& [name, level] : levels)
            EXPECT_LE (level, releaseGain) << "stream " << name << " at sample " << i;
    }

    // The louder stream follows the release down to 0.5; a new note lifts the release gain to 1, and
    // the stream goes on falling from where the release left it.
    EXPECT_FLOAT_EQ (levels.at (1), releaseGain);
    EXPECT_NEAR (levelsAfterOneSample (fades, 1.0f).at (1), releaseGain - 0.001f, 1.0e-6f);

    // At release gain 0 everything is silent.
    EXPECT_TRUE (levelsAfterOneSample (fades, 0.0f).empty());
    EXPECT_FALSE (fades.isFading());
}

TEST (VoiceFades, SilentStreamsTakeNoSlotAndAFullHouseDropsTheQuietest)
{
    NamedFades fades;

    // Replaced at the sample it started: never heard, never kept.
    fades.fadeOut (1, 0.0f, 100.0);
    fades.fadeOut (2, 0.005f, 100.0);
    EXPECT_EQ (VoiceFadesTestAccess::numFading (fades), 0);

    fades.fadeOut (3, 0.6f, 100.0);
    fades.fadeOut (4, 0.3f, 100.0);
    fades.fadeOut (5, 0.8f, 100.0);
    ASSERT_EQ (VoiceFadesTestAccess::numFading (fades), NamedFades::capacity);

    fades.fadeOut (6, 0.1f, 100.0); // quieter than every fading stream: dropped itself
    fades.fadeOut (7, 0.5f, 100.0); // louder than stream 4, which gives way

    const auto levels = levelsAfterOneSample (fades);
    EXPECT_EQ (levels.size(), 3u);
    EXPECT_EQ (levels.count (3) + levels.count (5) + levels.count (7), 3u);
}

TEST (VoiceFades, TheVoiceSoundsUntilItsMainStreamIsOverAndTheLastFadeHasFinished)
{
    NamedFades fades;
    EXPECT_FALSE (fades.isSounding());

    fades.startMain();
    EXPECT_TRUE (fades.isSounding());

    fades.fadeOut (1, 1.0f, 10.0); // a retrigger: the old stream fades, a new main runs
    fades.endMain (2, 0.5f, 10.0); // the new main runs off its region, heard at half level

    for (int i = 0; i < 9; ++i)
    {
        EXPECT_TRUE (fades.isSounding()) << "sample " << i;
        levelsAfterOneSample (fades);
    }

    levelsAfterOneSample (fades);
    EXPECT_FALSE (fades.isSounding());
    EXPECT_FALSE (fades.isMainRunning());

    // Ending a main stream that is not running keeps nothing.
    fades.endMain (3, 1.0f, 10.0);
    EXPECT_FALSE (fades.isSounding());

    fades.startMain();
    fades.fadeOut (4, 1.0f, 10.0);
    fades.clear();
    EXPECT_FALSE (fades.isSounding());
}

TEST (VoiceFades, AVoiceBuiltOnItDoesNotClickWhateverTheEventsDo)
{
    // Every event starts the main oscillator at another phase, where cutting the old one would step
    // by up to the whole amplitude.
    struct Row
    {
        const char* name;
        std::function<void (OscillatorVoice&, int sample)> events;
    };

    const std::vector<Row> rows {
        { "legato notes 3 ms apart", [] (OscillatorVoice& v, int t) {
              if (t == 2000 || t == 2144 || t == 2288) v.noteOn (200.0, 0.7 * t); } },
        { "a strummed chord, one note per millisecond", [] (OscillatorVoice& v, int t) {
              if (t >= 2000 && t <= 2240 && t % 48 == 0) v.noteOn (200.0 * (1.0 + (t - 2000) / 960.0), 0.3 * t); } },
        { "a chord at one sample", [] (OscillatorVoice& v, int t) {
              if (t == 2000) { v.noteOn (190.0, 1.0); v.noteOn (180.0, 2.0); v.noteOn (170.0, 3.0); } } },
        { "a release 2 ms after a legato note", [] (OscillatorVoice& v, int t) {
              if (t == 2000) v.noteOn (200.0, 2.0);
              if (t == 2096) v.release(); } },
        { "a jump inside a jump's crossfade", [] (OscillatorVoice& v, int t) {
              if (t == 2000) v.jump (1.0);
              if (t == 2100) v.jump (2.5); } },
        { "a retrigger inside a crossfade, then a release", [] (OscillatorVoice& v, int t) {
              if (t == 2000) v.jump (1.0);
              if (t == 2050) v.noteOn (200.0, 4.0);
              if (t == 2100) v.release(); } },
        { "a note during the release", [] (OscillatorVoice& v, int t) {
              if (t == 2000) v.release();
              if (t == 2070) v.noteOn (200.0, 5.0); } },
    };

    for (const auto& row : rows)
    {
        OscillatorVoice voice;
        voice.noteOn (200.0, 0.0);
        juce::AudioBuffer<float> out (1, 6000);

        for (int t = 0; t < out.getNumSamples(); ++t)
        {
            row.events (voice, t);
            out.setSample (0, t, voice.renderSample());
        }

        const auto steady = channelSpan (out, 0, 500, 1400);
        EXPECT_LT (clickRatio (channelSpan (out, 0, 1900, 4000), steady), clickRatioThreshold) << row.name;
    }
}
