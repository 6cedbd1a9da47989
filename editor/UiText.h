#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tesseran::ui
{

/** The typeface of every text in the window, named so that every machine draws the same glyphs. */
inline constexpr const char* uiTypefaceName = "DejaVu Sans";

/** A font of the window's typeface at an explicit height; styleFlags are juce::Font's flags. */
juce::Font makeUiFont (float height, int styleFlags = juce::Font::plain);

/** One symbol of the window's texts (an arrow, a star, a transport mark) by its code point. */
juce::String glyph (juce::juce_wchar character);

/** The smallest height a text of the window is lowered to before it is narrowed instead. */
inline constexpr float smallestTextHeight = 9.0f;

/** The font for a text that must be read whole on one line of that width, the one rule of every text
    in the window: the font itself when the text fits; else lower in half-pixel steps down to
    minimumHeight (a font already lower keeps its height), then narrower until it fits. */
juce::Font fitFontToWidth (juce::Font font, const juce::String& text, float width,
                           float minimumHeight = smallestTextHeight);

/** Draws the text whole on one line inside the box, in the font fitted to the box's width by
    fitFontToWidth and the current colour; justification places it horizontally and vertically. The
    text never paints outside the box. */
void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                   juce::Justification justification, const juce::Font& font);
void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                   juce::Justification justification, const juce::Font& font);

/** The lines a text takes in that font on lines of that width: broken between words, and inside a
    word that is wider than a line on its own (a long path), so that no line is wider than the width
    unless one character is. */
juce::StringArray breakIntoLines (const juce::String& text, const juce::Font& font, float width);

/** The font for a text that must be read whole in a box of that size on as many lines as it needs,
    the rule of fitFontToWidth over several lines: the font itself when its lines, one font height
    apart, fit the box's height; else lower in half-pixel steps down to minimumHeight (a font already
    lower keeps its height), then narrower until they fit or the text takes a single line. */
juce::Font fitFontToBox (juce::Font font, const juce::String& text, float width, float height,
                         float minimumHeight = smallestTextHeight);

/** Draws the text whole inside the box on as many lines as it needs, in the font fitted to the box by
    fitFontToBox and the current colour: lines left-aligned, one font height apart, the block placed
    vertically by the justification. The text never paints outside the box. */
void drawTextBlock (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                    juce::Justification justification, const juce::Font& font);

/** The text as a sentence for a box: ending in a full stop unless it already ends in one, in a
    question mark or in an exclamation mark; trailing spaces go. An empty text stays empty. */
juce::String asSentence (const juce::String& text);

/** Rounds to the nearest integer with halves away from zero (12.5 gives 13, -12.5 gives -13), unlike
    juce::roundToInt, which rounds halves to even. A value that is not a number gives 0; values beyond
    the int range give its ends. */
int roundHalfAwayFromZero (double value) noexcept;

/** A value as a whole number without decimals, rounded as roundHalfAwayFromZero rounds. */
juce::String formatWithoutDecimals (double value);

} // namespace tesseran::ui
