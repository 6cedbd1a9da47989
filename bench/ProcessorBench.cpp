#include <benchmark/benchmark.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "core/SampleData.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
    constexpr double benchRate = 48000.0;
    constexpr int benchBlockSize = 512;

    /** Ten seconds of a stereo 220 Hz sine: the source the voice plays. */
    std::shared_ptr<const tesseran::SampleData> makeBenchSample()
    {
        auto sample = std::make_shared<tesseran::SampleData>();
        sample->sampleRate = benchRate;
        sample->audio.setSize (2, (int) benchRate * 10);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sample->audio.getNumSamples(); ++i)
                sample->audio.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / benchRate));

        sample->originalNumChannels = 2;
        return sample;
    }

    /** The whole processor's callback, block after block, as a host drives it: prepared at 48 kHz
        for 512-sample blocks, a sample loaded and one note held. `configure` sets the parameters of one scenario.
        Reported as CPU seconds per second of audio: below 1 keeps up in real time. */
    template <typename Configure>
    void runProcessorBlocks (benchmark::State& state, Configure&& configure)
    {
        // The processor's members use the message thread's services (timers, change messages).
        const juce::ScopedJuceInitialiser_GUI juce;

        TesseranAudioProcessor processor;
        processor.getSampleDocument().adoptSample (makeBenchSample());
        configure (processor.getValueTreeState());
        processor.setRateAndBufferSizeDetails (benchRate, benchBlockSize);
        processor.prepareToPlay (benchRate, benchBlockSize);

        juce::AudioBuffer<float> buffer (2, benchBlockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);

        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);

        for (auto _ : state)
        {
            midi.clear();
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        // A silent block would mean the scenario measured an idle callback, not a playing voice.
        if (buffer.getMagnitude (0, 0, benchBlockSize) <= 0.0f)
            state.SkipWithError ("the held note did not sound");

        const auto audioSeconds = (double) state.iterations() * benchBlockSize / benchRate;
        state.counters["cpu_s_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

        processor.releaseResources();
    }

    void setEngine (juce::AudioProcessorValueTreeState& parameters, int engine)
    {
        parameters.getRawParameterValue (tesseran::pid::globalEngine)->store ((float) engine);
    }
}

/** The default patch: TAPE playing, no gate, no effects. Later engines and stages add scenarios here. */
static void ProcessBlockDefaultPatch (benchmark::State& state)
{
    runProcessorBlocks (state, [] (auto& parameters) { setEngine (parameters, 2); });
}

BENCHMARK (ProcessBlockDefaultPatch)->Unit (benchmark::kMicrosecond);
