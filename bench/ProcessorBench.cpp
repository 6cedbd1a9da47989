#include <benchmark/benchmark.h>

#include "bench/BlockTiming.h"
#include "bench/EngineBenchSupport.h"
#include "bench/RubberBandVoice.h"
#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "core/SampleData.h"
#include "support/PageFaultCounter.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using namespace tesseran;

/*  The whole processor's callback, block after block, as a host drives it at 48 kHz with a sample
    loaded.

    ProcessBlockDefaultPatch: one held note at the default patch (TAPE, no gate, no effects), in CPU
    seconds per second of audio.

    ProcessBlockAtRest: the default patch once its note has ended and every tail has died away, in
    CPU seconds per second of audio: what an instance that plays nothing costs. Argument: block size.

    ProcessorWorstBlock: every engine at its default settings and ELASTIC at each quality (time 1.5,
    +3 semitones), on music-like material, one note at a time: note-on, held, released, played out, again and again. Each
    block position of the note keeps its fastest time over the repetitions (BlockTiming.h), and the
    slowest position, note-on block included, is the worst block: its CPU time over the block's own
    period (worst_block_load; 1 would miss the deadline with nothing else to do), also given for the
    note-on block alone and for the blocks after it. The ELASTIC patches
    play the Rubber Band Library beside it in the same run, its voice timed the same way from a fresh
    start each time (reference_worst_block_load). Arguments: patch, block size.

    ProcessorPrepare: prepareToPlay of a fresh instance on memory fresh from the system, as a host
    meets it when it loads the plug-in and starts its audio: the median CPU time of the one call
    (prepare_ms) and its page faults (prepare_page_faults), the writing of every buffer that the audio
    thread will write included. Argument: sample rate. */

namespace
{
    constexpr double benchRate = 48000.0;
    constexpr int benchBlockSize = 512;

    /** Ten seconds of a stereo 220 Hz sine: the source the voice plays. */
    std::shared_ptr<const SampleData> makeBenchSample()
    {
        auto sample = std::make_shared<SampleData>();
        sample->sampleRate = benchRate;
        sample->audio.setSize (2, (int) benchRate * 10);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sample->audio.getNumSamples(); ++i)
                sample->audio.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / benchRate));

        sample->originalNumChannels = 2;
        return sample;
    }

    const std::shared_ptr<const SampleData>& benchSample()
    {
        static const auto sample = makeBenchSample();
        return sample;
    }

    void setParameter (TesseranAudioProcessor& processor, const char* id, float value)
    {
        processor.getValueTreeState().getRawParameterValue (id)->store (value);
    }

    /** A processor prepared at 48 kHz for `blockSize`, a sample loaded (the bench sample unless given
        one), as a host holds it. */
    struct HostedProcessor
    {
        explicit HostedProcessor (int blockSizeToUse, std::shared_ptr<const SampleData> sample = benchSample())
            : buffer (2, blockSizeToUse)
        {
            processor.getSampleDocument().adoptSample (std::move (sample));
            midi.ensureSize (256);
        }

        void prepare()
        {
            const auto blockSize = buffer.getNumSamples();
            processor.setRateAndBufferSizeDetails (benchRate, blockSize);
            processor.prepareToPlay (benchRate, blockSize);
        }

        void renderBlock (std::optional<juce::MidiMessage> message = {})
        {
            midi.clear();

            if (message.has_value())
                midi.addEvent (*message, 0);

            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        // The processor's members use the message thread's services (timers, change messages).
        const juce::ScopedJuceInitialiser_GUI juce;
        TesseranAudioProcessor processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    void reportAudioSeconds (benchmark::State& state, int blockSize)
    {
        const auto audioSeconds = (double) state.iterations() * blockSize / benchRate;
        state.counters["cpu_s_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    const auto noteOff = juce::MidiMessage::noteOff (1, 60);

    /** One patch of the worst-block run: the engine and, for ELASTIC, its quality, time and pitch. */
    struct Patch
    {
        const char* name;
        int engine;
        int elasticQuality = 1;
        float elasticTime = 1.0f, elasticPitch = 0.0f;
    };

    const Patch worstBlockPatches[] = {
        { "CLOUD", EngineIndex::cloud },
        { "ELASTIC", EngineIndex::elastic },
        { "ELASTIC Draft, time 1.5, +3 st", EngineIndex::elastic, 0, 1.5f, 3.0f },
        { "ELASTIC Standard, time 1.5, +3 st", EngineIndex::elastic, 1, 1.5f, 3.0f },
        { "ELASTIC High, time 1.5, +3 st", EngineIndex::elastic, 2, 1.5f, 3.0f },
        { "TAPE", EngineIndex::tape },
        { "GRAIN", EngineIndex::grain },
    };

    // A note is held for half a second (a dozen ELASTIC frames and more) and then played out.
    constexpr double heldSeconds = 0.5, releasedSeconds = 0.1;
}

/** The default patch: TAPE playing, no gate, no effects. */
static void ProcessBlockDefaultPatch (benchmark::State& state)
{
    HostedProcessor host (benchBlockSize);
    setParameter (host.processor, pid::globalEngine, (float) EngineIndex::tape);
    host.prepare();
    host.renderBlock (noteOn);

    for (auto _ : state)
        host.renderBlock();

    // A silent block would mean the scenario measured an idle callback, not a playing voice.
    if (host.buffer.getMagnitude (0, 0, benchBlockSize) <= 0.0f)
        state.SkipWithError ("the held note did not sound");

    reportAudioSeconds (state, benchBlockSize);
}
BENCHMARK (ProcessBlockDefaultPatch)->Unit (benchmark::kMicrosecond);

static void ProcessBlockAtRest (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    HostedProcessor host (blockSize);
    host.prepare();

    // A note played and ended, then three seconds for every tail to die away.
    host.renderBlock (noteOn);

    for (int i = 0; i < (int) (0.2 * benchRate) / blockSize; ++i)
        host.renderBlock();

    host.renderBlock (noteOff);

    for (int i = 0; i < (int) (3.0 * benchRate) / blockSize; ++i)
        host.renderBlock();

    for (auto _ : state)
        host.renderBlock();

    if (host.buffer.getMagnitude (0, 0, blockSize) > 0.0f)
        state.SkipWithError ("the instrument still sounds");

    reportAudioSeconds (state, blockSize);
}
BENCHMARK (ProcessBlockAtRest)->ArgName ("block")->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

static void ProcessorWorstBlock (benchmark::State& state)
{
    const auto& patch = worstBlockPatches[state.range (0)];
    const auto blockSize = (int) state.range (1);
    const auto period = blockSize / benchRate;
    state.SetLabel (patch.name);

    // Music-like material, whose many partials make the spectral engines work as real material does.
    const auto& material = bench::musicLikeSample (benchRate);
    HostedProcessor host (blockSize, std::shared_ptr<const SampleData> (std::shared_ptr<const SampleData> {}, &material));
    setParameter (host.processor, pid::globalEngine, (float) patch.engine);
    setParameter (host.processor, pid::elasticQuality, (float) patch.elasticQuality);
    setParameter (host.processor, pid::elasticTime, patch.elasticTime);
    setParameter (host.processor, pid::elasticPitch, patch.elasticPitch);
    host.prepare();

    const auto heldBlocks = (int) std::ceil (heldSeconds * benchRate / blockSize);
    const auto noteBlocks = heldBlocks + (int) std::ceil (releasedSeconds * benchRate / blockSize);
    bench::BlockPositions ours (noteBlocks), theirs (noteBlocks);

    std::optional<bench::RubberBandVoice> reference;

    if (patch.engine == EngineIndex::elastic)
        reference.emplace (material, benchRate, patch.elasticTime, patch.elasticPitch, blockSize);

    auto playNote = [&] (bench::BlockPositions* oursToAdd, bench::BlockPositions* theirsToAdd)
    {
        for (int block = 0; block < noteBlocks; ++block)
        {
            const auto message = block == 0 ? std::optional (noteOn) : block == heldBlocks ? std::optional (noteOff) : std::nullopt;
            bench::timeBlock (oursToAdd, block, [&] { host.renderBlock (message); });
        }

        if (! reference.has_value())
            return;

        reference->restart();

        for (int block = 0; block < noteBlocks; ++block)
            bench::timeBlock (theirsToAdd, block, [&] { reference->renderBlock(); });
    };

    // Once through first: the first note also meets cold caches and first-touched pages.
    playNote (nullptr, nullptr);

    for (auto _ : state)
        playNote (&ours, &theirs);

    state.counters["worst_block_load"] = ours.worst() / period;
    state.counters["worst_block_ms"] = 1000.0 * ours.worst();
    state.counters["note_on_block_load"] = ours.at (0) / period;
    state.counters["worst_later_block_load"] = ours.worst (1) / period;
    state.counters["cpu_s_per_audio_s"] = ours.mean() / period;

    if (reference.has_value())
    {
        state.counters["reference_worst_block_load"] = theirs.worst() / period;
        state.counters["reference_cpu_s_per_audio_s"] = theirs.mean() / period;
    }
}
BENCHMARK (ProcessorWorstBlock)
    ->ArgNames ({ "patch", "block" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, (int) std::size (worstBlockPatches) - 1, 1), { 64, 128, 512, 2048 } })
    ->Iterations (24)
    ->Unit (benchmark::kMillisecond);

static void ProcessorPrepare (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const juce::ScopedJuceInitialiser_GUI juce;
    std::vector<double> seconds, faults;

    for (auto _ : state)
    {
        state.PauseTiming();
        test::ScopedPageFaultCounter::releaseFreedMemory();
        auto processor = std::make_unique<TesseranAudioProcessor>();
        processor->setRateAndBufferSizeDetails (rate, benchBlockSize);
        state.ResumeTiming();

        const test::ScopedPageFaultCounter counter;
        const auto start = bench::threadSeconds();
        processor->prepareToPlay (rate, benchBlockSize);
        seconds.push_back (bench::threadSeconds() - start);
        faults.push_back ((double) counter.pageFaults());

        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }

    state.counters["prepare_ms"] = 1000.0 * bench::median (seconds);
    state.counters["prepare_page_faults"] = bench::median (faults);
}
BENCHMARK (ProcessorPrepare)->ArgName ("rate")->Arg (44100)->Arg (48000)->Arg (96000)->Iterations (15)->Unit (benchmark::kMillisecond);
