#include <gtest/gtest.h>

#include "engine/CloudStretchEngine.h"
#include "support/CloudStretchEngineTestAccess.h"
#include "support/FixtureFiles.h"
#include "support/SoundKit.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int rampSamples = 144; // 3 ms at 48 kHz

    /** A CLOUD engine driven directly, one process call at a time, so that frame boundaries can be
        hit exactly. */
    using DirectCloud = DirectEngineRunner<CloudStretchEngine>;

    /** Renders one note through the trigger driver and returns the recording. */
    juce::AudioBuffer<float> renderNote (std::shared_ptr<const SampleData> source, int numSamples,
                                         const std::function<void (EngineRunner&)>& setUp = {}, int note = 60)
    {
        CloudStretchEngine engine;
        return playNote (engine, std::move (source), numSamples, setUp, note);
    }

    std::shared_ptr<const SampleData> sineSample (double frequencyHz, double seconds = 2.0, double sourceRate = rate)
    {
        return makeSampleData (test::makeSine (1, (int) (seconds * sourceRate), sourceRate, frequencyHz), sourceRate);
    }
}

//==============================================================================
TEST (CloudStretchEngine, WindowSettingSelectsTheTransformSize)
{
    struct Row
    {
        float window;
        int order;
    };

    // lround takes halves away from zero: 0.125 is 0.5 steps and 0.875 is 3.5 steps.
    for (const auto& row : { Row { 0.0f, 10 }, Row { 0.125f, 11 }, Row { 0.25f, 11 }, Row { 0.5f, 12 },
                             Row { 0.75f, 13 }, Row { 0.875f, 14 }, Row { 1.0f, 14 } })
        EXPECT_EQ (CloudStretchEngine::fftOrderForWindow (row.window), row.order) << "window " << row.window;
}

TEST (CloudStretchEngine, ReadPositionAdvancesAHopOverTheStretchPerFrame)
{
    struct Row
    {
        const char* name;
        float window, stretch;
        bool freeze, cloudReverse;
        double framesPerHop;
    };

    const auto source = makeSampleData (test::makeNoise (1, 10 * 48000, 3), rate);

    for (const auto& row : { Row { "default: 4096 points, stretch 10", 0.5f, 10.0f, false, false, 102.4 },
                             Row { "1024 points, stretch 1", 0.0f, 1.0f, false, false, 256.0 },
                             Row { "16384 points, stretch 1000", 1.0f, 1000.0f, false, false, 4.096 },
                             Row { "reversed", 0.5f, 10.0f, false, true, -102.4 },
                             Row { "frozen", 0.5f, 10.0f, true, false, 0.0 } })
    {
        DirectCloud cloud (source);
        cloud.parameters.cloudWindow = row.window;
        cloud.parameters.cloudStretch = row.stretch;
        cloud.parameters.cloudFreeze = row.freeze;
        cloud.parameters.cloudReverse = row.cloudReverse;
        cloud.parameters.start = 0.25f;
        cloud.parameters.end = 0.75f;
        cloud.start();

        const auto hop = (1 << CloudStretchEngine::fftOrderForWindow (row.window)) / 4;
        const auto startFrame = row.cloudReverse ? 0.75 * 480000 - 1.0 : 0.25 * 480000;
        EXPECT_DOUBLE_EQ (CloudStretchEngineTestAccess (cloud.engine).readPosition(), startFrame) << row.name;

        // The first sample renders the first frame, and every hop of output the next one.
        cloud.render (1);
        EXPECT_NEAR (CloudStretchEngineTestAccess (cloud.engine).readPosition(), startFrame + row.framesPerHop, 1.0e-9) << row.name;
        cloud.render (hop);
        EXPECT_NEAR (CloudStretchEngineTestAccess (cloud.engine).readPosition(), startFrame + 2.0 * row.framesPerHop, 1.0e-9) << row.name;
        cloud.render (5 * hop);
        EXPECT_NEAR (CloudStretchEngineTestAccess (cloud.engine).readPosition(), startFrame + 7.0 * row.framesPerHop, 1.0e-9) << row.name;
    }
}

TEST (CloudStretchEngine, PitchMovesTheSpectrum)
{
    // One bin of the default 4096-point window at 48 kHz.
    constexpr double binHz = rate / 4096.0;

    struct Row
    {
        const char* name;
        float semitones, cents;
        int note;
        double sourceRate, expectedHz;
    };

    for (const auto& row : { Row { "+12 semitones", 12.0f, 0.0f, 60, rate, 2000.0 },
                             Row { "-12 semitones", -12.0f, 0.0f, 60, rate, 500.0 },
                             Row { "+7 semitones", 7.0f, 0.0f, 60, rate, 1000.0 * std::pow (2.0, 7.0 / 12.0) },
                             Row { "+100 cents", 0.0f, 100.0f, 60, rate, 1000.0 * std::pow (2.0, 1.0 / 12.0) },
                             Row { "a note an octave up", 0.0f, 0.0f, 72, rate, 2000.0 },
                             Row { "44.1 kHz source in a 48 kHz engine", 0.0f, 0.0f, 60, 44100.0, 1000.0 },
                             Row { "no shift", 0.0f, 0.0f, 60, rate, 1000.0 } })
    {
        const auto out = renderNote (sineSample (1000.0, 4.0, row.sourceRate), 48000, [&row] (EngineRunner& r)
        {
            r.parameters.cloudPitch = row.semitones;
            r.parameters.cloudFinePitch = row.cents;
        }, row.note);

        EXPECT_NEAR (estimatePitchHz (channelSpan (out, 0, 8192, 32768), rate), row.expectedHz, binHz) << row.name;
    }
}

TEST (CloudStretchEngine, StretchAndPitchHoldAtEveryFileAndSessionRate)
{
    // A second of a 1 kHz file at stretch 2 lasts two seconds and sounds at 1 kHz, whatever the
    // file's rate and the session's: the read position moves in the file's own time.
    constexpr float stretch = 2.0f;
    constexpr double fileSeconds = 2.0;

    for (const auto fileRate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto sessionRate : { 44100.0, 48000.0, 96000.0 })
        {
            const auto name = juce::String (fileRate) + " Hz file in a " + juce::String (sessionRate) + " Hz session";
            CloudStretchEngine engine;
            const auto expectedLength = (int) (fileSeconds * stretch * sessionRate);
            const auto out = playNote (engine, sineSample (1000.0, fileSeconds, fileRate), expectedLength + (int) sessionRate,
                                       [] (EngineRunner& r) { r.parameters.cloudStretch = stretch; }, 60, sessionRate);

            // The read position leaves the region at the frame that crosses its end: within one hop
            // of output before the stretched region has played, and one ramp after it.
            const auto hop = CloudStretchEngine::fftSizeForWindow (0.5f) / 4;
            const auto ramp = (int) declickRampSamples (sessionRate);
            const auto last = findLastAbove (channelSpan (out, 0), 0.0f);
            EXPECT_FALSE (engine.isActive()) << name;
            EXPECT_LE (last, expectedLength + ramp) << name;
            EXPECT_GT (last, expectedLength - hop - ramp) << name;

            // A partial is known to one bin of the analysis at the file's rate, and lands on a bin of
            // the synthesis at the session's: the wider of the two.
            const auto binHz = std::max (fileRate, sessionRate) / CloudStretchEngine::fftSizeForWindow (0.5f);
            EXPECT_NEAR (estimatePitchHz (channelSpan (out, 0, expectedLength / 4, expectedLength / 2), sessionRate), 1000.0, binHz) << name;
        }
    }
}

TEST (CloudStretchEngine, TransposedRatiosStopAtThreeOctaves)
{
    // +24 semitones and a note two octaves up ask for 16 times: the spectrum moves 8 times.
    const auto out = renderNote (sineSample (200.0, 4.0), 48000, [] (EngineRunner& r) { r.parameters.cloudPitch = 24.0f; }, 84);
    EXPECT_NEAR (estimatePitchHz (channelSpan (out, 0, 8192, 32768), rate), 1600.0, rate / 4096.0);
}

TEST (CloudStretchEngine, CoherenceLinksOrFreesTheTwoChannels)
{
    const auto noise = makeSampleData (test::makeNoise (1, 4 * 48000, 11), rate);

    const auto linked = renderNote (noise, 48000, [] (EngineRunner& r) { r.parameters.cloudStereoCoherence = 1.0f; });
    EXPECT_GT (rms (channelSpan (linked, 0, 8192)), 0.05);
    EXPECT_TRUE (channelsIdentical (linked));

    const auto independent = renderNote (noise, 48000, [] (EngineRunner& r) { r.parameters.cloudStereoCoherence = 0.0f; });
    EXPECT_GT (rms (channelSpan (independent, 1, 8192)), 0.05);
    EXPECT_LT (std::abs (correlation (channelSpan (independent, 0, 8192), channelSpan (independent, 1, 8192))), 0.1);

    // A stereo source keeps its sides apart even at full coherence.
    juce::AudioBuffer<float> stereo (2, 4 * 48000);
    stereo.copyFrom (0, 0, test::makeSine (1, 4 * 48000, rate, 500.0), 0, 0, 4 * 48000);
    stereo.copyFrom (1, 0, test::makeSine (1, 4 * 48000, rate, 3000.0), 0, 0, 4 * 48000);
    const auto sides = renderNote (makeSampleData (std::move (stereo), rate), 48000);
    EXPECT_NEAR (estimatePitchHz (channelSpan (sides, 0, 8192, 32768), rate), 500.0, rate / 4096.0);
    EXPECT_NEAR (estimatePitchHz (channelSpan (sides, 1, 8192, 32768), rate), 3000.0, rate / 4096.0);
}

TEST (CloudStretchEngine, TheSameNoteRendersTheSameSamples)
{
    CloudStretchEngine engine;
    EngineRunner runner { engine, rate, 512 };
    runner.parameters.cloudTexture = 0.8f;
    runner.parameters.cloudBlur = 0.3f;
    runner.parameters.cloudStereoCoherence = 0.4f;
    runner.setSample (makeSampleData (test::makeNoise (2, 2 * 48000, 5), rate));

    runner.noteOn (0, 60);
    const auto first = runner.render (60);
    runner.noteOff (runner.getTime(), 60);
    runner.render (4);
    ASSERT_FALSE (engine.isActive());

    runner.noteOn (runner.getTime(), 60);
    const auto second = runner.render (60);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_TRUE (std::equal (first.getReadPointer (channel), first.getReadPointer (channel) + first.getNumSamples(),
                                 second.getReadPointer (channel)))
            << "channel " << channel;
}

TEST (CloudStretchEngine, FullTransientBlendAtStretchOneGivesBackTheSourceHalfAWindowLate)
{
    // The windowed source frames, windowed again and overlap-added at a quarter window, sum to the
    // source: this checks the window, the overlap gain and the output queue at every size.
    const auto noise = test::makeNoise (1, 3 * 48000, 21);
    const auto source = makeSampleData (noise, rate);

    for (const auto window : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const auto size = 1 << CloudStretchEngine::fftOrderForWindow (window);
        const auto out = renderNote (source, 96000, [window] (EngineRunner& r)
        {
            r.parameters.cloudWindow = window;
            r.parameters.cloudStretch = 1.0f;
            r.parameters.cloudTransientBlend = 1.0f;
        });

        // From the fourth hop on every output sample has its four frames.
        for (int i = size; i < 90000; ++i)
            ASSERT_NEAR (out.getSample (0, i), noise.getSample (0, i - size / 2), 1.0e-4f) << "window " << window << ", sample " << i;
    }
}

TEST (CloudStretchEngine, WithoutALoopTheVoiceEndsWithinARampAfterTheRegionEnd)
{
    struct Row
    {
        const char* name;
        float window, stretch;
        bool reverse;
    };

    constexpr int regionFrames = 9600;
    const auto source = makeSampleData (test::makeNoise (1, 4 * regionFrames, 8), rate);

    for (const auto& row : { Row { "4096 points, stretch 1", 0.5f, 1.0f, false },
                             Row { "1024 points, stretch 4", 0.0f, 4.0f, false },
                             Row { "backward", 0.5f, 2.0f, true } })
    {
        CloudStretchEngine engine;
        EngineRunner runner { engine, rate, 64 };
        runner.source.start = 0.25f;
        runner.source.end = 0.5f;
        runner.source.reverse = row.reverse;
        runner.parameters.cloudWindow = row.window;
        runner.parameters.cloudStretch = row.stretch;
        runner.setSample (source);
        runner.noteOn (0, 60);
        const auto out = runner.renderSamples ((int) (regionFrames * row.stretch) + 20000);

        // The read position leaves the region at the frame that crosses its end: at most one hop of
        // output before the stretched region has played, never after it.
        const auto hop = (1 << CloudStretchEngine::fftOrderForWindow (row.window)) / 4;
        const auto regionEnd = (int) (regionFrames * row.stretch);
        const auto last = findLastAbove (channelSpan (out, 0), 0.0f);
        EXPECT_FALSE (engine.isActive()) << row.name;
        EXPECT_LE (last, regionEnd + rampSamples) << row.name;
        EXPECT_GT (last, regionEnd - hop - rampSamples) << row.name;

        // It fades: the last ramp carries no step larger than the sound before it.
        EXPECT_LT (clickRatio (channelSpan (out, 0, last - rampSamples, rampSamples + 10),
                               channelSpan (out, 0, last - 4000, 3000)), 1.5) << row.name;
    }
}

TEST (CloudStretchEngine, ALoopKeepsTheVoiceInsideIt)
{
    DirectCloud cloud (makeSampleData (test::makeNoise (1, 48000, 4), rate));
    cloud.parameters.loopEnabled = true;
    cloud.parameters.loopStart = 0.5f;
    cloud.parameters.loopEnd = 0.6f;
    cloud.parameters.cloudStretch = 1.0f;
    cloud.start();

    for (int hop = 0; hop < 200; ++hop)
    {
        cloud.render (1024);
        ASSERT_TRUE (cloud.engine.isActive());

        if (hop > 30)
        {
            ASSERT_GE (CloudStretchEngineTestAccess (cloud.engine).readPosition(), 24000.0);
            ASSERT_LT (CloudStretchEngineTestAccess (cloud.engine).readPosition(), 28800.0);
        }
    }
}

TEST (CloudStretchEngine, FreezeHoldsThePositionAndKeepsTheSoundMoving)
{
    DirectCloud cloud (makeSampleData (test::makeNoise (1, 48000, 9), rate));
    cloud.parameters.cloudFreeze = true;
    cloud.parameters.start = 0.3f;
    cloud.start();
    cloud.render (20 * 1024);
    EXPECT_TRUE (cloud.engine.isActive());
    EXPECT_DOUBLE_EQ (CloudStretchEngineTestAccess (cloud.engine).readPosition(), (double) 0.3f * 48000);

    // The random phases keep walking, so no hop repeats the one before it.
    const auto hops = cloud.render (4096);
    EXPECT_GT (rms (channelSpan (hops, 0)), 0.05);
    EXPECT_GT (rms (channelSpan (hops, 0, 1024, 1024)), 0.05);

    auto largestDifference = 0.0f;

    for (int i = 0; i < 1024; ++i)
        largestDifference = std::max (largestDifference, std::abs (hops.getSample (0, i) - hops.getSample (0, i + 1024)));

    EXPECT_GT (largestDifference, 0.05f);
}

TEST (CloudStretchEngine, WithoutTextureOrSourcePhaseEveryBinKeepsPhaseZero)
{
    // Frozen on a steady sine with no random walk, every frame resynthesises the same samples, so
    // the output repeats every hop.
    DirectCloud cloud (sineSample (440.0));
    cloud.parameters.cloudFreeze = true;
    cloud.parameters.cloudTexture = 0.0f;
    cloud.parameters.start = 0.5f;
    cloud.start();
    cloud.render (8 * 1024);
    const auto hops = cloud.render (3 * 1024);

    // Zero-phase frames gather their energy at the frame edges, where the window takes most of it.
    EXPECT_GT (rms (channelSpan (hops, 0)), 0.01);

    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (hops.getSample (0, i), hops.getSample (0, i + 1024), 1.0e-5f) << "sample " << i;
}

TEST (CloudStretchEngine, HarmonicTiltRaisesOneSideOfAQuarterOfTheRateAndLowersTheOther)
{
    struct Row
    {
        const char* name;
        double toneHz;
        float tilt;
        double gain;
    };

    // The pivot is bin 1024 of 2048 (12 kHz); the gain is (bin / 1024)^(2 tilt), within 1/16 .. 16.
    for (const auto& row : { Row { "low tone, tilt up", 2000.0, 1.0f, 0.0625 },
                             Row { "low tone, tilt down", 2000.0, -1.0f, 16.0 },
                             Row { "high tone, tilt up", 16000.0, 1.0f, std::pow (16000.0 / 12000.0, 2.0) },
                             Row { "high tone, tilt down", 16000.0, -1.0f, std::pow (16000.0 / 12000.0, -2.0) },
                             Row { "high tone, half tilt up", 16000.0, 0.5f, 16000.0 / 12000.0 } })
    {
        const auto source = sineSample (row.toneHz, 4.0);
        const auto flat = renderNote (source, 24000);
        const auto tilted = renderNote (source, 24000, [&row] (EngineRunner& r) { r.parameters.cloudHarmonicTilt = row.tilt; });
        const auto measured = rms (channelSpan (tilted, 0, 8192)) / rms (channelSpan (flat, 0, 8192));
        EXPECT_NEAR (measured, row.gain, row.gain * 0.03) << row.name;
    }
}

TEST (CloudStretchEngine, BlurSmearsASineAcrossItsNeighbours)
{
    const auto source = sineSample (3000.0, 4.0);
    const auto sharpShare = [] (const juce::AudioBuffer<float>& out)
    { return bandEnergyFraction (channelSpan (out, 0, 8192, 32768), rate, 2900.0, 3100.0); };

    const auto sharp = renderNote (source, 48000);
    const auto smeared = renderNote (source, 48000, [] (EngineRunner& r) { r.parameters.cloudBlur = 1.0f; });
    EXPECT_GT (sharpShare (sharp), 0.9);
    EXPECT_LT (sharpShare (smeared), 0.3);

    // Blur 1 averages 3 % of the spectrum each side: 61 bins of 11.7 Hz, about 700 Hz either way.
    EXPECT_GT (bandEnergyFraction (channelSpan (smeared, 0, 8192, 32768), rate, 2250.0, 3750.0), 0.9);
}

TEST (CloudStretchEngine, NonFiniteSourceSamplesAreReadAsSilence)
{
    auto audio = test::makeSine (1, 48000, rate, 300.0);
    audio.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (0, 2000, std::numeric_limits<float>::infinity());
    const auto out = renderNote (makeSampleData (std::move (audio), rate), 48000,
                                 [] (EngineRunner& r) { r.parameters.cloudTransientBlend = 0.5f; });

    EXPECT_EQ (countNonFinite (out), 0);
    EXPECT_GT (rms (channelSpan (out, 0, 8192)), 0.05);
}

TEST (CloudStretchEngine, UnpreparedOrUnplayableVoicesStaySilent)
{
    // The realtime processor never prepares its live CLOUD engine, yet panics and engine changes
    // reset it, and nothing may start it.
    const auto source = sineSample (300.0);
    CloudStretchEngine unprepared;
    unprepared.reset();
    unprepared.setSample (source.get());
    unprepared.noteOn (1.0, 1.0f);
    EXPECT_FALSE (unprepared.isActive());

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    unprepared.process ({ &buffer, 0, 512 });
    EXPECT_EQ (peak (channelSpan (buffer, 0)), 0.0f);
    unprepared.reset();

    // A region of 4 frames, and a sample of 4 frames, are not playable.
    DirectCloud tinyRegion (source);
    tinyRegion.parameters.start = 0.5f;
    tinyRegion.parameters.end = 0.5f + 4.0f / 96000.0f;
    tinyRegion.start();
    EXPECT_FALSE (tinyRegion.engine.isActive());

    DirectCloud tinySample (makeSampleData (test::makeSine (1, 4, rate, 300.0), rate));
    tinySample.start();
    EXPECT_FALSE (tinySample.engine.isActive());

    // A new sample stops the voice.
    DirectCloud playing (source);
    playing.start();
    playing.render (2048);
    ASSERT_TRUE (playing.engine.isActive());
    const auto other = sineSample (500.0);
    playing.engine.setSample (other.get());
    EXPECT_FALSE (playing.engine.isActive());
}

TEST (CloudStretchEngine, PositionIsAFractionOfTheWholeSample)
{
    DirectCloud cloud (makeSampleData (test::makeNoise (1, 48000, 2), rate));
    EXPECT_DOUBLE_EQ (cloud.engine.getNormalisedPosition(), 0.0);
    cloud.parameters.start = 0.5f;
    cloud.start();
    EXPECT_DOUBLE_EQ (cloud.engine.getNormalisedPosition(), 0.5);

    // A jump is not held to the region.
    cloud.engine.setPosition (0.1);
    EXPECT_DOUBLE_EQ (cloud.engine.getNormalisedPosition(), 0.1);
    cloud.engine.setPosition (7.0);
    EXPECT_DOUBLE_EQ (cloud.engine.getNormalisedPosition(), 1.0);

    CloudStretchEngine empty;
    EXPECT_DOUBLE_EQ (empty.getNormalisedPosition(), 0.0);
}

TEST (CloudStretchEngine, RetriggersChordsAndQuickNoteOffsFadeEveryStream)
{
    const auto source = sineSample (200.0, 4.0);

    for (const auto& event : voiceEventsThatMustNotClick())
    {
        CloudStretchEngine engine;
        EngineRunner runner { engine, rate, 512 };
        runner.source.triggerMode = event.triggerMode;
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
