#pragma once

#include "core/FiniteValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace tesseran
{

/** Reads the parameters' raw values for the audio path. A state or preset can leave NaN or infinity
    in a raw value; every read replaces such a value with the parameter's own default, so the block
    builders can clamp and truncate safely.

    The defaults and ranges are collected once at construction; reads are lock-free and allocate
    nothing, so any thread (the audio thread included) may call them. */
class ParameterReader
{
public:
    explicit ParameterReader (juce::AudioProcessorValueTreeState& parameters);

    /** The value in the parameter's own units; the default when the raw value is not finite. */
    float value (const std::atomic<float>* raw) const noexcept
    {
        const auto v = raw->load (std::memory_order_relaxed);
        return std::isfinite (v) ? v : find (raw).defaultValue;
    }

    /** The value held inside min .. max. */
    float clamped (const std::atomic<float>* raw, float minimum, float maximum) const noexcept
    {
        return juce::jlimit (minimum, maximum, value (raw));
    }

    /** A bool parameter: on above 0.5. */
    bool isOn (const std::atomic<float>* raw) const noexcept { return value (raw) > 0.5f; }

    /** A choice or int parameter: its value truncated to int. The value is first held inside the
        parameter's own range, which keeps the conversion defined whatever the raw word holds. */
    int truncated (const std::atomic<float>* raw) const noexcept
    {
        const auto& entry = find (raw);
        const auto v = raw->load (std::memory_order_relaxed);
        return (int) clampFinite (v, entry.defaultValue, entry.minimum, entry.maximum);
    }

private:
    struct Entry
    {
        const std::atomic<float>* raw = nullptr;
        float defaultValue = 0.0f;
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    const Entry& find (const std::atomic<float>* raw) const noexcept;

    std::vector<Entry> entries; // sorted by the address of the raw value
    Entry unknown;
};

} // namespace tesseran
