#include "core/processor/ParameterLayout.h"

#include <cmath>
#include <memory>

namespace tesseran
{

namespace
{
    // Every parameter carries version hint 1: hosts key automation on the ID and this hint.
    constexpr int parameterVersionHint = 1;

    juce::StringArray choiceNames (const ParameterSpec& spec)
    {
        juce::StringArray names;

        for (int i = 0; i < spec.numChoices; ++i)
            names.add (spec.choiceNames[i]);

        return names;
    }

    juce::NormalisableRange<float> rangeOf (const ParameterSpec& spec)
    {
        return spec.centredSkew ? centredRange (spec.minimum, spec.maximum)
                                : juce::NormalisableRange<float> { spec.minimum, spec.maximum, spec.step };
    }

    std::unique_ptr<juce::RangedAudioParameter> makeFloat (const ParameterSpec& spec)
    {
        const auto range = rangeOf (spec);
        auto attributes = juce::AudioParameterFloatAttributes().withLabel (spec.label);

        // A stepped range already shows the decimals of its step; a continuous one would show seven,
        // more than a float holds away from 0..1, so its text would not read back to itself.
        if (range.interval == 0.0f)
            attributes = attributes.withStringFromValueFunction ([] (float value, int maximumLength)
            {
                return formatContinuousValue (value).substring (0, maximumLength > 0 ? maximumLength : 1024);
            });

        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { spec.id, parameterVersionHint },
                                                            spec.name, range, spec.defaultValue, attributes);
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& spec)
    {
        const juce::ParameterID id { spec.id, parameterVersionHint };

        switch (spec.kind)
        {
            case ParameterKind::toggle:
                return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f);
            case ParameterKind::integer:
                return std::make_unique<juce::AudioParameterInt> (id, spec.name, (int) spec.minimum, (int) spec.maximum,
                                                                  (int) spec.defaultValue);
            case ParameterKind::choice:
                return std::make_unique<juce::AudioParameterChoice> (id, spec.name, choiceNames (spec), (int) spec.defaultValue);
            case ParameterKind::continuous:
                break;
        }

        return makeFloat (spec);
    }
}

juce::String formatContinuousValue (float value)
{
    constexpr int significantDigits = 5;
    constexpr int maximumDecimals = 4;

    auto decimalsFor = [] (double v)
    {
        const auto integerDigits = std::abs (v) < 1.0 ? 1 : (int) std::floor (std::log10 (std::abs (v))) + 1;
        return juce::jlimit (0, maximumDecimals, significantDigits - integerDigits);
    };

    if (! std::isfinite (value))
        value = 0.0f;

    // Rounding can carry into another digit (9.99996 -> 10.0000); the decimals are those of the
    // rounded value, so that the text of a parsed text is that same text.
    auto decimals = decimalsFor (value);
    const auto scale = std::pow (10.0, decimals);
    const auto rounded = std::round ((double) value * scale) / scale;
    decimals = decimalsFor (rounded);

    // A value that rounds to zero shows as zero, not "-0.0000".
    return juce::String (rounded == 0.0 ? 0.0 : (double) value, decimals);
}

juce::NormalisableRange<float> centredRange (float start, float end)
{
    const auto centre = std::sqrt ((double) start * (double) end);
    const auto skew = std::log (0.5) / std::log ((centre - start) / ((double) end - start));
    return { start, end, 0.0f, (float) skew, false };
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterTable)
        layout.add (makeParameter (spec));

    return layout;
}

} // namespace tesseran
