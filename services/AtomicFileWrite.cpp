#include "services/AtomicFileWrite.h"

#include "platform/FileReplacement.h"

namespace tesseran
{

namespace
{
    // Large enough that a preset or a report goes out in a few system calls.
    constexpr size_t streamBufferBytes = 64 * 1024;

    juce::File siblingForWriting (const juce::File& target)
    {
        return target.getSiblingFile ("." + target.getFileName() + "." + juce::Uuid().toString() + ".tmp");
    }

    // True only when every byte is on the disk: each write, the flush (which also syncs the file) and
    // the stream's status are checked before it closes, and the size once it has closed.
    bool writeCompletely (const juce::File& file, const void* data, size_t numBytes)
    {
        {
            // A file that is there already would be appended to by the stream.
            if (file.exists() && ! file.deleteFile())
                return false;

            juce::FileOutputStream stream (file, streamBufferBytes);

            if (! stream.openedOk())
                return false;

            if (numBytes > 0 && ! stream.write (data, numBytes))
                return false;

            stream.flush();

            if (stream.getStatus().failed())
                return false;
        }

        return file.existsAsFile() && file.getSize() == (juce::int64) numBytes;
    }
} // namespace

const FileWriteFailureTexts& presetFileWriteTexts()
{
    static const FileWriteFailureTexts texts { "Could not write temporary preset file", "Could not replace preset file" };
    return texts;
}

juce::Result writeFileAtomically (const juce::File& target, const void* data, size_t numBytes,
                                  const FileWriteFailureTexts& texts)
{
    if (target == juce::File() || (data == nullptr && numBytes > 0))
        return juce::Result::fail (texts.writeFailed);

    const auto sibling = siblingForWriting (target);

    if (! writeCompletely (sibling, data, numBytes))
    {
        sibling.deleteFile();
        return juce::Result::fail (texts.writeFailed);
    }

    if (! moveFileIntoPlace (sibling, target))
    {
        sibling.deleteFile();
        return juce::Result::fail (texts.replaceFailed);
    }

    return juce::Result::ok();
}

} // namespace tesseran
