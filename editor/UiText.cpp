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

juce::Font makeUiFontFitting (float height, const juce::String& text, float width, float minimumHeight, int styleFlags)
{
    auto font = makeUiFont (height, styleFlags);
    const auto textWidth = font.getStringWidthFloat (text);

    if (textWidth <= width || textWidth <= 0.0f || width <= 0.0f)
        return font;

    // A text's width follows its height; below the smallest readable height it is narrowed instead.
    const auto fittingHeight = height * width / textWidth;

    if (fittingHeight >= minimumHeight)
        return font.withHeight (fittingHeight);

    font.setHeight (minimumHeight);
    return font.withHorizontalScale (width / font.getStringWidthFloat (text));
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
