#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tesseran
{

/** The bytes that the user may still write on the volume that holds a file or folder (for one that
    does not exist yet, the volume of the nearest folder above it that does), or nothing when the
    system gives no figure. The framework answers 0 both for a full volume and for one it could not
    ask; a volume it could ask also tells its size, which no real volume lacks, so only a 0 beside a
    size is a full volume. */
std::optional<juce::int64> freeBytesOnVolume (const juce::File& file);

/** False only when the volume is known to have fewer bytes free than that: a volume that gives no
    figure is given the benefit of the doubt. */
bool volumeMayHold (const juce::File& file, juce::int64 bytes);

/** "The disk is full. " where the volume is known to have fewer than `bytes` free, and nothing
    otherwise: it leads the text of a failed write, so that the user learns what to free. */
juce::String fullDiskCause (const juce::File& file, juce::int64 bytes);

} // namespace tesseran
