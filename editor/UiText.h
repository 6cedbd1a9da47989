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

/** A font of the window's typeface for a text that must be read whole on one line of that width: at
    the height given when the text fits, else smaller, and narrower once it would be smaller than
    minimumHeight. */
juce::Font makeUiFontFitting (float height, const juce::String& text, float width, float minimumHeight,
                              int styleFlags = juce::Font::plain);

/** Rounds to the nearest integer with halves away from zero (12.5 gives 13, -12.5 gives -13), unlike
    juce::roundToInt, which rounds halves to even. A value that is not a number gives 0; values beyond
    the int range give its ends. */
int roundHalfAwayFromZero (double value) noexcept;

/** A value as a whole number without decimals, rounded as roundHalfAwayFromZero rounds. */
juce::String formatWithoutDecimals (double value);

} // namespace tesseran::ui
