/*
 * Pairs one parameter's raw atomic value with its table entry: reads pass through finiteOr with
 * the entry's default, and results are clamped to the working range for computed numbers or the
 * full range for whole numbers.
 */
#include "core/processor/RawParameterValues.h"

#include "core/FiniteValues.h"

namespace tesseran
{

ParameterValue::ParameterValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
    : raw (parameters.getRawParameterValue (id)),
      spec (parameterTable[(size_t) parameterIndex (id)])
{
    jassert (raw != nullptr && parameterIndex (id) >= 0);
}

float ParameterValue::value() const noexcept
{
    return finiteOr (raw->load (std::memory_order_relaxed), spec.defaultValue);
}

float ParameterValue::holdInRange (float computed) const noexcept
{
    return juce::jlimit (spec.workingMinimum, spec.workingMaximum, computed);
}

int ParameterValue::truncated() const noexcept
{
    // Clamped before the cast, so the float converted to int is within minimum and maximum, and
    // the cast then drops the fraction toward zero.
    return (int) juce::jlimit (spec.minimum, spec.maximum, value());
}

} // namespace tesseran
