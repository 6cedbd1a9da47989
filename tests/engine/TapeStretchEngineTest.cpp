#include <gtest/gtest.h>

#include "engine/TapeStretchEngine.h"
#include "support/FixtureFiles.h"
#include "support/SoundKit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int rampSamples = 144; // 3 ms at 48 kHz

    struct TapeTest : public ::testing::Test
    {
        TapeStretchEngine tape;
        EngineRunner runner { tape, rate, 512 };

        void play (std::shared_ptr<const SampleData> sample, int note = 60)
        {
            runner.setSample (std::move (sample));
            runner.noteOn (runner.getTime(), note);
        }

        const juce::AudioBuffer<float>& recording() const { return runner.getRecording(); }
    };

    std::pair<double, double> pitchRange (const std::vector<PitchPoint>& track)
    {
        auto low = std::numeric_limits<double>::max(), high = 0.0;

        for (const auto& point : track)
        {
            low = std::min (low, point.frequencyHz);
            high = std::max (high, point.frequencyHz);
        }

        return { low, high };
    }

    /** A one-channel file copied end to start `copies` times: what a whole-sample loop of it plays,
        read straight through. */
    juce::AudioBuffer<float> copiedEndToStart (const juce::AudioBuffer<float>& file, int copies)
    {
        const auto frames = file.getNumSamples();
        juce::AudioBuffer<float> copied (1, copies * frames);

        for (int copy = 0; copy < copies; ++copy)
            copied.copyFrom (0, copy * frames, file, 0, 0, frames);

        return copied;
    }

    /** The frequency of the period that spans `time`. */
    double pitchAt (const std::vector<PitchPoint>& track, double time)
    {
        const auto nearest = std::min_element (track.begin(), track.end(), [time] (const PitchPoint& a, const PitchPoint& b)
                                               { return std::abs (a.time - time) < std::abs (b.time - time); });
        return nearest == track.end() ? 0.0 : nearest->frequencyHz;
    }
}

//==============================================================================
TEST (SoundKit, MeasuresWhatItIsGiven)
{
    const auto sine = test::makeSine (1, 20000, rate, 1234.5);
    EXPECT_NEAR (estimatePitchHz (channelSpan (sine, 0), rate), 1234.5, 0.2);
    EXPECT_NEAR (zeroCrossingPitchHz (channelSpan (sine, 0), rate), 1234.5, 0.05);
    EXPECT_NEAR (rms (channelSpan (sine, 0)), 0.5 / std::sqrt (2.0), 1.0e-3);
    EXPECT_FLOAT_EQ (peak (channelSpan (sine, 0)), 0.5f);

    // A sine that stops dead in the middle: the click measure sees it, the onset and length too.
    auto cut = test::makeSine (1, 4000, rate, 200.0);
    cut.clear (0, 1000, 60);
    cut.clear (0, 2000, 2000);
    EXPECT_GT (clickRatio (channelSpan (cut, 0, 900, 1200), channelSpan (cut, 0, 100, 800)), 5.0);
    EXPECT_EQ (findOnset (channelSpan (cut, 0, 1000), 0.0f), 60);
    EXPECT_EQ (measureSoundingLength (channelSpan (cut, 0), 0.0f), 1999);

    juce::AudioBuffer<float> broken (2, 8);
    broken.clear();
    broken.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    broken.setSample (1, 5, std::numeric_limits<float>::infinity());
    EXPECT_EQ (countNonFinite (broken), 2);
}

TEST_F (TapeTest, PitchFollowsNoteSpeedAndSampleRate)
{
    struct Row
    {
        const char* name;
        int note;
        float speed;
        double sourceRate, sessionRate, expectedHz;
    };

    for (const auto& row : { Row { "one octave up", 72, 1.0f, rate, rate, 2000.0 },
                             Row { "one octave down", 48, 1.0f, rate, rate, 500.0 },
                             Row { "a fifth up", 67, 1.0f, rate, rate, 1000.0 * std::pow (2.0, 7.0 / 12.0) },
                             Row { "speed 0.5", 60, 0.5f, rate, rate, 500.0 },
                             Row { "speed 2 and an octave up", 72, 2.0f, rate, rate, 4000.0 },
                             Row { "44.1 kHz source in a 48 kHz session", 60, 1.0f, 44100.0, rate, 1000.0 },
                             Row { "96 kHz source in a 44.1 kHz session", 60, 1.0f, 96000.0, 44100.0, 1000.0 } })
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, row.sessionRate, 512 };
        run.parameters.tapeSpeed = row.speed;
        run.setSample (makeSampleData (test::makeSine (1, (int) (2.0 * row.sourceRate), row.sourceRate, 1000.0), row.sourceRate));
        run.noteOn (0, row.note);
        const auto out = run.renderSamples (20000);

        const auto measured = estimatePitchHz (channelSpan (out, 0, 1024, 16384), row.sessionRate);
        EXPECT_NEAR (measured, row.expectedHz, row.expectedHz * 0.001) << row.name;
        EXPECT_NEAR (zeroCrossingPitchHz (channelSpan (out, 0, 1024, 16384), row.sessionRate), row.expectedHz,
                     row.expectedHz * 0.001) << row.name;
    }
}

TEST_F (TapeTest, SpeedHalfDoublesTheLength)
{
    const auto source = makeSampleData (test::makeSine (1, 24000, rate, 1000.0), rate); // half a second

    auto lengthAtSpeed = [&source] (float speed)
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, 512 };
        run.parameters.tapeSpeed = speed;
        run.setSample (source);
        run.noteOn (0, 60);
        const auto out = run.renderSamples (60000);
        EXPECT_FALSE (engine.isActive());
        return measureSoundingLength (channelSpan (out, 0), 0.001f);
    };

    EXPECT_NEAR (lengthAtSpeed (1.0f), 24000, 30);
    EXPECT_NEAR (lengthAtSpeed (0.5f), 48000, 30);
    EXPECT_NEAR (lengthAtSpeed (2.0f), 12000, 30);
}

TEST_F (TapeTest, TapeStopRampsThePitchToZeroAndRestartsTwiceAsFast)
{
    constexpr int stopSamples = 48000; // stop time 1 s
    runner.parameters.tapeStopTime = 1.0f;
    play (makeSampleData (test::makeSine (1, 4 * 48000, rate, 1000.0), rate));
    runner.renderSamples (4096);

    const auto stopAt = (double) runner.getTime();
    runner.parameters.tapeStop = true;
    runner.renderSamples (stopSamples + 4096);
    EXPECT_TRUE (tape.isActive()); // a stopped tape keeps its voice

    const auto track = trackPitchByZeroCrossings (channelSpan (recording(), 0), rate);

    for (const auto fraction : { 0.1, 0.25, 0.5, 0.75, 0.9 })
        EXPECT_NEAR (pitchAt (track, stopAt + fraction * stopSamples), 1000.0 * (1.0 - fraction), 1000.0 * 0.01)
            << "at " << fraction << " of the stop";

    // Full level until the last 2 % of the slow-down, then silence.
    EXPECT_NEAR (peak (channelSpan (recording(), 0, (int) stopAt + 40000, 2000)), 0.5f, 0.01f);
    EXPECT_EQ (peak (channelSpan (recording(), 0, (int) stopAt + stopSamples + 200, 3000)), 0.0f);

    // Restart: the speed is back after half the stop time.
    const auto restartAt = (double) runner.getTime();
    runner.parameters.tapeStop = false;
    runner.renderSamples (stopSamples);
    const auto restartTrack = trackPitchByZeroCrossings (channelSpan (recording(), 0), rate);
    EXPECT_NEAR (pitchAt (restartTrack, restartAt + 0.5 * stopSamples / 2), 500.0, 10.0);
    EXPECT_NEAR (pitchAt (restartTrack, restartAt + stopSamples / 2 + 4000), 1000.0, 2.0);
}

TEST_F (TapeTest, ANoteOnAStoppedTapeWaitsForTheTape)
{
    // The tape stops under one note; the next note starts on the stopped tape.
    play (makeSampleData (test::makeSine (1, 96000, rate, 1000.0), rate));
    runner.parameters.tapeStop = true;
    runner.parameters.tapeStopTime = 0.01f;
    runner.noteOff (runner.getTime() + 2000, 60);
    runner.render (10);
    ASSERT_FALSE (tape.isActive());

    runner.noteOn (runner.getTime(), 60);
    const auto held = runner.render (10);
    EXPECT_EQ (peak (channelSpan (held, 0)), 0.0f);
    EXPECT_TRUE (tape.isActive());
    EXPECT_DOUBLE_EQ (tape.getNormalisedPosition(), 0.0);

    runner.parameters.tapeStop = false;
    const auto running = runner.render (10);
    EXPECT_NEAR (peak (channelSpan (running, 0, 1024)), 0.5f, 0.01f);
}

TEST_F (TapeTest, SpeedGlidesWithA30MillisecondTimeConstant)
{
    play (makeSampleData (test::makeSine (1, 4 * 48000, rate, 500.0), rate));
    runner.renderSamples (4096);
    const auto changeAt = (double) runner.getTime();
    runner.parameters.tapeSpeed = 2.0f;
    runner.renderSamples (24000);

    const auto track = trackPitchByZeroCrossings (channelSpan (recording(), 0), rate);
    const auto expectedAt = [] (double seconds) { return 500.0 * (2.0 - std::exp (-seconds / 0.03)); };

    for (const auto seconds : { 0.01, 0.03, 0.06, 0.3 })
        EXPECT_NEAR (pitchAt (track, changeAt + seconds * rate), expectedAt (seconds), expectedAt (seconds) * 0.02)
            << "after " << seconds << " s";
}

TEST_F (TapeTest, WowAndFlutterWobbleThePitchByTheirDepths)
{
    struct Row
    {
        const char* name;
        float wow, flutter;
        double depth;
    };

    for (const auto& row : { Row { "full wow", 1.0f, 0.0f, 0.012 }, Row { "full flutter", 0.0f, 1.0f, 0.005 },
                             Row { "half wow", 0.5f, 0.0f, 0.006 } })
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, 512 };
        run.parameters.tapeWow = row.wow;
        run.parameters.tapeFlutter = row.flutter;
        run.setSample (makeSampleData (test::makeSine (1, 4 * 48000, rate, 1000.0), rate));
        run.noteOn (0, 60);
        const auto out = run.renderSamples (3 * 48000);

        const auto [low, high] = pitchRange (trackPitchByZeroCrossings (channelSpan (out, 0, 2048), rate));
        EXPECT_NEAR (high / 1000.0 - 1.0, row.depth, row.depth * 0.15) << row.name;
        EXPECT_NEAR (1.0 - low / 1000.0, row.depth, row.depth * 0.15) << row.name;
    }
}

TEST_F (TapeTest, TapeAndSourceReverseCancel)
{
    struct Row
    {
        bool tapeReverse, sourceReverse;
        int direction;
    };

    for (const auto& row : { Row { false, false, 1 }, Row { true, false, -1 }, Row { false, true, -1 }, Row { true, true, 1 } })
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, 512 };
        run.parameters.tapeReverse = row.tapeReverse;
        run.source.reverse = row.sourceReverse;
        run.source.start = 0.25f;
        run.source.end = 0.75f;
        run.setSample (makeSampleData (makeRamp (48000), rate));
        run.noteOn (0, 60);
        const auto out = run.renderSamples (4096);

        // After the fade-in the ramp shows the playhead: from the region start up, or from its end down.
        const auto first = out.getSample (0, 1000), later = out.getSample (0, 3000);
        EXPECT_NEAR (later - first, row.direction * 2000.0f / 48000.0f, 1.0e-5f)
            << "tape " << row.tapeReverse << ", source " << row.sourceReverse;
        EXPECT_NEAR (first, row.direction > 0 ? 0.25f + 1000.0f / 48000.0f : 0.75f - 1001.0f / 48000.0f, 1.0e-5f);
    }
}

TEST_F (TapeTest, WithoutALoopTheVoiceFadesOutBeforeTheRegionEndAndStopsThere)
{
    runner.source.fadeInMs = 100.0f;  // 4800 samples
    runner.source.fadeOutMs = 50.0f;  // 2400 samples
    runner.source.end = 0.5f;
    play (makeSampleData (makeConstant (48000), rate));
    const auto out = runner.renderSamples (30000);

    EXPECT_NEAR (out.getSample (0, 2400), 0.25f, 0.002f);
    EXPECT_NEAR (out.getSample (0, 4800), 0.5f, 0.002f);
    EXPECT_NEAR (out.getSample (0, 24000 - 1200), 0.25f, 0.002f);
    EXPECT_EQ (findLastAbove (channelSpan (out, 0), 0.0f) < 24000, true);
    EXPECT_FALSE (tape.isActive());
}

TEST_F (TapeTest, MonoSourceFeedsBothOutputsAndStereoKeepsItsSides)
{
    runner.parameters.tapeWow = 0.7f;
    runner.parameters.tapeFlutter = 0.4f;
    play (makeSampleData (test::makeNoise (1, 48000, 1), rate));
    const auto mono = runner.renderSamples (20000);
    EXPECT_GT (rms (channelSpan (mono, 0)), 0.1);
    EXPECT_TRUE (channelsIdentical (mono));

    juce::AudioBuffer<float> stereo (2, 96000);
    const auto left = test::makeSine (1, 96000, rate, 440.0), right = test::makeSine (1, 96000, rate, 660.0);
    stereo.copyFrom (0, 0, left, 0, 0, 96000);
    stereo.copyFrom (1, 0, right, 0, 0, 96000);

    TapeStretchEngine engine;
    EngineRunner run { engine, rate, 512 };
    run.setSample (makeSampleData (std::move (stereo), rate));
    run.noteOn (0, 60);
    const auto out = run.renderSamples (20000);
    EXPECT_NEAR (estimatePitchHz (channelSpan (out, 0, 1024, 16384), rate), 440.0, 0.44);
    EXPECT_NEAR (estimatePitchHz (channelSpan (out, 1, 1024, 16384), rate), 660.0, 0.66);

    // A one-channel output gets the left side only.
    TapeStretchEngine monoEngine;
    EngineRunner monoRun { monoEngine, rate, 512, 1 };
    monoRun.setSample (makeSampleData (test::makeSine (1, 48000, rate, 440.0), rate));
    monoRun.noteOn (0, 60);
    EXPECT_NEAR (estimatePitchHz (channelSpan (monoRun.renderSamples (20000), 0, 1024, 16384), rate), 440.0, 0.44);
}

TEST_F (TapeTest, TheIncrementStopsAt64FramesPerSample)
{
    runner.parameters.tapeSpeed = 16.0f;
    runner.parameters.tapeWow = 1.0f;
    runner.parameters.tapeFlutter = 1.0f;
    runner.source.loopEnabled = true;
    play (makeSampleData (makeRamp (4800000), rate), 108); // four octaves up
    const auto out = runner.renderSamples (4096);

    // Read through the ramp, each output step shows the increment (loop wraps aside, none so early).
    for (int i = 1000; i < 4000; ++i)
        ASSERT_NEAR (out.getSample (0, i) - out.getSample (0, i - 1), 64.0f / 4800000.0f, 2.0e-7f) << "sample " << i;
}

TEST_F (TapeTest, LoopWrapsDoNotClick)
{
    // A 200 Hz sine whose loops hold no whole number of periods, so each wrap joins two phases. The
    // crossfade takes what the sample holds beside the loop: the frames before its start (a lead-in)
    // or, where there are too few, those after its end (a tail).
    struct Row
    {
        const char* name;
        float loopStart, loopEnd, regionStart, regionEnd;
        bool reverse;
        float speed;
    };

    const auto source = makeSampleData (test::makeSine (1, 24077, rate, 200.0), rate);

    for (const auto& row : { Row { "loop inside the sample", 0.21f, 0.63f, 0.0f, 1.0f, false, 1.0f },
                             Row { "backward loop inside the sample", 0.21f, 0.63f, 0.0f, 1.0f, true, 1.0f },
                             Row { "loop inside the sample at speed 3", 0.21f, 0.63f, 0.0f, 1.0f, false, 3.0f },
                             Row { "loop to the region end inside the sample", 0.1f, 0.9f, 0.1f, 0.9f, false, 1.0f },
                             Row { "loop from the sample's start: a tail", 0.0f, 0.63f, 0.0f, 1.0f, false, 1.0f },
                             Row { "backward loop from the sample's start: a lead-in", 0.0f, 0.63f, 0.0f, 1.0f, true, 1.0f },
                             Row { "loop to the sample's end: a lead-in", 0.21f, 1.0f, 0.0f, 1.0f, false, 1.0f },
                             Row { "backward loop to the sample's end: a tail", 0.21f, 1.0f, 0.0f, 1.0f, true, 1.0f },
                             Row { "loop from the sample's start at speed 3: a tail", 0.0f, 0.63f, 0.0f, 1.0f, false, 3.0f },
                             Row { "short loop", 0.5f, 0.52f, 0.0f, 1.0f, false, 1.0f } })
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, 512 };
        run.source.loopEnabled = true;
        run.source.loopStart = row.loopStart;
        run.source.loopEnd = row.loopEnd;
        run.source.start = row.regionStart;
        run.source.end = row.regionEnd;
        run.source.reverse = row.reverse;
        run.parameters.tapeSpeed = row.speed;
        run.setSample (source);
        run.noteOn (0, 60);
        const auto out = run.renderSamples (96000);
        EXPECT_TRUE (engine.isActive()) << row.name;

        // The steady reference is the source played at the same speed, before anything wraps.
        const auto steady = test::makeSine (1, 4800, rate, 200.0 * row.speed);
        const auto ratio = clickRatio (channelSpan (out, 0, 1000), channelSpan (steady, 0));
        EXPECT_LT (ratio, 1.3) << row.name;
        EXPECT_GT (rms (channelSpan (out, 0, 90000, 4000)), 0.2) << row.name;
    }
}

TEST_F (TapeTest, AWholeSampleLoopWrapsPlainlyAsAHostLoopsTheFile)
{
    // Nothing lies beside a loop over the whole sample, so nothing is faded against: the output is
    // the file repeated, sample for sample, whether it joins seamlessly or not (this sine does not).
    const auto audio = test::makeSine (1, 24077, rate, 200.0);
    const auto frames = audio.getNumSamples();

    for (const auto reverse : { false, true })
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, 512 };
        run.source.loopEnabled = true;
        run.source.reverse = reverse;
        run.setSample (makeSampleData (audio, rate));
        run.noteOn (0, 60);
        const auto out = run.renderSamples (5 * frames);

        for (int i = rampSamples; i < 5 * frames; ++i)
        {
            const auto pass = i % frames;
            const auto expected = audio.getSample (0, reverse ? frames - 1 - pass : pass);
            ASSERT_NEAR (out.getSample (0, i), expected, 1.0e-6f) << (reverse ? "backward" : "forward") << ", sample " << i;
        }
    }
}

TEST_F (TapeTest, ASeamlessLoopStaysSeamlessAtEveryRate)
{
    // A 440 Hz sine of whole periods loops seamlessly: over the whole sample it is one steady tone.
    // Away from the file's own rate the playhead falls between frames, and in the loop's last frame
    // the read's neighbour is the loop's first frame, as the file looped end to start plays. A wrap
    // then adds nothing above 4 kHz to what the steady tone holds there (the images of the linear
    // read, near -80 dB in a session at another rate).
    struct Row
    {
        const char* name;
        double fileRate, sessionRate;
        int periods;
        bool reverse = false;
    };

    constexpr double toneHz = 440.0, highBandHz = 4000.0;
    constexpr int window = 1024;
    constexpr double loudestWrapDb = -60.0, marginDb = 3.0;

    // 1331 periods at 48 kHz fill 145200 frames, which play in 133402.5 samples at 44.1 kHz: every
    // other wrap falls between two output samples (3 s would play in a whole number of them).
    for (const auto& row : { Row { "44.1 kHz file, 44.1 kHz session", 44100.0, 44100.0, 1320 },
                             Row { "44.1 kHz file, 48 kHz session", 44100.0, 48000.0, 1320 },
                             Row { "44.1 kHz file, 96 kHz session", 44100.0, 96000.0, 1320 },
                             Row { "44.1 kHz file, 48 kHz session, backward", 44100.0, 48000.0, 1320, true },
                             Row { "48 kHz file, 44.1 kHz session", 48000.0, 44100.0, 1331 } })
    {
        const auto frames = (int) std::lround (row.periods * row.fileRate / toneHz);
        const auto loopSamples = frames * row.sessionRate / row.fileRate;
        const auto source = makeSampleData (test::makeSine (1, frames, row.fileRate, toneHz), row.fileRate);

        TapeStretchEngine engine;
        const auto out = playNote (engine, source, (int) (3.0 * loopSamples) + window, [&row] (EngineRunner& run)
        {
            run.source.loopEnabled = true;
            run.source.reverse = row.reverse;
        }, 60, row.sessionRate);

        const auto highBandDb = [&] (double centre)
        {
            const auto around = channelSpan (out, 0, (int) centre - window / 2, window);
            return 10.0 * std::log10 (std::max (1.0e-30, bandEnergyFraction (around, row.sessionRate, highBandHz, row.sessionRate / 2)));
        };

        auto loudestWrap = -300.0, loudestSteady = -300.0;

        for (int wrap = 1; wrap <= 3; ++wrap)
        {
            loudestWrap = std::max (loudestWrap, highBandDb (wrap * loopSamples));
            loudestSteady = std::max (loudestSteady, highBandDb ((wrap - 0.5) * loopSamples));
        }

        EXPECT_LE (loudestWrap, loudestWrapDb) << row.name;
        EXPECT_LE (loudestWrap, loudestSteady + marginDb) << row.name << ": the steady tone reads " << loudestSteady << " dB";
    }
}

TEST_F (TapeTest, AWholeSampleLoopPlaysTheFileLoopedEndToStartAtEveryRate)
{
    // Looped over the whole sample, a file sounds as it does copied end to start and played straight
    // through, wherever the playhead falls between frames and whether its ends meet or not (this
    // sine's do not): in the loop's last frame the read leans toward the loop's first.
    struct Row
    {
        const char* name;
        double fileRate, sessionRate;
        bool reverse = false;
        float speed = 1.0f;
    };

    constexpr int frames = 24077, copies = 4;

    for (const auto& row : { Row { "44.1 kHz file, 48 kHz session", 44100.0, 48000.0 },
                             Row { "44.1 kHz file, 48 kHz session, backward", 44100.0, 48000.0, true },
                             Row { "48 kHz file, 44.1 kHz session", 48000.0, 44100.0 },
                             Row { "48 kHz file, 44.1 kHz session, backward", 48000.0, 44100.0, true },
                             Row { "speed 0.7", rate, rate, false, 0.7f },
                             Row { "speed 1.3, backward", rate, rate, true, 1.3f } })
    {
        const auto file = test::makeSine (1, frames, row.fileRate, 200.0);

        // Three passes, short of the copies' end, where the straight play fades out.
        const auto numSamples = (int) (3.0 * frames * row.sessionRate / row.fileRate / row.speed);
        const auto play = [&row, numSamples] (juce::AudioBuffer<float> audio, bool loop)
        {
            TapeStretchEngine engine;
            return playNote (engine, makeSampleData (std::move (audio), row.fileRate), numSamples, [&row, loop] (EngineRunner& run)
            {
                run.source.loopEnabled = loop;
                run.source.reverse = row.reverse;
                run.parameters.tapeSpeed = row.speed;
            }, 60, row.sessionRate);
        };

        const auto looped = play (file, true), straight = play (copiedEndToStart (file, copies), false);
        const auto difference = absoluteDifference (channelSpan (looped, 0, 0, numSamples), channelSpan (straight, 0, 0, numSamples));
        const auto largest = std::max_element (difference.begin(), difference.end());
        EXPECT_LT (*largest, 1.0e-5f) << row.name << " at sample " << (largest - difference.begin());
    }
}

namespace
{
    /** One note played on an engine driven directly, rendered piece by piece into one buffer, so that
        a test can act between any two samples. */
    struct DirectTapeNote
    {
        DirectTapeNote (std::shared_ptr<const SampleData> source, double sessionRate, const EngineParameterBlock& parameters, int numSamples)
            : sample (std::move (source)), out (2, numSamples)
        {
            out.clear();
            engine.prepare ({ sessionRate, 512 });
            engine.setSample (sample.get());
            engine.setParameters (parameters);
            engine.noteOn (1.0, 1.0f);
        }

        void renderUpTo (int end)
        {
            if (end > rendered)
                engine.process ({ &out, rendered, end - rendered });

            rendered = std::max (rendered, end);
        }

        TapeStretchEngine engine;
        std::shared_ptr<const SampleData> sample;
        juce::AudioBuffer<float> out;
        int rendered = 0;
    };
}

TEST_F (TapeTest, ANoteOffOnAWrapReleasesOverTheSameRampAsAnywhereElse)
{
    // On a constant source the output is the voice's gain. Wherever a note-off lands, the voice falls
    // silent over one declick ramp (max(16, 3 ms)), at a wrap and during a wrap's crossfade too. A
    // released voice leaves its loop only for more of its region; where the region ends with the loop
    // (or goes on too little for the release) there is nothing to leave for, and the voice carries on
    // round the loop until its release is over.
    struct Row
    {
        const char* name;
        double fileRate, sessionRate;
        float start, end, loopStart, loopEnd;
        bool reverse = false;
    };

    constexpr int frames = 12000;
    constexpr double justPastFrames = 10.0;
    const auto justPast = (float) (0.5 + justPastFrames / frames);

    for (const auto& row : { Row { "whole-sample loop, 44.1 kHz session", 44100.0, 44100.0, 0.0f, 1.0f, 0.0f, 1.0f },
                             Row { "whole-sample loop, 48 kHz session", 44100.0, 48000.0, 0.0f, 1.0f, 0.0f, 1.0f },
                             Row { "whole-sample loop, 96 kHz session", 44100.0, 96000.0, 0.0f, 1.0f, 0.0f, 1.0f },
                             Row { "whole-sample loop, 48 kHz session, backward", 44100.0, 48000.0, 0.0f, 1.0f, 0.0f, 1.0f, true },
                             Row { "a region looped inside the sample: a lead-in", rate, rate, 0.25f, 0.75f, 0.25f, 0.75f },
                             Row { "a region looped inside the sample, backward", 44100.0, 48000.0, 0.25f, 0.75f, 0.25f, 0.75f, true },
                             Row { "a loop to the sample's end: a lead-in", 44100.0, 48000.0, 0.0f, 1.0f, 0.5f, 1.0f },
                             Row { "a region looped from the sample's start: a tail", rate, rate, 0.0f, 0.5f, 0.0f, 0.5f },
                             Row { "a loop whose region goes on just past it: a tail", rate, rate, 0.0f, justPast, 0.0f, 0.5f },
                             Row { "a loop from the region's start into it: a lead-in outside the region", rate, rate, 0.25f, 1.0f, 0.25f, 0.5f } })
    {
        EngineParameterBlock parameters;
        parameters.start = row.start;
        parameters.end = row.end;
        parameters.loopStart = row.loopStart;
        parameters.loopEnd = row.loopEnd;
        parameters.loopEnabled = true;
        parameters.reverse = row.reverse;

        const auto source = makeSampleData (makeConstant (frames), row.fileRate);
        const auto ramp = declickRampSamples (row.sessionRate);
        const auto loopSamples = (int) ((row.loopEnd - row.loopStart) * frames * row.sessionRate / row.fileRate);
        const auto enough = (int) (4.0 * frames * row.sessionRate / row.fileRate);

        // The sample at which the playhead jumps back for the second time: the first read at its new place.
        const auto wrapAt = [&]
        {
            DirectTapeNote note (source, row.sessionRate, parameters, enough);
            auto wraps = 0;
            auto last = note.engine.getNormalisedPosition();

            for (int i = 1; i < enough; ++i)
            {
                note.renderUpTo (i);
                const auto now = note.engine.getNormalisedPosition();

                if ((row.reverse ? last - now : now - last) < 0.0 && ++wraps == 2)
                    return i;

                last = now;
            }

            return -1;
        }();

        ASSERT_GT (wrapAt, 0) << row.name;

        // What the voice plays from a note-off at a sample on.
        const auto release = [&] (int noteOffAt)
        {
            DirectTapeNote note (source, row.sessionRate, parameters, noteOffAt + 4 * (int) ramp);
            note.renderUpTo (noteOffAt);
            note.engine.release();
            note.renderUpTo (note.out.getNumSamples());
            EXPECT_FALSE (note.engine.isActive()) << row.name;

            const auto* out = note.out.getReadPointer (0, noteOffAt);
            return std::vector<float> (out, out + 4 * (int) ramp);
        };

        const auto elsewhere = release (wrapAt - loopSamples / 2);
        const auto elsewhereLength = measureSoundingLength (spanOf (elsewhere), 1.0e-4f);
        EXPECT_NEAR (elsewhereLength, ramp, 2.0) << row.name;

        // Sounding as long, and falling no faster: a stream cut short by the wrap dips below.
        for (const auto offset : { -(int) ramp, -(int) ramp / 2, -2, -1, 0, 1, (int) ramp / 2, 2 * (int) ramp })
        {
            const auto atWrap = release (wrapAt + offset);
            auto deepestDip = 0.0f;

            for (size_t i = 0; i < atWrap.size(); ++i)
                deepestDip = std::max (deepestDip, elsewhere[i] - atWrap[i]);

            const auto name = juce::String (row.name) + ", a note-off " + juce::String (offset) + " samples from the wrap";
            EXPECT_NEAR (measureSoundingLength (spanOf (atWrap), 1.0e-4f), elsewhereLength, 1.0) << name;
            EXPECT_LT (deepestDip, 0.005f) << name;
        }
    }
}

TEST_F (TapeTest, APlayheadFadingPastAWholeSampleLoopsEndGoesOnRoundTheLoop)
{
    // A retrigger or a direction change a few ms before a whole-sample loop wraps leaves the old
    // playhead fading out over four ramps, long enough to run past the loop's end. Nothing lies
    // beside such a loop, so the fading playhead goes on round it as the main one does: the voice
    // sounds as it does on the file copied end to start and played straight through, the same events
    // at the same samples. Holding the sample's edge frame instead would fade out a held value.
    enum class Event
    {
        retrigger,
        directionChange
    };

    struct Row
    {
        const char* name;
        bool seamless; // a 440 Hz tone of whole periods, else a 200 Hz one whose ends do not meet
        double fileRate, sessionRate;
        bool reverse;
        float speed;
        double msBeforeWrap;
        Event event = Event::retrigger;
    };

    constexpr int copies = 4, blockSize = 64;
    constexpr double seamlessHz = 440.0, apartHz = 200.0, highBandHz = 4000.0;
    constexpr int apartFrames = 24077, window = 1024;

    for (const auto& row : { Row { "ends apart, 48 kHz file and session", false, rate, rate, false, 1.0f, 5.0 },
                             Row { "ends apart, 48 kHz file and session, backward", false, rate, rate, true, 1.0f, 5.0 },
                             Row { "ends apart, 44.1 kHz file, 48 kHz session", false, 44100.0, rate, false, 1.0f, 2.0 },
                             Row { "ends apart, 48 kHz file, 44.1 kHz session, backward", false, rate, 44100.0, true, 1.0f, 10.0 },
                             Row { "ends apart, 44.1 kHz file, 96 kHz session", false, 44100.0, 96000.0, false, 1.0f, 5.0 },
                             Row { "ends apart, speed 1.3, backward", false, rate, rate, true, 1.3f, 5.0 },
                             Row { "ends apart, direction change", false, 44100.0, rate, false, 1.0f, 5.0, Event::directionChange },
                             Row { "ends apart, direction change from backward", false, rate, rate, true, 1.0f, 5.0, Event::directionChange },
                             Row { "seamless, 48 kHz file and session", true, rate, rate, false, 1.0f, 5.0 },
                             Row { "seamless, 48 kHz file and session, backward", true, rate, rate, true, 1.0f, 5.0 },
                             Row { "seamless, 44.1 kHz file, 48 kHz session", true, 44100.0, rate, false, 1.0f, 5.0 },
                             Row { "seamless, 48 kHz file, 44.1 kHz session, backward", true, rate, 44100.0, true, 1.0f, 2.0 },
                             Row { "seamless, speed 0.7", true, rate, rate, false, 0.7f, 10.0 } })
    {
        // Half a second of 440 Hz holds 220 whole periods at any of these rates.
        const auto frames = row.seamless ? (int) (row.fileRate / 2.0) : apartFrames;
        const auto file = test::makeSine (1, frames, row.fileRate, row.seamless ? seamlessHz : apartHz);

        // The event comes a few ms before the second wrap (a direction change at a block start, where
        // it acts), and a pass more is heard: short of the copies' end, where the straight play fades out.
        const auto loopSamples = frames * row.sessionRate / row.fileRate / row.speed;
        auto eventAt = (int) (2.0 * loopSamples - row.msBeforeWrap * 0.001 * row.sessionRate);

        if (row.event == Event::directionChange)
            eventAt = eventAt / blockSize * blockSize;

        const auto numSamples = eventAt + (int) loopSamples;

        const auto play = [&] (juce::AudioBuffer<float> audio, bool loop, int at)
        {
            TapeStretchEngine engine;
            EngineRunner run { engine, row.sessionRate, blockSize };
            run.source.loopEnabled = loop;
            run.source.reverse = row.reverse;
            run.parameters.tapeSpeed = row.speed;
            run.setSample (makeSampleData (std::move (audio), row.fileRate));
            run.noteOn (0, 60);

            if (row.event == Event::retrigger)
                run.noteOn (at, 60);

            run.renderSamples (at / blockSize * blockSize);
            run.parameters.tapeReverse = row.event == Event::directionChange;
            run.renderSamples (numSamples - (int) run.getTime());
            return run.getRecording();
        };

        const auto looped = play (file, true, eventAt), straight = play (copiedEndToStart (file, copies), false, eventAt);
        const auto difference = absoluteDifference (channelSpan (looped, 0, 0, numSamples), channelSpan (straight, 0, 0, numSamples));
        const auto largest = std::max_element (difference.begin(), difference.end());
        EXPECT_LT (*largest, 1.0e-5f) << row.name << " at sample " << (largest - difference.begin()) << ", the event at " << eventAt;

        if (! row.seamless || row.event != Event::retrigger)
            continue;

        // Half a loop earlier (a whole number of periods) both playheads of the seamless tone read
        // what they read near the wrap: the retrigger must add no more above 4 kHz there than here.
        const auto halfLoopEarlier = eventAt - (int) std::lround (loopSamples / 2.0);
        const auto elsewhere = play (file, true, halfLoopEarlier);
        const auto highBandDb = [&] (const juce::AudioBuffer<float>& out, int at)
        {
            const auto around = channelSpan (out, 0, at - window / 8, window);
            return 10.0 * std::log10 (std::max (1.0e-30, bandEnergyFraction (around, row.sessionRate, highBandHz, row.sessionRate / 2)));
        };

        const auto elsewhereDb = highBandDb (elsewhere, halfLoopEarlier);
        EXPECT_LE (highBandDb (looped, eventAt), elsewhereDb + 3.0) << row.name << ": half a loop earlier " << elsewhereDb << " dB";
    }
}

TEST_F (TapeTest, ALoopChangedWhileAPlayheadFadesOutFallsBackWithoutAClick)
{
    // A retrigger 2 ms before the sample's end leaves the old playhead fading out past the end; the
    // loop then changes under it. Switched off, the fading playhead runs on as a one-shot's does;
    // set to the whole sample once the playhead is already past the end, it runs on too rather than
    // jump round the new loop in the middle of its fade. Either way it reads within the sample. The
    // tone's ends meet, so that a plain wrap is as clean as the tone itself.
    struct Loop
    {
        bool enabled;
        float start = 0.0f, end = 1.0f;
    };

    struct Row
    {
        const char* name;
        Loop before, after;
        double changeAfterMs; // after the retrigger
        bool reverse = false;
    };

    constexpr int frames = 24000, blockSize = 64; // 220 whole periods of 440 Hz
    constexpr double toneHz = 440.0, retriggerBeforeEndMs = 2.0;
    const Loop none { false }, wholeSample { true }, inside { true, 0.25f, 0.75f };

    for (const auto& row : { Row { "whole-sample loop switched off before the playhead runs past the end", wholeSample, none, 1.0 },
                             Row { "whole-sample loop switched off, backward", wholeSample, none, 1.0, true },
                             Row { "whole-sample loop switched on after the playhead ran past the end", none, wholeSample, 6.0 },
                             Row { "whole-sample loop switched on after the playhead ran past the start, backward", none, wholeSample, 6.0, true },
                             Row { "whole-sample loop moved inside the sample after the playhead ran past the end", wholeSample, inside, 6.0 } })
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, blockSize };
        const auto setLoop = [&run] (const Loop& loop)
        {
            run.source.loopEnabled = loop.enabled;
            run.source.loopStart = loop.start;
            run.source.loopEnd = loop.end;
        };

        setLoop (row.before);
        run.source.reverse = row.reverse;
        run.setSample (makeSampleData (test::makeSine (1, frames, rate, toneHz), rate));
        run.noteOn (0, 60);
        const auto retriggerAt = (int) (frames - retriggerBeforeEndMs * 0.001 * rate);
        run.noteOn (retriggerAt, 60);

        run.renderSamples ((int) (retriggerAt + row.changeAfterMs * 0.001 * rate) / blockSize * blockSize);
        setLoop (row.after);
        run.renderSamples (4800);

        const auto steady = test::makeSine (1, 4800, rate, toneHz);
        EXPECT_LT (clickRatio (channelSpan (run.getRecording(), 0, retriggerAt - 200, 2000), channelSpan (steady, 0)),
                   clickRatioThreshold) << row.name;
        EXPECT_EQ (countNonFinite (run.getRecording()), 0) << row.name;
        EXPECT_TRUE (engine.isActive()) << row.name;
    }
}

TEST_F (TapeTest, LoopsWithAudioBesideThemRenderTheRecordedSamples)
{
    // A loop with audio beside it crossfades with that audio at its wraps. Such loops, played at
    // another rate than the file's (so that the playhead falls between frames), must not change by
    // a bit: their hashes stand in GoldenTapeLoops.txt beside this file, rewritten like the golden
    // renders' (soundkit::GoldenHashes); a new hash needs a reason that the sound of such loops
    // should change.
    struct Row
    {
        const char* name;
        std::function<void (EngineRunner&)> setUp;
    };

    // 1.7 s of a 200 Hz sine at 44.1 kHz: no whole number of periods, so its wraps join two phases.
    const auto source = makeSampleData (test::makeSine (1, 74970, 44100.0, 200.0), 44100.0);
    GoldenHashes golden (juce::File (VANTIL_ENGINE_TESTS_DIR).getChildFile ("GoldenTapeLoops.txt"));

    const auto loop = [] (float loopStart, float loopEnd, bool reverse = false)
    {
        return [=] (EngineRunner& run)
        {
            run.source.loopStart = loopStart;
            run.source.loopEnd = loopEnd;
            run.source.reverse = reverse;
        };
    };

    for (const auto& row : { Row { "tape loop inside the sample", loop (0.21f, 0.63f) },
                             Row { "tape loop inside the sample, backward", loop (0.21f, 0.63f, true) },
                             Row { "tape loop from the sample's start", loop (0.0f, 0.63f) },
                             Row { "tape loop to the sample's end", loop (0.21f, 1.0f) },
                             Row { "tape loop to the sample's end, backward", loop (0.21f, 1.0f, true) },
                             Row { "tape loop inside the sample, wow and flutter", [&loop] (EngineRunner& run)
                                   {
                                       loop (0.21f, 0.63f) (run);
                                       run.parameters.tapeWow = 1.0f;
                                       run.parameters.tapeFlutter = 1.0f;
                                   } },
                             Row { "tape region looped inside the sample, released", [] (EngineRunner& run)
                                   {
                                       run.source.start = run.source.loopStart = 0.3f;
                                       run.source.end = run.source.loopEnd = 0.7f;
                                       run.noteOff (70000, 60);
                                   } } })
    {
        TapeStretchEngine engine;
        const auto out = playNote (engine, source, 96000, [&row] (EngineRunner& run)
        {
            run.source.loopEnabled = true;
            row.setUp (run);
        });

        const auto hash = golden.take (row.name, out);
        EXPECT_EQ (golden.recorded (row.name), hash) << row.name;
    }

    ASSERT_TRUE (golden.rewriteIfAsked());
}

TEST_F (TapeTest, ALoopRepeatsOncePerLoopLengthToTheFrame)
{
    // A marker in the middle of the loop shows in the output once per pass; ten passes must each
    // last the loop length exactly, including a loop that ends at the sample's end.
    struct Row
    {
        const char* name;
        int frames, loopStartFrame, loopFrames;
        bool reverse;
        float speed;
    };

    // Sample lengths that are powers of two keep the loop's fractions exact as floats.
    for (const auto& row : { Row { "default whole-sample loop", 48000, 0, 48000, false, 1.0f },
                             Row { "default whole-sample loop, backward", 48000, 0, 48000, true, 1.0f },
                             Row { "default whole-sample loop at speed 2", 48000, 0, 48000, false, 2.0f },
                             Row { "361-frame loop", 65536, 16384, 361, false, 1.0f },
                             Row { "361-frame loop, backward", 65536, 16384, 361, true, 1.0f } })
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, 512 };
        run.source.loopEnabled = true;
        run.source.loopStart = (float) row.loopStartFrame / (float) row.frames;
        run.source.loopEnd = (float) (row.loopStartFrame + row.loopFrames) / (float) row.frames;
        run.source.reverse = row.reverse;
        run.parameters.tapeSpeed = row.speed;
        run.setSample (makeSampleData (makeImpulse (1, row.frames, row.loopStartFrame + row.loopFrames / 2), rate));
        run.noteOn (0, 60);

        const auto period = (int) ((float) row.loopFrames / row.speed);
        const auto out = run.renderSamples (row.frames + 11 * period);
        const auto markers = findRunsAbove (channelSpan (out, 0), 0.5f);
        ASSERT_GE (markers.size(), 11u) << row.name;

        for (size_t i = 1; i < markers.size(); ++i)
            EXPECT_EQ (markers[i] - markers[i - 1], period) << row.name << ", pass " << i;
    }
}

TEST_F (TapeTest, RetriggersJumpsAndReleasesInsideALoopCrossfadeDoNotClick)
{
    // The event lands in the middle of a loop crossfade, while the playhead that leaves the loop
    // still fades out: a lead-in before a loop inside the sample, a tail after a loop at the
    // sample's start. The 200 Hz sine holds no whole number of periods per loop, and it starts at its
    // peak, so the crossfade after a loop at the sample's start holds a level too: cutting any
    // playhead would step.
    enum class Event
    {
        retrigger,
        jump,
        release // after a lead-in the playhead reads before the loop start, outside the region, and leaves it at once
    };

    struct Row
    {
        const char* name;
        int frames, loopStartFrame, loopFrames;
        Event event;
    };

    for (const auto& row : { Row { "retrigger in a 361-frame loop", 65536, 16384, 361, Event::retrigger },
                             Row { "jump in a 361-frame loop", 65536, 16384, 361, Event::jump },
                             Row { "release in a 361-frame loop", 65536, 16384, 361, Event::release },
                             Row { "retrigger in a 361-frame loop at the sample's start", 36011, 0, 361, Event::retrigger },
                             Row { "jump in a 361-frame loop at the sample's start", 36011, 0, 361, Event::jump },
                             Row { "release in a 361-frame loop at the sample's start", 36011, 0, 361, Event::release } })
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, 512 };
        run.source.loopEnabled = true;
        run.source.start = (float) row.loopStartFrame / (float) row.frames; // the note starts at the loop start
        run.source.loopStart = run.source.start;
        run.source.loopEnd = (float) (row.loopStartFrame + row.loopFrames) / (float) row.frames;
        const auto quarterPeriod = 60;
        const auto longer = test::makeSine (1, row.frames + quarterPeriod, rate, 200.0);
        juce::AudioBuffer<float> fromPeak (1, row.frames);
        fromPeak.copyFrom (0, 0, longer, 0, quarterPeriod, row.frames);
        run.setSample (makeSampleData (std::move (fromPeak), rate));

        // At speed 1 a crossfade lasts a quarter of the loop, at most four 144-sample ramps, and
        // starts once the playhead is that close to the loop's end (a lead-in), or at its end (a
        // tail, where nothing precedes the loop); the event comes halfway through the third one.
        const auto crossfadeSamples = std::min (0.25 * row.loopFrames, 4.0 * rampSamples);
        const auto tail = row.loopStartFrame == 0;
        const auto firstCrossfade = tail ? row.loopFrames : (int) std::ceil (row.loopFrames - crossfadeSamples);
        const auto eventOffset = firstCrossfade + 2 * row.loopFrames + (int) (crossfadeSamples / 2);
        const auto eventAt = (eventOffset / 512 + 2) * 512; // a block start, where a jump acts
        run.noteOn (eventAt - eventOffset, 60);
        run.render (eventAt / 512);

        if (row.event == Event::jump)
            run.sendCommand (4, (double) (row.loopStartFrame + row.loopFrames / 3) / row.frames);
        else if (row.event == Event::retrigger)
            run.noteOn (eventAt, 60);
        else
            run.noteOff (eventAt, 60);

        run.render (10);

        const auto steady = test::makeSine (1, 4800, rate, 200.0);
        EXPECT_LT (clickRatio (channelSpan (run.getRecording(), 0, eventAt - 200, 2000), channelSpan (steady, 0)),
                   clickRatioThreshold) << row.name;
        EXPECT_EQ (engine.isActive(), row.event != Event::release) << row.name;
    }
}

TEST_F (TapeTest, DirectionChangesJumpsAndRetriggersDoNotClick)
{
    struct Row
    {
        const char* name;
        std::function<void (EngineRunner&)> event;
    };

    const std::vector<Row> rows {
        { "direction change", [] (EngineRunner& r) { r.parameters.tapeReverse = true; } },
        { "source reverse change", [] (EngineRunner& r) { r.source.reverse = true; } },
        { "jump", [] (EngineRunner& r) { r.sendCommand (4, 0.61); } },
        { "retrigger", [] (EngineRunner& r) { r.noteOn (r.getTime() + 37, 60); } },
        { "retrigger a note lower", [] (EngineRunner& r) { r.noteOn (r.getTime() + 37, 53); } },
        { "retrigger during the release", [] (EngineRunner& r) { r.noteOff (r.getTime() + 10, 60); r.noteOn (r.getTime() + 70, 60); } },
        { "speed jump", [] (EngineRunner& r) { r.parameters.tapeSpeed = 0.5f; } },
        { "tape stop", [] (EngineRunner& r) { r.parameters.tapeStop = true; r.parameters.tapeStopTime = 0.01f; } },
    };

    const auto source = makeSampleData (test::makeSine (1, 96000, rate, 200.0), rate);

    for (const auto& row : rows)
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, 512 };
        run.setSample (source);
        run.noteOn (0, 60);
        run.render (30);
        const auto eventAt = (int) run.getTime();
        row.event (run);
        run.render (10);

        const auto& out = run.getRecording();
        const auto ratio = clickRatio (channelSpan (out, 0, eventAt - 200, 2000), channelSpan (out, 0, 2000, 10000));
        EXPECT_LT (ratio, 1.3) << row.name;
    }
}

TEST_F (TapeTest, RetriggerAndLoopCrossfadesKeepTheLevel)
{
    // On a constant source the crossfade shows as a level: the old voice must not drop to 0 while
    // the new one fades in.
    runner.source.loopEnabled = true;
    play (makeSampleData (makeConstant (4800), rate));
    runner.render (30);
    runner.noteOn (runner.getTime() + 100, 60);
    runner.render (10);

    const auto& out = recording();
    auto lowest = 1.0f;

    for (int i = 1000; i < out.getNumSamples(); ++i)
        lowest = std::min (lowest, out.getSample (0, i));

    EXPECT_GT (lowest, 0.45f); // 4800-frame loops wrap three times before the retrigger
}

TEST_F (TapeTest, NonFiniteSourceSamplesAreWrittenAsZero)
{
    auto audio = test::makeSine (1, 48000, rate, 300.0);
    audio.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (0, 2000, std::numeric_limits<float>::infinity());
    runner.source.loopEnabled = true;
    runner.parameters.tapeWow = 1.0f;
    runner.parameters.tapeFlutter = 1.0f;
    play (makeSampleData (std::move (audio), rate), 79);
    runner.renderSamples (96000);

    EXPECT_EQ (countNonFinite (recording()), 0);
    EXPECT_GT (rms (channelSpan (recording(), 0, 90000)), 0.1);
}

TEST_F (TapeTest, UnusableRegionsAndSampleChangesSilenceTheVoice)
{
    const auto source = makeSampleData (test::makeSine (1, 48000, rate, 300.0), rate);

    // A region of 4 frames is not playable: the note is ignored.
    runner.source.start = 0.5f;
    runner.source.end = 0.5f + 4.0f / 48000.0f;
    play (source);
    EXPECT_EQ (peak (channelSpan (runner.render (4), 0)), 0.0f);
    EXPECT_FALSE (tape.isActive());

    // A region that shrinks under a playing voice ends it within half a ramp, faded out.
    runner.source.start = 0.0f;
    runner.source.end = 1.0f;
    const auto noteAt = (int) runner.getTime();
    runner.noteOn (noteAt, 60);
    runner.render (4);
    ASSERT_TRUE (tape.isActive());
    runner.source.end = 4.0f / 48000.0f;
    const auto shrunk = runner.render (1);
    EXPECT_FALSE (tape.isActive());
    EXPECT_LT (findLastAbove (channelSpan (shrunk, 0), 0.0f), rampSamples / 2);
    EXPECT_LT (clickRatio (channelSpan (recording(), 0, noteAt + 1000), channelSpan (recording(), 0, noteAt + 200, 800)),
               clickRatioThreshold);

    // A new sample stops the voice at once.
    runner.source.end = 1.0f;
    runner.noteOn (runner.getTime(), 60);
    runner.render (4);
    ASSERT_TRUE (tape.isActive());
    tape.setSample (makeSampleData (test::makeSine (1, 100, rate, 300.0), rate).get());
    EXPECT_FALSE (tape.isActive());

    // No sample: nothing happens at all.
    TapeStretchEngine empty;
    empty.noteOn (1.0, 1.0f);
    EXPECT_FALSE (empty.isActive());
    EXPECT_DOUBLE_EQ (empty.getNormalisedPosition(), 0.0);
}

TEST_F (TapeTest, APanicSilencesAtOnceAndKeepsTheSample)
{
    play (makeSampleData (test::makeSine (1, 96000, rate, 300.0), rate));
    runner.render (10);
    runner.getTrigger().reset();
    EXPECT_FALSE (tape.isActive());
    EXPECT_EQ (peak (channelSpan (runner.render (2), 0)), 0.0f);

    runner.noteOn (runner.getTime(), 60);
    EXPECT_GT (rms (channelSpan (runner.render (10), 0, 1000)), 0.3);
}

TEST_F (TapeTest, PositionIsAFractionOfTheWholeSample)
{
    runner.source.start = 0.5f;
    play (makeSampleData (test::makeSine (1, 48000, rate, 300.0), rate));
    runner.render (1);
    EXPECT_NEAR (tape.getNormalisedPosition(), 0.5 + 512.0 / 48000.0, 1.0e-9);

    tape.setPosition (0.1); // below the region: raised to its start
    EXPECT_DOUBLE_EQ (tape.getNormalisedPosition(), 0.5);
    tape.setPosition (2.0); // above: lowered to the last frame
    EXPECT_DOUBLE_EQ (tape.getNormalisedPosition(), 47999.0 / 48000.0);
}
