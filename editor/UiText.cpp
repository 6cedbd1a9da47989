#include "editor/UiText.h"

#include <cmath>
#include <limits>

namespace tesseran::ui
{

juce::Font makeUiFont (float height, int styleFlags)
{
    return juce::Font (uiTypefaceName, height, styleFlags);
}

juce::String glyph (juce::juce_wchar character)
{
    return juce::String::charToString (character);
}

int roundHalfAwayFromZero (double value) noexcept
{
    if (std::isnan (value))
        return 0;

    // Clamped first: std::lround of a value beyond the int range is unspecified.
    constexpr auto lowest = (double) std::numeric_limits<int>::min();
    constexpr auto highest = (double) std::numeric_limits<int>::max();
    return (int) std::lround (juce::jlimit (lowest, highest, value));
}

juce::String formatWithoutDecimals (double value)
{
    return juce::String (roundHalfAwayFromZero (value));
}

} // namespace tesseran::ui
