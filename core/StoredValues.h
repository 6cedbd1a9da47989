#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tesseran
{

/** The text in which the editable models store a float in the state tree: nine significant digits in
    fixed notation with trailing zeros kept ("0.500000000", "20.0000000"). A value that is not finite
    is written as the text of 0, since nothing can read it back meaningfully. */
juce::String formatCompactFloat (float value);

/** True when a stored value is a number of a number's type (an int, an int64 or a double) and finite.
    A text is none, however numeric: what a loaded state keeps as a number must not be a text, which
    could be of any size. */
bool isFiniteNumber (const juce::var& value);

/** A stored value as a float, or false when it is not a finite number that a float can hold ("nan",
    "1e39", an object). Accepts every stored type that holds a number: a number, a bool, a numeric text. */
bool readFiniteFloat (const juce::var& value, float& result);

/** Reads a float property of any stored type; a missing property, or one whose value is not a finite
    number in the float range ("nan", "inf", "1e999", "1e39"), reads as the default. */
float readFloatProperty (const juce::ValueTree& tree, const juce::Identifier& property, float defaultValue);

/** Reads a double property of any stored type; a missing property, or one whose value is not a finite
    number ("nan", "inf", "1e999"), reads as the default. */
double readDoubleProperty (const juce::ValueTree& tree, const juce::Identifier& property, double defaultValue);

/** Reads a whole-number property of any stored type without an undefined or overflowing conversion,
    which the framework's own int conversions of a var have for a huge or non-finite double and a long
    digit string. A missing property, a value that is not a finite number (NaN, infinity, "abc", an
    object) reads as the default; a number beyond the int range is held at its nearer end, so a huge
    stored count reads like any other count that is too large; a fraction is truncated toward zero. */
int readIntProperty (const juce::ValueTree& tree, const juce::Identifier& property, int defaultValue);

/** readIntProperty for a 64-bit field (a seed stored as int64): the same rules in the int64 range. */
juce::int64 readInt64Property (const juce::ValueTree& tree, const juce::Identifier& property, juce::int64 defaultValue);

/** Reads a flag of any stored type: "true"/"false" texts, and otherwise a number that is not zero.
    Avoids the framework's own var-to-bool, which parses a text as an int and overflows on a long
    digit string. A missing property, or one that is not a finite number, reads as the default. */
bool readBoolProperty (const juce::ValueTree& tree, const juce::Identifier& property, bool defaultValue);

} // namespace tesseran
