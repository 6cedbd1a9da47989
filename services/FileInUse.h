#pragma once

#include <juce_core/juce_core.h>

namespace tesseran
{

/** Marks a file that a job of this process is writing for as long as the mark lives, so that clearing
    or pruning the folder it lies in passes over it (deleteUnlessInUse), as a system that cannot delete
    an open file would. Make the mark before the file is created. Any thread. */
class FileInUse
{
public:
    explicit FileInUse (const juce::File& file);
    ~FileInUse();

    FileInUse (const FileInUse&) = delete;
    FileInUse& operator= (const FileInUse&) = delete;

    /** Deletes the file unless a mark names it. False when it is marked or cannot be deleted; a mark
        made meanwhile waits until the deletion is over. Any thread. */
    static bool deleteUnlessInUse (const juce::File& file);

private:
    const juce::String path;
};

} // namespace tesseran
