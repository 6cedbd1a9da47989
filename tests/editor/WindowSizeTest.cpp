/*
 * Checks the editor's window-size helpers against tables of cases. scaledEditorSize turns a UI
 * scale into a pixel size from a base of 1536 x 960. fitUiScaleToDisplay lowers a stored scale to
 * fit a display's user area and reports whether it did. keepOnUserArea moves a window onto an
 * area. Each test loops over its table under SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include "editor/WindowSize.h"

using namespace tesseran::ui;

TEST (WindowSize, ScalesTheBaseSizeAndRoundsToTheNearestPixel)
{
    struct Case
    {
        float scale;
        int width, height;
    };

    // Each size is the base times the scale, rounded to the nearest pixel: 0.7 gives 1075.2 x 672,
    // so 1075 x 672, and 680/960 gives exactly 1088 x 680.
    const Case cases[] {
        { 1.0f, 1536, 960 }, { 0.7f, 1075, 672 }, { 0.75f, 1152, 720 },
        { 1.25f, 1920, 1200 }, { 1.5f, 2304, 1440 }, { 2.0f, 3072, 1920 },
        { 680.0f / 960.0f, 1088, 680 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        // The size comes back as a juce::Point, with the width in x and the height in y.
        EXPECT_EQ (scaledEditorSize (c.scale), juce::Point<int> (c.width, c.height));
    }
}

TEST (WindowSize, LowersTheStoredScaleToFitTheMainDisplayButNeverRaisesIt)
{
    struct Case
    {
        const char* what;
        float stored;
        std::optional<juce::Rectangle<float>> userArea;
        float expected;
        bool lowered;
    };

    // The expected scales match the area less 48 pixels, over the base. For the laptop, 728 - 48 =
    // 680 over 960. For the tall area, 1400 - 48 = 1352 over 1536. The smaller ratio wins, and the
    // result never goes below 0.7 or above the stored scale.
    const Case cases[] {
        { "a laptop display lowers 100 %", 1.0f, juce::Rectangle<float> (1366.0f, 728.0f), 680.0f / 960.0f, true },
        { "1280 x 720 fits exactly 70 %", 1.0f, juce::Rectangle<float> (1280.0f, 720.0f), 0.7f, true },
        { "any larger scale on 1280 x 720 also becomes 70 %", 1.5f, juce::Rectangle<float> (1280.0f, 720.0f), 0.7f, true },
        { "a display too small for 70 % still gets 70 %", 1.0f, juce::Rectangle<float> (1024.0f, 600.0f), 0.7f, true },
        { "a scale that fits stays", 0.75f, juce::Rectangle<float> (2560.0f, 1440.0f), 0.75f, false },
        { "a large display never raises the scale", 1.0f, juce::Rectangle<float> (3840.0f, 2160.0f), 1.0f, false },
        { "200 % on a 1920 x 1080 display", 2.0f, juce::Rectangle<float> (1920.0f, 1080.0f), 1032.0f / 960.0f, true },
        { "the width can be what limits", 1.0f, juce::Rectangle<float> (1400.0f, 2000.0f), 1352.0f / 1536.0f, true },
        { "an empty user area", 1.0f, juce::Rectangle<float>(), 0.7f, true },
        { "without a main display the stored scale stands", 1.25f, std::nullopt, 1.25f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto fitted = fitUiScaleToDisplay (c.stored, c.userArea);
        EXPECT_FLOAT_EQ (fitted.scale, c.expected);
        EXPECT_EQ (fitted.lowered, c.lowered);
    }

    // The worked sizes of the first two cases.
    EXPECT_EQ (scaledEditorSize (fitUiScaleToDisplay (1.0f, juce::Rectangle<float> (1366.0f, 728.0f)).scale),
               juce::Point<int> (1088, 680));
    // At the 0.7 floor the window can still be larger than the display: 1075 x 672 on a 1024 x 600
    // area.
    EXPECT_EQ (scaledEditorSize (fitUiScaleToDisplay (1.0f, juce::Rectangle<float> (1024.0f, 600.0f)).scale),
               juce::Point<int> (1075, 672));
}

TEST (WindowSize, KeepsAWindowOnTheUserAreaMovingItAsLittleAsItCan)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> window, userArea, expected;
    };

    const juce::Rectangle<int> fullHd { 0, 0, 1920, 1080 };

    // A window moves only by as much as it overhangs. At 150 %, 300 + 1651 = 1951 passes 1920 by
    // 31, so x becomes 269, and 80 + 1058 passes 1080 by 58, so y becomes 22. A window too large
    // for the area keeps its top-left corner on the area's.
    const Case cases[] {
        { "a window that lies on the area stays", { 300, 80, 1536, 986 }, fullHd, { 300, 80, 1536, 986 } },
        { "150 % from (300, 80), fitted to 107.5 %", { 300, 80, 1651, 1058 }, fullHd, { 269, 22, 1651, 1058 } },
        { "past the right edge only", { 500, 40, 1536, 986 }, fullHd, { 384, 40, 1536, 986 } },
        { "above and left of the area", { -40, -20, 1200, 800 }, fullHd, { 0, 0, 1200, 800 } },
        { "below a task bar at the top", { 100, 0, 1200, 800 }, { 0, 32, 1920, 1048 }, { 100, 32, 1200, 800 } },
        { "on a second display, to its own edges", { 3900, 900, 2304, 1466 }, { 1920, 0, 2560, 1440 }, { 2176, 0, 2304, 1466 } },
        { "larger than the area: its top-left corner on it", { 200, 300, 2400, 1300 }, fullHd, { 0, 0, 2400, 1300 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (keepOnUserArea (c.window, c.userArea), c.expected);
    }
}
