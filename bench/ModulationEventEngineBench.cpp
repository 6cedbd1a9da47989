#include <benchmark/benchmark.h>

#include "core/ModulationData.h"
#include "engine/ModulationEventEngine.h"

#include <juce_core/juce_core.h>

using namespace tesseran;

namespace
{
    constexpr double sessionRate = 48000.0;
    constexpr int blockSize = 512;

    /** Sixteen events that never stop: each fires on every sixteenth, lasts a quarter note and
        restarts when it fires again, so all sixteen run on every sample, fading in at different
        times. Fourteen re-read the history (every audio type, linked and unlinked), two send. */
    ModulationData allSixteenRunning()
    {
        auto data = makeDefaultModulationData();

        for (int j = 0; j < ModulationData::numEvents; ++j)
        {
            auto& event = data.events[(size_t) j];
            event.enabled = true;
            event.type = (std::uint8_t) (j < 14 ? j % 8 : 8 + j % 2);
            event.patternLength = 1;
            event.triggerStep = 0;
            event.lengthQN = 1.0f;
            event.retrigger = true;
            event.amount = 0.3f + 0.04f * (float) j;
            event.crossfadeMs = 2.0f + 3.0f * (float) j;
            event.stereoLink = j % 2 == 0;
        }

        return data;
    }

    void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, random.nextFloat() - 0.5f);
    }

    /** The engine over 512-sample stereo blocks of noise at 48 kHz behind a playing host, as the
        callback runs it. Argument: 0 no event enabled, 1 all sixteen running. Reports CPU seconds per
        second of audio. */
    void modulationEvents (benchmark::State& state)
    {
        const auto data = state.range (0) != 0 ? allSixteenRunning() : makeDefaultModulationData();

        HostTransportSnapshot transport;
        transport.isPlaying = true;
        transport.hostAnswered = true;

        ModulationEventEngine engine;
        engine.prepare (sessionRate);
        juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
        juce::Random random (42);
        fillNoise (input, random);

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            engine.process (buffer, transport, &data, 1.0f);
            transport.ppqPosition += blockSize * transport.bpm / 60.0 / sessionRate;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto audioSeconds = (double) state.iterations() * blockSize / sessionRate;
        state.counters["cpu_s_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    /** A panic's reset with the whole eight-second history, at 48 and 192 kHz: its cost must not grow
        with the history. Reports the time of one reset. */
    void modulationEventsReset (benchmark::State& state)
    {
        ModulationEventEngine engine;
        engine.prepare ((double) state.range (0));

        for (auto _ : state)
        {
            engine.reset();
            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK (modulationEvents)->ArgName ("all_sixteen")->Arg (0)->Arg (1);
BENCHMARK (modulationEventsReset)->ArgName ("rate")->Arg (48000)->Arg (192000);
