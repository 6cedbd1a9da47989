#include "editor/WindowSize.h"

#include "editor/UiText.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tesseran::ui
{

juce::Point<int> scaledEditorSize (float uiScale) noexcept
{
    return { roundHalfAwayFromZero ((double) baseEditorWidth * uiScale),
             roundHalfAwayFromZero ((double) baseEditorHeight * uiScale) };
}

InitialUiScale fitInitialUiScale (float storedScale, std::optional<juce::Rectangle<float>> mainUserArea) noexcept
{
    if (! mainUserArea.has_value())
        return { storedScale, false };

    const auto fitting = juce::jmin (juce::jmax (mainUserArea->getHeight() - displayMarginPixels, 0.0f) / (float) baseEditorHeight,
                                     juce::jmax (mainUserArea->getWidth() - displayMarginPixels, 0.0f) / (float) baseEditorWidth);

    if (storedScale > fitting)
        return { juce::jlimit (minimumUiScale, maximumUiScale, fitting), true };

    return { storedScale, false };
}

std::optional<juce::Rectangle<float>> findMainDisplayUserArea()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea.toFloat();

    return std::nullopt;
}

} // namespace tesseran::ui
