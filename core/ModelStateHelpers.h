#pragma once

#include "core/FiniteValues.h"

#include <juce_data_structures/juce_data_structures.h>

namespace tesseran
{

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
