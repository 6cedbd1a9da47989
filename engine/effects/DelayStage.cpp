/*
 * Runs the delay. setSettings turns the settings into targets for three smoothers (wet mix, time
 * in samples, feed switched 0 or 1) and stores the raw feedback. Per sample, process reads each
 * echo, writes back feedback plus fed input, and crossfades the output from dry to echo. After a
 * line-length run of quiet writes the line is emptied, and process can then skip whole chunks.
 */
#include "engine/effects/DelayStage.h"

#include <algorithm>
#include <cmath>

namespace tesseran
{

namespace
{
    constexpr int minimumLineSamples = 64;

    // The line is fed while switched on or while an event sends to it.
    constexpr float sendThreshold = 0.0001f;
    constexpr float lineLimit = 4.0f;

    constexpr double beatsOfDivision[] = { 1.0 / 24.0, 1.0 / 16.0, 1.0 / 12.0, 1.0 / 6.0, 1.0 / 4.0, 3.0 / 8.0, 1.0 / 3.0,
                                           1.0 / 2.0, 3.0 / 4.0, 1.0, 3.0 / 2.0, 2.0, 4.0, 8.0 };

    bool isFed (const EffectSettings& settings) noexcept
    {
        return settings.delayEnabled || finiteOr (settings.delayEventAmount, 0.0f) > sendThreshold;
    }
}

double DelayStage::divisionBeats (int division) noexcept
{
    constexpr auto last = (int) std::size (beatsOfDivision) - 1;
    // Indices out of range clamp: -3 gives 1/24 beat, 20 gives 8 beats; index 9 is one beat.
    return beatsOfDivision[juce::jlimit (0, last, division)];
}

double DelayStage::echoSeconds (bool sync, int division, double freeSeconds, double bpm) noexcept
{
    const auto seconds = sync ? divisionBeats (division) * secondsPerMinute / juce::jmax (lowestTempoBpm, bpm) : freeSeconds;
    return juce::jmin (lineSeconds, seconds);
}

template <typename Function>
void DelayStage::forEachSmoother (Function&& f)
{
    f (wet, effectSwitchRampSeconds, 0.0f);
    // After a reset the time starts at half a second in samples instead of gliding up from 0; it
    // glides over the slow ramp, the others over the switch ramp.
    f (time, effectSlowRampSeconds, (float) juce::jmax (1.0, 0.5 * sampleRate));
    f (feed, effectSwitchRampSeconds, 0.0f);
}

void DelayStage::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    line.setSize (2, juce::jmax (minimumLineSamples, (int) std::ceil (lineSeconds * sampleRate)));

    forEachSmoother ([this] (EffectSmoother& smoother, double rampSeconds, float)
    {
        smoother.reset (sampleRate, rampSeconds);
    });

    reset();
}

void DelayStage::reset() noexcept
{
    line.forget();

    forEachSmoother ([] (EffectSmoother& smoother, double, float resetValue)
    {
        smoother.setCurrentAndTargetValue (resetValue);
    });

    // An empty line rests at once.
    quietRun = line.getLength();
    resting = true;
}

void DelayStage::setSettings (const EffectSettings& settings, const HostTransportSnapshot& transport) noexcept
{
    // Wet adds the enabled mix and the event send, clamped to 0 .. 1: a mix of 0.8 plus a send of
    // 0.5 gives 1.
    retarget (wet, clampUnit ((settings.delayEnabled ? finiteOr (settings.delayMix, 0.0f) : 0.0f)
                                  + finiteOr (settings.delayEventAmount, 0.0f), 0.0f));
    retarget (time, timeSamples (transport, settings));
    retarget (feed, onOff (isFed (settings)));
    feedback = settings.delayFeedback;
}

float DelayStage::timeSamples (const HostTransportSnapshot& transport, const EffectSettings& settings) const noexcept
{
    const auto seconds = echoSeconds (settings.delaySync, settings.delayDivision, (double) finiteOr (settings.delayTime, 0.5f),
                                      usableTempoBpm (transport));
    const auto samples = seconds * sampleRate;
    const auto longest = (double) juce::jmax (1, line.getLength() - 2);
    // Held between 1 sample and two short of the line: at 48 kHz the 30-second cap, 1,440,000
    // samples, plays at 1,439,998.
    return samples < 1.0 ? 1.0f : (float) juce::jmin (longest, samples);
}

bool DelayStage::process (const EffectChunk& chunk, bool inputSilent) noexcept
{
    const auto settled = ! (wet.isSmoothing() || time.isSmoothing() || feed.isSmoothing());

    // An empty line that takes nothing in (fed silence, or not fed) stays empty and echoes nothing:
    // silence passes as silence, and unheard the input passes as it is.
    if (settled && resting && (inputSilent || (feed.getTargetValue() == 0.0f && wet.getTargetValue() == 0.0f)))
        return inputSilent;

    const auto clampedFeedback = clampFinite (feedback, 0.0f, 0.0f, highestFeedback);
    // From here the line may hold signal until restOnceQuiet finds it quiet again.
    resting = false;

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto w = wet.getNextValue();
        const auto distance = time.getNextValue();
        const auto f = feed.getNextValue();
        auto quiet = true;

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = cleanInput (chunk.channels[channel][i]);
            const auto echo = line.read (channel, distance);
            // Limited to ±4 so circulating echoes stay bounded; f ramps when the feed switches, so
            // new input enters the line from silence.
            const auto stored = juce::jlimit (-lineLimit, lineLimit, clampedFeedback * echo + f * x);
            line.write (channel, stored);
            // A sample counts as quiet only if the value written on every channel is at or below
            // the resting level.
            quiet = quiet && std::abs (stored) <= effectRestingLevel;
            chunk.channels[channel][i] = x + (echo - x) * w;
        }

        line.advance();
        // Capped at the line's length: a full length of quiet writes means nothing louder is left
        // in the line.
        quietRun = quiet ? std::min (line.getLength(), quietRun + 1) : 0;
    }

    restOnceQuiet();
    // Reports no silence even when the output is silent; only the early return does.
    return false;
}

void DelayStage::restOnceQuiet() noexcept
{
    // Once everything the line holds lies below the resting level, it is emptied: whatever it would
    // still echo is that quiet, at any delay time.
    if (quietRun < line.getLength())
        return;

    line.forget();
    resting = true;
}

} // namespace tesseran
