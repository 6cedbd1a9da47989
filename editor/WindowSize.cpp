/*
 * Size arithmetic for the editor window: its pixel size at a UI scale, the scale lowered to fit a
 * display's user area, and a position moved onto that area. The two display lookups go through the
 * JUCE desktop, which is why they belong to the message thread.
 */
#include "editor/WindowSize.h"

#include "editor/UiText.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tesseran::ui
{

juce::Point<int> scaledEditorSize (float uiScale) noexcept
{
    // At scale 0.7, 1536 × 0.7 = 1075.2 gives 1075 and 960 × 0.7 gives 672.
    return { roundHalfAwayFromZero ((double) baseEditorWidth * uiScale),
             roundHalfAwayFromZero ((double) baseEditorHeight * uiScale) };
}

FittedUiScale fitUiScaleToDisplay (float scale, std::optional<juce::Rectangle<float>> userArea) noexcept
{
    if (! userArea.has_value())
        return { scale, false };

    // The tighter axis decides. On a 1920 × 1080 area, (1080 − 48) / 960 = 1.075 and (1920 − 48) /
    // 1536 ≈ 1.219, so a scale of 2 falls to 1.075. An area smaller than the margin gives 0, which
    // the clamp raises to the minimum scale.
    const auto fitting = juce::jmin (juce::jmax (userArea->getHeight() - displayMarginPixels, 0.0f) / (float) baseEditorHeight,
                                     juce::jmax (userArea->getWidth() - displayMarginPixels, 0.0f) / (float) baseEditorWidth);

    if (scale > fitting)
        return { juce::jlimit (minimumUiScale, maximumUiScale, fitting), true };

    return { scale, false };
}

juce::Rectangle<int> keepOnUserArea (juce::Rectangle<int> window, juce::Rectangle<int> userArea) noexcept
{
    const auto keep = [] (int position, int length, int areaStart, int areaEnd)
    {
        // The upper bound is never below areaStart, so a window longer than the area goes to the
        // area's start.
        return juce::jlimit (areaStart, juce::jmax (areaStart, areaEnd - length), position);
    };

    return window.withPosition (keep (window.getX(), window.getWidth(), userArea.getX(), userArea.getRight()),
                                keep (window.getY(), window.getHeight(), userArea.getY(), userArea.getBottom()));
}

std::optional<juce::Rectangle<float>> findMainDisplayUserArea()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea.toFloat();

    return std::nullopt;
}

std::optional<juce::Rectangle<float>> findDisplayUserArea (juce::Rectangle<int> screenBounds)
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screenBounds))
        return display->userArea.toFloat();

    return findMainDisplayUserArea();
}

} // namespace tesseran::ui
