#include "core/StoredValues.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

namespace tesseran
{

juce::String formatCompactFloat (float value)
{
    constexpr int significantDigits = 9;

    if (! std::isfinite (value) || value == 0.0f)
        return "0.00000000";

    const auto digitsBeforePoint = (int) std::floor (std::log10 (std::abs (value)) + 1.0f);
    const auto decimals = significantDigits - digitsBeforePoint;
    const auto scale = std::pow (10.0, (double) decimals);
    const auto rounded = std::round ((double) value * scale) / scale;

    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << std::fixed << std::setprecision (std::max (decimals, 0)) << rounded;
    return juce::String (stream.str());
}

namespace
{
    // juce::String::getDoubleValue keeps only the first 18 digits after the point, leading zeros
    // included, so a small value in fixed notation ("0.000...0140129846") would read back as 0. The
    // standard stream rounds correctly; what it cannot read ("nan", "inf", "1e999", text that is no
    // number) is left to the framework's parser, which gives the usual 0, NaN or infinity.
    double parseDouble (const juce::String& text)
    {
        std::istringstream stream (text.toStdString());
        stream.imbue (std::locale::classic());

        double value = 0.0;

        if (stream >> value)
            return value;

        return text.getDoubleValue();
    }
}

float readFloatProperty (const juce::ValueTree& tree, const juce::Identifier& property, float defaultValue)
{
    // The first double that rounds to infinity as a float: half a step above the largest float.
    constexpr double floatOverflowStart = 0x1.ffffffp127;
    constexpr double largestFloat = std::numeric_limits<float>::max();

    const auto text = tree.getProperty (property, formatCompactFloat (defaultValue)).toString();
    const auto value = parseDouble (text);

    // NaN fails the comparison too. Narrowing a double beyond the float range is undefined, so
    // "1e39" reads as the default like "inf" does, and the clamp only catches the rounding margin.
    if (! (std::abs (value) < floatOverflowStart))
        return defaultValue;

    return (float) juce::jlimit (-largestFloat, largestFloat, value);
}

} // namespace tesseran
