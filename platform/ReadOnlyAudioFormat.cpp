#include "platform/ReadOnlyAudioFormat.h"

namespace tesseran
{

void ReadOnlyAudioFormat::Reader::clearDestination (int* const* destSamples, int numDestChannels, int destOffset, int count)
{
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (auto* dest = destSamples[ch])
            juce::zeromem (dest + destOffset, sizeof (int) * (size_t) count);
}

ReadOnlyAudioFormat::ReadOnlyAudioFormat (const juce::String& formatName, const juce::StringArray& fileExtensions)
    : juce::AudioFormat (formatName, fileExtensions)
{
}

juce::AudioFormatReader* ReadOnlyAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = makeReader (sourceStream);

    if (reader->open())
        return reader.release();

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
