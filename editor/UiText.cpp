#include "editor/UiText.h"

#include <cmath>
#include <limits>
#include <utility>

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

juce::StringArray breakIntoLines (const juce::String& text, const juce::Font& font, float width)
{
    const auto fits = [&font, width] (const juce::String& line) { return font.getStringWidthFloat (line) <= width; };

    juce::StringArray lines;
    juce::String line;

    for (auto word : juce::StringArray::fromTokens (text, " ", {}))
    {
        if (word.isEmpty())
            continue;

        if (const auto longer = line.isEmpty() ? word : line + " " + word; fits (longer))
        {
            line = longer;
            continue;
        }

        if (line.isNotEmpty())
            lines.add (std::exchange (line, {}));

        // A word wider than a line goes on as many lines as it needs, each holding at least one
        // character.
        while (! fits (word))
        {
            auto length = 1;

            while (length < word.length() && fits (word.substring (0, length + 1)))
                ++length;

            lines.add (word.substring (0, length));
            word = word.substring (length);
        }

        line = word;
    }

    if (line.isNotEmpty())
        lines.add (line);

    return lines;
}

juce::Font fitFontToBox (juce::Font font, const juce::String& text, float width, float height, float minimumHeight)
{
    constexpr float heightStep = 0.5f, narrowingStep = 0.95f;

    const auto lineCount = [&] { return breakIntoLines (text, font, width).size(); };
    const auto fits = [&] { return (float) lineCount() * font.getHeight() <= height; };

    if (width <= 0.0f || height <= 0.0f || fits())
        return font;

    while (font.getHeight() - heightStep >= minimumHeight && ! fits())
        font.setHeight (font.getHeight() - heightStep);

    // Narrower glyphs put more of the text on each line; a single line gains nothing from it.
    while (! fits() && lineCount() > 1)
        font.setHorizontalScale (font.getHorizontalScale() * narrowingStep);

    return font;
}

void drawTextBlock (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                    juce::Justification justification, const juce::Font& font)
{
    if (text.isEmpty() || box.isEmpty())
        return;

    const auto fitted = fitFontToBox (font, text, box.getWidth(), box.getHeight());
    const auto lines = breakIntoLines (text, fitted, box.getWidth());
    const auto lineHeight = fitted.getHeight();
    const auto blockHeight = (float) lines.size() * lineHeight;

    auto top = box.getY();

    if (justification.testFlags (juce::Justification::bottom))
        top = box.getBottom() - blockHeight;
    else if (justification.testFlags (juce::Justification::verticallyCentred))
        top = box.getCentreY() - blockHeight / 2.0f;

    juce::GlyphArrangement glyphs;

    for (int i = 0; i < lines.size(); ++i)
        glyphs.addLineOfText (fitted, lines[i], box.getX(), top + (float) i * lineHeight + fitted.getAscent());

    // Clipped to the box: a block that cannot fit would paint over its neighbours.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (box.getSmallestIntegerContainer());
    glyphs.draw (g);
}

juce::String asSentence (const juce::String& text)
{
    const auto trimmed = text.trimEnd();

    if (trimmed.isEmpty() || trimmed.endsWithChar ('.') || trimmed.endsWithChar ('?') || trimmed.endsWithChar ('!'))
        return trimmed;

    return trimmed + ".";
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
