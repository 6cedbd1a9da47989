#pragma once

#include <benchmark/benchmark.h>

#include "core/BlockRecords.h"
#include "core/SampleData.h"
#include "engine/EngineTrigger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

/** What the engine benchmarks share: a long source, and one voice played block after block through
    its trigger driver with the cost reported as CPU seconds per second of audio (mean) and as the
    worst single block's CPU time against the block's own period. */
namespace tesseran::bench
{

constexpr double sessionRate = 48000.0;

/** A minute of stereo sound (a 220 Hz sine on the left, 330 Hz on the right, under a little noise),
    so that no voice runs off its source while it is measured. */
inline const SampleData& longStereoSample()
{
    static const auto sample = []
    {
        auto data = std::make_shared<SampleData>();
        const auto frames = (int) sessionRate * 60;
        data->audio.setSize (2, frames);
        juce::Random random (1);

        for (int i = 0; i < frames; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * 220.0 * i / sessionRate;
            const auto noise = 0.05f * (random.nextFloat() - 0.5f);
            data->audio.setSample (0, i, 0.4f * (float) std::sin (phase) + noise);
            data->audio.setSample (1, i, 0.4f * (float) std::sin (1.5 * phase) - noise);
        }

        data->sampleRate = sessionRate;
        data->originalNumChannels = 2;
        return std::shared_ptr<const SampleData> (std::move (data));
    }();

    return *sample;
}

/** Twenty seconds of something like music at a rate: a chord of harmonic tones with a slow vibrato
    over soft noise, the two sides different. Its many partials give a spectral engine the work real
    material does (a lone sine gives it little). */
inline const SampleData& musicLikeSample (double rate)
{
    static std::map<int, std::shared_ptr<const SampleData>> samples;
    auto& sample = samples[(int) rate];

    if (sample != nullptr)
        return *sample;

    constexpr int seconds = 20;
    auto data = std::make_shared<SampleData>();
    const auto frames = (int) (rate * seconds);
    data->audio.setSize (2, frames);
    juce::Random noise (7);

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* out = data->audio.getWritePointer (channel);

        for (int i = 0; i < frames; ++i)
        {
            const auto t = i / rate;
            const auto vibrato = 1.0 + 0.004 * std::sin (juce::MathConstants<double>::twoPi * 5.0 * t);
            auto value = 0.0;

            for (const auto root : { 196.0, 246.9, 293.7 })
                for (int harmonic = 1; harmonic <= 6; ++harmonic)
                    value += 0.05 / harmonic * std::sin (juce::MathConstants<double>::twoPi * root * harmonic * vibrato * t
                                                         + channel * 0.3 * harmonic);

            out[i] = (float) value + 0.02f * (noise.nextFloat() - 0.5f);
        }
    }

    data->sampleRate = rate;
    data->originalNumChannels = 2;
    sample = std::move (data);
    return *sample;
}

/** Plays one held note (at the root pitch unless `note` says otherwise) through a driver bound to
    `engine`, one block per iteration. Counters: cpu_s_per_audio_s, the mean; raw_worst_block, the
    slowest block's time over the block's duration; and, when the engine's work repeats every
    `cycleBlocks` blocks (a frame every hop), worst_block_of_period: each block position of the
    cycle timed at its fastest, then the slowest position. The raw worst also counts whatever else
    the machine did meanwhile (preemption, a busy host); the cycle's worst is the engine's own. */
inline void playHeldNote (benchmark::State& state, IStretchEngine& engine, const ModulatedParameters& parameters,
                          int blockSize, int note = 60, int cycleBlocks = 0)
{
    EngineTrigger driver (engine);
    driver.prepare (sessionRate, blockSize);

    SourceSnapshot source;
    source.loopEnabled = parameters.loopEnabled;
    source.rootNote = 60;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (64);
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
    const auto& sample = longStereoSample();
    driver.process (buffer, midi, source, parameters, &sample, 0, 0.0);
    midi.clear();

    using Clock = std::chrono::steady_clock;
    std::vector<double> fastestAtPosition ((size_t) std::max (1, cycleBlocks), std::numeric_limits<double>::max());
    double slowestSeconds = 0.0;
    juce::int64 block = 0;

    for (auto _ : state)
    {
        const auto before = Clock::now();
        driver.process (buffer, midi, source, parameters, &sample, 0, 0.0);
        const auto seconds = std::chrono::duration<double> (Clock::now() - before).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        slowestSeconds = std::max (slowestSeconds, seconds);
        auto& fastest = fastestAtPosition[(size_t) (block++ % (juce::int64) fastestAtPosition.size())];
        fastest = std::min (fastest, seconds);
    }

    if (! engine.isActive())
        state.SkipWithError ("the voice ended");

    const auto period = blockSize / sessionRate;
    const auto audioSeconds = (double) state.iterations() * period;
    state.counters["cpu_s_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["raw_worst_block"] = slowestSeconds / period;

    if (cycleBlocks > 0 && block >= 4 * cycleBlocks)
        state.counters["worst_block_of_period"] = *std::max_element (fastestAtPosition.begin(), fastestAtPosition.end()) / period;
}

} // namespace tesseran::bench
