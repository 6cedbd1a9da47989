/*
 * Tells whether a file's volume has room, as known or unknown, and gives a failed write's
 * full-disk lead from that.
 */
#include "platform/VolumeSpace.h"

namespace tesseran
{

std::optional<juce::int64> freeBytesOnVolume (const juce::File& file)
{
    // Without a size, the framework's 0 free bytes is no answer rather than a full volume.
    if (file.getVolumeTotalSize() <= 0)
        return std::nullopt;

    return juce::jmax ((juce::int64) 0, file.getBytesFreeOnVolume());
}

bool volumeMayHold (const juce::File& file, juce::int64 bytes)
{
    const auto freeBytes = freeBytesOnVolume (file);
    return ! freeBytes.has_value() || bytes <= *freeBytes;
}

juce::String fullDiskCause (const juce::File& file, juce::int64 bytes)
{
    return volumeMayHold (file, bytes) ? juce::String() : juce::String ("The disk is full. ");
}

} // namespace tesseran
