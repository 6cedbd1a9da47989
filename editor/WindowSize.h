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

/** Room kept free around the window on the main display when the first size is chosen. */
inline constexpr float displayMarginPixels = 48.0f;

/** The window's size at a UI scale: the base size times the scale, rounded to the nearest integer. */
juce::Point<int> scaledEditorSize (float uiScale) noexcept;

/** The scale an editor opens at and whether it must be stored back. */
struct InitialUiScale
{
    float scale = 1.0f;
    bool lowered = false;
};

/** The stored scale, lowered (never raised) to what fits the main display's user area less the
    margin, within the UI scale range. Without a main display the stored scale stands. */
InitialUiScale fitInitialUiScale (float storedScale, std::optional<juce::Rectangle<float>> mainUserArea) noexcept;

/** The user area of the framework's main display, when there is one. Message thread. */
std::optional<juce::Rectangle<float>> findMainDisplayUserArea();

} // namespace tesseran::ui
