#include <gtest/gtest.h>

#include "engine/ElasticStretchCore.h"
#include "support/AllocationCounter.h"
#include "support/ElasticTestAccess.h"
#include "support/FixtureFiles.h"
#include "support/SoundKit.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int standardBlock = 5760, standardInterval = 1440; // 0.12 s and 0.03 s at 48 kHz
    constexpr std::uint32_t fixedSeed = 1234;

    /** Runs a configured core over a stereo input, `chunk` output samples per call and `inputPerOutput`
        input samples per output sample (the fraction carried between calls, as the engine does);
        input beyond the buffer's end is silence. */
    juce::AudioBuffer<float> runCore (ElasticStretchCore& core, const juce::AudioBuffer<float>& input, double inputPerOutput,
                                      int numOutput, int chunk = 512)
    {
        const auto largestInput = (int) std::ceil (chunk * inputPerOutput) + 2;
        juce::AudioBuffer<float> inputChunk (2, largestInput), output (2, numOutput);
        auto readPosition = 0;
        auto fraction = 0.0;

        for (int done = 0; done < numOutput;)
        {
            const auto count = std::min (chunk, numOutput - done);
            const auto wanted = count * inputPerOutput + fraction;
            const auto inputCount = (int) wanted;
            fraction = wanted - inputCount;
            inputChunk.clear();

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < inputCount; ++i)
                    if (readPosition + i < input.getNumSamples())
                        inputChunk.setSample (channel, i, input.getSample (std::min (channel, input.getNumChannels() - 1), readPosition + i));

            const float* inputs[] = { inputChunk.getReadPointer (0), inputChunk.getReadPointer (1) };
            float* outputs[] = { output.getWritePointer (0, done), output.getWritePointer (1, done) };
            core.process (inputs, inputCount, outputs, count);
            readPosition += inputCount;
            done += count;
        }

        return output;
    }

    std::unique_ptr<ElasticStretchCore> makeCore (int block = standardBlock, int interval = standardInterval,
                                                  std::uint32_t seed = fixedSeed)
    {
        auto core = std::make_unique<ElasticStretchCore> (seed);
        core->configure (block, interval);
        return core;
    }

    juce::AudioBuffer<float> sumOf (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        auto sum = a;

        for (int channel = 0; channel < sum.getNumChannels(); ++channel)
            sum.addFrom (channel, 0, b, channel, 0, sum.getNumSamples());

        return sum;
    }

    double decibels (double ratio)
    {
        return 20.0 * std::log10 (std::max (1.0e-12, ratio));
    }
}

//==============================================================================
TEST (ElasticStretchCore, UnchangedTimeAndPitchGiveTheInputBack)
{
    // Different material per channel, so that the second channel's own phases are tested too.
    auto input = sumOf (test::makeNoise (2, 96000, 11, 0.2f), test::makeSine (2, 96000, rate, 440.0, 0.3f));
    input.addFrom (1, 0, test::makeSine (1, 96000, rate, 1234.0, 0.3f), 0, 0, 96000);

    for (const auto& [block, interval] : std::vector<std::pair<int, int>> { { 4800, 1920 }, { 5760, 1440 }, { 8640, 2160 } })
    {
        auto core = makeCore (block, interval);
        const auto output = runCore (*core, input, 1.0, 96000, 480);

        // The core delays by one window (half in the input, half in the output) and one interval.
        for (int channel = 0; channel < 2; ++channel)
        {
            auto signal = 0.0, error = 0.0;

            for (int i = 2 * block + interval; i < 96000; ++i)
            {
                const auto expected = (double) input.getSample (channel, i - block - interval);
                signal += expected * expected;
                error += (output.getSample (channel, i) - expected) * (output.getSample (channel, i) - expected);
            }

            const auto snrDb = 10.0 * std::log10 (signal / std::max (1.0e-30, error));
            ::testing::Test::RecordProperty ("snr_db_window_" + std::to_string (block) + "_channel_" + std::to_string (channel),
                                             std::to_string (snrDb));
            EXPECT_GT (snrDb, 30.0) << "window " << block << ", channel " << channel;
        }
    }
}

TEST (ElasticStretchCore, TranspositionMovesEveryPartial)
{
    struct Row
    {
        const char* name;
        std::vector<double> inputHz;
        float multiplier;
        double floorDb = -40.0;
    };

    // Partials between band centres, low partials and partials that crowd together on the way down
    // all land in tune: the map takes each partial's frequency from its measured phase change and
    // moves the whole of its main lobe by one offset. Far up, the map between partials never turns
    // back to read a partial a second time.
    for (const auto& row : { Row { "440 Hz an octave up", { 440.0 }, 2.0f },
                             Row { "100 Hz an octave up", { 100.0 }, 2.0f },
                             Row { "443 Hz up a fifth", { 443.0 }, 1.5f },
                             Row { "300 and 1000 Hz up a fifth", { 300.0, 1000.0 }, 1.5f },
                             Row { "441 Hz an octave down", { 441.0 }, 0.5f },
                             Row { "100 Hz an octave down", { 100.0 }, 0.5f },
                             Row { "200 Hz up four octaves", { 200.0 }, 16.0f, -30.0 } })
    {
        auto input = test::makeSilence (2, 4 * 48000);

        for (const auto hz : row.inputHz)
            input = sumOf (input, test::makeSine (2, input.getNumSamples(), rate, hz, 0.3f));

        auto core = makeCore();

        core->setFreqMultiplier (row.multiplier);

        const auto output = runCore (*core, input, 1.0, input.getNumSamples());
        const auto partials = findPartials (channelSpan (output, 0, 3 * standardBlock), rate, 4, row.floorDb);

        // Nothing beside the moved partials: no beating neighbours, nothing left where they were.
        ASSERT_EQ (partials.size(), row.inputHz.size()) << row.name;

        for (size_t i = 0; i < row.inputHz.size(); ++i)
        {
            const auto expected = row.inputHz[i] * row.multiplier;
            const auto found = std::min_element (partials.begin(), partials.end(), [expected] (const Partial& a, const Partial& b)
                                                 { return std::abs (a.frequencyHz - expected) < std::abs (b.frequencyHz - expected); });
            const auto cents = 1200.0 * std::log2 (found->frequencyHz / expected);
            EXPECT_LT (std::abs (cents), 0.5) << row.name << ": " << found->frequencyHz << " Hz for " << expected;
            EXPECT_GT (found->levelDb, -3.0) << row.name;
        }
    }
}

TEST (ElasticStretchCore, ATranspositionOutOfSilenceStaysFiniteWithDenormalsFlushed)
{
    // Sound that starts out of silence is measured against a silent previous frame, whose phase
    // changes are all (0, 0); with denormals flushed to zero, as the processor runs, a peak's
    // measured place must still be a number, and so must everything the map makes of it.
    const juce::ScopedNoDenormals noDenormals;
    auto input = test::makeSilence (2, 3 * 48000);
    const auto tone = sumOf (test::makeSine (2, 2 * 48000, rate, 220.0, 0.3f), test::makeNoise (2, 2 * 48000, 5, 0.05f));

    for (int channel = 0; channel < 2; ++channel)
        input.copyFrom (channel, 48000, tone, channel, 0, tone.getNumSamples());

    for (const auto multiplier : { 1.5f, 0.75f })
    {
        auto core = makeCore();
        core->setFreqMultiplier (multiplier);
        const auto output = runCore (*core, input, 1.0, input.getNumSamples());
        EXPECT_EQ (countNonFinite (output), 0) << multiplier;
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.1f) << multiplier;
    }
}

TEST (ElasticStretchCore, StretchesKeepAPureToneAtItsPitch)
{
    struct Row
    {
        double inputPerOutput;
        int chunk;
    };

    // Chunks that land a block at the start of a call, where its previous frame lies deepest in the
    // history; the largest input chunk exceeds a whole window.
    for (const auto& row : { Row { 0.25, 512 }, Row { 1.0 / 3.0, 480 }, Row { 0.5, 1440 }, Row { 1.0 / 1.5, 512 }, Row { 1.5, 1440 },
                             Row { 2.0, 64 }, Row { 5.0, 1440 } })
    {
        const auto input = test::makeSine (2, 10 * 48000, rate, 500.0, 0.5f);
        auto core = makeCore();
        const auto numOutput = std::min (4 * 48000, (int) (9 * 48000 / row.inputPerOutput));
        const auto output = runCore (*core, input, row.inputPerOutput, numOutput, row.chunk);
        const auto span = channelSpan (output, 0, 2 * standardBlock, 32768);
        const auto name = "input per output " + std::to_string (row.inputPerOutput);

        const auto partials = findPartials (span, rate, 2, -200.0);
        ASSERT_EQ (partials.size(), 2u) << name;

        // Up to a stretch of 2 the tone stays one clean partial. Beyond it the prediction steps are
        // random, which keeps long stretches from ringing but lets a steady tone beat with sidebands
        // a few hertz away: its strongest partial stays within ten cents.
        if (1.0 / row.inputPerOutput <= ElasticStretchCore::maximumCleanStretch)
        {
            EXPECT_NEAR (zeroCrossingPitchHz (span, rate), 500.0, 0.1) << name;
            EXPECT_NEAR (partials[0].frequencyHz, 500.0, 0.05) << name;
            EXPECT_LT (partials[1].levelDb, -30.0) << name << ": a partial at " << partials[1].frequencyHz << " Hz";
            EXPECT_NEAR (decibels (rms (span) / (0.5 / std::sqrt (2.0))), 0.0, 0.5) << name;
        }
        else
        {
            EXPECT_NEAR (partials[0].frequencyHz, 500.0, 3.0) << name;
            EXPECT_NEAR (decibels (rms (span) / (0.5 / std::sqrt (2.0))), 0.0, 3.0) << name;
        }
    }
}

TEST (ElasticStretchCore, LongStretchesDrawTheirStepFromTheSeed)
{
    const auto input = sumOf (test::makeNoise (2, 48000, 3, 0.2f), test::makeSine (2, 48000, rate, 700.0, 0.3f));

    const auto render = [&input] (double inputPerOutput, std::uint32_t seed)
    {
        auto core = makeCore (standardBlock, standardInterval, seed);
        return runCore (*core, input, inputPerOutput, 96000);
    };

    const auto same = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int channel = 0; channel < 2; ++channel)
            if (! std::equal (a.getReadPointer (channel), a.getReadPointer (channel) + a.getNumSamples(), b.getReadPointer (channel)))
                return false;

        return true;
    };

    // A stretch of 4 draws random steps: the same seed gives the same sound, another seed another.
    EXPECT_TRUE (same (render (0.25, 5), render (0.25, 5)));
    EXPECT_FALSE (same (render (0.25, 5), render (0.25, 6)));

    // A stretch of exactly 2 uses the fixed step, whatever the seed.
    EXPECT_TRUE (same (render (0.5, 5), render (0.5, 6)));
}

TEST (ElasticStretchCore, SoundAfterSilenceCarriesNoEchoOfTheSoundBefore)
{
    // A tone, a silence long enough for the bypass, and a new tone that starts late in a call: nothing
    // of the first tone may sound between its own tail and the second tone's arrival.
    for (const auto inputPerOutput : { 1.0, 2.0, 4.0, 0.5 })
    {
        constexpr int block = standardBlock, chunk = 512;
        const auto firstEnd = 48000;
        const auto secondStart = firstEnd + 6 * block + (int) (chunk * inputPerOutput) - 8;
        auto input = test::makeSine (2, secondStart + 48000, rate, 440.0, 0.5f);
        input.clear (firstEnd, secondStart - firstEnd);

        for (int channel = 0; channel < 2; ++channel)
            input.applyGainRamp (channel, firstEnd - 480, 480, 1.0f, 0.0f);

        auto core = makeCore();
        core->setFreqMultiplier (1.5f);
        const auto output = runCore (*core, input, inputPerOutput, (int) ((secondStart + 48000) / inputPerOutput));

        // Output offset o is analysed from input ending at o x inputPerOutput and synthesised over the
        // next window, heard an interval later: the first tone has gone one window and an interval
        // after its last window ends.
        const auto firstGone = (int) ((firstEnd + block) / inputPerOutput) + block + standardInterval + 1;
        const auto secondArrives = (int) (secondStart / inputPerOutput);
        ASSERT_LT (firstGone, secondArrives);

        const auto firstHeard = (int) (firstEnd / inputPerOutput);
        const auto level = rms (channelSpan (output, 0, firstHeard - 4000, 2000));

        // The silence bypass waits until the first tone's tail has played: the tail fades, never stops.
        EXPECT_LT (clickRatio (channelSpan (output, 0, firstHeard, firstGone - firstHeard), channelSpan (output, 0, firstHeard - 4000, 2000)),
                   1.5) << "input per output " << inputPerOutput;
        const auto gap = peak (channelSpan (output, 0, firstGone, secondArrives - firstGone));
        EXPECT_LT (decibels (gap / level), -60.0) << "input per output " << inputPerOutput;
        const auto secondSounds = secondArrives + (int) (block / 2 / inputPerOutput) + block / 2 + standardInterval + 1000;
        EXPECT_GT (rms (channelSpan (output, 0, secondSounds, 2000)), 0.5 * level) << "input per output " << inputPerOutput;
    }
}

TEST (ElasticStretchCore, SilenceTakesTheBypassAfterTwoBlocks)
{
    auto core = makeCore();
    const auto tone = test::makeSine (2, 48000, rate, 440.0, 0.5f);
    runCore (*core, tone, 1.0, 48000);

    // Silence goes through the transform until two blocks of it have passed and the tone's tail has
    // played (two windows and an interval); from then on the core hands its input straight through,
    // so a silent call allocates and computes nothing and its output is the input itself.
    const auto silence = test::makeSilence (2, 3 * standardBlock);
    const auto drained = runCore (*core, silence, 1.0, 3 * standardBlock);
    EXPECT_EQ (peak (channelSpan (drained, 0, 2 * standardBlock + standardInterval)), 0.0f);

    std::vector<float> tiny (512, 1.0e-10f);
    const float* inputs[] = { tiny.data(), tiny.data() };
    std::vector<float> left (512), right (512);
    float* outputs[] = { left.data(), right.data() };
    core->process (inputs, 512, outputs, 512);
    EXPECT_EQ (left, tiny);
    EXPECT_EQ (right, tiny);
}

TEST (ElasticStretchCore, AFreshStartForgetsEverythingPlayedBefore)
{
    // A reset, a seek (with a whole window and interval of input before the position, or less) and
    // a silence long enough for the bypass each start the core afresh. They clear only what the
    // blocks after them read before they write it, so loud play beforehand leaves the rest of the
    // core stale; what follows must still come out exactly as from a core that played nothing.
    constexpr int length = 6 * standardBlock;
    const auto loud = sumOf (test::makeNoise (2, length, 5, 0.5f), test::makeSine (2, length, rate, 700.0, 0.4f));
    const auto probe = sumOf (test::makeNoise (2, length, 6, 0.2f), test::makeSine (2, length, rate, 330.0, 0.3f));
    const auto silentInput = test::makeSilence (2, length);

    enum class Start { reset, seek, shortSeek, silence };

    struct Row
    {
        const char* name;
        Start start;
        double inputPerOutput;
        float multiplier;
    };

    for (const auto row : { Row { "reset", Start::reset, 1.0, 1.0f }, Row { "reset, stretched and transposed", Start::reset, 0.7, 1.5f },
                            Row { "seek", Start::seek, 1.0, 1.0f }, Row { "seek, stretched and transposed", Start::seek, 0.7, 1.5f },
                            Row { "seek with a third of a window before it", Start::shortSeek, 1.3, 0.8f },
                            Row { "silence", Start::silence, 1.0, 1.0f }, Row { "silence, stretched and transposed", Start::silence, 0.7, 1.5f } })
    {
        const auto startAfresh = [&] (ElasticStretchCore& core)
        {
            core.setFreqMultiplier (row.multiplier);

            if (row.start == Start::reset)
            {
                core.reset();
            }
            else if (row.start == Start::silence)
            {
                runCore (core, silentInput, row.inputPerOutput, length, 333);
            }
            else
            {
                const auto count = row.start == Start::seek ? standardBlock + standardInterval : standardBlock / 3;
                const float* before[] = { probe.getReadPointer (0, length - count), probe.getReadPointer (1, length - count) };
                core.seek (before, count, row.inputPerOutput);
            }

            ElasticStretchCoreTestAccess::seed (core, fixedSeed);
        };

        // The loud play ends in the middle of a block's work.
        auto played = makeCore(), fresh = makeCore();
        played->setFreqMultiplier (1.25f);
        runCore (*played, loud, 0.9, 3 * standardBlock + 77, 333);
        startAfresh (*played);
        startAfresh (*fresh);

        const auto expected = runCore (*fresh, probe, row.inputPerOutput, length, 333);
        const auto actual = runCore (*played, probe, row.inputPerOutput, length, 333);
        ASSERT_GT (peak (channelSpan (expected, 0)), 0.01f) << row.name;
        auto differing = 0, firstDiffering = -1;

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < length; ++i)
            {
                if (actual.getSample (channel, i) != expected.getSample (channel, i))
                {
                    firstDiffering = firstDiffering < 0 ? i : firstDiffering;
                    ++differing;
                }
            }
        }

        EXPECT_EQ (differing, 0) << row.name << ": first at output sample " << firstDiffering;
    }
}

TEST (ElasticStretchCore, InputThatStopsIsReadAsItsLastSpectrumNowAndOneIntervalBefore)
{
    // The input and previous spectra take turns in two stores. While the input stands still (a
    // stretch held at one input position), every block reads its last spectrum as both the input
    // and the input one interval before, whatever store held what.
    const auto tone = sumOf (test::makeNoise (2, 48000, 4, 0.1f), test::makeSine (2, 48000, rate, 510.0, 0.4f));
    auto core = makeCore();
    const ElasticStretchCoreTestAccess access (*core);
    runCore (*core, tone, 1.0, 24000, 480);

    const auto held = test::makeSilence (2, 1);
    auto checked = 0;

    for (int call = 1; call <= 24; ++call)
    {
        runCore (*core, held, 0.0, 480, 480);

        // Between blocks, from the second one on that sees no new input.
        if (call > 6 && access.snapshot().progress == access.numStages())
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto input = access.spectrum (channel, false);
                EXPECT_EQ (input, access.spectrum (channel, true)) << "call " << call << ", channel " << channel;
                EXPECT_GT (std::abs (input[(size_t) std::lround (510.0 / rate * core->getFftSize())]), 0.0f);
            }

            ++checked;
        }
    }

    EXPECT_GE (checked, 4);
}

TEST (ElasticStretchCore, EachCallRunsOnlyItsShareOfABlocksWork)
{
    // At 96 kHz every window is twice as long as at 48 kHz, and a block's whole work inside one
    // 64-sample call overran it. Each call runs the share of a block's stages that its output pays
    // for; the call that finishes one block and takes the next runs at most two shares. All of the
    // work still runs: every block is complete when it is heard. A stretch by 2 reads its prediction
    // steps in parts too, which adds a pass to its blocks.
    constexpr double highRate = 96000.0;
    constexpr int chunk = 64;
    const auto input = sumOf (test::makeNoise (2, 200000, 9, 0.2f), test::makeSine (2, 200000, highRate, 330.0, 0.3f));

    struct Row
    {
        double inputPerOutput;
        float multiplier;
    };

    for (const auto settings : ElasticStretchEngine::settingsFor (highRate))
    {
        for (const auto row : { Row { 1.0, 1.0f }, Row { 0.7, 1.5f }, Row { 2.5, 0.8f }, Row { 0.5, 1.0f } })
        {
            auto core = makeCore (settings.blockSamples, settings.intervalSamples);
            core->setFreqMultiplier (row.multiplier);
            const ElasticStretchCoreTestAccess access (*core);
            const auto interval = settings.intervalSamples;
            const auto numCalls = 4 * settings.blockSamples / chunk;
            std::vector<float> left (chunk), right (chunk);
            float* outputs[] = { left.data(), right.data() };
            auto readPosition = 0;
            auto fraction = 0.0;
            auto worst = 0, total = 0;

            for (int call = 0; call < numCalls; ++call)
            {
                const auto wanted = chunk * row.inputPerOutput + fraction;
                const auto inputCount = (int) wanted;
                fraction = wanted - inputCount;
                const float* inputs[] = { input.getReadPointer (0, readPosition), input.getReadPointer (1, readPosition) };
                const auto before = access.snapshot();
                core->process (inputs, inputCount, outputs, chunk);
                const auto stages = access.stagesRunBetween (before, access.snapshot(), chunk);
                worst = std::max (worst, stages);
                total += stages;
                readPosition += inputCount;
            }

            // The share of the last block's work (with the pass of the steps' parts, when it has one).
            const auto share = (access.numStages() * chunk + interval - 1) / interval;
            const auto name = "window " + std::to_string (settings.blockSamples) + ", input per output " + std::to_string (row.inputPerOutput);
            EXPECT_LE (worst, 2 * share) << name << ": " << access.numStages() << " stages a block";
            EXPECT_GE (total, (numCalls * chunk / interval - 1) * access.numStages()) << name;
        }
    }
}

TEST (ElasticStretchCore, ABlockIsPacedOnlyByTheWorkItHas)
{
    // The calls pace a block's stages by slots of cost. A block that does not transpose has no peaks
    // to find nor a map between them to build, one that steps by exactly an interval no earlier frame
    // to transform, and one whose steps are not read in parts no parts to add: its plan holds no
    // slots for them, so that the calls of an untransposed note at its own speed (the first note a
    // host plays, say) each pay for as much real work as the calls of any other.
    const auto input = sumOf (test::makeNoise (2, 200000, 2, 0.2f), test::makeSine (2, 200000, rate, 330.0, 0.3f));

    struct Row
    {
        const char* name;
        double inputPerOutput;
        float multiplier;
        std::vector<std::string> kinds; // the costly stages' kinds in the order they run, each once
        int transforms;
    };

    const std::vector<Row> rows {
        { "untransposed at its own speed", 1.0, 1.0f,
          { "transform", "measure_energies", "map_frequencies", "predict_from_input", "prepare_neighbour_terms", "predict_from_neighbours", "synthesis" }, 2 },
        { "transposed at its own speed", 1.0, 1.5f,
          { "transform", "measure_energies", "find_peaks", "map_frequencies", "predict_from_input", "prepare_neighbour_terms",
            "predict_from_neighbours", "synthesis" }, 2 },
        { "transposed and slowed", 0.7, 1.5f,
          { "transform", "measure_energies", "find_peaks", "map_frequencies", "predict_from_input", "prepare_neighbour_terms",
            "predict_from_neighbours", "synthesis" }, 4 },
        { "transposed and stretched by 2", 0.5, 1.5f,
          { "transform", "measure_energies", "find_peaks", "map_frequencies", "predict_from_input", "prepare_neighbour_terms",
            "add_divided_step_terms", "predict_from_neighbours", "synthesis" }, 4 } };

    for (const auto settings : ElasticStretchEngine::settingsFor (96000.0))
    {
        auto previousStages = 0;

        for (const auto& row : rows)
        {
            auto core = makeCore (settings.blockSamples, settings.intervalSamples);
            core->setFreqMultiplier (row.multiplier);
            const ElasticStretchCoreTestAccess access (*core);
            runCore (*core, input, row.inputPerOutput, 3 * settings.blockSamples, 64);

            std::vector<std::string> kinds;
            auto transforms = 0;

            for (const auto& stage : access.costlyStages())
            {
                transforms += std::string (stage.kind) == "transform" ? 1 : 0;

                if (kinds.empty() || kinds.back() != stage.kind)
                    kinds.push_back (stage.kind);
            }

            const auto name = std::string (row.name) + ", window " + std::to_string (settings.blockSamples);
            EXPECT_EQ (kinds, row.kinds) << name;
            EXPECT_EQ (transforms, row.transforms) << name;

            // Each row's block has more work than the one before it, and more slots.
            EXPECT_GT (access.numStages(), previousStages) << name;
            previousStages = access.numStages();
        }
    }
}

TEST (ElasticStretchCore, ACostlyStageRunsOnceTheCallsHavePaidForIt)
{
    // A call runs the share of a block's stages that its output has paid for, and each costly stage
    // comes after the spare slots that hold the rest of its cost. A call that takes a block with its
    // last sample has paid for one slot of it and must run none of its costly stages: at 96 kHz a
    // transform of a whole window alone costs a tenth of a 64-sample call's period. So it is after a
    // seek (the call that takes the first block is the note-on block's, which has the seek to pay
    // for) and between any two blocks.
    constexpr double highRate = 96000.0;
    const auto input = sumOf (test::makeNoise (2, 96000, 3, 0.2f), test::makeSine (2, 96000, highRate, 330.0, 0.3f));

    for (const auto settings : ElasticStretchEngine::settingsFor (highRate))
    {
        auto core = makeCore (settings.blockSamples, settings.intervalSamples);
        const ElasticStretchCoreTestAccess access (*core);
        const float* before[] = { input.getReadPointer (0), input.getReadPointer (1) };
        core->seek (before, settings.blockSamples + settings.intervalSamples, 1.0);
        std::vector<float> left ((size_t) settings.intervalSamples), right (left.size());
        float* outputs[] = { left.data(), right.data() };
        auto readPosition = settings.blockSamples + settings.intervalSamples;

        const auto play = [&] (int count)
        {
            const float* inputs[] = { input.getReadPointer (0, readPosition), input.getReadPointer (1, readPosition) };
            core->process (inputs, count, outputs, count);
            readPosition += count;
        };

        for (int block = 0; block < 4; ++block)
        {
            // Up to the sample before the next block is due, which finishes the block before it; then
            // the one sample that takes the next block.
            if (const auto untilNext = access.snapshot().nextBlockOffset; untilNext > 0)
                play (untilNext);

            ASSERT_EQ (access.nextStage(), -1);
            play (1);
            ASSERT_GE (access.nextStage(), 1) << "window " << settings.blockSamples << ", block " << block;
            EXPECT_LE (access.nextStage(), access.costlyStages().front().index)
                << "window " << settings.blockSamples << ", block " << block;
        }
    }
}

TEST (ElasticStretchCore, ASeeksFirstBlockReadsTheFrameOneIntervalBeforeItsOwn)
{
    // The first block after a seek also transforms the frame one interval before its own, which lies
    // wholly in the input the seek was given: the seek transforms it, so that the calls after it run
    // only the block's own two transforms. Input that reaches the core before the block is taken moves
    // both frames on, and then the block transforms the earlier one itself. Either way the earlier
    // spectrum is exactly that frame's.
    const auto input = sumOf (test::makeNoise (2, 4 * standardBlock, 8, 0.2f), test::makeSine (2, 4 * standardBlock, rate, 410.0, 0.3f));

    struct Row
    {
        const char* name;
        int seekCount, inputBeforeTheBlock;
        double playbackRate;
    };

    for (const auto row : { Row { "a window and an interval", standardBlock + standardInterval, 0, 1.0 },
                            Row { "a third of a window (silence before it)", standardBlock / 3, 0, 1.0 },
                            Row { "a window and an interval, slower", standardBlock + standardInterval, 0, 0.7 },
                            Row { "input before the first block is taken", standardBlock + standardInterval, 300, 1.0 } })
    {
        auto core = makeCore();
        const ElasticStretchCoreTestAccess access (*core);
        const float* before[] = { input.getReadPointer (0), input.getReadPointer (1) };
        core->seek (before, row.seekCount, row.playbackRate);
        std::vector<float> left (1), right (1);
        float* outputs[] = { left.data(), right.data() };
        auto readPosition = row.seekCount;

        const auto play = [&] (int inputCount, int outputCount)
        {
            const float* inputs[] = { input.getReadPointer (0, readPosition), input.getReadPointer (1, readPosition) };
            core->process (inputs, inputCount, outputs, outputCount);
            readPosition += inputCount;
        };

        // Input without output moves the first block on; then a call takes it, whose input begins
        // where the block's window ends.
        if (row.inputBeforeTheBlock > 0)
            play (row.inputBeforeTheBlock, 0);

        const auto windowEnd = readPosition;
        play (1, 1);
        const auto costly = access.costlyStages();
        const auto transforms = std::count_if (costly.begin(), costly.end(), [] (const auto& stage) { return std::string (stage.kind) == "transform"; });
        EXPECT_EQ (transforms, row.inputBeforeTheBlock > 0 ? 4 : 2) << row.name;

        // Its transforms done, the earlier spectrum is the transform of the frame an interval before.
        while (access.nextStage() >= 0 && access.nextStage() <= costly[(size_t) transforms - 1].index)
            ElasticStretchCoreTestAccess::runNextStage (*core);

        ElasticStft stft;
        stft.resize (2, standardBlock, standardInterval);
        const auto firstKept = std::max (0, row.seekCount - standardBlock - standardInterval);

        for (int channel = 0; channel < 2; ++channel)
        {
            std::vector<float> frame ((size_t) standardBlock, 0.0f);

            for (int i = 0; i < standardBlock; ++i)
                if (const auto at = windowEnd - standardInterval - standardBlock + i; at >= firstKept)
                    frame[(size_t) i] = input.getSample (channel, at);

            std::vector<std::complex<float>> expected ((size_t) stft.getNumBins());
            stft.analyse (frame.data(), expected.data());
            EXPECT_EQ (access.spectrum (channel, true), expected) << row.name << ", channel " << channel;
        }
    }
}

TEST (ElasticStretchCore, ProcessAllocatesNothing)
{
    auto core = makeCore();
    core->setFreqMultiplier (1.3f);
    const auto input = sumOf (test::makeNoise (2, 20000, 5, 0.2f), test::makeSine (2, 20000, rate, 330.0, 0.3f));
    std::vector<float> left (2048), right (2048);
    float* outputs[] = { left.data(), right.data() };

    const std::vector<std::pair<int, int>> calls { { 512, 512 }, { 2048, 512 }, { 100, 2048 }, { 0, 64 } };
    test::ScopedAllocationCounter counter;

    for (const auto& [inputCount, outputCount] : calls)
    {
        const float* inputs[] = { input.getReadPointer (0), input.getReadPointer (1) };
        core->process (inputs, inputCount, outputs, outputCount);
    }

    EXPECT_EQ (counter.allocations(), 0);
}
