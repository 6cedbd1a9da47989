#include <benchmark/benchmark.h>

#include "engine/EffectsRack.h"

#include <juce_core/juce_core.h>

using namespace tesseran;

namespace
{
    constexpr int blockSize = 512;

    EffectSettings allOn()
    {
        EffectSettings s;
        s.filterEnabled = true;
        s.filterMode = FilterMode::bandPass;
        s.filterCutoff = 1200.0f;
        s.filterResonance = 2.0f;
        s.driveEnabled = true;
        s.driveAmount = 0.6f;
        s.lofiEnabled = true;
        s.lofiBitDepth = 10;
        s.lofiSampleRate = 16000.0f;
        s.chorusEnabled = true;
        s.chorusMix = 0.5f;
        s.delayEnabled = true;
        s.delayMix = 0.4f;
        s.reverbEnabled = true;
        s.reverbMix = 0.4f;
        s.stereoWidth = 1.5f;
        s.mix = 0.8f;
        return s;
    }

    void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, random.nextFloat() - 0.5f);
    }

    void reportAudioSeconds (benchmark::State& state, double sampleRate)
    {
        const auto audioSeconds = (double) state.iterations() * blockSize / sampleRate;
        state.counters["cpu_s_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    /** The rack over 512-sample blocks of noise at 48 kHz, as the callback runs it: the settings once
        per block, then the block. Argument: 0 every effect off, 1 every effect on. Reports CPU
        seconds per second of audio. */
    void effectsRack (benchmark::State& state)
    {
        constexpr double sampleRate = 48000.0;
        EffectsRack rack;
        rack.prepare (sampleRate, blockSize);
        const auto settings = state.range (0) != 0 ? allOn() : EffectSettings {};
        const HostTransportSnapshot transport;

        juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
        juce::Random random (42);
        fillNoise (input, random);

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            rack.process (buffer, transport, settings);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportAudioSeconds (state, sampleRate);
    }

    /** A panic's reset of the whole rack, 30-second delay line included, at 48 and 192 kHz: its
        cost must not grow with the line. Reports the time of one reset. */
    void effectsRackReset (benchmark::State& state)
    {
        EffectsRack rack;
        rack.prepare ((double) state.range (0), blockSize);

        for (auto _ : state)
        {
            rack.reset();
            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK (effectsRack)->ArgName ("all_on")->Arg (0)->Arg (1);
BENCHMARK (effectsRackReset)->ArgName ("rate")->Arg (48000)->Arg (192000);
