/*
 * The reader base zeroes and skips any frames past the stream's length before handing the rest to
 * the subclass's readFrames. readFromWindow copies from a block of already decoded float samples.
 * The format returns a reader only once its open succeeds, and it never gives a writer.
 */
#include "platform/ReadOnlyAudioFormat.h"

namespace tesseran
{

bool ReadOnlyAudioFormat::Reader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                               juce::int64 startSampleInFile, int numSamples)
{
    // This framework helper zeroes the destination past lengthInSamples and shrinks numSamples:
    // length 1000, start 990, 20 asked leaves 10 to read.
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);

    // A range wholly past the end succeeds as silence, without calling readFrames.
    if (numSamples <= 0)
        return true;

    return readFrames (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
}

void ReadOnlyAudioFormat::Reader::clearDestination (int* const* destSamples, int numDestChannels, int destOffset, int count)
{
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (auto* dest = destSamples[ch])
            juce::zeromem (dest + destOffset, sizeof (int) * (size_t) count);
}

bool ReadOnlyAudioFormat::Reader::readFromWindow (const juce::AudioBuffer<float>& window, juce::int64 windowStart, int windowCount,
                                                 int* const* destSamples, int numDestChannels,
                                                 juce::int64& position, int& destOffset, int& remaining) const
{
    // A position outside the window leaves all counters untouched, so the caller must decode or
    // seek elsewhere.
    if (position < windowStart || position >= windowStart + windowCount)
        return false;

    const auto offsetInWindow = (int) (position - windowStart);
    // Window start 1000, count 512, position 1200, remaining 500: offset 200, count 312, then
    // position 1512 and remaining 188.
    const auto count = juce::jmin (remaining, windowCount - offsetInWindow);

    for (int ch = 0; ch < juce::jmin (numDestChannels, (int) numChannels); ++ch)
        if (auto* dest = reinterpret_cast<float*> (destSamples[ch]))
            juce::FloatVectorOperations::copy (dest + destOffset, window.getReadPointer (ch, offsetInWindow), count);

    position += count;
    destOffset += count;
    remaining -= count;
    return true;
}

ReadOnlyAudioFormat::ReadOnlyAudioFormat (const juce::String& name, const juce::StringArray& extensions)
    : juce::AudioFormat (name, extensions)
{
}

juce::AudioFormatReader* ReadOnlyAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = makeReader (sourceStream);

    // makeReader must never return null, since it is used here unchecked.
    if (reader->open())
        return reader.release();

    // The framework's reader deletes its input when destroyed; clearing it first leaves the stream
    // to the caller.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // the caller keeps the stream

    return nullptr;
}

juce::AudioFormatWriter* ReadOnlyAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                               const juce::StringPairArray&, int)
{
    return nullptr;
}

} // namespace tesseran
