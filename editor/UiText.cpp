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

juce::Font fitFontToWidth (juce::Font font, const juce::String& text, float width, float minimumHeight)
{
    constexpr float heightStep = 0.5f;

    if (font.getStringWidthFloat (text) <= width || width <= 0.0f)
        return font;

    // A text's width follows its height; below the smallest readable height it is narrowed instead.
    while (font.getHeight() - heightStep >= minimumHeight && font.getStringWidthFloat (text) > width)
        font.setHeight (font.getHeight() - heightStep);

    auto scale = font.getHorizontalScale();

    // The width is checked again after narrowing: a rounding may leave it a hair too wide.
    for (auto textWidth = font.getStringWidthFloat (text); textWidth > width; textWidth = font.getStringWidthFloat (text))
    {
        scale *= juce::jmin (width / textWidth, 0.9999f);
        font.setHorizontalScale (scale);
    }

    return font;
}

void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification, const juce::Font& font)
{
    if (text.isEmpty() || area.isEmpty())
        return;

    const auto fitted = fitFontToWidth (font, text, area.getWidth());

    // Laid out as drawText lays out a text that fits, but never cut short: the font fits instead.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (fitted, text, 0.0f, 0.0f);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);

    // Clipped to the box: a text that ran past it would paint over its neighbour.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    glyphs.draw (g);
}

void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                   juce::Justification justification, const juce::Font& font)
{
    drawTextLine (g, text, box.toFloat(), justification, font);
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
