#include <benchmark/benchmark.h>

#include "bench/BlockTiming.h"
#include "bench/EngineBenchSupport.h"
#include "bench/RubberBandVoice.h"
#include "core/SampleData.h"
#include "engine/ElasticStretchEngine.h"
#include "engine/EngineTrigger.h"

#include <cmath>
#include <memory>

using namespace tesseran;

/*  The ELASTIC engine's cost, in CPU seconds per second of audio (below 1 keeps up in real time),
    and its worst block as milliseconds and as a fraction of the block's own duration.

    ElasticGrid is the whole grid: quality {Draft, Standard, High} x time {0.25, 1, 4} x pitch
    {0, +7, -12} semitones x source rate {44.1, 48, 96} kHz x block {64, 2048} samples. It is left
    out of a plain run of vantil_bench; run it with

        build/bench/vantil_bench --benchmark_filter=ElasticGrid

    ElasticAgainstRubberBand plays Standard at time 1.5 and +3 semitones side by side with the
    Rubber Band Library (its default engine, real-time mode), both fed the same stereo input in the
    same block size, and reports both costs and their ratio (ours / theirs). The library is a
    yardstick here and nothing more: it is linked into this benchmark only.

    ElasticWorstBlock plays the default patch in 64-sample blocks at a session rate, on music-like
    material at that rate: three note-ons in a row (the root, a fifth and an octave up, each held for
    a dozen and more of Draft's frames), then a release played out, again and again. Each block
    position keeps its fastest time over the repetitions (BlockTiming.h) and the slowest position,
    note-on blocks included, is the worst block: its CPU time over the block's own period
    (worst_block_load; at most 0.5 leaves the host half of every period), also given for the blocks
    of each note's onset wait, where its core is primed, and for the blocks after them. The Rubber Band Library
    plays the same notes in the same run, restarted at each note-on and timed the same way
    (rubberband_worst_block_load). Arguments: quality, session rate in Hz. */

namespace
{
    constexpr double sessionRate = 48000.0;
    constexpr std::uint32_t benchSeed = 1;

    const SampleData& sourceAt (double rate)
    {
        return bench::musicLikeSample (rate);
    }

    struct BlockCosts
    {
        double total = 0.0, worst = 0.0;
        juce::int64 blocks = 0;

        void add (double seconds)
        {
            total += seconds;
            worst = std::max (worst, seconds);
            ++blocks;
        }

        double perAudioSecond (int blockSize) const
        {
            return blocks > 0 ? total / ((double) blocks * blockSize / sessionRate) : 0.0;
        }
    };

    /** One held ELASTIC voice through its trigger driver, looping the whole source. */
    struct ElasticVoice
    {
        ElasticVoice (int quality, double time, double semitones, double sourceRate, int blockSize)
            : driver (engine), buffer (2, blockSize), sample (sourceAt (sourceRate))
        {
            driver.prepare (sessionRate, blockSize);
            source.loopEnabled = true;
            parameters.loopEnabled = true;
            parameters.elasticQuality = quality;
            parameters.elasticTime = (float) time;
            parameters.elasticPitch = (float) semitones;
        }

        /** The first block: the note starts (preview play) and the core is primed. */
        double startNote()
        {
            const auto start = bench::threadSeconds();
            driver.process (buffer, midi, source, parameters, &sample, 1, 0.0);
            return bench::threadSeconds() - start;
        }

        double renderBlock()
        {
            const auto start = bench::threadSeconds();
            driver.process (buffer, midi, source, parameters, &sample, 0, 0.0);
            const auto seconds = bench::threadSeconds() - start;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            return seconds;
        }

        ElasticStretchEngine engine { benchSeed };
        EngineTrigger driver;
        SourceSnapshot source;
        ModulatedParameters parameters;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        const SampleData& sample;
    };

    void reportCosts (benchmark::State& state, const BlockCosts& costs, int blockSize, const char* prefix = "")
    {
        const auto blockSeconds = blockSize / sessionRate;
        const juce::String name (prefix);
        state.counters[(name + "cpu_s_per_audio_s").toStdString()] = costs.perAudioSecond (blockSize);
        state.counters[(name + "worst_block_ms").toStdString()] = 1000.0 * costs.worst;
        state.counters[(name + "worst_block_load").toStdString()] = costs.worst / blockSeconds;
    }

    /** Arguments: quality, time x 100, semitones, source rate in Hz, block size. */
    void ElasticGrid (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (4);
        ElasticVoice voice ((int) state.range (0), (double) state.range (1) / 100.0, (double) state.range (2),
                            (double) state.range (3), blockSize);
        const auto noteOnSeconds = voice.startNote();
        BlockCosts costs;

        for (auto _ : state)
            costs.add (voice.renderBlock());

        if (! voice.engine.isActive())
            state.SkipWithError ("the voice ended");

        reportCosts (state, costs, blockSize);
        state.counters["note_on_block_ms"] = 1000.0 * noteOnSeconds;
    }

    /** Standard at time 1.5 and +3 semitones against the yardstick, block by block in turn. Argument:
        block size. */
    void ElasticAgainstRubberBand (benchmark::State& state)
    {
        constexpr double time = 1.5, semitones = 3.0;
        const auto blockSize = (int) state.range (0);
        ElasticVoice ours (1, time, semitones, sessionRate, blockSize);
        bench::RubberBandVoice theirs (sourceAt (sessionRate), sessionRate, time, semitones, blockSize);
        ours.startNote();

        // Past both start-ups before anything counts.
        for (int i = 0; i < (int) (sessionRate / blockSize); ++i)
        {
            ours.renderBlock();
            theirs.renderBlock();
        }

        BlockCosts ourCosts, theirCosts;

        for (auto _ : state)
        {
            ourCosts.add (ours.renderBlock());
            const auto start = bench::threadSeconds();
            theirs.renderBlock();
            theirCosts.add (bench::threadSeconds() - start);
        }

        reportCosts (state, ourCosts, blockSize, "elastic_");
        reportCosts (state, theirCosts, blockSize, "rubberband_");
        state.counters["cpu_ratio"] = ourCosts.total / std::max (1.0e-12, theirCosts.total);
    }
}

BENCHMARK (ElasticGrid)
    ->ArgNames ({ "quality", "time_x100", "semitones", "source_hz", "block" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 25, 100, 400 }, { 0, 7, -12 }, { 44100, 48000, 96000 }, { 64, 2048 } })
    ->MinTime (0.2);

/** The default patch's note sequence, block by block, with its worst block against the period.
    Arguments: quality, session rate in Hz. */
static void ElasticWorstBlock (benchmark::State& state)
{
    constexpr int blockSize = 64;
    constexpr double heldSeconds = 0.6, releasedSeconds = 0.15;
    const int notes[] = { 60, 67, 72 };
    const auto rate = (double) state.range (1);
    const auto period = blockSize / rate;
    const auto& material = bench::musicLikeSample (rate);

    ElasticStretchEngine engine { benchSeed };
    EngineTrigger driver (engine);
    driver.prepare (rate, blockSize);
    SourceSnapshot source;
    ModulatedParameters parameters;
    parameters.elasticQuality = (int) state.range (0);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (64);

    const auto heldBlocks = (int) std::ceil (heldSeconds * rate / blockSize);
    const auto noteBlocks = (int) std::size (notes) * heldBlocks + (int) std::ceil (releasedSeconds * rate / blockSize);
    bench::BlockPositions ours (noteBlocks), theirs (noteBlocks);
    bench::RubberBandVoice reference (material, rate, 1.0, 0.0, blockSize);
    auto heard = 0.0f;

    auto playNotes = [&] (bench::BlockPositions* oursToAdd, bench::BlockPositions* theirsToAdd)
    {
        for (int block = 0; block < noteBlocks; ++block)
        {
            const auto note = block / heldBlocks;
            midi.clear();

            if (block % heldBlocks == 0 && note < (int) std::size (notes))
                midi.addEvent (juce::MidiMessage::noteOn (1, notes[note], (juce::uint8) 100), 0);
            else if (block == (int) std::size (notes) * heldBlocks)
                midi.addEvent (juce::MidiMessage::noteOff (1, notes[std::size (notes) - 1]), 0);

            buffer.clear();
            bench::timeBlock (oursToAdd, block, [&] { driver.process (buffer, midi, source, parameters, &material, 0, 0.0); });
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            heard = std::max (heard, buffer.getMagnitude (0, 0, blockSize));
        }

        for (int block = 0; block < noteBlocks; ++block)
        {
            if (block % heldBlocks == 0 && block / heldBlocks < (int) std::size (notes))
                reference.restart();

            bench::timeBlock (theirsToAdd, block, [&] { reference.renderBlock(); });
        }
    };

    // Once through first: the first notes also meet cold caches and first-touched pages.
    playNotes (nullptr, nullptr);

    for (auto _ : state)
        playNotes (&ours, &theirs);

    if (! (heard > 0.0f))
        state.SkipWithError ("the notes did not sound");

    // The blocks of each note's onset wait (the priming) apart from the rest.
    const auto onsetDelay = ElasticStretchEngine::settingsFor (rate)[(size_t) parameters.elasticQuality].onsetDelaySamples;
    const auto onsetBlocks = (onsetDelay + blockSize - 1) / blockSize + 1;
    auto worstOnset = 0.0, worstLater = 0.0;

    for (int block = 0; block < noteBlocks; ++block)
    {
        const auto inOnset = block % heldBlocks < onsetBlocks && block / heldBlocks < (int) std::size (notes);
        (inOnset ? worstOnset : worstLater) = std::max (inOnset ? worstOnset : worstLater, ours.at (block));
    }

    state.counters["worst_block_load"] = ours.worst() / period;
    state.counters["worst_block_us"] = 1.0e6 * ours.worst();
    state.counters["worst_onset_block_load"] = worstOnset / period;
    state.counters["worst_later_block_load"] = worstLater / period;
    state.counters["cpu_s_per_audio_s"] = ours.mean() / period;
    state.counters["rubberband_worst_block_load"] = theirs.worst() / period;
    state.counters["rubberband_cpu_s_per_audio_s"] = theirs.mean() / period;
}

BENCHMARK (ElasticWorstBlock)
    ->ArgNames ({ "quality", "rate" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 44100, 48000, 96000 } })
    ->Iterations (6)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (ElasticAgainstRubberBand)->ArgName ("block")->Arg (64)->Arg (2048)->MinTime (2.0);
