#include "engine/effects/ReverbStage.h"

#include "engine/BlockScans.h"
#include "engine/WorkBuffer.h"

#include <algorithm>
#include <cmath>

namespace tesseran
{

namespace
{
    // The reverb receives while switched on or while an event sends to it.
    constexpr float sendThreshold = 0.0001f;

    // juce::Reverb sizes its combs from the rate; below this they would be empty. Its own smoothers
    // glide over 10 ms of running; its longest path (comb and all-pass) is under 50 ms.
    constexpr double lowestRateHz = 1000.0;
    constexpr double ownRampSeconds = 0.01;
    constexpr double quietSeconds = 0.2;

    // The tail has stopped falling when a second's peak, at -80 dBFS or below, is no more than 1 dB
    // under the second's before: its slowest real decay falls some 5 dB a second.
    constexpr double stallWindowSeconds = 1.0;
    constexpr float floorCeiling = 1.0e-4f;
    constexpr float stallRatio = 0.891f;
    constexpr float sizeShare = 0.35f, decayShare = 0.65f;

    bool isFed (const EffectSettings& settings) noexcept
    {
        return settings.reverbEnabled || finiteOr (settings.reverbEventAmount, 0.0f) > sendThreshold;
    }
}

template <typename Function>
void ReverbStage::forEachSmoother (Function&& f)
{
    f (wet, effectSwitchRampSeconds, 0.0f);
    f (roomSize, effectSlowRampSeconds, 0.5f);
    f (damping, effectSlowRampSeconds, 0.5f);
    f (width, effectSlowRampSeconds, 1.0f);
    f (feed, effectSwitchRampSeconds, 0.0f);
}

void ReverbStage::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;

    sizeWorkBuffer (work, 2, blockSize);

    reverb.setSampleRate (juce::jmax (lowestRateHz, sampleRate));

    forEachSmoother ([this] (EffectSmoother& smoother, double rampSeconds, float)
    {
        smoother.reset (sampleRate, rampSeconds);
    });

    reset();
}

void ReverbStage::reset() noexcept
{
    work.clear();
    reverb.reset();

    forEachSmoother ([] (EffectSmoother& smoother, double, float resetValue)
    {
        smoother.setCurrentAndTargetValue (resetValue);
    });

    // A cleared reverb rests at once, and is given its parameters again.
    resting = true;
    forgetTail();
    parameters = {};
    parameters.roomSize = -1.0f;
    runSinceChange = 0;
}

void ReverbStage::setSettings (const EffectSettings& settings, const HostTransportSnapshot&) noexcept
{
    retarget (wet, clampUnit ((settings.reverbEnabled ? finiteOr (settings.reverbMix, 0.0f) : 0.0f)
                                  + finiteOr (settings.reverbEventAmount, 0.0f), 0.0f));
    retarget (roomSize, clampUnit (sizeShare * finiteOr (settings.reverbSize, 0.5f)
                                       + decayShare * finiteOr (settings.reverbDecay, 0.5f), 0.5f));
    retarget (damping, clampUnit (settings.reverbDamping, 0.5f));
    retarget (width, clampUnit (settings.reverbWidth, 1.0f));
    retarget (feed, onOff (isFed (settings)));
}

bool ReverbStage::process (const EffectChunk& chunk, bool inputSilent) noexcept
{
    const auto n = chunk.numSamples;
    auto* left = work.getWritePointer (0);
    auto* right = work.getWritePointer (1);
    const auto fed = feed.isSmoothing() || feed.getTargetValue() > 0.0f;
    const auto hearsSilence = ! fed || inputSilent;

    setReverbParameters (n);

    // A cleared reverb that hears silence, its own smoothers settled, makes silence: silence passes as
    // silence, and unheard the input passes as it is.
    const auto settled = ! (feed.isSmoothing() || wet.isSmoothing())
                      && runSinceChange >= (int) std::floor (ownRampSeconds * juce::jmax (lowestRateHz, sampleRate));

    if (resting && hearsSilence && settled && (inputSilent || wet.getTargetValue() == 0.0f))
        return inputSilent;

    // Unfed, the reverb hears silence and its tail decays on its own; a mono chunk feeds both sides.
    if (fed)
    {
        const auto* secondInput = chunk.channels[juce::jmin (chunk.numChannels - 1, 1)];

        for (int i = 0; i < n; ++i)
        {
            const auto f = feed.getNextValue();
            left[i] = cleanInput (chunk.channels[0][i]) * f;
            right[i] = cleanInput (secondInput[i]) * f;
        }
    }
    else
    {
        work.clear (0, n);
        feed.skip (n);
    }

    reverb.processStereo (left, right, n);
    runSinceChange = std::min (runSinceChange + n, std::numeric_limits<int>::max() - n);

    if (hearsSilence)
    {
        // Read through the pointers: the buffer's own "is clear" flag does not see processStereo's writes.
        const auto loudest = juce::jmax (peakMagnitude (left, n), peakMagnitude (right, n));
        const auto unheard = ! fed && ! wet.isSmoothing() && wet.getTargetValue() == 0.0f;
        watchTail (loudest, n, unheard);
    }
    else
    {
        resting = false;
        forgetTail();
    }

    const float* output[2] = { left, right };

    for (int i = 0; i < n; ++i)
    {
        const auto r = wet.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = cleanInput (chunk.channels[channel][i]);
            chunk.channels[channel][i] = x + (cleanInput (output[channel][i]) - x) * r;
        }
    }

    return false;
}

void ReverbStage::watchTail (float loudest, int numSamples, bool unheard) noexcept
{
    // A tail that stays below the resting level for longer than the reverb's longest path is over.
    tail.quietRun = loudest <= effectRestingLevel ? tail.quietRun + numSamples : 0;

    // The framework's reverb never quite falls silent here: its denormal guard rounds the state of
    // its comb filters to the grid of 0.1, which leaves a hiss of -120 to -89 dBFS (by room and
    // decay) circulating for good. A tail that has stopped falling at that level while nobody hears
    // it (the reverb off and unfed) is over too.
    tail.windowPeak = juce::jmax (tail.windowPeak, loudest);
    tail.windowRun += numSamples;
    auto stalled = false;

    if (tail.windowRun >= (int) (stallWindowSeconds * sampleRate))
    {
        stalled = tail.windowPeak <= floorCeiling && tail.windowPeak >= tail.previousWindowPeak * stallRatio;
        tail.previousWindowPeak = tail.windowPeak;
        tail.windowPeak = 0.0f;
        tail.windowRun = 0;
    }

    if (! resting && (tail.quietRun >= (int) (quietSeconds * sampleRate) || (stalled && unheard)))
    {
        reverb.reset();
        resting = true;
        forgetTail();
    }
}

void ReverbStage::forgetTail() noexcept
{
    tail = {};
}

void ReverbStage::setReverbParameters (int numSamples) noexcept
{
    // The room, damping and width glide chunk by chunk. The reverb is given them only when they move:
    // the same values again change nothing in it.
    juce::Reverb::Parameters next;
    next.roomSize = roomSize.skip (numSamples);
    next.damping = damping.skip (numSamples);
    next.wetLevel = 1.0f;
    next.dryLevel = 0.0f;
    next.width = width.skip (numSamples);
    next.freezeMode = 0.0f;

    if (next.roomSize == parameters.roomSize && next.damping == parameters.damping && next.width == parameters.width)
        return;

    reverb.setParameters (next);
    parameters = next;
    runSinceChange = 0;
}

} // namespace tesseran
