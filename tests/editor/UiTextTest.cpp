#include <gtest/gtest.h>

#include "editor/UiText.h"

#include <limits>

using namespace tesseran::ui;

// juce::roundToInt rounds halves to even and juce::String (double, 0) prints significant digits; the
// editor's texts and sizes round halves away from zero.
TEST (UiText, RoundsHalvesAwayFromZero)
{
    struct Case
    {
        double value;
        int expected;
    };

    const Case cases[] {
        { 12.5, 13 }, { -12.5, -13 }, { 2.5, 3 }, { 0.5, 1 }, { -0.5, -1 }, { 0.49999, 0 }, { 1087.99996, 1088 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max() },
        { -1.0e300, std::numeric_limits<int>::min() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (roundHalfAwayFromZero (c.value), c.expected);
    }

    EXPECT_EQ (formatWithoutDecimals (12.5), "13");
    EXPECT_EQ (formatWithoutDecimals (1234567.4), "1234567");
    EXPECT_EQ (formatWithoutDecimals (-0.4), "0");
}

TEST (UiText, BuildsFontsOnTheNamedTypeface)
{
    const auto plain = makeUiFont (12.0f);
    const auto bold = makeUiFont (16.0f, juce::Font::bold);

    EXPECT_EQ (plain.getTypefaceName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ (plain.getHeight(), 12.0f);
    EXPECT_FALSE (plain.isBold());
    EXPECT_TRUE (bold.isBold());
    EXPECT_FLOAT_EQ (bold.getHeight(), 16.0f);

    // The face is installed: the text has a width, and bold text is wider than plain.
    EXPECT_GT (makeUiFont (15.0f).getStringWidthFloat ("VANTIL"), 10.0f);
    EXPECT_GT (makeUiFont (15.0f, juce::Font::bold).getStringWidthFloat ("VANTIL"),
               makeUiFont (15.0f).getStringWidthFloat ("VANTIL"));
}

TEST (UiText, AFittingFontKeepsItsHeightShrinksThenNarrowsToFitItsWidth)
{
    const juce::String text ("Drop audio here  |  WAV  AIFF  FLAC  MP3  OGG  WMA");
    const auto fullWidth = makeUiFont (11.5f).getStringWidthFloat (text);

    struct Case
    {
        const char* name;
        float width;
        bool keepsHeight, keepsProportions;
    };

    const Case cases[] {
        { "room to spare", fullWidth + 40.0f, true, true },
        { "a little short", fullWidth * 0.9f, false, true },
        { "far too short", fullWidth * 0.5f, false, false },
    };

    for (const auto& c : cases)
    {
        const auto font = makeUiFontFitting (11.5f, text, c.width, 9.0f);
        EXPECT_LE (font.getStringWidthFloat (text), c.width + 0.01f) << c.name;
        EXPECT_EQ (font.getHeight() == 11.5f, c.keepsHeight) << c.name;
        EXPECT_GE (font.getHeight(), 9.0f) << c.name;
        EXPECT_EQ (font.getHorizontalScale() == 1.0f, c.keepsProportions) << c.name;
        EXPECT_EQ (font.getTypefaceName(), uiTypefaceName) << c.name;
    }
}
