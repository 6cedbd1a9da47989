#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>

namespace tesseran
{

/** The rule of the editable models for floats from outside (a state, a preset, a setter): a value that
    is not finite becomes the field's default before any clamp. */
inline float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

inline float clampFinite (float value, float fallback, float minimum, float maximum) noexcept
{
    return juce::jlimit (minimum, maximum, finiteOr (value, fallback));
}

/** Removes every child of the replacement's type from the parent, then appends the replacement as the
    last child, so saving twice leaves a single node. The replacement must have no parent. */
inline void replaceChildrenOfType (juce::ValueTree& parent, const juce::ValueTree& replacement)
{
    for (auto old = parent.getChildWithName (replacement.getType()); old.isValid();
         old = parent.getChildWithName (replacement.getType()))
        parent.removeChild (old, nullptr);

    parent.appendChild (replacement, nullptr);
}

} // namespace tesseran
