#include "platform/FileReplacement.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace tesseran
{

namespace
{
    // The rename is durable once the folder that holds the entry has been synced; a folder that
    // cannot be opened or synced leaves the rename done all the same.
    void syncFolder (const juce::File& folder)
    {
        const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (descriptor < 0)
            return;

        ::fsync (descriptor);
        ::close (descriptor);
    }
} // namespace

juce::File hiddenSiblingOf (const juce::File& target, const juce::String& name, const juce::String& suffix)
{
    const auto random = juce::Uuid().toString();
    const auto addedBytes = 2 + random.getNumBytesAsUTF8() + suffix.getNumBytesAsUTF8(); // two dots
    auto kept = name;

    while (kept.isNotEmpty() && kept.getNumBytesAsUTF8() + addedBytes > maximumFileNameBytes)
        kept = kept.dropLastCharacters (1);

    return target.getSiblingFile ("." + kept + "." + random + suffix);
}

bool moveFileIntoPlace (const juce::File& finishedFile, const juce::File& target)
{
    if (finishedFile == juce::File() || target == juce::File())
        return false;

    if (! finishedFile.existsAsFile())
        return false;

    if (target.existsAsFile() && ! target.hasWriteAccess())
        return false;

    // The system refuses to put a file over a folder, and replaces a file there in one step.
    if (std::rename (finishedFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;

    syncFolder (target.getParentDirectory());
    return true;
}

} // namespace tesseran
