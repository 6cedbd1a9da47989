#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tesseran::ui
{

/** The rectangle every drawing outlines: half a pixel in from the area's top left, one pixel smaller,
    never negative, so that thin lines fall on pixel centres. */
juce::Rectangle<float> innerDrawingRectangle (juce::Rectangle<int> area) noexcept;

/** A panel's background: a flat or raised gradient, an accent wash and a selection outline when
    highlighted. */
void paintPanel (juce::Graphics& g, juce::Rectangle<int> area, bool raised, bool highlighted);

/** The ribbon's card background: a three-stop gradient with a faint accent wash. */
void paintCard (juce::Graphics& g, juce::Rectangle<int> area);

/** A panel's title in upper case and the accent colour, fitted on one line, left-aligned. */
void paintPanelTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title);

/** The rectangle that panels with a title give paintPanelTitle: 12 px in from the top left, at most
    18 px high, never negative. */
juce::Rectangle<int> panelTitleArea (int width, int height) noexcept;

} // namespace tesseran::ui
