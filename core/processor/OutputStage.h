#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The sample arithmetic of the processor's output stage. Every function here runs on the audio thread
// (or the offline render's worker): no allocation, no lock.

namespace tesseran
{

/** The output gain's multiplicative ramp. `length` is the ramp time in samples set when the processor
    is prepared; 0 makes every change immediate. */
struct GainRamp
{
    float current = 1.0f, target = 1.0f;
    int countdown = 0;
    float step = 0.0f;
    int length = 0;

    /** Starts a ramp toward `gain` (positive) unless it is approximately the current target. */
    void setTarget (float gain) noexcept;

    /** Multiplies every channel of the buffer by the ramp, one step per sample. */
    void apply (juce::AudioBuffer<float>& buffer) noexcept;

private:
    float getNextValue() noexcept;
};

/** The largest absolute sample of the left and right channel of one block. */
struct BlockPeaks
{
    float left = 0.0f, right = 0.0f;
};

/** Samples above this magnitude are bent softly toward safetyCeiling. */
inline constexpr float safetyKnee = 0.95f;
inline constexpr float safetyHeadroom = 0.049f;
inline constexpr float safetyCeiling = safetyKnee + safetyHeadroom;

/** Soft limit of one sample; a sample that is not finite becomes 0. */
float safetyLimit (float sample) noexcept;

/** The safety stage over every channel and sample of the buffer. */
void applySafetyStage (juce::AudioBuffer<float>& buffer) noexcept;

/** Stereo balance: targets from the balance value, then channel 0 and 1 ride their smoothers. Does
    nothing to a mono buffer. */
void applyBalance (juce::AudioBuffer<float>& buffer, float balance,
                   juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& left,
                   juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& right) noexcept;

/** Zeroes samples that are not finite and measures the block peaks; a mono block shows its one
    channel on both sides. */
BlockPeaks cleanAndMeasurePeaks (juce::AudioBuffer<float>& buffer) noexcept;

/** Raises `target` to `value` when the value is greater, with a single compare-and-swap: when the
    reader took the value in between, its reset stands and this block's peak is simply not added. */
void atomicStoreMax (std::atomic<float>& target, float value) noexcept;

} // namespace tesseran
