/*
 * Cuts the editor's bounds into its six panel rectangles with integer arithmetic. Sizes are taken
 * in order from running remainders, so panels earlier in the order keep their clamped size while
 * later ones shrink, down to zero, in a small window.
 */
#include "editor/RootLayout.h"

namespace tesseran::ui
{

namespace
{
    constexpr int gapPixels = 12;
    // From this height up the strip and the ribbon take their roomier rules.
    constexpr int tallEditorHeight = 760;

    // Truncates toward zero: 8 percent of 700 is 56.
    int percentOf (int value, int percent) noexcept
    {
        return value * percent / 100;
    }

    // Takes up to `wanted` from the front of `remaining` and returns what it took.
    int take (int& remaining, int wanted) noexcept
    {
        const auto taken = juce::jmin (remaining, wanted);
        remaining -= taken;
        return taken;
    }
} // namespace

RootLayout computeRootLayout (juce::Rectangle<int> bounds) noexcept
{
    const auto width = juce::jmax (bounds.getWidth(), 0);
    const auto height = juce::jmax (bounds.getHeight(), 0);
    // One rule set per side of 760 px: at 900 px high the strip wants 26 percent (234 px), at 700
    // px 24 percent (168 px).
    const auto tall = height >= tallEditorHeight;
    RootLayout layout;

    auto remainingHeight = height;
    auto y = bounds.getY();

    // At 900 px high, 8 percent is 72, which is inside 66 .. 82, so the header is 72 px and the
    // middle starts 84 px down.
    const auto headerHeight = take (remainingHeight, juce::jlimit (66, 82, percentOf (height, 8)));
    layout.header = { bounds.getX(), y, width, headerHeight };
    y += headerHeight + take (remainingHeight, gapPixels);

    const auto stripWanted = tall ? juce::jlimit (205, 270, percentOf (height, 26))
                                  : juce::jlimit (158, 190, percentOf (height, 24));
    const auto stripHeight = take (remainingHeight, stripWanted);
    // The strip is placed after whatever height is still left, so it sits flush with the bottom
    // edge. The gap above it is then taken off the middle.
    layout.strip = { bounds.getX(), y + remainingHeight, width, stripHeight };
    take (remainingHeight, gapPixels);

    const auto middleHeight = remainingHeight;
    auto remainingWidth = width;
    auto x = bounds.getX();

    const auto sourceWidth = take (remainingWidth, juce::jlimit (230, 300, percentOf (width, 18)));
    layout.source = { x, y, sourceWidth, middleHeight };
    x += sourceWidth + take (remainingWidth, gapPixels);

    const auto transformWidth = take (remainingWidth, juce::jlimit (255, 320, percentOf (width, 19)));
    // Like the strip, the transform column is placed past the remaining width, so it sits flush
    // with the right edge.
    layout.transform = { x + remainingWidth, y, transformWidth, middleHeight };
    take (remainingWidth, gapPixels);

    // The ribbon takes its share of the middle first and the workspace gets what is under it after
    // a gap, so in a short window the workspace shrinks first.
    const auto ribbonWanted = tall ? juce::jlimit (245, 455, percentOf (middleHeight, 61))
                                   : juce::jlimit (190, 455, percentOf (middleHeight, 46));
    auto remainingMiddle = middleHeight;
    const auto ribbonHeight = take (remainingMiddle, ribbonWanted);
    layout.ribbon = { x, y, remainingWidth, ribbonHeight };
    const auto ribbonGap = take (remainingMiddle, gapPixels);
    layout.workspace = { x, y + ribbonHeight + ribbonGap, remainingWidth, remainingMiddle };
    return layout;
}

} // namespace tesseran::ui
