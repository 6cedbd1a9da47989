#include <gtest/gtest.h>

#include "engine/ElasticStretchEngine.h"
#include "engine/TapeStretchEngine.h"
#include "support/AllocationCounter.h"
#include "support/ElasticTestAccess.h"
#include "support/FixtureFiles.h"
#include "support/PageFaultCounter.h"
#include "support/SoundKit.h"

#include <cmath>
#include <array>
#include <functional>
#include <limits>
#include <optional>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double rate = 48000.0;
    constexpr std::uint32_t fixedSeed = 77;

    /** A rising (or falling) sine sweep from one frequency to another, its phase continuous. */
    juce::AudioBuffer<float> makeSweep (int numFrames, double sampleRate, double fromHz, double toHz)
    {
        juce::AudioBuffer<float> audio (1, numFrames);
        auto phase = 0.0;

        for (int i = 0; i < numFrames; ++i)
        {
            audio.setSample (0, i, 0.5f * (float) std::sin (phase));
            phase += juce::MathConstants<double>::twoPi * (fromHz + (toHz - fromHz) * i / numFrames) / sampleRate;
        }

        return audio;
    }

    /** A sine that sounds for `burstFrames` from `startFrame` and is silent elsewhere. */
    juce::AudioBuffer<float> makeBurst (int numFrames, int startFrame, int burstFrames, double sampleRate, double hz)
    {
        auto audio = test::makeSilence (1, numFrames);
        const auto sine = test::makeSine (1, burstFrames, sampleRate, hz);
        audio.copyFrom (0, startFrame, sine, 0, 0, burstFrames);
        return audio;
    }

    double cents (double measured, double expected)
    {
        return 1200.0 * std::log2 (measured / expected);
    }

    /** Draws the random steps of long stretches from a seed (a fixed one unless told), so that every run
        sounds the same. */
    void seedLongStretches (ElasticStretchEngine& engine, std::uint32_t seed = fixedSeed)
    {
        ElasticStretchEngineTestAccess::seed (engine, seed);
    }

    /** A note held through `seconds` of output of the sample, stretched by `time` in one quality, in
        a session at `sessionRate`. */
    juce::AudioBuffer<float> playStretched (const std::shared_ptr<const SampleData>& source, double sessionRate, int quality,
                                            float time, double seconds)
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        EngineRunner run { engine, sessionRate, 512 };
        run.parameters.elasticTime = time;
        run.parameters.elasticQuality = quality;
        run.setSample (source);
        run.noteOn (0, 60);
        return run.renderSamples ((int) (seconds * sessionRate));
    }

    struct ElasticTest : public ::testing::Test
    {
        ElasticTest() { seedLongStretches (elastic); }

        ElasticStretchEngine elastic;
        EngineRunner runner { elastic, rate, 512 };

        void play (std::shared_ptr<const SampleData> sample, int note = 60)
        {
            runner.setSample (std::move (sample));
            runner.noteOn (runner.getTime(), note);
        }
    };
}

//==============================================================================
TEST_F (ElasticTest, TimeStretchesTheRegionAtItsPitch)
{
    // Clicks every 100 ms come out every 200 ms at time 2, every 50 ms at time 0.5.
    for (const auto time : { 2.0f, 1.0f, 0.5f })
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        EngineRunner run { engine, rate, 512 };
        run.parameters.elasticTime = time;
        run.setSample (makeSampleData (test::makeClickTrain (1, 48000, rate, 0.1), rate));
        run.noteOn (0, 60);
        const auto out = run.renderSamples ((int) (1.3 * 48000 * time));

        const auto onsets = findOnsets (channelSpan (out, 0), 0.2f, (int) (0.02 * rate * time));
        ASSERT_GE (onsets.size(), 8u) << "time " << time;
        const auto expected = 0.1 * rate * time;

        for (size_t i = 1; i < onsets.size(); ++i)
            EXPECT_NEAR (onsets[i] - onsets[i - 1], expected, 0.01 * expected) << "time " << time << ", click " << i;
    }
}

TEST_F (ElasticTest, PitchFollowsParameterNoteAndSourceRate)
{
    struct Row
    {
        const char* name;
        float pitch;
        int note;
        double sourceRate, sessionRate, sourceHz, expectedHz, toleranceCents;
    };

    for (const auto& row : { Row { "pitch +7", 7.0f, 60, rate, rate, 440.0, 659.2551, 3.0 },
                             Row { "pitch -12", -12.0f, 60, rate, rate, 440.0, 220.0, 3.0 },
                             Row { "a note a fifth down", 0.0f, 53, rate, rate, 440.0, 293.6648, 3.0 },
                             Row { "44.1 kHz source in a 48 kHz session", 0.0f, 60, 44100.0, rate, 440.0, 440.0, 3.0 },
                             Row { "96 kHz source in a 44.1 kHz session, up a fifth", 7.0f, 60, 96000.0, 44100.0, 440.0, 659.2551, 3.0 },
                             Row { "pitch and note beyond 32 times stop there", 24.0f, 108, rate, rate, 100.0, 3200.0, 3.0 } })
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        EngineRunner run { engine, row.sessionRate, 512 };
        run.parameters.elasticPitch = row.pitch;
        run.setSample (makeSampleData (test::makeSine (1, (int) (2.0 * row.sourceRate), row.sourceRate, row.sourceHz), row.sourceRate));
        run.noteOn (0, row.note);
        const auto out = run.renderSamples ((int) (1.5 * row.sessionRate));

        const auto span = channelSpan (out, 0, (int) (0.2 * row.sessionRate), 32768);
        EXPECT_LT (std::abs (cents (estimatePitchHz (span, row.sessionRate), row.expectedHz)), row.toleranceCents) << row.name;
        EXPECT_LT (std::abs (cents (zeroCrossingPitchHz (span, row.sessionRate), row.expectedHz)), row.toleranceCents) << row.name;
    }
}

TEST_F (ElasticTest, TheSourceRateSetsTheDuration)
{
    // Two seconds of a 44.1 kHz source last two seconds in a 48 kHz session, whatever its pitch.
    runner.parameters.elasticPitch = 5.0f;
    play (makeSampleData (test::makeSine (1, 88200, 44100.0, 300.0), 44100.0));
    const auto out = runner.renderSamples (3 * 48000);
    EXPECT_FALSE (elastic.isActive());
    EXPECT_NEAR (measureSoundingLength (channelSpan (out, 0), 0.01f), 2 * 48000, 0.01 * 48000);
}

TEST_F (ElasticTest, ANoteIsHeardAtOnceAndToItsEnd)
{
    // A 300 ms one-shot (a burst that fills its sample, or the region of a longer one): heard as soon
    // as a TAPE note would be, for as long as it lasts (times its stretch), and the voice ends once it
    // has faded.
    struct Row
    {
        int quality;
        float time;
        bool reverse, inLongerSample;
    };

    const auto burstFrames = (int) (0.3 * rate);
    const auto oneShot = makeSampleData (test::makeSine (1, burstFrames, rate, 500.0), rate);
    const auto longer = makeSampleData (makeBurst (4 * burstFrames, burstFrames, burstFrames, rate, 500.0), rate);

    TapeStretchEngine tape;
    EngineRunner tapeRun { tape, rate, 512 };
    tapeRun.setSample (oneShot);
    tapeRun.noteOn (0, 60);
    const auto tapeOnset = findOnset (channelSpan (tapeRun.renderSamples (4800), 0), 0.01f);

    for (const auto& row : { Row { 0, 1.0f, false, false }, Row { 1, 1.0f, false, false }, Row { 2, 1.0f, false, false },
                             Row { 1, 2.0f, false, false }, Row { 1, 0.5f, false, false }, Row { 2, 4.0f, false, false },
                             Row { 1, 0.25f, false, false }, Row { 1, 1.0f, true, false }, Row { 1, 1.0f, false, true },
                             Row { 1, 1.0f, true, true } })
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        EngineRunner run { engine, rate, 512 };
        run.parameters.elasticQuality = row.quality;
        run.parameters.elasticTime = row.time;
        run.source.reverse = row.reverse;

        if (row.inLongerSample)
        {
            run.source.start = 0.25f;
            run.source.end = 0.5f;
        }

        run.setSample (row.inLongerSample ? longer : oneShot);
        run.noteOn (0, 60);
        const auto out = run.renderSamples ((int) (1.2 * rate * row.time) + 20000);
        const auto name = "quality " + std::to_string (row.quality) + ", time " + std::to_string (row.time)
                        + (row.reverse ? ", reverse" : "") + (row.inLongerSample ? ", a region" : "");

        const auto onset = findOnset (channelSpan (out, 0), 0.01f);
        EXPECT_LE (std::abs (onset - tapeOnset), (int) (0.01 * rate)) << name;

        // The burst's ends smear over half an analysis window, stretched, and half a synthesis window
        // (0.10, 0.12 and 0.18 s windows) where the region does not cut them.
        const auto heard = measureSoundingLength (channelSpan (out, 0), 0.01f);
        const auto windowSeconds = std::array<double, 3> { 0.10, 0.12, 0.18 }[(size_t) row.quality];
        EXPECT_GE (heard, (int) (0.29 * rate * row.time)) << name;
        EXPECT_LE (heard, (int) ((0.3 * row.time + 0.5 * windowSeconds * (row.time + 1.0)) * rate)) << name;
        EXPECT_GT (rms (channelSpan (out, 0, onset + (int) (0.15 * rate * row.time) - 1000, 2000)), 0.3) << name;
        EXPECT_FALSE (engine.isActive()) << name;
    }
}

TEST (ElasticStretchEngine, EverySessionRateKeepsPitchDurationAndOnset)
{
    // The windows and the interval the work spreads over grow with the session rate; what is heard
    // does not: a 400 ms one-shot at the session's rate, in 64-sample blocks, sounds at its pitch from
    // within 10 ms of the note-on for as long as it lasts (its ends smear over half a window each way).
    for (const auto sessionRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto oneShot = makeSampleData (test::makeSine (1, (int) (0.4 * sessionRate), sessionRate, 440.0), sessionRate);

        for (int quality = 0; quality < ElasticStretchEngine::numQualities; ++quality)
        {
            ElasticStretchEngine engine;
            seedLongStretches (engine);
            EngineRunner run { engine, sessionRate, 64 };
            run.parameters.elasticQuality = quality;
            run.setSample (oneShot);
            run.noteOn (0, 60);
            const auto out = run.renderSamples ((int) (0.8 * sessionRate));
            const auto name = std::to_string ((int) sessionRate) + " Hz, quality " + std::to_string (quality);

            const auto onset = findOnset (channelSpan (out, 0), 0.01f);
            EXPECT_GE (onset, 0) << name;
            EXPECT_LE (onset, (int) (0.01 * sessionRate)) << name;

            const auto span = channelSpan (out, 0, onset + (int) (0.1 * sessionRate), (int) (0.2 * sessionRate));
            EXPECT_LT (std::abs (cents (estimatePitchHz (span, sessionRate), 440.0)), 0.5) << name;
            EXPECT_LT (std::abs (cents (zeroCrossingPitchHz (span, sessionRate), 440.0)), 0.5) << name;

            const auto heard = measureSoundingLength (channelSpan (out, 0), 0.01f);
            const auto windowSeconds = std::array<double, 3> { 0.10, 0.12, 0.18 }[(size_t) quality];
            EXPECT_GE (heard, (int) (0.39 * sessionRate)) << name;
            EXPECT_LE (heard, (int) ((0.4 + windowSeconds) * sessionRate)) << name;
            EXPECT_FALSE (engine.isActive()) << name;
        }
    }
}

TEST (ElasticStretchEngine, AStretchSoundsTheSameWhateverTheSamplesRateAndTheSessions)
{
    // A sample at another rate than the session's is resampled, not stretched: a held tone stretched
    // by the Time control keeps its level (the RMS of its steady part) within 0.5 dB of what the same
    // patch keeps in a session at the sample's rate, and its steadiness (the swing of its 50 ms RMS,
    // and for the sine its pitch, the largest deviation of a 50 ms window's) within the quality's
    // margin of it. A sine shows a single partial, a saw many at once. Draft's short windows let the
    // frequency map that corrects a resampled sample's pitch wobble by a cent or so at any stretch.
    struct Sound
    {
        double levelDb = 0.0, levelSwingDb = 0.0, pitchWanderCents = 0.0;
    };

    struct Margin
    {
        double levelSwingDb = 0.0, pitchWanderCents = 0.0;
    };

    constexpr std::array<Margin, ElasticStretchEngine::numQualities> steadinessMargins { Margin { 0.5, 1.5 }, Margin { 0.25, 1.0 },
                                                                                        Margin { 0.25, 1.0 } };

    enum class Tone
    {
        sine,
        saw
    };

    constexpr double toneHz = 440.0, sawHz = 220.0, sawHighestHz = 10000.0, sampleSeconds = 2.0;

    const auto makeTone = [] (Tone tone, double sampleRate)
    {
        const auto numFrames = (int) (sampleSeconds * sampleRate);
        return makeSampleData (tone == Tone::sine ? test::makeSine (1, numFrames, sampleRate, toneHz)
                                                  : makeBandLimitedSaw (numFrames, sampleRate, sawHz, sawHighestHz),
                               sampleRate);
    };

    // The steady part: past the onset's half window, before the end fades. A core's window holds as
    // many of the sample's frames as the session has samples in it, so a sample at a lower rate than
    // the session's smears its ends over longer: every session of a row is measured over the part
    // that is steady in the highest.
    const auto steadyMarginSeconds = [] (double sampleRate, int quality, float time)
    {
        constexpr double highestSessionRate = 96000.0, settleSeconds = 0.1;
        const auto window = ElasticStretchEngine::settingsFor (highestSessionRate)[(size_t) quality].blockSamples;
        return 0.5 * window / sampleRate * time + settleSeconds;
    };

    const auto measure = [&steadyMarginSeconds] (const std::shared_ptr<const SampleData>& source, double sessionRate, int quality,
                                                 float time)
    {
        const auto seconds = sampleSeconds * time;
        const auto out = playStretched (source, sessionRate, quality, time, seconds);

        const auto margin = steadyMarginSeconds (source->sampleRate, quality, time);
        const auto window = (int) (0.05 * sessionRate);
        const auto first = (int) (margin * sessionRate), last = (int) ((seconds - margin) * sessionRate);
        auto quietest = 1.0e9, loudest = 0.0;
        Sound sound;

        for (int start = first; start + window <= last; start += window)
        {
            const auto span = channelSpan (out, 0, start, window);
            quietest = std::min (quietest, rms (span));
            loudest = std::max (loudest, rms (span));
            sound.pitchWanderCents = std::max (sound.pitchWanderCents, std::abs (cents (zeroCrossingPitchHz (span, sessionRate), toneHz)));
        }

        sound.levelDb = 20.0 * std::log10 (std::max (1.0e-9, rms (channelSpan (out, 0, first, last - first))));
        sound.levelSwingDb = 20.0 * std::log10 (loudest / std::max (1.0e-9, quietest));
        return sound;
    };

    for (const auto tone : { Tone::sine, Tone::saw })
    {
        for (const auto sampleRate : { 44100.0, 48000.0 })
        {
            const auto source = makeTone (tone, sampleRate);

            for (int quality = 0; quality < ElasticStretchEngine::numQualities; ++quality)
            {
                for (const auto time : { 1.25f, 1.5f, 2.0f, 0.5f })
                {
                    const auto matching = measure (source, sampleRate, quality, time);

                    for (const auto sessionRate : { 44100.0, 48000.0, 96000.0 })
                    {
                        if (sessionRate == sampleRate)
                            continue;

                        const auto sound = measure (source, sessionRate, quality, time);
                        SCOPED_TRACE (testing::Message() << (tone == Tone::sine ? "a sine" : "a saw") << " at time " << time
                                                         << ", quality " << quality << ", a " << sampleRate << " Hz sample in a "
                                                         << sessionRate << " Hz session");
                        EXPECT_NEAR (sound.levelDb, matching.levelDb, 0.5);
                        const auto& margin = steadinessMargins[(size_t) quality];
                        EXPECT_LE (sound.levelSwingDb, matching.levelSwingDb + margin.levelSwingDb);

                        if (tone == Tone::sine)
                        {
                            EXPECT_LE (sound.pitchWanderCents, matching.pitchWanderCents + margin.pitchWanderCents);
                        }
                    }
                }
            }
        }
    }
}

TEST (ElasticStretchEngine, AStretchOfAboutTwoKeepsEveryPartialsLevel)
{
    // The fixed prediction step reads each band's neighbours that many bands away: read from about two
    // bands, at the edge of a partial's main lobe or past it, the phase steps of a steady partial's
    // bands turned them against each other, and a Draft sine at 345 Hz stretched by 2 came out 20 dB
    // quieter. Three partials that fell at such places, held at the session's own rate: stretched by
    // about 2, fixed and random steps, the chord keeps the level it has at time 1.
    constexpr double seconds = 2.0;

    for (const auto sampleRate : { 44100.0, 48000.0 })
    {
        const auto numFrames = (int) (seconds * sampleRate);
        auto chord = test::makeSine (1, numFrames, sampleRate, 345.0, 0.3f);

        for (const auto hz : { 920.0, 2200.0 })
            chord.addFrom (0, 0, test::makeSine (1, numFrames, sampleRate, hz, 0.3f), 0, 0, numFrames);

        const auto source = makeSampleData (std::move (chord), sampleRate);

        for (int quality = 0; quality < ElasticStretchEngine::numQualities; ++quality)
        {
            const auto levelDb = [&source, sampleRate, quality] (float time)
            {
                const auto length = (int) (seconds * time * sampleRate);
                const auto out = playStretched (source, sampleRate, quality, time, seconds * time);

                // Past the onset's half window, before the end fades.
                const auto margin = (int) ((0.1 * time + 0.1) * sampleRate);
                return 20.0 * std::log10 (rms (channelSpan (out, 0, margin, length - 2 * margin)));
            };

            const auto unstretched = levelDb (1.0f);

            for (const auto time : { 1.9f, 2.0f, 2.5f })
                EXPECT_NEAR (levelDb (time), unstretched, 0.5) << "time " << juce::String (time, 2) << ", quality " << quality << ", "
                                                               << sampleRate << " Hz";
        }
    }
}

TEST (ElasticStretchEngine, AResampledStretchKeepsItsClicksTogether)
{
    // Its prediction steps follow the resampling too: a click's place in each window is stretched as
    // the windows' places are, so that the windows that overlap a click sound it at one time. Clicks
    // every 100 ms of a 48 kHz sample at time 2 in a 96 kHz session keep most of their energy within a
    // millisecond of their peak (a 48 kHz session keeps 99 %).
    constexpr double sampleRate = 48000.0, sessionRate = 96000.0;
    ElasticStretchEngine engine;
    seedLongStretches (engine);
    EngineRunner run { engine, sessionRate, 512 };
    run.parameters.elasticTime = 2.0f;
    run.setSample (makeSampleData (test::makeClickTrain (1, (int) (2.0 * sampleRate), sampleRate, 0.1), sampleRate));
    run.noteOn (0, 60);
    const auto out = run.renderSamples ((int) (4.0 * sessionRate));

    const auto clickPeriod = (int) (0.2 * sessionRate), nearPeak = (int) (0.001 * sessionRate);
    auto checked = 0;

    for (int start = (int) (0.3 * sessionRate); start + clickPeriod <= (int) (3.5 * sessionRate); start += clickPeriod)
    {
        const auto span = channelSpan (out, 0, start, clickPeriod);
        auto peakAt = 0;

        for (int i = 0; i < span.size; ++i)
            if (std::abs (span[i]) > std::abs (span[peakAt]))
                peakAt = i;

        const auto all = rms (span), close = rms (channelSpan (out, 0, start + peakAt - nearPeak, 2 * nearPeak + 1));
        const auto shareNearPeak = close * close * (2 * nearPeak + 1) / (all * all * span.size);
        EXPECT_GT (shareNearPeak, 0.6) << "the click at " << start + peakAt;
        ++checked;
    }

    EXPECT_GE (checked, 15);
}

TEST_F (ElasticTest, ReversePlaysTheRegionBackward)
{
    runner.source.reverse = true;
    play (makeSampleData (makeSweep (48000, rate, 300.0, 1200.0), rate));
    const auto out = runner.renderSamples (48000);

    const auto early = zeroCrossingPitchHz (channelSpan (out, 0, 9600, 2400), rate);
    const auto late = zeroCrossingPitchHz (channelSpan (out, 0, 36000, 2400), rate);
    EXPECT_NEAR (early, 1200.0 - 900.0 * 0.225, 30.0);
    EXPECT_NEAR (late, 1200.0 - 900.0 * 0.775, 30.0);
}

TEST_F (ElasticTest, LoopWrapsDoNotClick)
{
    // A 200 Hz sine whose loops hold no whole number of periods, so each wrap joins two phases. The
    // crossfade takes what the sample holds beside the loop: the frames before its start (a lead-in)
    // or, where there are too few, those after its end (a tail). A loop over the whole sample has
    // neither and wraps plainly (see LoopWrapTest.cpp).
    struct Row
    {
        const char* name;
        float loopStart, loopEnd;
        bool reverse;
        float time;
    };

    const auto source = makeSampleData (test::makeSine (1, 24077, rate, 200.0), rate);
    const auto steady = test::makeSine (1, 4800, rate, 200.0);

    for (const auto& row : { Row { "loop from the sample's start: a tail", 0.0f, 0.63f, false, 1.0f },
                             Row { "backward loop from the sample's start: a lead-in", 0.0f, 0.63f, true, 1.0f },
                             Row { "loop to the sample's end: a lead-in", 0.21f, 1.0f, false, 1.0f },
                             Row { "backward loop to the sample's end: a tail", 0.21f, 1.0f, true, 1.0f },
                             Row { "loop inside the sample", 0.21f, 0.63f, false, 1.0f },
                             Row { "backward loop inside the sample", 0.21f, 0.63f, true, 1.0f },
                             Row { "loop inside the sample at time 0.5", 0.21f, 0.63f, false, 0.5f },
                             Row { "short loop", 0.5f, 0.52f, false, 1.0f } })
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        EngineRunner run { engine, rate, 512 };
        run.source.loopEnabled = true;
        run.source.loopStart = row.loopStart;
        run.source.loopEnd = row.loopEnd;
        run.source.reverse = row.reverse;
        run.parameters.elasticTime = row.time;
        run.setSample (source);
        run.noteOn (0, 60);
        const auto out = run.renderSamples (96000);
        EXPECT_TRUE (engine.isActive()) << row.name;

        EXPECT_LT (clickRatio (channelSpan (out, 0, 1000), channelSpan (steady, 0)), clickRatioThreshold) << row.name;
        EXPECT_GT (rms (channelSpan (out, 0, 90000, 4000)), 0.2) << row.name;
    }
}

TEST_F (ElasticTest, LoopsRepeatOncePerLoopLength)
{
    // A click inside a loop of 10000.5 frames, played at time 2: one click every 20001 samples.
    auto audio = test::makeSilence (1, 48000);
    audio.setSample (0, 15000, 1.0f);
    runner.source.loopEnabled = true;
    runner.source.loopStart = 10000.0f / 48000.0f;
    runner.source.loopEnd = 20000.5f / 48000.0f;
    runner.parameters.elasticTime = 2.0f;
    play (makeSampleData (std::move (audio), rate));
    const auto out = runner.renderSamples (12 * 20001);

    const auto onsets = findOnsets (channelSpan (out, 0), 0.05f, 4000);
    ASSERT_GE (onsets.size(), 10u);
    EXPECT_NEAR ((double) (onsets.back() - onsets[1]) / (double) (onsets.size() - 2), 20001.0, 1.0);
}

TEST_F (ElasticTest, EventsThatReplaceTheSoundDoNotClick)
{
    struct Row
    {
        const char* name;
        std::function<void (EngineRunner&)> event;
    };

    const std::vector<Row> rows {
        { "jump", [] (EngineRunner& r) { r.sendCommand (4, 0.6137); } },
        { "retrigger", [] (EngineRunner& r) { r.noteOn (r.getTime() + 37, 60); } },
        { "a chord", [] (EngineRunner& r) { r.noteOn (r.getTime() + 37, 64); r.noteOn (r.getTime() + 37, 67); } },
        { "retrigger a note lower", [] (EngineRunner& r) { r.noteOn (r.getTime() + 37, 53); } },
        { "retrigger during the release", [] (EngineRunner& r) { r.noteOff (r.getTime() + 10, 60); r.noteOn (r.getTime() + 90, 60); } },
        { "release", [] (EngineRunner& r) { r.noteOff (r.getTime() + 37, 60); } },
        { "pitch change", [] (EngineRunner& r) { r.parameters.elasticPitch = 3.0f; } },
        { "time change", [] (EngineRunner& r) { r.parameters.elasticTime = 1.7f; } },
        { "region cut short behind the playhead", [] (EngineRunner& r) { r.source.end = 0.0001f; } },
        { "region gone", [] (EngineRunner& r) { r.source.start = r.source.end = 0.5f; } },
        { "a new sample", [] (EngineRunner& r) { r.setSample (makeSampleData (test::makeSine (1, 96000, rate, 300.0), rate)); } },
    };

    // 210 Hz: no whole number of periods up to the event, so a voice stopped there would jump.
    const auto source = makeSampleData (test::makeSine (1, 96000, rate, 210.0), rate);

    for (const auto& row : rows)
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        EngineRunner run { engine, rate, 512 };
        run.setSample (source);
        run.noteOn (0, 60);
        run.render (30);
        const auto eventAt = (int) run.getTime();
        row.event (run);
        run.render (10);

        const auto& out = run.getRecording();
        const auto ratio = clickRatio (channelSpan (out, 0, eventAt - 200, 2000), channelSpan (out, 0, 6000, 8000));
        EXPECT_LT (ratio, clickRatioThreshold) << row.name;
    }
}

TEST (ElasticStretchEngine, RetriggersChordsAndQuickNoteOffsFadeEveryStream)
{
    const auto source = makeSampleData (test::makeSine (1, 4 * 48000, rate, 200.0), rate);

    for (const auto& event : voiceEventsThatMustNotClick())
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        EngineRunner runner { engine, rate, 512 };
        runner.source.triggerMode = event.triggerMode;
        runner.source.loopEnabled = true;
        runner.setSample (source);
        runner.noteOn (0, 60);
        runner.render (30);
        const auto eventAt = (int) runner.getTime();
        event.schedule (runner);
        runner.render (30);

        EXPECT_LT (eventClickRatio (runner.getRecording(), eventAt), clickRatioThreshold) << event.name;
        EXPECT_EQ (countNonFinite (runner.getRecording()), 0) << event.name;
    }
}

TEST_F (ElasticTest, ASampleMadeAtTheAddressOfAFreedOneIsANewSample)
{
    std::optional<SampleData> storage;
    storage.emplace();
    storage->audio = test::makeSine (1, 48000, rate, 300.0);
    storage->sampleRate = rate;
    const auto* address = &*storage;

    elastic.prepare ({ rate, 512 });
    elastic.setSample (address);
    elastic.noteOn (1.0, 1.0f);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    elastic.process ({ &block, 0, 512 });
    ASSERT_GT (peak (channelSpan (block, 0)), 0.0f);

    // The old sample is freed and a loud constant is made in its place: the voice fades out what it
    // had already made and reads nothing of the new one.
    storage.reset();
    storage.emplace();
    storage->audio = makeConstant (48000, 1, 0.9f);
    storage->sampleRate = rate;
    ASSERT_EQ (&*storage, address);

    elastic.setSample (&*storage);

    for (int i = 0; i < 4; ++i)
    {
        block.clear();
        elastic.process ({ &block, 0, 512 });
    }

    EXPECT_EQ (peak (channelSpan (block, 0)), 0.0f);
    EXPECT_FALSE (elastic.isActive());

    // The same sample handed over again changes nothing.
    elastic.noteOn (1.0, 1.0f);
    elastic.setSample (&*storage);
    EXPECT_TRUE (elastic.isActive());
}

TEST_F (ElasticTest, MonoFeedsBothSidesAndStereoKeepsItsSides)
{
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        EngineRunner run { engine, rate, 512 };
        run.parameters.elasticPitch = 3.0f;
        run.setSample (makeSampleData (test::makeSine (1, 48000, rate, 300.0), rate));
        run.noteOn (0, 60);
        const auto out = run.renderSamples (24000);
        auto difference = out;
        difference.addFrom (0, 0, out, 1, 0, out.getNumSamples(), -1.0f);
        EXPECT_LT (peak (channelSpan (difference, 0)), 1.0e-3f); // the sides differ by rounding only
        EXPECT_GT (rms (channelSpan (out, 1, 10000, 4000)), 0.2);
    }

    auto stereo = test::makeSine (2, 48000, rate, 300.0);
    stereo.copyFrom (1, 0, test::makeSine (1, 48000, rate, 700.0), 0, 0, 48000);
    play (makeSampleData (std::move (stereo), rate));
    const auto out = runner.renderSamples (24000);
    EXPECT_NEAR (estimatePitchHz (channelSpan (out, 0, 8192, 8192), rate), 300.0, 1.0);
    EXPECT_NEAR (estimatePitchHz (channelSpan (out, 1, 8192, 8192), rate), 700.0, 1.0);
}

TEST_F (ElasticTest, QualityChangesActAtTheNextNote)
{
    const auto source = makeSampleData (test::makeNoise (2, 48000, 5), rate);

    const auto render = [&source] (bool changeQuality)
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        EngineRunner run { engine, rate, 512 };
        run.parameters.elasticQuality = 0;
        run.setSample (source);
        run.noteOn (0, 60);
        run.render (10);
        run.parameters.elasticQuality = changeQuality ? 2 : 0;
        run.render (20);
        run.noteOn (run.getTime(), 60);
        run.render (20);
        return run.getRecording();
    };

    const auto kept = render (false), changed = render (true);
    const auto noteAt = 30 * 512;
    EXPECT_TRUE (std::equal (kept.getReadPointer (0), kept.getReadPointer (0) + noteAt, changed.getReadPointer (0)));
    EXPECT_FALSE (std::equal (kept.getReadPointer (0) + noteAt, kept.getReadPointer (0) + 50 * 512, changed.getReadPointer (0) + noteAt));
}

TEST_F (ElasticTest, ALongStretchSoundsTheSameForTheSameSeed)
{
    const auto source = makeSampleData (test::makeNoise (2, 24000, 9), rate);

    const auto render = [&source] (std::uint32_t seed)
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine, seed);
        EngineRunner run { engine, rate, 512 };
        run.parameters.elasticTime = 4.0f;
        run.setSample (source);
        run.noteOn (0, 60);
        return run.renderSamples (48000);
    };

    const auto first = render (3), again = render (3), other = render (4);
    EXPECT_TRUE (std::equal (first.getReadPointer (0), first.getReadPointer (0) + 48000, again.getReadPointer (0)));
    EXPECT_FALSE (std::equal (first.getReadPointer (0), first.getReadPointer (0) + 48000, other.getReadPointer (0)));
}

TEST_F (ElasticTest, NonFiniteSourceSamplesEnterAsSilence)
{
    auto audio = test::makeSine (2, 48000, rate, 300.0);

    for (const auto frame : { 1000, 20000, 20001, 30000 })
    {
        audio.setSample (0, frame, std::numeric_limits<float>::quiet_NaN());
        audio.setSample (1, frame + 3, std::numeric_limits<float>::infinity());
    }

    runner.parameters.elasticPitch = 2.0f;
    play (makeSampleData (std::move (audio), rate));
    const auto out = runner.renderSamples (60000);
    EXPECT_EQ (countNonFinite (out), 0);
    EXPECT_GT (rms (channelSpan (out, 0, 20000, 4000)), 0.2);
}

TEST_F (ElasticTest, NothingPlaysWithoutAUsableRegion)
{
    struct Row
    {
        const char* name;
        int frames;
        float start, end;
    };

    for (const auto& row : { Row { "seven frames", 7, 0.0f, 1.0f }, Row { "a region of five frames", 1000, 0.5f, 0.505f } })
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        EngineRunner run { engine, rate, 512 };
        run.source.start = row.start;
        run.source.end = row.end;
        run.setSample (makeSampleData (makeConstant (row.frames), rate));
        run.noteOn (0, 60);
        const auto out = run.render (4);
        EXPECT_FALSE (engine.isActive()) << row.name;
        EXPECT_EQ (peak (channelSpan (out, 0)), 0.0f) << row.name;
    }
}

TEST (ElasticStretchEngine, UnpreparedItIsSilent)
{
    // A host may call processBlock before prepareToPlay: the cores have no window yet, so nothing
    // may start, and nothing may divide by their sizes.
    const auto source = makeSampleData (test::makeSine (1, 48000, rate, 300.0), rate);
    ElasticStretchEngine unprepared;
    seedLongStretches (unprepared);
    unprepared.reset();
    unprepared.setSample (source.get());
    unprepared.setParameters ({});
    unprepared.noteOn (1.0, 1.0f);
    unprepared.setPosition (0.5);
    EXPECT_FALSE (unprepared.isActive());

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    unprepared.process ({ &buffer, 0, 512 });
    EXPECT_EQ (peak (channelSpan (buffer, 0)), 0.0f);
    EXPECT_EQ (peak (channelSpan (buffer, 1)), 0.0f);

    // Once prepared it plays.
    unprepared.prepare ({ rate, 512 });
    unprepared.setSample (source.get());
    unprepared.noteOn (1.0, 1.0f);
    unprepared.process ({ &buffer, 0, 512 });
    EXPECT_TRUE (unprepared.isActive());
    EXPECT_GT (peak (channelSpan (buffer, 0)), 0.0f);
}

TEST_F (ElasticTest, ThePlayheadFollowsWhatIsHeard)
{
    // A note, and a jump, are heard after the onset delay; from then on the playhead moves with them.
    const auto heardAfter = (double) ElasticStretchEngine::settingsFor (rate)[(size_t) runner.parameters.elasticQuality].onsetDelaySamples;
    runner.parameters.elasticTime = 2.0f;
    play (makeSampleData (test::makeSine (1, 48000, rate, 300.0), rate));
    EXPECT_DOUBLE_EQ (elastic.getNormalisedPosition(), 0.0);
    runner.renderSamples (24000);
    EXPECT_NEAR (elastic.getNormalisedPosition(), ((double) runner.getTime() - heardAfter) / 2.0 / 48000.0, 0.002);

    runner.sendCommand (4, 0.75);
    runner.render (1);
    EXPECT_NEAR (elastic.getNormalisedPosition(), 0.75 + (512.0 - heardAfter) / 2.0 / 48000.0, 0.002);
}

TEST_F (ElasticTest, ANoteIsHeardAfterItsOnsetDelayAndWhatItReplacesHoldsUntilThen)
{
    // The core is primed over its quality's onset delay: nothing of the note is heard before it, and
    // it sounds at once after it. A note that replaces a sounding one (and a jump) lets the old stream
    // hold its level through the new note's delay, so that the old fades only as the new one rises,
    // also when the new note plays at another quality.
    const auto settings = ElasticStretchEngine::settingsFor (rate);
    const auto source = makeSampleData (test::makeSine (2, 4 * 48000, rate, 200.0, 0.5f), rate);
    EXPECT_EQ (settings[0].onsetDelaySamples, (int) std::ceil (0.006 * rate));
    EXPECT_EQ (settings[1].onsetDelaySamples, (int) std::ceil (0.006 * rate));
    EXPECT_EQ (settings[2].onsetDelaySamples, (int) std::ceil (0.008 * rate));

    const std::pair<int, int> qualityChanges[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 1, 2 }, { 2, 0 } };

    for (const auto& [firstQuality, secondQuality] : qualityChanges)
    {
        for (const auto blockSize : { 64, 512 })
        {
            SCOPED_TRACE (testing::Message() << "quality " << firstQuality << " then " << secondQuality << ", blocks of " << blockSize);
            ElasticStretchEngine engine;
            seedLongStretches (engine);
            EngineRunner run { engine, rate, blockSize };
            run.source.loopEnabled = true;
            run.parameters.elasticQuality = firstQuality;
            run.setSample (source);
            constexpr int noteAt = 100;
            run.noteOn (noteAt, 60);
            const auto first = run.renderSamples (48000);
            const auto firstDelay = settings[(size_t) firstQuality].onsetDelaySamples;

            EXPECT_EQ (peak (channelSpan (first, 0, 0, noteAt + firstDelay)), 0.0f);
            EXPECT_GT (peak (channelSpan (first, 0, noteAt + firstDelay, 96)), 0.0f);

            const auto before = rms (channelSpan (first, 0, 48000 - 4800, 4800));
            const auto eventAt = run.getTime() + 37;
            run.parameters.elasticQuality = secondQuality;
            run.noteOn (eventAt, 62);
            const auto second = run.renderSamples (4800);
            const auto eventIn = (int) (eventAt - (run.getTime() - second.getNumSamples()));
            const auto secondDelay = settings[(size_t) secondQuality].onsetDelaySamples;

            // A 200 Hz sine has half a period in 120 samples: the held stream's level at the end of
            // the delay (a hold 2 ms short of it has fallen to 0.96 there), and the new note after it.
            EXPECT_GT (rms (channelSpan (second, 0, eventIn + secondDelay - 120, 120)), 0.975 * before);
            EXPECT_GT (peak (channelSpan (second, 0, eventIn + secondDelay, 96)), 0.0f);
        }
    }
}

TEST_F (ElasticTest, PlayingAllocatesNothing)
{
    // Notes, a chord, a jump, loop wraps, a release and the silence after it, at every quality.
    for (const auto quality : { 0, 1, 2 })
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        engine.prepare ({ rate, 512 });
        EngineTrigger driver (engine);
        driver.prepare (rate, 512);
        SourceSnapshot source;
        source.loopEnabled = true;
        ModulatedParameters parameters;
        parameters.loopEnabled = true;
        parameters.loopStart = 0.2f;
        parameters.loopEnd = 0.4f;
        parameters.elasticQuality = quality;
        parameters.elasticPitch = 5.0f;
        parameters.elasticTime = 0.7f;
        const auto sample = makeSampleData (test::makeNoise (2, 48000, 4), rate);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer noteOn, chord, noteOff, none;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        chord.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 3);
        chord.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 3);
        noteOff.addEvent (juce::MidiMessage::noteOff (1, 67), 100);
        driver.process (buffer, none, source, parameters, sample.get(), 0, 0.0); // the sample arrives

        test::ScopedAllocationCounter counter;
        driver.process (buffer, noteOn, source, parameters, sample.get(), 0, 0.0);

        for (int block = 0; block < 60; ++block)
            driver.process (buffer, block == 20 ? chord : none, source, parameters, sample.get(), block == 30 ? 4 : 0, 0.3);

        driver.process (buffer, noteOff, source, parameters, sample.get(), 0, 0.0);

        for (int block = 0; block < 200; ++block)
            driver.process (buffer, none, source, parameters, sample.get(), 0, 0.0);

        EXPECT_EQ (counter.allocations(), 0) << "quality " << quality;
        EXPECT_FALSE (engine.isActive()) << "quality " << quality;
    }
}

TEST (ElasticStretchEngineWork, NoBlockOfANoteRunsMoreThanItsShareOfTheCoresWork)
{
    // At 96 kHz in 64-sample blocks, from the note-on on: the priming spreads evenly over the onset
    // wait and every later block's work over its interval, so no block runs much more of the core's
    // stages than its share of the priming output and of what it hears pays for.
    constexpr double highRate = 96000.0;
    constexpr int blockSize = 64;
    auto material = test::makeNoise (2, 2 * (int) highRate, 4, 0.1f);

    for (int channel = 0; channel < 2; ++channel)
        material.addFrom (channel, 0, test::makeSine (1, 2 * (int) highRate, highRate, 220.0 + 110.0 * channel, 0.3f), 0, 0,
                          material.getNumSamples());

    const auto sample = makeSampleData (std::move (material), highRate);

    for (int quality = 0; quality < ElasticStretchEngine::numQualities; ++quality)
    {
        ElasticStretchEngine engine;
        seedLongStretches (engine);
        EngineRunner run { engine, highRate, blockSize };
        run.parameters.elasticQuality = quality;
        run.setSample (sample);
        const ElasticStretchEngineTestAccess engineAccess (engine);
        const ElasticStretchCoreTestAccess access (engineAccess.core (quality));
        const auto interval = access.core.getIntervalSamples();
        const auto onsetDelay = ElasticStretchEngine::settingsFor (highRate)[(size_t) quality].onsetDelaySamples;
        run.noteOn (0, 67);

        auto worstExcess = std::numeric_limits<int>::min();
        auto primeLeft = -1;

        for (int block = 0; block < (int) (0.5 * highRate) / blockSize; ++block)
        {
            const auto before = access.snapshot();
            run.render (1);

            // The core output this block made: priming, then what is heard once the wait is over; and
            // what its share of the wait and what it hears would make.
            const auto primeTotal = engineAccess.primeOutputTotal();
            const auto primeLeftBefore = primeLeft < 0 ? primeTotal : primeLeft;
            primeLeft = engineAccess.primeOutputLeft();
            const auto heard = std::clamp ((block + 1) * blockSize - onsetDelay, 0, blockSize);
            const auto made = primeLeftBefore - primeLeft + heard;
            const auto waited = blockSize - heard;
            const auto fair = heard + (primeTotal * waited + onsetDelay - 1) / onsetDelay;

            const auto stages = access.stagesRunBetween (before, access.snapshot(), made);
            const auto share = (access.numStages() * fair + interval - 1) / interval;
            const auto oneBlocksShare = (access.numStages() * blockSize + interval - 1) / interval;
            worstExcess = std::max (worstExcess, stages - share - oneBlocksShare);
        }

        // Beyond its share a block may run the rounding of a few slots and a little of the note-on
        // block's setup, which the later blocks of the wait make up: a fortieth of a block's slots.
        ASSERT_TRUE (engine.isActive());
        EXPECT_LE (worstExcess, access.numStages() / 40) << "quality " << quality;
    }
}

TEST (ElasticStretchEngineMemory, TheFirstNoteAfterALoadTouchesNoPageThatPreparingLeftUnwritten)
{
    // Every buffer the cores and the engine use is written while they are prepared, so the first note
    // after a load maps no page on the audio thread: at 96 kHz a page fault each would cost the first
    // 64-sample blocks more than their period. Another engine plays first, so that the code is in
    // place, and the memory it frees goes back to the system before the fresh engine is made: the
    // fresh engine's memory is as untouched as a newly loaded plug-in's.
    if (! test::ScopedPageFaultCounter::countsPageFaults())
        GTEST_SKIP() << "page faults are counted on Linux, without a sanitizer";

    constexpr double highRate = 96000.0;
    constexpr int blockSize = 64;
    const auto sample = makeSampleData (test::makeSine (2, 2 * (int) highRate, highRate, 330.0, 0.5f), highRate);

    const auto firstNoteFaults = [&sample] (int quality)
    {
        auto engine = std::make_unique<ElasticStretchEngine>();
        EngineTrigger driver (*engine);
        driver.prepare (highRate, blockSize);
        SourceSnapshot source;
        ModulatedParameters parameters;
        parameters.elasticQuality = quality;
        parameters.elasticPitch = 3.0f; // peaks found and frequencies mapped
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer noteOn, none;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        driver.process (buffer, none, source, parameters, sample.get(), 0, 0.0); // the sample arrives

        const test::ScopedPageFaultCounter faults;
        driver.process (buffer, noteOn, source, parameters, sample.get(), 0, 0.0);

        // The onset wait and a few of the note's blocks heard after it.
        for (int block = 0; block < (int) (0.25 * highRate) / blockSize; ++block)
            driver.process (buffer, none, source, parameters, sample.get(), 0, 0.0);

        EXPECT_TRUE (engine->isActive());
        return faults.pageFaults();
    };

    for (int quality = 0; quality < ElasticStretchEngine::numQualities; ++quality)
    {
        firstNoteFaults (quality);
        test::ScopedPageFaultCounter::releaseFreedMemory();
        EXPECT_EQ (firstNoteFaults (quality), 0) << "quality " << quality;
    }
}
