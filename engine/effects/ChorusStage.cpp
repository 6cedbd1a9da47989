/*
 * Runs the chorus. prepare sizes a two-channel line of 60 ms, at least 64 samples, and the mix
 * smoother; setSettings only stores targets and raw values, which process clamps per chunk.
 * Process writes each input sample to the line and crossfades it with a copy read at an LFO-swept
 * distance. Two shortcuts skip that work: a line full of silence, and a settled mix of 0.
 */
#include "engine/effects/ChorusStage.h"

#include "engine/WrappingPhase.h"

#include <algorithm>
#include <cmath>

namespace tesseran
{

namespace
{
    constexpr double lineSeconds = 0.06;
    constexpr int minimumLineSamples = 64;
    constexpr double baseSeconds = 0.008;
    constexpr double depthSeconds = 0.012;
    constexpr float lowestRateHz = 0.05f, highestRateHz = 5.0f;
    constexpr double channelPhaseOffset = 0.25; // the right voice's LFO runs a quarter cycle ahead
}

void ChorusStage::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    // At 48 kHz this is ceil (0.06 x 48000) = 2880 samples, room for the longest sweep of 8 + 12
    // ms = 960 samples.
    line.setSize (2, juce::jmax (minimumLineSamples, (int) std::ceil (lineSeconds * sampleRate)));
    mix.reset (sampleRate, effectSwitchRampSeconds);
    reset();
}

void ChorusStage::reset() noexcept
{
    line.forget();
    phase = 0.0;
    mix.setCurrentAndTargetValue (0.0f);

    // An empty line rests at once.
    silentRun = line.getLength();
}

void ChorusStage::setSettings (const EffectSettings& settings, const HostTransportSnapshot&) noexcept
{
    retarget (mix, settings.chorusEnabled ? clampUnit (settings.chorusMix, 0.0f) : 0.0f);
    depth = settings.chorusDepth;
    rateHz = settings.chorusRate;
}

bool ChorusStage::process (const EffectChunk& chunk, bool inputSilent) noexcept
{
    // At 48 kHz and depth 1 the distance sweeps 384 to 960 samples; longest keeps it two samples
    // short of the line's end.
    const auto depthSamples = depthSeconds * sampleRate * clampUnit (depth, 0.0f);
    const auto baseSamples = baseSeconds * sampleRate;
    const auto phaseStep = clampFinite (rateHz, 1.0f, lowestRateHz, highestRateHz) / sampleRate;
    const auto longest = (double) (line.getLength() - 2);
    const auto settled = ! mix.isSmoothing();

    // Once this count reaches the line's length, every value the line holds was written from
    // silence; any sound starts the count again.
    silentRun = inputSilent ? std::min (line.getLength(), silentRun + chunk.numSamples) : 0;

    // A line that holds only silence, taking more: its voices are silent, and the line stays as it is.
    if (inputSilent && settled && silentRun == line.getLength())
    {
        // The line is not written: it holds only zeros, so skipping the writes changes nothing,
        // while the LFO still moves on.
        advanceWrappingPhase (phase, phaseStep, chunk.numSamples);
        return true;
    }

    // Silent, the chorus only keeps its line and LFO running, ready to be heard.
    if (settled && mix.getTargetValue() == 0.0f)
    {
        for (int channel = 0; channel < chunk.numChannels; ++channel)
            for (int i = 0; i < chunk.numSamples; ++i)
                chunk.channels[channel][i] = cleanInput (chunk.channels[channel][i]);

        line.writeBlock (chunk.channels, chunk.numChannels, chunk.numSamples);
        advanceWrappingPhase (phase, phaseStep, chunk.numSamples);
        return inputSilent;
    }

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto m = mix.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = cleanInput (chunk.channels[channel][i]);
            line.write (channel, x);

            // The sine is mapped to 0 .. 1. At phase 0 the left voice sits mid-sweep and the
            // right, a quarter cycle ahead, at its longest distance.
            const auto lfo = 0.5 * std::sin (juce::MathConstants<double>::twoPi * (phase + channelPhaseOffset * channel)) + 0.5;
            const auto distance = juce::jmin (longest, baseSamples + lfo * depthSamples);
            const auto delayed = line.read (channel, (float) distance);
            chunk.channels[channel][i] = x + (delayed - x) * m;
        }

        line.advance();
        phase += phaseStep;
        phase -= std::floor (phase);
    }

    return false;
}

} // namespace tesseran
