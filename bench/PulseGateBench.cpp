#include <benchmark/benchmark.h>

#include "core/PulseMotionData.h"
#include "engine/PulseGate.h"

using namespace tesseran;

namespace
{
    constexpr double sessionRate = 48000.0;
    constexpr int blockSize = 512;

    /** An amp lane of the given number of points, all below full level, cycling through the three
        segment shapes, so that the lane is evaluated on every sample. */
    MotionLane makeAmpLane (int numPoints)
    {
        MotionLane lane;

        for (int i = 0; i < numPoints; ++i)
        {
            const auto x = numPoints > 1 ? (float) i / (float) (numPoints - 1) : 0.0f;
            lane.push_back ({ x, 0.2f + 0.6f * (float) (i % 7) / 7.0f, i % 3, 0.5f });
        }

        return lane;
    }

    /** The gate with everything on (steps with swing and draws, the sine LFO synced to a playing host,
        the amp lane, smoothing) over a stereo block, both stages. Argument: points in the amp lane.
        Reports CPU seconds per second of audio. */
    void pulseGate (benchmark::State& state)
    {
        PulseMotionData motion;
        motion.lanes[(size_t) PulseMotionData::ampLane] = makeAmpLane ((int) state.range (0));

        for (auto& step : motion.patterns[0].steps)
            step.probability = 0.7f;

        PulseSettings settings;
        settings.enabled = true;
        settings.swing = 30.0f;
        settings.stepEnabled = true;
        settings.lfoEnabled = true;
        settings.lfoShape = 0;

        HostTransportSnapshot transport;
        transport.isPlaying = true;
        transport.hostAnswered = true;

        PulseGate gate;
        gate.prepare (sessionRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();

        for (auto _ : state)
        {
            gate.setParameters (settings, &motion);
            gate.processPre (buffer, transport);
            gate.processPost (buffer);
            transport.ppqPosition += blockSize * transport.bpm / 60.0 / sessionRate;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto audioSeconds = (double) state.iterations() * blockSize / sessionRate;
        state.counters["cpu_s_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK (pulseGate)->ArgName ("lane_points")->Arg (2)->Arg (4096);
