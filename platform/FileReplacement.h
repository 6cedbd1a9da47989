#pragma once

#include <juce_core/juce_core.h>

namespace tesseran
{

/** Moves a finished file into a target's place in one step: the target is the old file or the new one
    at every moment, never missing or partly written, and a file there is replaced. Both must lie on
    one volume (a sibling is). Afterwards the folder entry itself is synced, so that the new file
    survives a power cut. False, with both files left as they were, when the move is refused (for
    example when the target is a folder, even an empty one); nothing is ever copied instead. */
bool moveFileIntoPlace (const juce::File& finishedFile, const juce::File& target);

} // namespace tesseran
