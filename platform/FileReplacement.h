#pragma once

#include <juce_core/juce_core.h>

namespace tesseran
{

/** The most bytes a file name may hold. */
inline constexpr size_t maximumFileNameBytes = 255;

/** A hidden file or folder beside the target to write or build in before it takes the target's place:
    "." + the name + "." + 32 random lower-case hexadecimal digits + the suffix, in the target's folder,
    so that the final move stays on one volume. The name is cut at its end, a whole character at a
    time, as far as the sibling's own name would otherwise hold more than maximumFileNameBytes: a
    sibling can be made beside a target of any legal name. */
juce::File hiddenSiblingOf (const juce::File& target, const juce::String& name, const juce::String& suffix);

/** Moves a finished file into a target's place in one step: the target is the old file or the new one
    at every moment, never missing or partly written, and a file there is replaced. Both must lie on
    one volume (a sibling is). Afterwards the folder entry itself is synced, so that the new file
    survives a power cut. False, with both files left as they were, when the move is refused: when the
    target is a folder (even an empty one), or a file that the user may not write (a folder the user
    may write to would let a rename replace it all the same, and the file would come back as the
    user's own and writable); nothing is ever copied instead. */
bool moveFileIntoPlace (const juce::File& finishedFile, const juce::File& target);

} // namespace tesseran
