#include <benchmark/benchmark.h>

#include "core/ParameterIds.h"
#include "core/SampleData.h"
#include "core/processor/OfflineRender.h"
#include "core/processor/PluginProcessor.h"
#include "services/AudioExportManager.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{
    constexpr double renderRate = 48000.0;
    constexpr double renderSeconds = 60.0;

    /** A minute of a stereo sine: every engine's voice sounds through the whole render. */
    std::shared_ptr<const tesseran::SampleData> minuteOfSine()
    {
        static const auto sample = []
        {
            auto data = std::make_shared<tesseran::SampleData>();
            const auto frames = (int) (renderRate * renderSeconds);
            data->audio.setSize (2, frames);

            for (int i = 0; i < frames; ++i)
            {
                const auto phase = juce::MathConstants<double>::twoPi * 220.0 * i / renderRate;
                data->audio.setSample (0, i, 0.5f * (float) std::sin (phase));
                data->audio.setSample (1, i, 0.5f * (float) std::sin (1.5 * phase));
            }

            data->sampleRate = renderRate;
            data->originalNumChannels = 2;
            data->fingerprint = juce::String::repeatedString ("0", 64);
            return std::shared_ptr<const tesseran::SampleData> (std::move (data));
        }();

        return sample;
    }

    /** The rendered file's level over its middle: 0 for an engine that makes no sound yet. */
    float middleLevel (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return 0.0f;

        juce::Range<float> levels[2];
        reader->readMaxLevels (reader->lengthInSamples / 4, reader->lengthInSamples / 2, levels, 2);
        return juce::jmax (levels[0].getEnd(), -levels[0].getStart());
    }

    /** One whole offline render of a minute of audio through an engine, as the render dialog starts
        it: the manager's job, the private processor playing the patch in 512-sample blocks, the 32-bit
        float staging file and the 24-bit file that replaces the destination. The job runs on the
        manager's worker, so the time is the whole process's CPU time. Reported as multiples of real
        time and as CPU seconds per second of audio. Budget: TAPE at least 50 times real time, ELASTIC
        and CLOUD at least 10 times. */
    void renderMinute (benchmark::State& state, int engine)
    {
        // The processor's members use the message thread's services (timers, change messages).
        const juce::ScopedJuceInitialiser_GUI juce;

        // The manager prunes the export cache of the user's temporary folder: here, a folder of its own.
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("vantil-export-bench", {}, false);
        folder.createDirectory();
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);

        TesseranAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (renderRate, 512);
        processor.getSampleDocument().adoptSample (minuteOfSine());
        // Through the parameter itself, so that the saved state carries the engine.
        auto* engineParameter = processor.getValueTreeState().getParameter (tesseran::pid::globalEngine);
        engineParameter->setValueNotifyingHost (engineParameter->convertTo0to1 ((float) engine));

        tesseran::ExportRequest request;
        request.destination = folder.getChildFile ("render.wav");
        request.length = (int) tesseran::ExportLength::targetSeconds;
        request.seconds = renderSeconds;
        request.includeTail = false;
        request.bitDepth = (int) tesseran::ExportBitDepth::pcm24;

        const auto snapshot = processor.createExportSnapshot();
        tesseran::AudioExportManager manager (tesseran::createOfflineProcessorRenderer);

        for (auto _ : state)
        {
            if (manager.start (snapshot, request).failed())
                break;

            while (manager.getState() == tesseran::ExportState::running)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        if (manager.getState() != tesseran::ExportState::finished)
            state.SkipWithError (("the render failed: " + manager.getMessage()).toRawUTF8());
        else if (middleLevel (request.destination) <= 0.0f)
            state.SkipWithError ("the engine made no sound: it is not built yet");

        const auto audioSeconds = (double) state.iterations() * renderSeconds;
        state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        state.counters["cpu_s_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

        folder.deleteRecursively();
    }
}

BENCHMARK_CAPTURE (renderMinute, TAPE, 2)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderMinute, ELASTIC, 1)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderMinute, CLOUD, 0)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderMinute, GRAIN, 3)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
