#include "bench/EngineBenchSupport.h"

#include "engine/CloudCachePlayer.h"
#include "engine/CloudRenderCache.h"
#include "tests/support/CloudCachePlayerTestAccess.h"
#include "tests/support/CloudRenderCacheTestAccess.h"

#include <thread>

using namespace tesseran;

namespace
{
    /** The minute-long source under shared ownership, as a request holds it (not owned: it is static). */
    std::shared_ptr<const SampleData> sharedSource()
    {
        return std::shared_ptr<const SampleData> (std::shared_ptr<const SampleData> {}, &bench::longStereoSample());
    }

    CloudRenderRequest requestFor (const EngineParameterBlock& parameters)
    {
        CloudRenderRequest request;
        request.sample = sharedSource();
        request.parameters = parameters;
        request.sampleRate = bench::sessionRate;
        return request;
    }

    bool waitForCompleteView (CloudRenderCache& cache, juce::uint64 key)
    {
        for (int tries = 0; tries < 60000; ++tries)
        {
            const auto* view = cache.getCurrentView();

            if (view != nullptr && view->key == key && view->complete.load())
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return false;
    }

    /** The audio thread's cost while a note at the root pitch plays from a View (a held, looping note
        at the default settings; its View holds 30 s, more than the measured blocks). Argument: block
        size. */
    void cloudViewPlayback (benchmark::State& state)
    {
        ModulatedParameters parameters;
        parameters.loopEnabled = true;
        CloudRenderCache cache;
        const auto request = requestFor (parameters);
        cache.requestRender (request);

        if (! waitForCompleteView (cache, CloudRenderRequest::computeKey (request)))
        {
            state.SkipWithError ("no View");
            return;
        }

        CloudCachePlayer player (cache);
        const auto blockSize = (int) state.range (0);
        player.prepare ({ bench::sessionRate, blockSize });
        player.setSample (&bench::longStereoSample());
        player.setParameters (parameters);
        player.noteOn (1.0, 1.0f);
        juce::AudioBuffer<float> buffer (2, blockSize);

        while (CloudCachePlayerTestAccess (player).isLive())
            player.process ({ &buffer, 0, blockSize });

        for (auto _ : state)
        {
            player.process ({ &buffer, 0, blockSize });
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        if (CloudCachePlayerTestAccess (player).isLive() || ! player.isActive())
            state.SkipWithError ("the note left its View");

        const auto audioSeconds = (double) state.iterations() * blockSize / bench::sessionRate;
        state.counters["cpu_s_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    /** The render thread's work for one View, done as the thread does it: a 3 s region at stretch 10
        (a 30 s View) in 4096-sample chunks. Argument: FFT order. */
    void cloudViewRender (benchmark::State& state)
    {
        EngineParameterBlock parameters;
        parameters.end = 3.0f / 60.0f;
        parameters.cloudWindow = (float) (state.range (0) - CloudStretchEngine::smallestFftOrder) / 4.0f;

        CloudStretchEngine engine;
        engine.prepare ({ bench::sessionRate, CloudRenderCache::renderChunkFrames });
        engine.setSample (&bench::longStereoSample());
        engine.setParameters (parameters);
        bool loops = false;
        const auto frames = CloudRenderCache::planFrames (requestFor (parameters), loops);
        juce::AudioBuffer<float> view (2, frames);

        for (auto _ : state)
        {
            view.clear();
            engine.noteOn (1.0, 1.0f);

            for (int rendered = 0; rendered < frames && engine.isActive(); rendered += CloudRenderCache::renderChunkFrames)
                engine.process ({ &view, rendered, std::min (CloudRenderCache::renderChunkFrames, frames - rendered) });

            benchmark::DoNotOptimize (view.getReadPointer (0));
        }

        state.counters["view_seconds"] = frames / bench::sessionRate;
        state.counters["cpu_s_per_audio_s"] = benchmark::Counter ((double) state.iterations() * frames / bench::sessionRate,
                                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    /** A knob sweep (a new stretch every 50 ms for a second) while a note plays at the root pitch:
        the time from the last change until the note plays from the View of the last setting, and the
        most View memory the cache held meanwhile (the current View and the retired ones). */
    void cloudSweepToAdoption (benchmark::State& state)
    {
        ModulatedParameters parameters;
        parameters.loopEnabled = true;
        constexpr int blockSize = 512;
        double peakBytes = 0.0;

        for (auto _ : state)
        {
            CloudRenderCache cache;
            CloudCachePlayer player (cache);
            player.prepare ({ bench::sessionRate, blockSize });
            player.setSample (&bench::longStereoSample());
            juce::AudioBuffer<float> buffer (2, blockSize);

            auto request = requestFor (parameters);
            auto changedAt = std::chrono::steady_clock::now();

            for (int step = 0; step < 20; ++step)
            {
                request.parameters.cloudStretch = 10.0f + (float) step * 0.5f;
                cache.requestRender (request);
                changedAt = std::chrono::steady_clock::now();
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                const auto held = (double) cache.getCachedBytes() * (1 + CloudRenderCacheTestAccess (cache).numRetiredViews());
                peakBytes = std::max (peakBytes, held);
            }

            player.setParameters (request.parameters);
            player.noteOn (1.0, 1.0f);

            // Real time: a block every block period, as a host plays.
            while (CloudCachePlayerTestAccess (player).isLive() && player.isActive())
            {
                buffer.clear();
                player.process ({ &buffer, 0, blockSize });
                std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * blockSize / bench::sessionRate)));
                peakBytes = std::max (peakBytes, (double) cache.getCachedBytes() * (1 + CloudRenderCacheTestAccess (cache).numRetiredViews()));
            }

            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - changedAt).count());
        }

        state.counters["peak_view_megabytes"] = peakBytes / (1024.0 * 1024.0);
    }
}

BENCHMARK (cloudViewPlayback)->ArgNames ({ "block" })->Args ({ 64 })->Args ({ 512 })->Args ({ 2048 })->Iterations (600);
BENCHMARK (cloudViewRender)->ArgNames ({ "order" })->DenseRange (10, 14)->Unit (benchmark::kMillisecond);
BENCHMARK (cloudSweepToAdoption)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
