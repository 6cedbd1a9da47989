#include "engine/EffectsRack.h"

#include "core/FiniteValues.h"

#include <cmath>

namespace tesseran
{

namespace
{
    constexpr int minimumChunkSamples = 16;
    constexpr int minimumLineSamples = 64;

    // Switches and mixes fade over 10 ms; the filter's sweep over 20 ms; the delay time, which
    // bends the pitch of the echoes while it moves, and the reverb's room over 50 ms.
    constexpr double switchRampSeconds = 0.01;
    constexpr double filterRampSeconds = 0.02;
    constexpr double slowRampSeconds = 0.05;

    // The cutoff stays at or below 0.45 of the rate: the prewarped gain tan(pi fc / rate) grows
    // without bound toward the Nyquist frequency. Its reset value keeps to that limit too, or the
    // first glide at a rate below 44445 Hz would cross the Nyquist frequency.
    constexpr float lowestCutoffHz = 20.0f;
    constexpr float topCutoffHz = 20000.0f;
    constexpr double highestCutoffPerRate = 0.45;
    constexpr float lowestResonance = 0.5f, highestResonance = 10.0f;
    constexpr float smallestFilterQ = 0.05f;
    constexpr float defaultResonance = 0.707f;

    // Drive: the gain runs from 1 to 25; an amount this small, or two inputs this close, take the
    // plain or the midpoint form instead of the antiderivative's quotient.
    constexpr double driveGainRange = 24.0;
    constexpr float driveOffAmount = 0.00001f;
    constexpr double driveCloseInputs = 0.00001;
    constexpr float driveInputLimit = 8.0f;

    constexpr int lowestBitDepth = 2, highestBitDepth = 24;
    constexpr float lowestLofiRateHz = 500.0f;

    constexpr double chorusBaseSeconds = 0.008;
    constexpr double chorusDepthSeconds = 0.012;
    constexpr float lowestChorusRateHz = 0.05f, highestChorusRateHz = 5.0f;
    constexpr double chorusChannelPhaseOffset = 0.25; // the right voice's LFO runs a quarter cycle ahead

    // The delay is fed, and the reverb receives, while switched on or while an event sends to it.
    constexpr float sendThreshold = 0.0001f;
    constexpr float highestDelayFeedback = 0.94f;
    constexpr float delayLineLimit = 4.0f;
    constexpr double lowestDelayBpm = 20.0;

    // juce::Reverb sizes its combs from the rate; below this they would be empty.
    constexpr double lowestReverbRateHz = 1000.0;
    constexpr float reverbSizeShare = 0.35f, reverbDecayShare = 0.65f;

    constexpr double divisionBeats[] = { 1.0 / 24.0, 1.0 / 16.0, 1.0 / 12.0, 1.0 / 6.0, 1.0 / 4.0, 3.0 / 8.0, 1.0 / 3.0,
                                         1.0 / 2.0, 3.0 / 4.0, 1.0, 3.0 / 2.0, 2.0, 4.0, 8.0 };

    /** Starts a new ramp only for a target that really changed: this JUCE's SmoothedValue compares
        targets exactly and restarts the full ramp for a difference in the last bit. */
    template <typename Smoother>
    void retarget (Smoother& smoother, float target) noexcept
    {
        if (! withinFloatTolerance (smoother.getTargetValue(), target))
            smoother.setTargetValue (target);
    }

    float onOff (bool on) noexcept { return on ? 1.0f : 0.0f; }

    float cleanInput (float sample) noexcept { return finiteOr (sample, 0.0f); }

    bool delayIsFed (const EffectSettings& settings) noexcept
    {
        return settings.delayEnabled || finiteOr (settings.delayEventAmount, 0.0f) > sendThreshold;
    }

    bool reverbIsFed (const EffectSettings& settings) noexcept
    {
        return settings.reverbEnabled || finiteOr (settings.reverbEventAmount, 0.0f) > sendThreshold;
    }

    /** ln cosh z without overflow at any drive, in double so that the difference of two close values
        keeps its precision: ln cosh z = |z| + ln(1 + e^-2|z|) - ln 2. */
    double logCosh (double z) noexcept
    {
        constexpr double lnTwo = 0.69314718055994530942;
        const auto magnitude = std::abs (z);
        return magnitude + std::log1p (std::exp (-2.0 * magnitude)) - lnTwo;
    }
}

//==============================================================================
double EffectsRack::delayDivisionBeats (int division) noexcept
{
    constexpr auto last = (int) std::size (divisionBeats) - 1;
    return divisionBeats[juce::jlimit (0, last, division)];
}

template <typename Function>
void EffectsRack::forEachSmoother (Function&& f)
{
    f (filterEnable, switchRampSeconds, 0.0f);
    f (driveEnable, switchRampSeconds, 0.0f);
    f (lofiEnable, switchRampSeconds, 0.0f);
    f (chorusMix, switchRampSeconds, 0.0f);
    f (delayWet, switchRampSeconds, 0.0f);
    f (reverbWet, switchRampSeconds, 0.0f);
    f (mix, switchRampSeconds, 1.0f);
    f (width, switchRampSeconds, 1.0f);
    f (cutoff, filterRampSeconds, juce::jmin (topCutoffHz, cutoffLimitHz()));
    f (resonance, filterRampSeconds, defaultResonance);
    f (delayTime, slowRampSeconds, (float) juce::jmax (1.0, 0.5 * sampleRate));
    f (lowPassWeight, switchRampSeconds, 1.0f);
    f (highPassWeight, switchRampSeconds, 0.0f);
    f (bandPassWeight, switchRampSeconds, 0.0f);
    f (roomSize, slowRampSeconds, 0.5f);
    f (damping, slowRampSeconds, 0.5f);
    f (reverbWidth, slowRampSeconds, 1.0f);
    f (delayFeed, switchRampSeconds, 0.0f);
    f (reverbFeed, switchRampSeconds, 0.0f);
}

void EffectsRack::prepare (double newSampleRate, int blockSize)
{
    sampleRate = usableSampleRate (newSampleRate);
    preparedBlockSize = juce::jmax (minimumChunkSamples, blockSize);

    chorusLine.setSize (2, juce::jmax (minimumLineSamples, (int) std::ceil (chorusLineSeconds * sampleRate)));
    delayLine.setSize (2, juce::jmax (minimumLineSamples, (int) std::ceil (delayLineSeconds * sampleRate)));

    for (auto* buffer : { &dry, &reverbWork })
        if (buffer->getNumChannels() != 2 || buffer->getNumSamples() != preparedBlockSize)
            buffer->setSize (2, preparedBlockSize);

    reverb.setSampleRate (juce::jmax (lowestReverbRateHz, sampleRate));

    forEachSmoother ([this] (Smoother& smoother, double rampSeconds, float)
    {
        smoother.reset (sampleRate, rampSeconds);
    });

    reset();
}

void EffectsRack::reset() noexcept
{
    dry.clear();
    reverbWork.clear();
    reverb.reset();
    chorusLine.forget();
    delayLine.forget();
    chorusPhase = 0.0;
    lofiPhase = 1.0;

    for (int channel = 0; channel < 2; ++channel)
    {
        lofiHeld[channel] = 0.0f;
        drivePrevious[channel] = 0.0;
        filterState[channel][0] = filterState[channel][1] = 0.0f;
    }

    forEachSmoother ([] (Smoother& smoother, double, float resetValue)
    {
        smoother.setCurrentAndTargetValue (resetValue);
    });
}

//==============================================================================
void EffectsRack::updateParameters (const HostTransportSnapshot& transport, const EffectSettings& settings) noexcept
{
    retarget (filterEnable, onOff (settings.filterEnabled));
    retarget (driveEnable, onOff (settings.driveEnabled));
    retarget (lofiEnable, onOff (settings.lofiEnabled));
    retarget (chorusMix, settings.chorusEnabled ? clampUnit (settings.chorusMix, 0.0f) : 0.0f);
    retarget (delayWet, clampUnit ((settings.delayEnabled ? finiteOr (settings.delayMix, 0.0f) : 0.0f)
                                       + finiteOr (settings.delayEventAmount, 0.0f), 0.0f));
    retarget (reverbWet, clampUnit ((settings.reverbEnabled ? finiteOr (settings.reverbMix, 0.0f) : 0.0f)
                                        + finiteOr (settings.reverbEventAmount, 0.0f), 0.0f));
    retarget (mix, clampUnit (settings.mix, 1.0f));
    retarget (width, clampFinite (settings.stereoWidth, 1.0f, 0.0f, 2.0f));

    const auto cutoffHz = finiteOr (settings.filterCutoff, topCutoffHz);
    retarget (cutoff, cutoffHz < lowestCutoffHz ? lowestCutoffHz : juce::jmin (cutoffLimitHz(), cutoffHz));
    retarget (resonance, clampFinite (settings.filterResonance, defaultResonance, lowestResonance, highestResonance));
    retarget (delayTime, delayTimeSamples (transport, settings));

    retarget (lowPassWeight, onOff (settings.filterMode == FilterMode::lowPass));
    retarget (highPassWeight, onOff (settings.filterMode == FilterMode::highPass));
    retarget (bandPassWeight, onOff (settings.filterMode == FilterMode::bandPass));

    retarget (roomSize, clampUnit (reverbSizeShare * finiteOr (settings.reverbSize, 0.5f)
                                       + reverbDecayShare * finiteOr (settings.reverbDecay, 0.5f), 0.5f));
    retarget (damping, clampUnit (settings.reverbDamping, 0.5f));
    retarget (reverbWidth, clampUnit (settings.reverbWidth, 1.0f));
    retarget (delayFeed, onOff (delayIsFed (settings)));
    retarget (reverbFeed, onOff (reverbIsFed (settings)));
}

float EffectsRack::cutoffLimitHz() const noexcept
{
    return (float) (highestCutoffPerRate * sampleRate);
}

float EffectsRack::delayTimeSamples (const HostTransportSnapshot& transport, const EffectSettings& settings) const noexcept
{
    const auto bpm = juce::jmax (lowestDelayBpm, usableTempoBpm (transport));
    const auto seconds = settings.delaySync ? delayDivisionBeats (settings.delayDivision) * 60.0 / bpm
                                            : (double) finiteOr (settings.delayTime, 0.5f);
    const auto samples = seconds * sampleRate;
    const auto longest = (double) juce::jmax (1, delayLine.getLength() - 2);
    return samples < 1.0 ? 1.0f : (float) juce::jmin (longest, samples);
}

//==============================================================================
void EffectsRack::processChunked (juce::AudioBuffer<float>& buffer, const HostTransportSnapshot& transport,
                                  const EffectSettings& settings) noexcept
{
    updateParameters (transport, settings);
    process (buffer, 0, buffer.getNumSamples(), settings);
}

void EffectsRack::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                           const EffectSettings& settings) noexcept
{
    // Before prepare there is nowhere to keep the dry signal: the input passes untouched.
    if (dry.getNumSamples() < preparedBlockSize || delayLine.getLength() == 0)
        return;

    startSample = juce::jlimit (0, buffer.getNumSamples(), startSample);
    numSamples = juce::jlimit (0, buffer.getNumSamples() - startSample, numSamples);
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());

    // The dry and reverb buffers hold one prepared chunk: a longer range goes through in pieces.
    for (int done = 0; done < numSamples; done += preparedBlockSize)
    {
        Chunk chunk;
        chunk.numChannels = numChannels;
        chunk.numSamples = juce::jmin (preparedBlockSize, numSamples - done);

        for (int channel = 0; channel < numChannels; ++channel)
            chunk.channels[channel] = buffer.getWritePointer (channel, startSample + done);

        if (chunk.numChannels > 0 && chunk.numSamples > 0)
            processChunk (chunk, settings);
    }
}

void EffectsRack::processChunk (const Chunk& chunk, const EffectSettings& settings) noexcept
{
    for (int channel = 0; channel < chunk.numChannels; ++channel)
        dry.copyFrom (channel, 0, chunk.channels[channel], chunk.numSamples);

    processFilter (chunk);
    processDrive (chunk, settings);
    processLofi (chunk, settings);
    processChorus (chunk, settings);
    processDelay (chunk, settings);
    processReverb (chunk);
    processWidth (chunk);
    processMix (chunk);
}

//==============================================================================
EffectsRack::FilterCoefficients EffectsRack::filterCoefficients (float cutoffHz, float q) const noexcept
{
    // A topology-preserving state-variable filter with prewarped gain.
    FilterCoefficients c;
    const auto g = std::tan (juce::MathConstants<float>::pi * cutoffHz / (float) sampleRate);
    c.k = 1.0f / juce::jmax (q, smallestFilterQ);
    c.a1 = 1.0f / (g * (g + c.k) + 1.0f);
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
}

void EffectsRack::processFilter (const Chunk& chunk) noexcept
{
    // Coefficients move only while cutoff or resonance ramp; otherwise one set serves the chunk.
    const auto moving = cutoff.isSmoothing() || resonance.isSmoothing();
    auto c = filterCoefficients (cutoff.getCurrentValue(), resonance.getCurrentValue());

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto fc = cutoff.getNextValue();
        const auto q = resonance.getNextValue();

        if (moving)
            c = filterCoefficients (fc, q);

        const auto wl = lowPassWeight.getNextValue();
        const auto wh = highPassWeight.getNextValue();
        const auto wb = bandPassWeight.getNextValue();
        const auto e = filterEnable.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            auto& s1 = filterState[channel][0];
            auto& s2 = filterState[channel][1];
            const auto x = cleanInput (chunk.channels[channel][i]);

            const auto band = c.a1 * s1 + c.a2 * (x - s2);
            const auto low = s2 + c.a2 * s1 + c.a3 * (x - s2);
            s1 = 2.0f * band - s1;
            s2 = 2.0f * low - s2;
            const auto high = x - c.k * band - low;
            const auto y = wh * high + wl * low + wb * band;

            // An input near the float limit can overflow the integrators; they restart rather than
            // hold infinity for good.
            if (! (std::isfinite (s1) && std::isfinite (s2)))
                s1 = s2 = 0.0f;

            chunk.channels[channel][i] = x + (cleanInput (y) - x) * e;
        }
    }
}

void EffectsRack::processDrive (const Chunk& chunk, const EffectSettings& settings) noexcept
{
    // Antiderivative-antialiased tanh, normalised so that an input of 1 gives 1. The quotient of
    // ln cosh differences needs double precision; single precision overflows at high gain and
    // loses the difference of two close inputs.
    const auto amount = clampUnit (settings.driveAmount, 0.0f);
    const auto gain = 1.0 + driveGainRange * amount;
    const auto normaliser = gain * std::tanh (gain);
    const auto bypassed = amount <= driveOffAmount;

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto e = driveEnable.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = juce::jlimit (-driveInputLimit, driveInputLimit, cleanInput (chunk.channels[channel][i]));
            auto& previous = drivePrevious[channel];
            auto y = x;

            if (! bypassed)
            {
                const auto difference = (double) x - previous;

                y = std::abs (difference) > driveCloseInputs
                        ? (float) ((logCosh (gain * x) - logCosh (gain * previous)) / (normaliser * difference))
                        : (float) (std::tanh (0.5 * gain * (x + previous)) / std::tanh (gain));
            }

            previous = x;
            chunk.channels[channel][i] = x + (y - x) * e;
        }
    }
}

void EffectsRack::processLofi (const Chunk& chunk, const EffectSettings& settings) noexcept
{
    const auto bits = juce::jlimit (lowestBitDepth, highestBitDepth, settings.lofiBitDepth);
    const auto levels = std::exp2 ((float) (bits - 1));
    const auto holdRateHz = finiteOr (settings.lofiSampleRate, lowestLofiRateHz);
    const auto step = (holdRateHz < lowestLofiRateHz ? (double) lowestLofiRateHz
                                                     : juce::jmin (sampleRate, (double) holdRateHz)) / sampleRate;

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        lofiPhase += step;
        const auto capture = lofiPhase >= 1.0;

        if (capture)
            lofiPhase -= 1.0;

        const auto e = lofiEnable.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = cleanInput (chunk.channels[channel][i]);

            if (capture)
                lofiHeld[channel] = std::round (x * levels) / levels; // halves away from zero

            chunk.channels[channel][i] = x + (lofiHeld[channel] - x) * e;
        }
    }
}

void EffectsRack::processChorus (const Chunk& chunk, const EffectSettings& settings) noexcept
{
    const auto depthSamples = chorusDepthSeconds * sampleRate * clampUnit (settings.chorusDepth, 0.0f);
    const auto baseSamples = chorusBaseSeconds * sampleRate;
    const auto rateHz = clampFinite (settings.chorusRate, 1.0f, lowestChorusRateHz, highestChorusRateHz);
    const auto phaseStep = rateHz / sampleRate;
    const auto longest = (double) (chorusLine.getLength() - 2);

    // Silent, the chorus only keeps its line and LFO running, ready to be heard.
    const auto silent = ! chorusMix.isSmoothing() && chorusMix.getTargetValue() == 0.0f;

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto m = chorusMix.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = cleanInput (chunk.channels[channel][i]);
            chorusLine.write (channel, x);

            if (silent)
            {
                chunk.channels[channel][i] = x;
                continue;
            }

            const auto lfo = 0.5 * std::sin (juce::MathConstants<double>::twoPi * (chorusPhase + chorusChannelPhaseOffset * channel)) + 0.5;
            const auto distance = juce::jmin (longest, baseSamples + lfo * depthSamples);
            const auto delayed = chorusLine.read (channel, (float) distance);
            chunk.channels[channel][i] = x + (delayed - x) * m;
        }

        chorusLine.advance();
        chorusPhase += phaseStep;
        chorusPhase -= std::floor (chorusPhase);
    }
}

void EffectsRack::processDelay (const Chunk& chunk, const EffectSettings& settings) noexcept
{
    // An unfed line keeps its echoes circulating and decaying, so that switching the delay back on
    // brings them back.
    const auto feedback = clampFinite (settings.delayFeedback, 0.0f, 0.0f, highestDelayFeedback);

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto w = delayWet.getNextValue();
        const auto distance = delayTime.getNextValue();
        const auto feed = delayFeed.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = cleanInput (chunk.channels[channel][i]);
            const auto echo = delayLine.read (channel, distance);
            delayLine.write (channel, juce::jlimit (-delayLineLimit, delayLineLimit, feedback * echo + feed * x));
            chunk.channels[channel][i] = x + (echo - x) * w;
        }

        delayLine.advance();
    }
}

void EffectsRack::processReverb (const Chunk& chunk) noexcept
{
    const auto n = chunk.numSamples;
    auto* left = reverbWork.getWritePointer (0);
    auto* right = reverbWork.getWritePointer (1);

    // Unfed, the reverb hears silence and its tail decays on its own; a mono chunk feeds both sides.
    if (reverbFeed.isSmoothing() || reverbFeed.getTargetValue() > 0.0f)
    {
        const auto* secondInput = chunk.channels[juce::jmin (chunk.numChannels - 1, 1)];

        for (int i = 0; i < n; ++i)
        {
            const auto feed = reverbFeed.getNextValue();
            left[i] = cleanInput (chunk.channels[0][i]) * feed;
            right[i] = cleanInput (secondInput[i]) * feed;
        }
    }
    else
    {
        reverbWork.clear (0, n);
        reverbFeed.skip (n);
    }

    juce::Reverb::Parameters parameters;
    parameters.roomSize = roomSize.skip (n);
    parameters.damping = damping.skip (n);
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = reverbWidth.skip (n);
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);
    reverb.processStereo (left, right, n);

    const float* wet[2] = { left, right };

    for (int i = 0; i < n; ++i)
    {
        const auto r = reverbWet.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = cleanInput (chunk.channels[channel][i]);
            chunk.channels[channel][i] = x + (cleanInput (wet[channel][i]) - x) * r;
        }
    }
}

void EffectsRack::processWidth (const Chunk& chunk) noexcept
{
    // Full width leaves the channels as they are; skipping it keeps them bit for bit.
    const auto unchanged = ! width.isSmoothing() && width.getTargetValue() == 1.0f;

    if (chunk.numChannels < 2 || unchanged)
    {
        width.skip (chunk.numSamples);
        return;
    }

    auto* left = chunk.channels[0];
    auto* right = chunk.channels[1];

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto w = width.getNextValue();
        const auto l = cleanInput (left[i]);
        const auto r = cleanInput (right[i]);
        const auto mid = (l + r) * 0.5f;
        const auto side = (l - r) * 0.5f * w;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

void EffectsRack::processMix (const Chunk& chunk) noexcept
{
    // All wet is the chain's output as it stands (only non-finite samples become 0).
    if (! mix.isSmoothing() && mix.getTargetValue() == 1.0f)
    {
        for (int channel = 0; channel < chunk.numChannels; ++channel)
            for (int i = 0; i < chunk.numSamples; ++i)
                chunk.channels[channel][i] = cleanInput (chunk.channels[channel][i]);

        mix.skip (chunk.numSamples);
        return;
    }

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto m = mix.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto input = cleanInput (dry.getSample (channel, i));
            const auto wet = cleanInput (chunk.channels[channel][i]);
            chunk.channels[channel][i] = input + (wet - input) * m;
        }
    }
}

} // namespace tesseran
