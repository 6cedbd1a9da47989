#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tesseran
{

/** The text in which the editable models store a float in the state tree: nine significant digits in
    fixed notation with trailing zeros kept ("0.500000000", "20.0000000"). A value that is not finite
    is written as the text of 0, since nothing can read it back meaningfully. */
juce::String formatCompactFloat (float value);

/** Reads a float property of any stored type; a missing property, or one whose value is not a finite
    number in the float range ("nan", "inf", "1e999", "1e39"), reads as the default. */
float readFloatProperty (const juce::ValueTree& tree, const juce::Identifier& property, float defaultValue);

} // namespace tesseran
