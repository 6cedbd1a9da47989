#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tesseran
{

/** The two sentences a failed write reports: the bytes did not reach the disk, or they did but the
    finished file could not take the target's place. */
struct FileWriteFailureTexts
{
    juce::String writeFailed;
    juce::String replaceFailed;
};

/** The texts of the preset library, whose files were the first written this way. */
const FileWriteFailureTexts& presetFileWriteTexts();

/** Replaces a file's whole contents so that the target is always either the old file, untouched, or
    the complete new one: every file that holds the user's data (presets, favourites, the diagnostic
    report, finished renders) is written through here.

    1. The bytes go into a new sibling of the target (".<name>.<random>.tmp" in the same folder, so
       that the final step is a rename within one volume).
    2. Every write, the flush to the disk and the stream's status are checked, and after the stream is
       closed the sibling's size must equal the byte count. The framework's own replace-with-data,
       replace-with-text and copy operations can report success after a write that the disk refused
       (a full volume, a file-size limit), which is why they are never used for the user's data.
    3. Only then does the sibling take the target's place in one rename (replacing a file that is
       there), so a crash or a failure at any point leaves the old file as it was.

    Zero bytes make an empty file. The sibling never survives the call. Returns the texts' writeFailed
    when step 1 or 2 fails (also when the target's folder is missing or not writable) and their
    replaceFailed when step 3 fails (for example when the target is a folder). Any thread; two writers
    of one target at once leave one of the two complete files. */
juce::Result writeFileAtomically (const juce::File& target, const void* data, size_t numBytes,
                                  const FileWriteFailureTexts& texts = presetFileWriteTexts());

/** The same for the bytes of a stream read to its very end (a file being copied): the finished
    sibling's size must equal the bytes read, whatever length the stream announced. */
juce::Result writeFileAtomically (const juce::File& target, juce::InputStream& source,
                                  const FileWriteFailureTexts& texts = presetFileWriteTexts());

} // namespace tesseran
