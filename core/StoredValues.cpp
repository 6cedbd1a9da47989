#include "core/StoredValues.h"

#include "core/FiniteValues.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>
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
    // standard stream rounds correctly. What it cannot read ("nan", "inf", "1e999", text that is no
    // number) is NaN, which every reader below turns into its default.
    double parseDouble (const juce::String& text)
    {
        std::istringstream stream (text.toStdString());
        stream.imbue (std::locale::classic());

        double value = 0.0;

        if (stream >> value)
            return value;

        return std::numeric_limits<double>::quiet_NaN();
    }

    // A stored value as a double: numbers and bools as they are, text parsed; anything else (void, an
    // object, an array, binary data) is no number and reads as NaN.
    double storedNumber (const juce::var& value)
    {
        if (value.isString())
            return parseDouble (value.toString());

        if (value.isInt() || value.isInt64() || value.isBool() || value.isDouble())
            return (double) value;

        return std::numeric_limits<double>::quiet_NaN();
    }

    // A text of an optional sign and decimal digits, read exactly and held in the int64 range however
    // many digits it has; false for any other text (a fraction, an exponent), which is read as a double.
    bool parseWholeNumber (const juce::String& text, juce::int64& result)
    {
        constexpr auto magnitudeLimit = (juce::uint64) std::numeric_limits<juce::int64>::max() + 1; // 2^63

        const auto trimmed = text.trim(); // keeps the characters alive while the pointer walks them
        auto character = trimmed.getCharPointer();
        const auto negative = *character == '-';

        if (*character == '-' || *character == '+')
            ++character;

        if (character.isEmpty())
            return false;

        juce::uint64 magnitude = 0;

        for (; ! character.isEmpty(); ++character)
        {
            const auto c = *character;

            if (c < '0' || c > '9')
                return false;

            // Held at 2^63 before the next step could wrap the unsigned word.
            magnitude = magnitude > magnitudeLimit / 10 ? magnitudeLimit
                                                        : std::min (magnitudeLimit, magnitude * 10 + (juce::uint64) (c - '0'));
        }

        if (negative)
            result = magnitude == magnitudeLimit ? std::numeric_limits<juce::int64>::min() : -(juce::int64) magnitude;
        else
            result = (juce::int64) std::min (magnitude, magnitudeLimit - 1);

        return true;
    }

    // A stored value as a whole number within minimum .. maximum; nothing when it is no finite number.
    std::optional<juce::int64> readWholeNumber (const juce::var& value, juce::int64 minimum, juce::int64 maximum)
    {
        juce::int64 whole = 0;

        if (value.isInt() || value.isInt64() || value.isBool())
            return juce::jlimit (minimum, maximum, (juce::int64) value);

        if (value.isString() && parseWholeNumber (value.toString(), whole))
            return juce::jlimit (minimum, maximum, whole);

        const auto number = storedNumber (value);

        if (! std::isfinite (number))
            return {};

        // Converting a double outside the target's range is undefined, so the ends are compared as
        // doubles first; both are exact there (the int64 maximum rounds up to 2^63, itself out of range).
        if (number <= (double) minimum)
            return minimum;

        if (number >= (double) maximum)
            return maximum;

        return (juce::int64) number; // truncated toward zero
    }
}

bool isFiniteNumber (const juce::var& value)
{
    return (value.isInt() || value.isInt64() || value.isDouble()) && std::isfinite ((double) value);
}

bool readFiniteFloat (const juce::var& value, float& result)
{
    const auto number = finiteFloatOr (storedNumber (value), std::numeric_limits<float>::quiet_NaN());

    if (std::isnan (number))
        return false;

    result = number;
    return true;
}

float readFloatProperty (const juce::ValueTree& tree, const juce::Identifier& property, float defaultValue)
{
    const auto* stored = tree.getPropertyPointer (property);
    auto value = defaultValue;

    if (stored != nullptr && readFiniteFloat (*stored, value))
        return value;

    return defaultValue;
}

double readDoubleProperty (const juce::ValueTree& tree, const juce::Identifier& property, double defaultValue)
{
    const auto* stored = tree.getPropertyPointer (property);

    if (stored == nullptr)
        return defaultValue;

    const auto value = storedNumber (*stored);
    return finiteOr (value, defaultValue);
}

int readIntProperty (const juce::ValueTree& tree, const juce::Identifier& property, int defaultValue)
{
    const auto* stored = tree.getPropertyPointer (property);

    if (stored == nullptr)
        return defaultValue;

    const auto whole = readWholeNumber (*stored, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return whole.has_value() ? (int) *whole : defaultValue;
}

juce::int64 readInt64Property (const juce::ValueTree& tree, const juce::Identifier& property, juce::int64 defaultValue)
{
    const auto* stored = tree.getPropertyPointer (property);

    if (stored == nullptr)
        return defaultValue;

    return readWholeNumber (*stored, std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max())
        .value_or (defaultValue);
}

bool readBoolProperty (const juce::ValueTree& tree, const juce::Identifier& property, bool defaultValue)
{
    const auto* stored = tree.getPropertyPointer (property);

    if (stored == nullptr)
        return defaultValue;

    if (stored->isString())
    {
        const auto text = stored->toString().trim();

        if (text.equalsIgnoreCase ("true"))
            return true;

        if (text.equalsIgnoreCase ("false"))
            return false;
    }

    return readDoubleProperty (tree, property, defaultValue ? 1.0 : 0.0) != 0.0;
}

} // namespace tesseran
