#include "services/AtomicFileWrite.h"

#include "platform/FileReplacement.h"

namespace tesseran
{

namespace
{
    // Large enough that a preset or a report goes out in a few system calls.
    constexpr size_t streamBufferBytes = 64 * 1024;

    // Writes the body into a new file and reports the number of bytes it wrote, or -1 when a write
    // failed. A file that is there already would be appended to by the stream, so it goes first.
    template <typename WriteBody>
    juce::int64 writeNewFile (const juce::File& file, WriteBody&& writeBody)
    {
        if (file.exists() && ! file.deleteFile())
            return -1;

        juce::FileOutputStream stream (file, streamBufferBytes);

        if (! stream.openedOk())
            return -1;

        const auto written = writeBody (stream);

        if (written < 0)
            return -1;

        stream.flush();
        return stream.getStatus().failed() ? -1 : written;
    }

    // True only when every byte is on the disk: each write, the flush (which also syncs the file) and
    // the stream's status are checked before it closes, and the size once it has closed.
    template <typename WriteBody>
    bool writeCompletely (const juce::File& file, WriteBody&& writeBody)
    {
        const auto written = writeNewFile (file, std::forward<WriteBody> (writeBody));
        return written >= 0 && file.existsAsFile() && file.getSize() == written;
    }

    template <typename WriteBody>
    juce::Result writeThroughSibling (const juce::File& target, const FileWriteFailureTexts& texts, WriteBody&& writeBody)
    {
        const auto sibling = hiddenSiblingOf (target, target.getFileName(), ".tmp");

        if (! writeCompletely (sibling, std::forward<WriteBody> (writeBody)))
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

    // Reads to the stream's very end rather than to the length it announces: a file that grows or
    // shrinks while it is copied then gives a copy whose size tells.
    juce::int64 copyStream (juce::InputStream& source, juce::OutputStream& destination)
    {
        juce::HeapBlock<char> buffer (streamBufferBytes);
        juce::int64 total = 0;

        for (;;)
        {
            const auto numRead = source.read (buffer.get(), (int) streamBufferBytes);

            if (numRead < 0)
                return -1;

            if (numRead == 0)
                return total;

            if (! destination.write (buffer.get(), (size_t) numRead))
                return -1;

            total += numRead;
        }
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

    return writeThroughSibling (target, texts, [data, numBytes] (juce::OutputStream& stream) -> juce::int64
    {
        if (numBytes > 0 && ! stream.write (data, numBytes))
            return -1;

        return (juce::int64) numBytes;
    });
}

juce::Result writeFileAtomically (const juce::File& target, juce::InputStream& source, const FileWriteFailureTexts& texts)
{
    if (target == juce::File())
        return juce::Result::fail (texts.writeFailed);

    return writeThroughSibling (target, texts, [&source] (juce::OutputStream& stream) { return copyStream (source, stream); });
}

} // namespace tesseran
