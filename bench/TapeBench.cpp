#include <benchmark/benchmark.h>

#include "core/SampleData.h"
#include "engine/EngineTrigger.h"
#include "engine/TapeStretchEngine.h"

#include <cmath>
#include <memory>

using namespace tesseran;

namespace
{
    constexpr double sessionRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int sampleSeconds = 60;

    // A long stereo source, so that even the fastest tape reads fresh memory for seconds.
    std::shared_ptr<const SampleData> makeLongSample()
    {
        auto data = std::make_shared<SampleData>();
        const auto frames = (int) sessionRate * sampleSeconds;
        data->audio.setSize (2, frames);

        for (int i = 0; i < frames; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * 220.0 * i / sessionRate;
            data->audio.setSample (0, i, 0.5f * (float) std::sin (phase));
            data->audio.setSample (1, i, 0.5f * (float) std::sin (1.5 * phase));
        }

        data->sampleRate = sessionRate;
        data->originalNumChannels = 2;
        return data;
    }

    const SampleData& longSample()
    {
        static const auto sample = makeLongSample();
        return *sample;
    }

    /** One TAPE voice through its trigger driver, 512-sample blocks at 48 kHz, looping the whole
        sample. Arguments: tape speed in hundredths, and whether wow and flutter run. Reports CPU
        seconds per second of audio. */
    void tapeVoice (benchmark::State& state)
    {
        TapeStretchEngine tape;
        EngineTrigger driver (tape);
        driver.prepare (sessionRate, blockSize);

        SourceSnapshot source;
        source.loopEnabled = true;
        ModulatedParameters parameters;
        parameters.loopEnabled = true;
        parameters.tapeSpeed = (float) state.range (0) / 100.0f;
        parameters.tapeWow = state.range (1) != 0 ? 0.6f : 0.0f;
        parameters.tapeFlutter = state.range (1) != 0 ? 0.4f : 0.0f;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto& sample = longSample();

        driver.process (buffer, midi, source, parameters, &sample, 1, 0.0); // preview play starts the voice

        for (auto _ : state)
        {
            driver.process (buffer, midi, source, parameters, &sample, 0, 0.0);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        if (! tape.isActive())
            state.SkipWithError ("the voice ended");

        const auto audioSeconds = (double) state.iterations() * blockSize / sessionRate;
        state.counters["cpu_s_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

// Speed 1, the knob's highest (4) and the highest that modulation reaches (16); plain and wobbling.
BENCHMARK (tapeVoice)->ArgNames ({ "speed_x100", "wobble" })->ArgsProduct ({ { 100, 400, 1600 }, { 0, 1 } });
