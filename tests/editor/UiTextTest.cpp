/*
 * Checks the editor's text helpers: rounding, the UI font, fitting a font to a width or a box,
 * breaking text into lines, drawing lines and blocks, and ending messages as sentences. The
 * fitting tests feed the fitted font back into breakIntoLines or into width measurement to confirm
 * the result really fits. The drawing tests render into an image cleared to transparent, then
 * count every pixel with nonzero alpha against the box. The fitting rule pinned here has three
 * steps: keep the height while the text fits, step down in half pixels to smallestTextHeight, and
 * only then narrow with the horizontal scale.
 */
#include <gtest/gtest.h>

#include "editor/UiText.h"

#include <cmath>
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

    // NaN gives 0, infinity saturates to the largest int, and -1e300 to the smallest. 0.49999
    // stays 0, while 1087.99996 reaches 1088.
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

    // -0.4 prints 0 with no minus sign, and 1234567.4 prints every integer digit.
    EXPECT_EQ (formatWithoutDecimals (12.5), "13");
    EXPECT_EQ (formatWithoutDecimals (1234567.4), "1234567");
    EXPECT_EQ (formatWithoutDecimals (-0.4), "0");
}

TEST (UiText, BuildsFontsOnTheNamedTypeface)
{
    const auto plain = makeUiFont (12.0f);
    const auto bold = makeUiFont (16.0f, juce::Font::bold);

    // The typeface name must match the named face, not a fallback.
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

TEST (UiText, AFittingFontKeepsItsHeightShrinksInHalfPixelsThenNarrowsToFitItsWidth)
{
    const juce::String text ("Drop audio here  |  WAV  AIFF  FLAC  MP3  OGG  WMA");
    const auto font = makeUiFont (11.5f, juce::Font::bold);
    // The width at full height and scale, which the cases below measure against.
    const auto fullWidth = font.getStringWidthFloat (text);

    struct Case
    {
        const char* name;
        float width;
        bool keepsHeight, keepsProportions;
    };

    // The exact width keeps the font, because fitting only needs the text no wider than the limit.
    // At 0.9 of the width, shrinking the height is enough. At half the width or 3 pixels, the
    // floor is reached and the font is narrowed as well.
    const Case cases[] {
        { "room to spare", fullWidth + 40.0f, true, true },
        { "exactly wide enough", fullWidth, true, true },
        { "a little short", fullWidth * 0.9f, false, true },
        { "far too short", fullWidth * 0.5f, false, false },
        { "hopelessly short", 3.0f, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fitted = fitFontToWidth (font, text, c.width);
        EXPECT_LE (fitted.getStringWidthFloat (text), c.width);
        EXPECT_EQ (fitted.getHeight() == 11.5f, c.keepsHeight);
        EXPECT_GE (fitted.getHeight(), smallestTextHeight);
        EXPECT_EQ (fitted.getHorizontalScale() == 1.0f, c.keepsProportions);
        EXPECT_TRUE (fitted.isBold());
        EXPECT_EQ (fitted.getTypefaceName(), uiTypefaceName);

        // Lowered in half-pixel steps from the height asked for, and narrowed only once at the floor.
        EXPECT_FLOAT_EQ (std::fmod (11.5f - fitted.getHeight(), 0.5f), 0.0f);

        if (! c.keepsProportions)
        {
            EXPECT_FLOAT_EQ (fitted.getHeight(), smallestTextHeight);
        }
        else if (! c.keepsHeight)
        {
            // One half-pixel step taller would overflow, so the shrink stops at the largest height
            // that fits.
            EXPECT_GT (fitted.withHeight (fitted.getHeight() + 0.5f).getStringWidthFloat (text), c.width);
        }
    }

    // A font already below the floor is only narrowed; an empty width leaves the font as it is.
    const auto small = fitFontToWidth (makeUiFont (8.0f), text, 100.0f);
    EXPECT_FLOAT_EQ (small.getHeight(), 8.0f);
    EXPECT_LE (small.getStringWidthFloat (text), 100.0f);
    // A width of zero returns the font unchanged rather than squeezing it to nothing.
    EXPECT_FLOAT_EQ (fitFontToWidth (font, text, 0.0f).getHeight(), 11.5f);
}

TEST (UiText, ALineIsDrawnWholeInsideItsBoxAndNothingOutsideIt)
{
    // A text far too long for its box: all of it lands inside the box, none of it beside.
    const juce::String text ("ELASTIC / PHASE COHERENT");
    // 60 pixels is far narrower than this text at 11 bold, so the drawing has to squeeze or clip
    // it.
    const juce::Rectangle<int> box (20, 10, 60, 16);
    // The last argument clears the image, so only pixels the text draws have alpha.
    juce::Image image (juce::Image::ARGB, 100, 40, true);

    {
        // The Graphics lives in its own scope, so it is gone before the pixels are read.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        drawTextLine (g, text, box, juce::Justification::centredRight, makeUiFont (11.0f, juce::Font::bold));
    }

    int inside = 0, outside = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++(box.contains (x, y) ? inside : outside);

    // Requiring some ink inside keeps the zero-outside check from passing on an empty drawing.
    EXPECT_GT (inside, 0);
    EXPECT_EQ (outside, 0);
}

TEST (UiText, ATextBreaksBetweenWordsAndInsideAWordWiderThanALine)
{
    const auto font = makeUiFont (11.5f);
    // A long path whose words are wider than a 150-pixel line, which forces breaks inside words.
    const juce::String path ("/home/producer/Music/Sample Packs/Analog Drum Machines Vol 2/kick_long_tail_07.wav");

    struct Case
    {
        const char* name;
        juce::String text;
        float width;
        int lines; // 0: as many as it takes
    };

    // At the width of "one two three four", the ten words need three lines. At width 1 each letter
    // of "ab" gets its own line.
    const Case cases[] {
        { "fits on one line", "Loading...", 200.0f, 1 },
        { "breaks between words", "one two three four five six seven eight nine ten", font.getStringWidthFloat ("one two three four"), 3 },
        { "a path wider than a line", "Sample file is missing: " + path, 150.0f, 0 },
        { "a line narrower than a letter", "ab", 1.0f, 2 },
        { "nothing", "", 100.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto lines = breakIntoLines (c.text, font, c.width);

        // A count of 0 leaves the number of lines unchecked; only content and widths are verified.
        if (c.lines > 0)
        {
            EXPECT_EQ (lines.size(), c.lines) << lines.joinIntoString ("|");
        }

        // Every letter once, in order; no line wider than the width unless it holds a single letter.
        EXPECT_EQ (lines.joinIntoString ({}).removeCharacters (" "), c.text.removeCharacters (" "));

        for (const auto& line : lines)
            EXPECT_TRUE (font.getStringWidthFloat (line) <= c.width || line.length() == 1) << line;
    }
}

TEST (UiText, ABlocksFontKeepsItsHeightShrinksInHalfPixelsThenNarrowsUntilItsLinesFit)
{
    const juce::String text ("'toolong.wav' is 31.5 minutes long; the maximum is 30 minutes.");
    const auto font = makeUiFont (11.5f);
    const auto oneLine = font.getStringWidthFloat (text);

    struct Case
    {
        const char* name;
        float width, height;
        bool keepsHeight, keepsProportions;
    };

    // At oneLine / 2.5 the text takes three lines: 3 * 11.5 = 34.5 fits in 40, so the height is
    // kept. In 30 it does not fit, so the font shrinks. In 10 it reaches the floor and narrows.
    const Case cases[] {
        { "one line with room", oneLine + 10.0f, 20.0f, true, true },
        { "three lines with room", oneLine / 2.5f, 40.0f, true, true },
        { "a little low", oneLine / 2.5f, 30.0f, false, true },
        { "far too low", oneLine / 2.5f, 10.0f, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fitted = fitFontToBox (font, text, c.width, c.height);
        const auto lines = breakIntoLines (text, fitted, c.width);

        // The lines times the line height must fit the box height.
        EXPECT_LE ((float) lines.size() * fitted.getHeight(), c.height) << lines.joinIntoString ("|");
        EXPECT_EQ (fitted.getHeight() == 11.5f, c.keepsHeight);
        EXPECT_EQ (fitted.getHorizontalScale() == 1.0f, c.keepsProportions);
        EXPECT_GE (fitted.getHeight(), smallestTextHeight);
        EXPECT_FLOAT_EQ (std::fmod (11.5f - fitted.getHeight(), 0.5f), 0.0f);

        if (! c.keepsProportions)
        {
            EXPECT_FLOAT_EQ (fitted.getHeight(), smallestTextHeight);
        }
    }

    // A box lower than the smallest line gives the text one line, as narrow as it must be, and stops.
    const auto flat = fitFontToBox (font, text, 100.0f, 4.0f);
    EXPECT_EQ (breakIntoLines (text, flat, 100.0f).size(), 1);
}

TEST (UiText, ABlockIsDrawnWholeInsideItsBoxFromTheBottomUp)
{
    const juce::String text ("Unsupported file type '.xyz'. VANTIL loads WAV, AIFF, FLAC, MP3, OGG and WMA audio.");
    const juce::Rectangle<int> box (20, 10, 120, 70);
    juce::Image image (juce::Image::ARGB, 160, 100, true);

    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        drawTextBlock (g, text, box.toFloat(), juce::Justification::bottomLeft, makeUiFont (11.5f));
    }

    // top starts at the image's bottom and bottom at 0, so the first inked pixel sets both.
    int outside = 0, top = image.getHeight(), bottom = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                outside += box.contains (x, y) ? 0 : 1;
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    EXPECT_EQ (outside, 0);
    // Several lines standing on the box's bottom, with room left above them.
    EXPECT_GE (bottom, box.getBottom() - 5);
    // The ink must start more than 5 pixels below the box top, leaving room above.
    EXPECT_GT (top, box.getY() + 5);
    // A span above 25 pixels is more than the height of two 11.5-pixel lines.
    EXPECT_GT (bottom - top, 25);
}

TEST (UiText, AMessageEndsAsASentence)
{
    // A full stop is added unless the text already ends in a full stop, question mark or
    // exclamation mark. Trailing spaces are trimmed first, and empty text stays empty.
    const std::pair<juce::String, juce::String> cases[] {
        { "Load a sample before recording a performance", "Load a sample before recording a performance." },
        { "The disk is full. Part of the take is kept", "The disk is full. Part of the take is kept." },
        { "Already a sentence.", "Already a sentence." },
        { "Continue?", "Continue?" },
        { "Stop!", "Stop!" },
        { "Trailing spaces  ", "Trailing spaces." },
        { "", "" },
    };

    for (const auto& [text, sentence] : cases)
        EXPECT_EQ (asSentence (text), sentence) << text;
}
