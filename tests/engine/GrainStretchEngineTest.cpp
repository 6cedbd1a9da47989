#include <gtest/gtest.h>

#include "engine/GrainStretchEngine.h"
#include "support/FixtureFiles.h"
#include "support/GrainStretchEngineTestAccess.h"
#include "support/SoundKit.h"

#include <cmath>
#include <functional>
#include <limits>
#include <set>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double rate = 48000.0;

    /** A GRAIN engine driven directly, so that single samples can be rendered. */
    using DirectGrain = DirectEngineRunner<GrainStretchEngine>;

    juce::AudioBuffer<float> renderNote (std::shared_ptr<const SampleData> source, int numSamples,
                                         const std::function<void (EngineRunner&)>& setUp = {}, int note = 60)
    {
        GrainStretchEngine engine;
        return playNote (engine, std::move (source), numSamples, setUp, note);
    }
}

//==============================================================================
TEST (GrainStretchEngine, ANoteSoundsWithinThreeMillisecondsWhateverTheGrainSize)
{
    // The region holds noise and the sample is silent beside it: a first grain that read before the
    // region's start (or, reversed, after its end) would stay silent for half its length. The note
    // starts inside a block.
    struct Row
    {
        const char* name;
        float grainSize;
        bool loop, reversed;
    };

    const auto frames = 4 * 48000;
    auto audio = test::makeNoise (1, frames, 29);
    audio.clear (0, 0, frames / 4);
    audio.clear (0, 3 * frames / 4, frames / 4);
    const auto source = makeSampleData (std::move (audio), rate);
    const auto noteAt = 100;
    const auto threeMs = (int) (0.003 * rate);

    for (const auto& row : { Row { "5 ms grains", 5.0f, false, false }, Row { "80 ms grains", 80.0f, false, false },
                             Row { "500 ms grains", 500.0f, false, false }, Row { "80 ms grains, looping", 80.0f, true, false },
                             Row { "500 ms grains, looping", 500.0f, true, false },
                             Row { "500 ms reversed grains from the region's end", 500.0f, false, true },
                             Row { "500 ms reversed grains from the region's end, looping", 500.0f, true, true } })
    {
        GrainStretchEngine engine;
        EngineRunner runner { engine, rate, 512 };
        runner.source.start = 0.25f;
        runner.source.end = 0.75f;
        runner.source.loopEnabled = row.loop;
        runner.parameters.grainSize = row.grainSize;
        runner.parameters.grainPosition = row.reversed ? 0.999f : 0.0f;
        runner.parameters.grainReverseProbability = row.reversed ? 1.0f : 0.0f;
        runner.setSample (source);
        runner.noteOn (noteAt, 60);
        const auto out = runner.renderSamples (4096);

        const auto onset = findOnset (channelSpan (out, 0), 0.0f);
        EXPECT_GE (onset, noteAt) << row.name;
        EXPECT_LE (onset, noteAt + threeMs) << row.name;
    }
}

TEST (GrainStretchEngine, SeedsGiveReproducibleDifferentSequences)
{
    const auto source = makeSampleData (test::makeNoise (2, 2 * 48000, 6), rate);
    const auto withSeed = [&source] (int seed)
    {
        return renderNote (source, 48000, [seed] (EngineRunner& r)
        {
            r.parameters.grainSeed = seed;
            r.parameters.grainSpray = 0.7f;
            r.parameters.grainPitchRandom = 5.0f;
            r.parameters.grainReverseProbability = 0.5f;
            r.parameters.grainPanRandom = 1.0f;
        });
    };

    EXPECT_TRUE (buffersIdentical (withSeed (0), withSeed (0)));
    EXPECT_TRUE (buffersIdentical (withSeed (1), withSeed (1)));
    EXPECT_FALSE (buffersIdentical (withSeed (0), withSeed (1)));
    EXPECT_FALSE (buffersIdentical (withSeed (-1), withSeed (1)));

    // The same note played twice replays the same grains.
    GrainStretchEngine engine;
    EngineRunner runner { engine, rate, 512 };
    runner.parameters.grainSpray = 0.7f;
    runner.setSample (source);
    runner.noteOn (0, 60);
    const auto first = runner.render (40);
    runner.noteOff (runner.getTime(), 60);
    runner.render (4);
    ASSERT_FALSE (engine.isActive());
    runner.noteOn (runner.getTime(), 60);
    EXPECT_TRUE (buffersIdentical (first, runner.render (40)));
}

TEST (GrainStretchEngine, GrainsStartAtTheDensitysInterval)
{
    struct Row
    {
        float density;
        std::vector<int> starts;
    };

    // The countdown starts at 0 and is tested after its decrement: the first grain starts at once,
    // the next one interval minus one sample later.
    for (const auto& row : { Row { 20.0f, { 0, 2399, 4799, 7199 } }, Row { 100.0f, { 0, 479, 959, 1439 } },
                             Row { 1.0f, { 0, 47999, 95999 } } })
    {
        DirectGrain grain (makeSampleData (test::makeNoise (1, 4 * 48000, 1), rate));
        grain.parameters.grainDensity = row.density;
        grain.parameters.loopEnabled = true;
        grain.start();

        // Rendered in steps shorter than a grain, so that every grain is seen while it sounds.
        std::set<juce::int64> started;
        auto rendered = 0;

        const auto renderTo = [&] (int end)
        {
            for (; rendered < end; rendered = std::min (end, rendered + 256))
            {
                grain.render (std::min (end, rendered + 256) - rendered);
                const auto sounding = GrainStretchEngineTestAccess (grain.engine).soundingGrainStarts();
                started.insert (sounding.begin(), sounding.end());
            }
        };

        for (size_t i = 0; i < row.starts.size(); ++i)
        {
            renderTo (row.starts[i]);
            EXPECT_EQ (started.size(), i) << "density " << row.density << ", before grain " << i;
            renderTo (row.starts[i] + 1);
            EXPECT_EQ (started.size(), i + 1) << "density " << row.density << ", grain " << i;
        }

        EXPECT_EQ (started, std::set<juce::int64> (row.starts.begin(), row.starts.end())) << "density " << row.density;
    }
}

TEST (GrainStretchEngine, AGrainIsAHannWindowOfItsSize)
{
    // One grain over a constant source: the output is the window itself, at the centre pan.
    DirectGrain grain (makeSampleData (makeConstant (4 * 48000), rate));
    grain.parameters.grainDensity = 1.0f;
    grain.parameters.grainSize = 80.0f; // 3840 samples
    grain.parameters.grainPosition = 0.5f;
    grain.start();
    grain.render (6000);

    const auto centrePan = (float) std::cos (juce::MathConstants<double>::pi / 4.0);

    for (const auto i : { 0, 960, 1920, 2880, 3839 })
    {
        const auto window = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / 3840.0));
        const auto expected = 0.5f * window * centrePan * std::min (1.0f, (float) i / 144.0f);
        EXPECT_NEAR (grain.getRecording().getSample (0, i), expected, 1.0e-4f) << "sample " << i;
    }

    EXPECT_EQ (grain.getRecording().getSample (0, 3840), 0.0f);
    EXPECT_EQ (peak (channelSpan (grain.getRecording(), 0, 3840)), 0.0f);
}

TEST (GrainStretchEngine, NoiseKeepsItsLevelWhereverGrainsOverlap)
{
    struct Row
    {
        float density, sizeMs;
    };

    // Scattered grains add as independent noise, and 1 / sqrt (overlap) keeps the level; grains
    // that do not overlap (density x size below 1) leave gaps and are not part of this.
    const auto source = makeSampleData (test::makeNoise (1, 4 * 48000, 13), rate);
    std::vector<double> levels;

    for (const auto& row : { Row { 5.0f, 200.0f }, Row { 5.0f, 500.0f }, Row { 20.0f, 80.0f }, Row { 20.0f, 500.0f },
                             Row { 50.0f, 20.0f }, Row { 100.0f, 20.0f }, Row { 100.0f, 80.0f }, Row { 100.0f, 500.0f } })
    {
        const auto out = renderNote (source, 4 * 48000, [&row] (EngineRunner& r)
        {
            r.parameters.grainDensity = row.density;
            r.parameters.grainSize = row.sizeMs;
            r.parameters.grainSpray = 1.0f;
            r.source.loopEnabled = true;
        });

        levels.push_back (rms (channelSpan (out, 0, 48000)));
    }

    const auto reference = levels.front();

    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR (20.0 * std::log10 (levels[i] / reference), 0.0, 3.0) << "row " << i;
}

TEST (GrainStretchEngine, PitchFollowsGrainPitchNoteAndSampleRate)
{
    struct Row
    {
        const char* name;
        float semitones;
        int note;
        double sourceRate, ratio;
    };

    for (const auto& row : { Row { "+7 semitones", 7.0f, 60, rate, 1.4983 },
                             Row { "-12 semitones", -12.0f, 60, rate, 0.5 },
                             Row { "a note an octave up", 0.0f, 72, rate, 2.0 },
                             Row { "44.1 kHz source in a 48 kHz engine", 0.0f, 60, 44100.0, 1.0 },
                             Row { "+24 and four octaves up stop at 32 times", 24.0f, 108, rate, 32.0 } })
    {
        // Overlapping grains of a transposed sine meet in different phases, which draws the spectrum
        // into lines at the grain rate; inside one long grain the pitch shows alone. It reads around
        // the middle of a long source, so that even the fastest grain stays inside it.
        const auto toneHz = row.ratio > 10.0 ? 100.0 : 500.0;
        const auto source = makeSampleData (test::makeSine (1, (int) (8 * row.sourceRate), row.sourceRate, toneHz), row.sourceRate);
        const auto out = renderNote (source, 24000, [&row] (EngineRunner& r)
        {
            r.parameters.grainPitch = row.semitones;
            r.parameters.grainPosition = 0.5f;
            r.parameters.grainDensity = 1.0f;
            r.parameters.grainSize = 500.0f;
        }, row.note);

        const auto measured = zeroCrossingPitchHz (channelSpan (out, 0, 2000, 20000), rate) / toneHz;
        EXPECT_NEAR (measured, row.ratio, row.ratio * 0.005) << row.name;
    }
}

TEST (GrainStretchEngine, ReversedGrainsPlayAChirpDownward)
{
    // A rising chirp read backward falls inside every grain.
    const auto source = makeSampleData (makeChirp (2 * 48000, rate, 300.0, 3000.0), rate);

    for (const auto probability : { 0.0f, 1.0f })
    {
        const auto out = renderNote (source, 48000, [probability] (EngineRunner& r)
        {
            r.parameters.grainDensity = 1.0f;
            r.parameters.grainSize = 500.0f;
            r.parameters.grainPosition = 0.5f;
            r.parameters.grainReverseProbability = probability;
        });

        const auto track = trackPitchByZeroCrossings (channelSpan (out, 0, 4000, 16000), rate);
        ASSERT_GT (track.size(), 20u);
        const auto early = track[2].frequencyHz, late = track[track.size() - 3].frequencyHz;

        if (probability > 0.5f)
            EXPECT_LT (late, early * 0.8) << "backward";
        else
            EXPECT_GT (late, early * 1.2) << "forward";
    }
}

TEST (GrainStretchEngine, WithoutALoopTheVoiceEndsAfterTheRegionAndItsLastGrain)
{
    const auto source = makeSampleData (test::makeNoise (1, 2 * 48000, 3), rate);

    {
        DirectGrain grain (source);
        grain.parameters.end = 0.5f; // one second
        grain.start();
        grain.render (48000);
        EXPECT_TRUE (grain.engine.isActive());

        // The last grain starts before the scan reaches the end and runs its 80 ms.
        grain.render (3840 + 2);
        EXPECT_FALSE (grain.engine.isActive());
        EXPECT_EQ (peak (channelSpan (grain.getRecording(), 0, 48000 + 3840)), 0.0f);
        EXPECT_GT (rms (channelSpan (grain.getRecording(), 0, 47000, 1000)), 0.01);
    }

    {
        DirectGrain grain (source);
        grain.parameters.end = 0.5f;
        grain.parameters.loopEnabled = true;
        grain.start();
        grain.render (5 * 48000);
        EXPECT_TRUE (grain.engine.isActive());
        EXPECT_GT (rms (channelSpan (grain.getRecording(), 0, 4 * 48000)), 0.05);
    }
}

TEST (GrainStretchEngine, FreezeHoldsTheScanAndAJumpMovesIt)
{
    DirectGrain grain (makeSampleData (test::makeNoise (1, 48000, 5), rate));
    grain.parameters.grainPosition = 0.25f;
    grain.start();

    // The scan travels at the source's own speed.
    grain.render (12000);
    EXPECT_NEAR (grain.engine.getNormalisedPosition(), 0.5, 1.0e-9);

    // Frozen, grains come from the position setting alone and the scan stands.
    grain.parameters.grainFreeze = true;
    grain.engine.setParameters (grain.parameters);
    EXPECT_DOUBLE_EQ (grain.engine.getNormalisedPosition(), 0.25);
    grain.render (12000);
    grain.parameters.grainFreeze = false;
    grain.engine.setParameters (grain.parameters);
    EXPECT_NEAR (grain.engine.getNormalisedPosition(), 0.5, 1.0e-9);

    // A jump moves the scan and leaves the position setting alone.
    grain.engine.setPosition (0.6);
    EXPECT_NEAR (grain.engine.getNormalisedPosition(), 0.85, 1.0e-9);
    grain.engine.setPosition (0.0);
    EXPECT_NEAR (grain.engine.getNormalisedPosition(), 0.25, 1.0e-9);
}

TEST (GrainStretchEngine, ScatteredGrainsWrapIntoTheRegionHoweverFarTheyReach)
{
    // The region is the first second of four, the rest is silence but for one grain's reach after
    // the region, which a grain at the region's start reads in place of the audio that the sample
    // lacks before it. With the position at its end, the scan a region further and the spray half
    // a region more, grain centres reach two and a half region lengths past the start: every one
    // must land back inside the region.
    const auto grainFrames = 240; // 5 ms
    auto audio = test::makeNoise (1, 4 * 48000, 17);
    audio.clear (48000 + grainFrames, 3 * 48000 - grainFrames);

    DirectGrain grain (makeSampleData (std::move (audio), rate));
    grain.parameters.end = 0.25f;
    grain.parameters.loopEnabled = true;
    grain.parameters.grainPosition = 1.0f;
    grain.parameters.grainSpray = 1.0f;
    grain.parameters.grainDensity = 100.0f;
    grain.parameters.grainSize = 5.0f; // one grain at a time
    grain.start();
    grain.render (2 * 48000);

    for (int start = 0; start + 480 <= 2 * 48000; start += 480)
        ASSERT_GT (rms (channelSpan (grain.getRecording(), 0, start, 480)), 0.01) << "the grain at sample " << start;
}

TEST (GrainStretchEngine, PanRandomnessSpreadsGrainsAcrossTheSides)
{
    const auto source = makeSampleData (test::makeNoise (1, 2 * 48000, 12), rate);
    EXPECT_TRUE (channelsIdentical (renderNote (source, 24000)));

    const auto spread = renderNote (source, 24000, [] (EngineRunner& r)
    {
        r.parameters.grainPanRandom = 1.0f;
        r.parameters.grainDensity = 5.0f;
        r.parameters.grainSize = 50.0f;
    });
    EXPECT_FALSE (channelsIdentical (spread));
    EXPECT_GT (rms (channelSpan (spread, 1)), 0.01);
}

TEST (GrainStretchEngine, NonFiniteSourceSamplesAreReadAsSilence)
{
    auto audio = test::makeNoise (1, 48000, 19);
    audio.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (0, 2000, std::numeric_limits<float>::infinity());
    const auto out = renderNote (makeSampleData (std::move (audio), rate), 24000,
                                 [] (EngineRunner& r) { r.parameters.grainDensity = 100.0f; });

    EXPECT_EQ (countNonFinite (out), 0);
    EXPECT_GT (rms (channelSpan (out, 0, 4000)), 0.01);
}

TEST (GrainStretchEngine, UnplayableNotesAndSampleChangesSilenceTheVoice)
{
    const auto source = makeSampleData (test::makeNoise (1, 48000, 2), rate);

    DirectGrain tinyRegion (source);
    tinyRegion.parameters.start = 0.5f;
    tinyRegion.parameters.end = 0.5f + 4.0f / 48000.0f;
    tinyRegion.start();
    EXPECT_FALSE (tinyRegion.engine.isActive());

    DirectGrain playing (source);
    playing.start();
    playing.render (4000);
    ASSERT_TRUE (playing.engine.isActive());
    const auto other = makeSampleData (test::makeNoise (1, 48000, 3), rate);
    playing.engine.setSample (other.get());
    EXPECT_FALSE (playing.engine.isActive());
    EXPECT_EQ (GrainStretchEngineTestAccess (playing.engine).numActiveGrains(), 0);

    GrainStretchEngine empty;
    empty.noteOn (1.0, 1.0f);
    EXPECT_FALSE (empty.isActive());
    EXPECT_DOUBLE_EQ (empty.getNormalisedPosition(), 0.0);
}

TEST (GrainStretchEngine, RetriggersChordsAndQuickNoteOffsFadeEveryGrain)
{
    const auto source = makeSampleData (test::makeSine (1, 4 * 48000, rate, 200.0), rate);

    for (const auto& event : voiceEventsThatMustNotClick())
    {
        GrainStretchEngine engine;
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
