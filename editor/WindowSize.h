#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace tesseran::ui
{

/** The editor's size at UI scale 1. */
inline constexpr int baseEditorWidth = 1536;
inline constexpr int baseEditorHeight = 960;

/** The UI scales the window can take; the resize limits are the sizes of the two ends. */
inline constexpr float minimumUiScale = 0.7f;
inline constexpr float maximumUiScale = 2.0f;

/** Room kept free around the window on its display when its size is chosen. */
inline constexpr float displayMarginPixels = 48.0f;

/** The window's size at a UI scale: the base size times the scale, rounded to the nearest integer. */
juce::Point<int> scaledEditorSize (float uiScale) noexcept;

/** The scale a window takes on a display and whether it must be stored back. */
struct FittedUiScale
{
    float scale = 1.0f;
    bool lowered = false;
};

/** The scale, lowered (never raised) to what fits the display's user area less the margin, within the
    UI scale range. Without a display the scale stands. The window applies it to the stored scale when
    it opens and to a scale chosen while it is open. */
FittedUiScale fitUiScaleToDisplay (float scale, std::optional<juce::Rectangle<float>> userArea) noexcept;

/** Where a window goes so that all of it lies on a display's user area, moved as little as it can be;
    a window larger than the area keeps its top-left corner (its title bar) there. */
juce::Rectangle<int> keepOnUserArea (juce::Rectangle<int> window, juce::Rectangle<int> userArea) noexcept;

/** The user area of the framework's main display, when there is one. Message thread. */
std::optional<juce::Rectangle<float>> findMainDisplayUserArea();

/** The user area of the display that holds most of a rectangle of the screen (the nearest one when
    none does), when there is a display. Message thread. */
std::optional<juce::Rectangle<float>> findDisplayUserArea (juce::Rectangle<int> screenBounds);

} // namespace tesseran::ui
