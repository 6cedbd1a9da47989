#include <benchmark/benchmark.h>

#include "bench/BlockTiming.h"
#include "bench/EngineBenchSupport.h"
#include "bench/RubberBandVoice.h"
#include "core/SampleData.h"
#include "engine/ElasticStretchEngine.h"
#include "engine/EngineTrigger.h"
#include "tests/support/ElasticTestAccess.h"
#include "tests/support/PageFaultCounter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

    ElasticWorstBlock measures what a host meets when it plays the default patch in 64-sample
    blocks at a session rate, on music-like material at that rate. Each run makes a fresh engine,
    prepares it and hands it its sample as the processor does, leaves the caches cold (as the load's
    own work would) and plays once through three note-ons in a row (the root, a fifth and an octave
    up, each held for a dozen and more of Draft's frames) and a release played out, timing every
    block. A run's worst block is its slowest, the first note-on included: its CPU time over the
    block's own period (at most 0.5 leaves the host half of every period). The counters are medians
    over the runs (at least five): worst_block_load, and apart first_note_worst_block_load (the
    blocks of the first note's onset wait, where its core is primed for the first time, with their
    page faults, first_note_page_faults) and later_worst_block_load (every other block). The Rubber
    Band Library plays the same notes in the same runs, made afresh and restarted in each note-on
    block, timed the same way (rubberband_worst_block_load, and apart for its first note and the
    rest). Arguments: quality, session rate in Hz.

    ElasticStageCosts prints what each stage of a block's work costs, in the slots that the stage
    table of ElasticStretchCore.cpp weighs them by (a slot is a quarter of the first band pass over
    a stage's bands), and the whole block's work in microseconds: the table is re-taken from these
    figures. Each stage is timed the one time it meets its block's data, as the calls run it: run
    again on the same data, the band passes' branches are learnt and read up to a quarter too cheap.
    Arguments: quality, session rate in Hz, and whether the material is transposed (without, the
    energies are only measured and the map is plain, which their own slots weigh). */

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

        ElasticStretchEngine engine;
        EngineTrigger driver;
        SourceSnapshot source;
        ModulatedParameters parameters;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        const SampleData& sample;
    };

    /** Writes over more memory than the processor's caches hold, as the loading of a sample (which
        decodes megabytes) does between a load and the first note: what the engine finds in the
        caches afterwards is cold. */
    void evictCaches()
    {
        static std::vector<char> other (std::size_t { 96 } << 20, 1);
        static char round = 0;
        std::fill (other.begin(), other.end(), ++round);
        benchmark::DoNotOptimize (other.data());
    }

    /** One pass of blocks timed block by block: the worst block of the first note's onset wait
        (where its core is primed) and of the rest, their total and the page faults of the first. */
    struct RunBlocks
    {
        double worstFirst = 0.0, worstLater = 0.0, total = 0.0;
        std::int64_t firstFaults = 0;

        template <typename Render>
        void time (bool firstNoteOnset, Render&& render)
        {
            const test::ScopedPageFaultCounter faults;
            const auto start = bench::threadSeconds();
            render();
            const auto seconds = bench::threadSeconds() - start;
            total += seconds;
            auto& worst = firstNoteOnset ? worstFirst : worstLater;
            worst = std::max (worst, seconds);

            if (firstNoteOnset)
                firstFaults += faults.pageFaults();
        }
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

/** The default patch's notes as a host meets them, once each from a fresh engine, with the worst
    block of each pass against the period. Arguments: quality, session rate in Hz. */
static void ElasticWorstBlock (benchmark::State& state)
{
    constexpr int blockSize = 64;
    constexpr double heldSeconds = 0.6, releasedSeconds = 0.15;
    const int notes[] = { 60, 67, 72 };
    constexpr auto numNotes = (int) std::size (notes);
    const auto quality = (int) state.range (0);
    const auto rate = (double) state.range (1);
    const auto period = blockSize / rate;
    const auto& material = bench::musicLikeSample (rate);

    const auto heldBlocks = (int) std::ceil (heldSeconds * rate / blockSize);
    const auto noteBlocks = numNotes * heldBlocks + (int) std::ceil (releasedSeconds * rate / blockSize);
    const auto onsetDelay = ElasticStretchEngine::settingsFor (rate)[(size_t) quality].onsetDelaySamples;
    const auto onsetBlocks = (onsetDelay + blockSize - 1) / blockSize + 1;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (64);
    SourceSnapshot source;
    ModulatedParameters parameters;
    parameters.elasticQuality = quality;

    std::vector<double> worst, firstNote, laterNotes, perAudioSecond, firstNoteFaults;
    std::vector<double> theirWorst, theirFirstNote, theirLaterNotes, theirPerAudioSecond;
    auto heard = 0.0f;

    for (auto _ : state)
    {
        // A fresh engine on memory the process has not touched yet, as a newly loaded plug-in's is:
        // what the last run freed goes back to the system first. It is prepared and handed its sample
        // as the processor does (the sample arrives with a block of its own), then the loader's other
        // work leaves the caches cold before the first note.
        test::ScopedPageFaultCounter::releaseFreedMemory();
        auto engine = std::make_unique<ElasticStretchEngine>();
        EngineTrigger driver (*engine);
        driver.prepare (rate, blockSize);
        midi.clear();
        driver.process (buffer, midi, source, parameters, &material, 0, 0.0);
        evictCaches();

        RunBlocks ours;

        for (int block = 0; block < noteBlocks; ++block)
        {
            const auto note = block / heldBlocks;
            midi.clear();

            if (block % heldBlocks == 0 && note < numNotes)
                midi.addEvent (juce::MidiMessage::noteOn (1, notes[note], (juce::uint8) 100), 0);
            else if (block == numNotes * heldBlocks)
                midi.addEvent (juce::MidiMessage::noteOff (1, notes[numNotes - 1]), 0);

            buffer.clear();
            const auto inFirstOnset = block < onsetBlocks;
            ours.time (inFirstOnset, [&] { driver.process (buffer, midi, source, parameters, &material, 0, 0.0); });
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            heard = std::max (heard, buffer.getMagnitude (0, 0, blockSize));
        }

        // The yardstick the same way: made afresh, restarted in each note-on block.
        bench::RubberBandVoice reference (material, rate, 1.0, 0.0, blockSize);
        evictCaches();
        RunBlocks theirs;

        for (int block = 0; block < noteBlocks; ++block)
        {
            const auto noteOn = block % heldBlocks == 0 && block / heldBlocks < numNotes;

            theirs.time (block < onsetBlocks, [&]
            {
                if (noteOn)
                    reference.restart();

                reference.renderBlock();
            });
        }

        worst.push_back (std::max (ours.worstFirst, ours.worstLater) / period);
        firstNote.push_back (ours.worstFirst / period);
        laterNotes.push_back (ours.worstLater / period);
        perAudioSecond.push_back (ours.total / (noteBlocks * period));
        firstNoteFaults.push_back ((double) ours.firstFaults);
        theirWorst.push_back (std::max (theirs.worstFirst, theirs.worstLater) / period);
        theirFirstNote.push_back (theirs.worstFirst / period);
        theirLaterNotes.push_back (theirs.worstLater / period);
        theirPerAudioSecond.push_back (theirs.total / (noteBlocks * period));
    }

    if (! (heard > 0.0f))
        state.SkipWithError ("the notes did not sound");

    state.counters["worst_block_load"] = bench::median (worst);
    state.counters["first_note_worst_block_load"] = bench::median (firstNote);
    state.counters["later_worst_block_load"] = bench::median (laterNotes);
    state.counters["first_note_page_faults"] = bench::median (firstNoteFaults);
    state.counters["cpu_s_per_audio_s"] = bench::median (perAudioSecond);
    state.counters["rubberband_worst_block_load"] = bench::median (theirWorst);
    state.counters["rubberband_first_note_worst_block_load"] = bench::median (theirFirstNote);
    state.counters["rubberband_later_worst_block_load"] = bench::median (theirLaterNotes);
    state.counters["rubberband_cpu_s_per_audio_s"] = bench::median (theirPerAudioSecond);
}

BENCHMARK (ElasticWorstBlock)
    ->ArgNames ({ "quality", "rate" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 44100, 48000, 96000 } })
    ->Iterations (7)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (ElasticAgainstRubberBand)->ArgName ("block")->Arg (64)->Arg (2048)->MinTime (2.0);

/** What each stage of a block's work costs, in the slots ElasticStretchCore.cpp paces a block's work
    by: music-like material stretched by 2 and transposed (so that every stage has work: the previous
    frame's transform, the peaks and the frequency map, and the terms of the steps' parts, which a
    stretch by 2 reads its steps in) or not, each iteration a new block whose stages run
    one at a time, each timed the first time it meets the block's data; a stage kind's cost is its
    median over the iterations. Arguments: quality, session rate in Hz, transposed (0 or 1). */
static void ElasticStageCosts (benchmark::State& state)
{
    constexpr float fifthUp = 1.4983f;
    const auto transposed = state.range (2) != 0;
    constexpr double inputPerOutput = 0.5;
    const auto rate = (double) state.range (1);
    const auto settings = ElasticStretchEngine::settingsFor (rate)[(size_t) state.range (0)];
    const auto& material = bench::musicLikeSample (rate);

    ElasticStretchCore core (benchSeed);
    core.configure (settings.blockSamples, settings.intervalSamples);
    core.setFreqMultiplier (transposed ? fifthUp : 1.0f);
    const ElasticStretchCoreTestAccess access (core);

    // Output calls of up to an interval and a sample, fed the material from its start on (again once
    // it has all been read), carrying the fraction of an input sample from call to call.
    std::vector<float> left ((size_t) settings.intervalSamples + 1), right (left.size());
    float* outputs[] = { left.data(), right.data() };
    auto readPosition = 0;
    auto fraction = 0.0;

    const auto play = [&] (int numOutput)
    {
        const auto wanted = numOutput * inputPerOutput + fraction;
        const auto inputCount = (int) wanted;
        fraction = wanted - inputCount;

        if (readPosition + inputCount > material.audio.getNumSamples())
            readPosition = 0;

        const float* inputs[] = { material.audio.getReadPointer (0, readPosition), material.audio.getReadPointer (1, readPosition) };
        core.process (inputs, inputCount, outputs, numOutput);
        readPosition += inputCount;
    };

    // A second of the material first, so that the core holds the spectra of sounding frames.
    for (int done = 0; done < (int) rate; done += settings.intervalSamples)
        play (settings.intervalSamples);

    std::map<std::string, std::vector<double>> secondsPerBand;

    for (auto _ : state)
    {
        // The block under way finishes, and a call takes the next one at its last sample, which runs
        // as little of the new block's work as a call may.
        while (access.nextStage() >= 0)
            ElasticStretchCoreTestAccess::runNextStage (core);

        play (access.snapshot().nextBlockOffset + 1);
        std::map<std::string, std::pair<double, int>> costs; // seconds and bands of each kind

        for (const auto& stage : access.costlyStages())
        {
            while (access.nextStage() >= 0 && access.nextStage() < stage.index)
                ElasticStretchCoreTestAccess::runNextStage (core);

            if (access.nextStage() != stage.index)
                continue; // it ran in the call that took the block

            const auto start = bench::threadSeconds();
            ElasticStretchCoreTestAccess::runNextStage (core);
            auto& [seconds, bands] = costs[stage.kind];
            seconds += bench::threadSeconds() - start;
            bands += stage.bands;
        }

        for (const auto& [kind, cost] : costs)
            secondsPerBand[kind].push_back (cost.first / cost.second);
    }

    // A slot is a quarter of the first band pass over a stage's bands; a block's work is every
    // stage's, the last block's stages counted.
    const auto slotPerBand = bench::median (secondsPerBand["predict_from_input"]) / 4.0;
    auto frameSeconds = 0.0;

    for (const auto& stage : access.costlyStages())
        frameSeconds += bench::median (secondsPerBand[stage.kind]) * stage.bands;

    for (const auto& [kind, values] : secondsPerBand)
        state.counters[kind + "_slots"] = bench::median (values) / slotPerBand;

    state.counters["frame_us"] = 1.0e6 * frameSeconds;
}

BENCHMARK (ElasticStageCosts)
    ->ArgNames ({ "quality", "rate", "transposed" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 96000 }, { 1, 0 } })
    ->Iterations (200);
