/*
 * Checks computeRootLayout, which splits a bounds rectangle into six panels. The header sits on
 * top and the strip at the bottom. In the middle band between them, source is on the left,
 * transform on the right, and ribbon above workspace in the centre. The tests pin exact rectangles
 * at three sizes, the rule change at 760 pixels of height, the empty result at zero size, and a
 * sweep showing panels stay inside the bounds and never overlap.
 */
#include <gtest/gtest.h>

#include "editor/RootLayout.h"

using tesseran::ui::computeRootLayout;
using tesseran::ui::RootLayout;

namespace
{
    using Rect = juce::Rectangle<int>;

    // A fixed panel order, so the loops can compare panels by index.
    std::array<Rect, 6> panelsOf (const RootLayout& layout)
    {
        return { layout.header, layout.strip, layout.source, layout.transform, layout.ribbon, layout.workspace };
    }
} // namespace

TEST (RootLayout, PlacesTheSixPanelsAtTheWorkedSizes)
{
    struct Case
    {
        int width, height;
        RootLayout expected;
    };

    // At 1536 x 960 the header takes 76 and the strip 249, with 12-pixel gaps, which leaves a
    // middle band of 611 starting at y 88. The ribbon gets 611 * 61 / 100 = 372, and the workspace
    // gets the rest after a gap, 227. At 672 high the 46 % rule gives 421 * 46 / 100 = 193. At
    // 1920 high, 1544 * 61 / 100 = 941 is capped at 455.
    const Case cases[] {
        { 1536, 960, { { 0, 0, 1536, 76 }, { 0, 711, 1536, 249 }, { 0, 88, 276, 611 },
                       { 1245, 88, 291, 611 }, { 288, 88, 945, 372 }, { 288, 472, 945, 227 } } },
        { 1075, 672, { { 0, 0, 1075, 66 }, { 0, 511, 1075, 161 }, { 0, 78, 230, 421 },
                       { 820, 78, 255, 421 }, { 242, 78, 566, 193 }, { 242, 283, 566, 216 } } },
        { 3072, 1920, { { 0, 0, 3072, 82 }, { 0, 1650, 3072, 270 }, { 0, 94, 300, 1544 },
                        { 2752, 94, 320, 1544 }, { 312, 94, 2428, 455 }, { 312, 561, 2428, 1077 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        const auto layout = computeRootLayout ({ c.width, c.height });
        EXPECT_EQ (layout.header, c.expected.header);
        EXPECT_EQ (layout.strip, c.expected.strip);
        EXPECT_EQ (layout.source, c.expected.source);
        EXPECT_EQ (layout.transform, c.expected.transform);
        EXPECT_EQ (layout.ribbon, c.expected.ribbon);
        EXPECT_EQ (layout.workspace, c.expected.workspace);
    }
}

TEST (RootLayout, SwitchesTheStripAndRibbonRulesAt760PixelsHigh)
{
    // The two heights sit one pixel either side of the threshold.
    const auto low = computeRootLayout ({ 1300, 759 });
    const auto tall = computeRootLayout ({ 1300, 760 });

    EXPECT_EQ (low.strip.getHeight(), 182);
    EXPECT_EQ (tall.strip.getHeight(), 205);

    // The ribbon takes 46 % of the middle band below the threshold and 61 % from it.
    const auto lowMiddle = low.source.getHeight();
    const auto tallMiddle = tall.source.getHeight();
    EXPECT_EQ (low.ribbon.getHeight(), juce::jlimit (190, 455, lowMiddle * 46 / 100));
    EXPECT_EQ (tall.ribbon.getHeight(), juce::jlimit (245, 455, tallMiddle * 61 / 100));
}

TEST (RootLayout, ADegenerateSizeGivesEveryPanelAnEmptyRectangle)
{
    // Zero bounds must yield six empty rectangles, not negative sizes.
    for (const auto& panel : panelsOf (computeRootLayout ({ 0, 0 })))
    {
        EXPECT_EQ (panel.getWidth(), 0);
        EXPECT_EQ (panel.getHeight(), 0);
    }
}

// Whatever the size, no panel gets a negative size, leaves the bounds or overlaps another.
TEST (RootLayout, KeepsEveryPanelInsideTheBoundsAndApartAtAnySize)
{
    // The steps of 97 and 61 reach many uneven sizes, including zero. The origin at 40, 30 checks
    // that panels are placed relative to the bounds, not to (0, 0).
    for (int width = 0; width <= 3400; width += 97)
    {
        for (int height = 0; height <= 2200; height += 61)
        {
            const Rect bounds { 40, 30, width, height };
            const auto panels = panelsOf (computeRootLayout (bounds));
            SCOPED_TRACE (bounds.toString());

            for (size_t i = 0; i < panels.size(); ++i)
            {
                ASSERT_GE (panels[i].getWidth(), 0);
                ASSERT_GE (panels[i].getHeight(), 0);

                // An empty panel covers no pixels, so its position is not held to the bounds or
                // overlap checks.
                if (panels[i].isEmpty())
                    continue;

                ASSERT_TRUE (bounds.contains (panels[i])) << panels[i].toString();

                for (size_t j = i + 1; j < panels.size(); ++j)
                    ASSERT_FALSE (panels[i].intersects (panels[j])) << panels[i].toString() << " and " << panels[j].toString();
            }
        }
    }
}
