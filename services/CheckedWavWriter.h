#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tesseran
{

/** A WAV file written through the framework's writer and checked all the way to the disk.

    The framework alone can report a complete file that is not: its file stream drops a buffer that
    the disk refused (a full volume, a file-size limit) without a word when it flushes or closes, and
    the header that the writer rewrites on closing then promises frames that are missing. So finish()
    flushes the writer and the stream (which also syncs the file), checks the stream's status, closes
    the file, and reopens it to require exactly the frames written and the bytes the stream reached.

    Owned and used by one thread at a time. Never deletes its file: the caller decides what happens to
    a file that failed. */
class CheckedWavWriter
{
public:
    /** Creates the file (replacing one of that name) with a WAV writer of that rate and channel count;
        16 and 24 bits are integer PCM, 32 bits are floating-point samples. isOpen() is false when the
        file or the writer could not be made. */
    CheckedWavWriter (const juce::File& file, double sampleRate, int numChannels, int bitsPerSample,
                      size_t streamBufferBytes);
    ~CheckedWavWriter();

    CheckedWavWriter (const CheckedWavWriter&) = delete;
    CheckedWavWriter& operator= (const CheckedWavWriter&) = delete;

    bool isOpen() const noexcept { return writer != nullptr; }

    /** Appends the first numSamples of the buffer's channels. False when the writer is closed or this
        or an earlier write failed. */
    bool write (const juce::AudioBuffer<float>& audio, int numSamples);

    /** Completes the file and checks it on the disk (see the class comment). False when anything
        failed; the file is closed afterwards either way. */
    bool finish();

    /** Closes the file without checking it, for a file that is given up. */
    void close();

private:
    friend struct CheckedWavWriterTestAccess;

    bool matchesOnDisk (juce::int64 expectedBytes) const;

    const juce::File file;
    const int numChannels;
    const int bitsPerSample;
    juce::FileOutputStream* stream = nullptr; // owned by the writer
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::int64 framesWritten = 0;
    bool writeFailed = false;
};

} // namespace tesseran
