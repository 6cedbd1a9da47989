#pragma once

#include "support/WriteInterception.h"

#include <juce_core/juce_core.h>

namespace tesseran::test
{

/** While alive, a folder of this process stands for a volume of its own that has only so many bytes
    free: the files under it fill that volume, a write(2) that would take them beyond it fails with
    ENOSPC as on a full disk (nothing of it is written), and statfs(2) of a path under the folder, as
    the framework asks for a volume's free space and size, tells the bytes left and the volume's size.
    A file deleted under the folder frees its room again.

    It needs neither a real small filesystem nor the rights to mount one, so it runs in any process as
    any user. Built on a ScopedWriteInterception: there is no other interception while it lives. */
class ScopedNearlyFullVolume
{
public:
    /** The files already under the folder stay, and `freeBytes` more fit beside them. */
    ScopedNearlyFullVolume (const juce::File& folder, juce::int64 freeBytes);
    ~ScopedNearlyFullVolume();

    ScopedNearlyFullVolume (const ScopedNearlyFullVolume&) = delete;
    ScopedNearlyFullVolume& operator= (const ScopedNearlyFullVolume&) = delete;

    /** True for the folder itself and for every path under it. */
    bool holds (const juce::File& file) const;

    juce::int64 getSizeBytes() const noexcept { return sizeBytes; }
    juce::int64 getFreeBytes() const;

private:
    juce::int64 usedBytes() const;
    WriteOutcome admit (const juce::File& file, juce::int64 position, size_t numBytes) const;

    const juce::File folder;
    const juce::int64 sizeBytes;
    const ScopedWriteInterception writes; // last, so that it is in place only once the rest is
};

} // namespace tesseran::test
