#include "engine/EffectsRack.h"

#include "core/FiniteValues.h"
#include "engine/BlockScans.h"
#include "engine/WrappingPhase.h"

#include <cmath>
#include <limits>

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

    // juce::Reverb sizes its combs from the rate; below this they would be empty. Its own smoothers
    // glide over 10 ms of running; its longest path (comb and all-pass) is under 50 ms.
    constexpr double lowestReverbRateHz = 1000.0;
    constexpr double reverbRampSeconds = 0.01;
    constexpr double reverbQuietSeconds = 0.2;

    // The reverb's tail has stopped falling when a second's peak, at -80 dBFS or below, is no more
    // than 1 dB under the second's before: its slowest real decay falls some 5 dB a second.
    constexpr double reverbStallWindowSeconds = 1.0;
    constexpr float reverbFloorCeiling = 1.0e-4f;
    constexpr float reverbStallRatio = 0.891f;
    constexpr float reverbSizeShare = 0.35f, reverbDecayShare = 0.65f;

    // The filter's integrators are cleared below this with silence in: even at full resonance its
    // output stays far below the resting level.
    constexpr float filterRingingLevel = 1.0e-9f;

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

    // Empty lines and a cleared reverb rest at once; the reverb is given its parameters again.
    chorusSilentRun = chorusLine.getLength();
    delayQuietRun = delayLine.getLength();
    delayLineResting = true;
    reverbResting = true;
    forgetReverbTail();
    reverbParameters = {};
    reverbParameters.roomSize = -1.0f;
    reverbRunSinceChange = 0;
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
void EffectsRack::process (juce::AudioBuffer<float>& buffer, const HostTransportSnapshot& transport,
                           const EffectSettings& settings) noexcept
{
    updateParameters (transport, settings);

    // Before prepare there is nowhere to keep the dry signal: the input passes untouched.
    if (dry.getNumSamples() < preparedBlockSize || delayLine.getLength() == 0)
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());

    // The dry and reverb buffers hold one prepared chunk: a longer range goes through in pieces.
    for (int done = 0; done < numSamples; done += preparedBlockSize)
    {
        Chunk chunk;
        chunk.numChannels = numChannels;
        chunk.numSamples = juce::jmin (preparedBlockSize, numSamples - done);

        for (int channel = 0; channel < numChannels; ++channel)
            chunk.channels[channel] = buffer.getWritePointer (channel, done);

        if (chunk.numChannels > 0 && chunk.numSamples > 0)
            processChunk (chunk, settings);
    }
}

void EffectsRack::processChunk (const Chunk& chunk, const EffectSettings& settings) noexcept
{
    auto inputSilent = true;

    for (int channel = 0; channel < chunk.numChannels; ++channel)
        inputSilent = inputSilent && isSilent (chunk.channels[channel], chunk.numSamples);

    // All wet, the dry signal is not needed.
    if (! mixIsAllWet())
        for (int channel = 0; channel < chunk.numChannels; ++channel)
            dry.copyFrom (channel, 0, chunk.channels[channel], chunk.numSamples);

    auto silent = processFilter (chunk, inputSilent);
    silent = processDrive (chunk, settings, silent);
    silent = processLofi (chunk, settings, silent);
    silent = processChorus (chunk, settings, silent);
    silent = processDelay (chunk, settings, silent);
    silent = processReverb (chunk, silent);
    silent = processWidth (chunk, silent);
    processMix (chunk, silent, inputSilent);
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

bool EffectsRack::processFilter (const Chunk& chunk, bool inputSilent) noexcept
{
    // Silence into a filter that has stopped ringing gives silence, whether it is heard or not.
    const auto settled = ! (cutoff.isSmoothing() || resonance.isSmoothing() || lowPassWeight.isSmoothing()
                            || highPassWeight.isSmoothing() || bandPassWeight.isSmoothing() || filterEnable.isSmoothing());
    const auto stateIsZero = filterState[0][0] == 0.0f && filterState[0][1] == 0.0f
                          && filterState[1][0] == 0.0f && filterState[1][1] == 0.0f;

    if (inputSilent && settled && stateIsZero)
        return true;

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

    if (inputSilent)
        cutFilterRinging();

    return false;
}

void EffectsRack::cutFilterRinging() noexcept
{
    for (auto& integrators : filterState)
        if (std::abs (integrators[0]) > filterRingingLevel || std::abs (integrators[1]) > filterRingingLevel)
            return;

    for (auto& integrators : filterState)
        integrators[0] = integrators[1] = 0.0f;
}

bool EffectsRack::processDrive (const Chunk& chunk, const EffectSettings& settings, bool inputSilent) noexcept
{
    const auto settled = ! driveEnable.isSmoothing();

    // Silence after silence comes out as silence, driven or not.
    if (inputSilent && settled && drivePrevious[0] == 0.0 && drivePrevious[1] == 0.0)
        return true;

    // Switched off, the stage only limits its input and remembers it.
    if (settled && driveEnable.getTargetValue() == 0.0f)
    {
        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            auto* samples = chunk.channels[channel];

            for (int i = 0; i < chunk.numSamples; ++i)
                samples[i] = juce::jlimit (-driveInputLimit, driveInputLimit, cleanInput (samples[i]));

            if (chunk.numSamples > 0)
                drivePrevious[channel] = samples[chunk.numSamples - 1];
        }

        return inputSilent;
    }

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

    return false;
}

bool EffectsRack::processLofi (const Chunk& chunk, const EffectSettings& settings, bool inputSilent) noexcept
{
    const auto bits = juce::jlimit (lowestBitDepth, highestBitDepth, settings.lofiBitDepth);
    const auto levels = std::exp2 ((float) (bits - 1));
    const auto holdRateHz = finiteOr (settings.lofiSampleRate, lowestLofiRateHz);
    const auto step = (holdRateHz < lowestLofiRateHz ? (double) lowestLofiRateHz
                                                     : juce::jmin (sampleRate, (double) holdRateHz)) / sampleRate;
    const auto settled = ! lofiEnable.isSmoothing();

    // Holding silence, with silence in: every capture holds silence again, and only the clock runs.
    if (inputSilent && settled && lofiHeld[0] == 0.0f && lofiHeld[1] == 0.0f)
    {
        advanceWrappingPhase (lofiPhase, step, chunk.numSamples);
        return true;
    }

    // Switched off, the input passes; the clock runs, and the held samples are the last captures.
    if (settled && lofiEnable.getTargetValue() == 0.0f)
    {
        const auto lastCapture = advanceWrappingPhase (lofiPhase, step, chunk.numSamples);

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            auto* samples = chunk.channels[channel];

            for (int i = 0; i < chunk.numSamples; ++i)
                samples[i] = cleanInput (samples[i]);

            if (lastCapture >= 0)
                lofiHeld[channel] = std::round (samples[lastCapture] * levels) / levels; // halves away from zero
        }

        return inputSilent;
    }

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

    return false;
}

bool EffectsRack::processChorus (const Chunk& chunk, const EffectSettings& settings, bool inputSilent) noexcept
{
    const auto depthSamples = chorusDepthSeconds * sampleRate * clampUnit (settings.chorusDepth, 0.0f);
    const auto baseSamples = chorusBaseSeconds * sampleRate;
    const auto rateHz = clampFinite (settings.chorusRate, 1.0f, lowestChorusRateHz, highestChorusRateHz);
    const auto phaseStep = rateHz / sampleRate;
    const auto longest = (double) (chorusLine.getLength() - 2);
    const auto settled = ! chorusMix.isSmoothing();

    chorusSilentRun = inputSilent ? std::min (chorusLine.getLength(), chorusSilentRun + chunk.numSamples) : 0;

    // A line that holds only silence, taking more: its voices are silent, and the line stays as it is.
    if (inputSilent && settled && chorusSilentRun == chorusLine.getLength())
    {
        advanceWrappingPhase (chorusPhase, phaseStep, chunk.numSamples);
        return true;
    }

    // Silent, the chorus only keeps its line and LFO running, ready to be heard.
    if (settled && chorusMix.getTargetValue() == 0.0f)
    {
        for (int channel = 0; channel < chunk.numChannels; ++channel)
            for (int i = 0; i < chunk.numSamples; ++i)
                chunk.channels[channel][i] = cleanInput (chunk.channels[channel][i]);

        chorusLine.writeBlock (chunk.channels, chunk.numChannels, chunk.numSamples);
        advanceWrappingPhase (chorusPhase, phaseStep, chunk.numSamples);
        return inputSilent;
    }

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto m = chorusMix.getNextValue();

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = cleanInput (chunk.channels[channel][i]);
            chorusLine.write (channel, x);

            const auto lfo = 0.5 * std::sin (juce::MathConstants<double>::twoPi * (chorusPhase + chorusChannelPhaseOffset * channel)) + 0.5;
            const auto distance = juce::jmin (longest, baseSamples + lfo * depthSamples);
            const auto delayed = chorusLine.read (channel, (float) distance);
            chunk.channels[channel][i] = x + (delayed - x) * m;
        }

        chorusLine.advance();
        chorusPhase += phaseStep;
        chorusPhase -= std::floor (chorusPhase);
    }

    return false;
}

bool EffectsRack::processDelay (const Chunk& chunk, const EffectSettings& settings, bool inputSilent) noexcept
{
    const auto settled = ! (delayWet.isSmoothing() || delayTime.isSmoothing() || delayFeed.isSmoothing());

    // An empty line that takes nothing in (fed silence, or not fed) stays empty and echoes nothing:
    // silence passes as silence, and unheard the input passes as it is.
    if (settled && delayLineResting
        && (inputSilent || (delayFeed.getTargetValue() == 0.0f && delayWet.getTargetValue() == 0.0f)))
        return inputSilent;

    // An unfed line keeps its echoes circulating and decaying, so that switching the delay back on
    // brings them back.
    const auto feedback = clampFinite (settings.delayFeedback, 0.0f, 0.0f, highestDelayFeedback);
    delayLineResting = false;

    for (int i = 0; i < chunk.numSamples; ++i)
    {
        const auto w = delayWet.getNextValue();
        const auto distance = delayTime.getNextValue();
        const auto feed = delayFeed.getNextValue();
        auto quiet = true;

        for (int channel = 0; channel < chunk.numChannels; ++channel)
        {
            const auto x = cleanInput (chunk.channels[channel][i]);
            const auto echo = delayLine.read (channel, distance);
            const auto stored = juce::jlimit (-delayLineLimit, delayLineLimit, feedback * echo + feed * x);
            delayLine.write (channel, stored);
            quiet = quiet && std::abs (stored) <= restingLevel;
            chunk.channels[channel][i] = x + (echo - x) * w;
        }

        delayLine.advance();
        delayQuietRun = quiet ? std::min (delayLine.getLength(), delayQuietRun + 1) : 0;
    }

    restDelayLineOnceQuiet();
    return false;
}

void EffectsRack::restDelayLineOnceQuiet() noexcept
{
    // Once everything the line holds lies below the resting level, it is emptied: whatever it would
    // still echo is that quiet, at any delay time.
    if (delayQuietRun < delayLine.getLength())
        return;

    delayLine.forget();
    delayLineResting = true;
}

bool EffectsRack::processReverb (const Chunk& chunk, bool inputSilent) noexcept
{
    const auto n = chunk.numSamples;
    auto* left = reverbWork.getWritePointer (0);
    auto* right = reverbWork.getWritePointer (1);
    const auto fed = reverbFeed.isSmoothing() || reverbFeed.getTargetValue() > 0.0f;
    const auto hearsSilence = ! fed || inputSilent;

    setReverbParameters (n);

    // A cleared reverb that hears silence, its own smoothers settled, makes silence: silence passes as
    // silence, and unheard the input passes as it is.
    const auto settled = ! (reverbFeed.isSmoothing() || reverbWet.isSmoothing())
                      && reverbRunSinceChange >= (int) std::floor (reverbRampSeconds * juce::jmax (lowestReverbRateHz, sampleRate));

    if (reverbResting && hearsSilence && settled && (inputSilent || reverbWet.getTargetValue() == 0.0f))
        return inputSilent;

    // Unfed, the reverb hears silence and its tail decays on its own; a mono chunk feeds both sides.
    if (fed)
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

    reverb.processStereo (left, right, n);
    reverbRunSinceChange = std::min (reverbRunSinceChange + n, std::numeric_limits<int>::max() - n);

    if (hearsSilence)
    {
        // Read through the pointers: the buffer's own "is clear" flag does not see processStereo's writes.
        const auto loudest = juce::jmax (peakMagnitude (left, n), peakMagnitude (right, n));
        const auto unheard = ! fed && ! reverbWet.isSmoothing() && reverbWet.getTargetValue() == 0.0f;
        watchReverbTail (loudest, n, unheard);
    }
    else
    {
        reverbResting = false;
        forgetReverbTail();
    }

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

    return false;
}

void EffectsRack::watchReverbTail (float loudest, int numSamples, bool unheard) noexcept
{
    // A tail that stays below the resting level for longer than the reverb's longest path is over.
    reverbTail.quietRun = loudest <= restingLevel ? reverbTail.quietRun + numSamples : 0;

    // The framework's reverb never quite falls silent here: its denormal guard rounds the state of
    // its comb filters to the grid of 0.1, which leaves a hiss of -120 to -89 dBFS (by room and
    // decay) circulating for good. A tail that has stopped falling at that level while nobody hears
    // it (the reverb off and unfed) is over too.
    reverbTail.windowPeak = juce::jmax (reverbTail.windowPeak, loudest);
    reverbTail.windowRun += numSamples;
    auto stalled = false;

    if (reverbTail.windowRun >= (int) (reverbStallWindowSeconds * sampleRate))
    {
        stalled = reverbTail.windowPeak <= reverbFloorCeiling && reverbTail.windowPeak >= reverbTail.previousWindowPeak * reverbStallRatio;
        reverbTail.previousWindowPeak = reverbTail.windowPeak;
        reverbTail.windowPeak = 0.0f;
        reverbTail.windowRun = 0;
    }

    if (! reverbResting && (reverbTail.quietRun >= (int) (reverbQuietSeconds * sampleRate) || (stalled && unheard)))
    {
        reverb.reset();
        reverbResting = true;
        forgetReverbTail();
    }
}

void EffectsRack::forgetReverbTail() noexcept
{
    reverbTail = {};
}

void EffectsRack::setReverbParameters (int numSamples) noexcept
{
    // The room, damping and width glide chunk by chunk. The reverb is given them only when they move:
    // the same values again change nothing in it.
    juce::Reverb::Parameters parameters;
    parameters.roomSize = roomSize.skip (numSamples);
    parameters.damping = damping.skip (numSamples);
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = reverbWidth.skip (numSamples);
    parameters.freezeMode = 0.0f;

    if (parameters.roomSize == reverbParameters.roomSize && parameters.damping == reverbParameters.damping
        && parameters.width == reverbParameters.width)
        return;

    reverb.setParameters (parameters);
    reverbParameters = parameters;
    reverbRunSinceChange = 0;
}

bool EffectsRack::processWidth (const Chunk& chunk, bool inputSilent) noexcept
{
    // Full width leaves the channels as they are; skipping it keeps them bit for bit. Silence stays
    // silence at any width.
    const auto unchanged = ! width.isSmoothing() && (width.getTargetValue() == 1.0f || inputSilent);

    if (chunk.numChannels < 2 || unchanged)
    {
        width.skip (chunk.numSamples);
        return inputSilent;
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

    return false;
}

void EffectsRack::processMix (const Chunk& chunk, bool wetSilent, bool drySilent) noexcept
{
    // All wet is the chain's output as it stands (only non-finite samples become 0).
    if (mixIsAllWet())
    {
        if (! wetSilent)
            for (int channel = 0; channel < chunk.numChannels; ++channel)
                for (int i = 0; i < chunk.numSamples; ++i)
                    chunk.channels[channel][i] = cleanInput (chunk.channels[channel][i]);

        mix.skip (chunk.numSamples);
        return;
    }

    // Silence mixed with silence, at a mix that stands still.
    if (wetSilent && drySilent && ! mix.isSmoothing())
        return;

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
