#pragma once

#include "editor/BoundControls.h"

/** Reaches where a knob draws its parts, which only the knob itself needs. Tests add what they need
    here. */
struct BoundKnobTestAccess
{
    /** The box that holds the knob's value text, in the knob's own coordinates. */
    static juce::Rectangle<int> valueBoxArea (const tesseran::ui::BoundKnob& knob) { return knob.getValueBoxArea().toNearestIntEdges(); }
};
