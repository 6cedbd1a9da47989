/*
 * Final-stage helpers for the processor's output: a multiplicative gain ramp, a soft safety
 * limiter, an equal-power balance, a pass that zeroes non-finite samples while it measures peaks,
 * and a lock-free running maximum. Each works in place on the buffer it is given and allocates
 * nothing. GainRamp and the balance smoothers keep their state across calls, so one glide can span
 * several blocks.
 */
#include "core/processor/OutputStage.h"

#include "core/FiniteValues.h"
#include "engine/BlockScans.h"

#include <cmath>

namespace tesseran
{

//==============================================================================
void GainRamp::setTarget (float gain) noexcept
{
    // A target within tolerance of the current one keeps a running ramp going rather than
    // restarting it.
    if (withinFloatTolerance (gain, target))
        return;

    target = gain;

    if (length > 0)
    {
        countdown = length;
        // Per-sample factor of an exponential glide over magnitudes, so that current × step^length
        // reaches the target: from 1 to 0.5 over 2 samples, step ≈ 0.707.
        step = std::exp ((std::log (std::abs (target)) - std::log (std::abs (current))) / (float) length);
    }
    else
    {
        current = target;
        countdown = 0;
    }
}

float GainRamp::getNextValue() noexcept
{
    if (countdown <= 0)
        return target;

    --countdown;
    // The last step lands exactly on the target, so rounding in the repeated product never
    // lingers.
    current = countdown > 0 ? current * step : target;
    return current;
}

void GainRamp::apply (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    // With no ramp running, one gain covers the whole block.
    if (countdown <= 0)
    {
        buffer.applyGain (target);
        return;
    }

    // All channels share each sample's gain, so the ramp advances once per sample, not once per
    // channel.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }
}

//==============================================================================
float safetyLimit (float sample) noexcept
{
    // NaN and infinity become silence rather than a full-scale value.
    if (! std::isfinite (sample))
        return 0.0f;

    const auto magnitude = std::abs (sample);

    if (magnitude <= safetyKnee)
        return sample;

    // Above the knee the excess is squeezed exponentially toward knee + headroom without reaching
    // it: an excess of one headroom gains about 63 % of the headroom. copysign restores the sign.
    const auto bent = safetyKnee + safetyHeadroom * (1.0f - std::exp (-(magnitude - safetyKnee) / safetyHeadroom));
    return std::copysign (bent, sample);
}

void applySafetyStage (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        // A channel that stays below the knee, as nearly every one does, passes as it is.
        if (allWithin (samples, buffer.getNumSamples(), safetyKnee))
            continue;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = safetyLimit (samples[i]);
    }
}

void applyBalance (juce::AudioBuffer<float>& buffer, float balance,
                   juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& left,
                   juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& right) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    // A modulation fault must not leave a NaN target in the smoothers for good.
    const auto b = clampFinite (balance, 0.0f, -1.0f, 1.0f);
    // Equal-power balance that only ever cuts: balance 0.5 leaves the right at 1 and the left at
    // √0.5 ≈ 0.707; balance 0 leaves both at 1.
    left.setTargetValue (b > 0.0f ? std::sqrt (1.0f - b) : 1.0f);
    right.setTargetValue (b < 0.0f ? std::sqrt (1.0f + b) : 1.0f);

    auto* leftSamples = buffer.getWritePointer (0);
    auto* rightSamples = buffer.getWritePointer (1);

    // Standing still, each side is one gain for the block, and a gain of 1 changes nothing.
    if (! left.isSmoothing() && ! right.isSmoothing())
    {
        if (left.getTargetValue() != 1.0f)
            juce::FloatVectorOperations::multiply (leftSamples, left.getTargetValue(), buffer.getNumSamples());

        if (right.getTargetValue() != 1.0f)
            juce::FloatVectorOperations::multiply (rightSamples, right.getTargetValue(), buffer.getNumSamples());

        return;
    }

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // While either side glides, both smoothers advance once per sample, in step with each
        // other.
        leftSamples[i] *= left.getNextValue();
        rightSamples[i] *= right.getNextValue();
    }
}

BlockPeaks cleanAndMeasurePeaks (juce::AudioBuffer<float>& buffer) noexcept
{
    BlockPeaks peaks;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        const auto numSamples = buffer.getNumSamples();
        auto peak = 0.0f;

        // The fast scan is tried first; only a channel holding NaN or infinity is walked sample by
        // sample, zeroed and measured in the same pass.
        if (allFinite (samples, numSamples))
        {
            peak = peakMagnitude (samples, numSamples);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                if (! std::isfinite (samples[i]))
                    samples[i] = 0.0f;

                peak = juce::jmax (peak, std::abs (samples[i]));
            }
        }

        if (ch == 0)
            peaks.left = peak;
        else if (ch == 1)
            peaks.right = peak;
    }

    // A mono buffer reports the same peak on both sides; channels beyond the second are cleaned
    // but not measured.
    if (buffer.getNumChannels() == 1)
        peaks.right = peaks.left;

    return peaks;
}

void atomicStoreMax (std::atomic<float>& target, float value) noexcept
{
    auto stored = target.load (std::memory_order_relaxed);

    // The exchange is tried once: if the stored value changed since the load, this value is not
    // written.
    if (value > stored)
        target.compare_exchange_strong (stored, value, std::memory_order_relaxed);
}

} // namespace tesseran
