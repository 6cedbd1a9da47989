#pragma once

#include "editor/BoundControls.h"

/** Reaches the parts of the bound controls that only the controls themselves use: where a knob draws
    its value box, how far its macro ring shows, and the slider or box inside a row or a choice. Tests
    add what they need here. */
struct BoundControlsTestAccess
{
    /** The box that holds the knob's value text, in the knob's own coordinates. */
    static juce::Rectangle<int> valueBoxArea (const tesseran::ui::BoundKnob& knob) { return knob.getValueBoxArea().toNearestIntEdges(); }

    /** How far (0 .. 1) the knob's ring shows the macros turned, as it was last drawn. */
    static float shownMacroAmount (const tesseran::ui::BoundKnob& knob) { return knob.shownMacroAmount; }

    static juce::Slider& slider (tesseran::ui::ParameterRow& row) { return row.slider; }
    static juce::ComboBox& box (tesseran::ui::BoundChoice& choice) { return choice.box; }

    /** The item marked as recommended; -1 for none. */
    static int recommendedIndex (const tesseran::ui::BoundChoice& choice) { return choice.recommendedIndex; }
};
