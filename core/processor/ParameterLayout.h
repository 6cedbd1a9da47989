#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ParameterTable.h"

namespace tesseran
{

/** The 102 automatable parameters of the parameter table, in host order. The order is also the order
    of the children of the saved `PARAMETERS` tree, so it never changes. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Range whose normalised midpoint sits at the geometric mean of its ends, the way every skewed
    parameter of the instrument is laid out. */
juce::NormalisableRange<float> centredRange (float start, float end);

/** Text of a continuous float parameter's value: five significant digits, at most four decimals,
    so that the text of a value parsed from its own text is that same text. */
juce::String formatContinuousValue (float value);

} // namespace tesseran
