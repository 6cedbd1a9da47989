#include "services/CheckedWavWriter.h"

#include "services/WavFiles.h"

namespace tesseran
{

CheckedWavWriter::CheckedWavWriter (const juce::File& destination, double sampleRate, int channels, int bits,
                                    size_t streamBufferBytes)
    : file (destination), numChannels (channels), bitsPerSample (bits)
{
    // A file stream appends to a file that is there already.
    if (file.exists() && ! file.deleteFile())
        return;

    auto output = std::make_unique<juce::FileOutputStream> (file, streamBufferBytes);

    if (! output->openedOk())
        return;

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (output.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    if (writer != nullptr)
        stream = output.release();
}

CheckedWavWriter::~CheckedWavWriter()
{
    close();
}

bool CheckedWavWriter::write (const juce::AudioBuffer<float>& audio, int numSamples)
{
    if (writer == nullptr || writeFailed)
        return false;

    if (! writer->writeFromAudioSampleBuffer (audio, 0, numSamples))
    {
        writeFailed = true;
        return false;
    }

    framesWritten += numSamples;
    return true;
}

bool CheckedWavWriter::finish()
{
    if (writer == nullptr)
        return false;

    // The writer's flush puts the header in place and returns to the end of the data, so the stream's
    // position is then the whole file's size.
    const auto flushed = ! writeFailed && writer->flush();
    stream->flush();
    const auto streamOk = stream->getStatus().wasOk();
    const auto expectedBytes = stream->getPosition();
    close();

    return flushed && streamOk && matchesOnDisk (expectedBytes);
}

void CheckedWavWriter::close()
{
    writer.reset();
    stream = nullptr;
}

bool CheckedWavWriter::matchesOnDisk (juce::int64 expectedBytes) const
{
    if (! file.existsAsFile() || file.getSize() != expectedBytes)
        return false;

    const auto reader = openWavReader (file);
    return reader != nullptr
        && reader->lengthInSamples == framesWritten
        && (int) reader->numChannels == numChannels
        && (int) reader->bitsPerSample == bitsPerSample;
}

} // namespace tesseran
