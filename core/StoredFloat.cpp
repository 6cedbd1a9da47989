/*
 * Stores a float as fixed-notation text with nine significant digits and reads such a property
 * back as a float, falling back to a default when the property is missing or its text parses to no
 * finite float.
 */
#include "core/StoredFloat.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace tesseran
{

juce::String formatCompactFloat (float value)
{
    constexpr int significantDigits = 9;

    if (! std::isfinite (value) || value == 0.0f)
        return "0.00000000";

    // Counts the digits before the point: 20.0 gives floor(2.30) = 2, so 7 decimals
    // ("20.0000000"); 0.5 gives 0, so 9 decimals.
    const auto digitsBeforePoint = (int) std::floor (std::log10 (std::abs (value)) + 1.0f);
    const auto decimals = significantDigits - digitsBeforePoint;
    const auto scale = std::pow (10.0, (double) decimals);
    const auto rounded = std::round ((double) value * scale) / scale;

    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    // At ten or more digits before the point, decimals turn negative; rounding has already zeroed
    // those places, and the precision is held at 0.
    stream << std::fixed << std::setprecision (std::max (decimals, 0)) << rounded;
    return juce::String (stream.str());
}

float readFloatProperty (const juce::ValueTree& tree, const juce::Identifier& property, float defaultValue)
{
    // A missing property reads as the default's own text.
    const auto text = tree.getProperty (property, formatCompactFloat (defaultValue)).toString();
    const auto value = (float) text.getDoubleValue();
    return std::isfinite (value) ? value : defaultValue;
}

} // namespace tesseran
