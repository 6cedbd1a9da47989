#include "services/WavFiles.h"

namespace tesseran
{

namespace
{
    constexpr juce::int64 riffSizeOffset = 4;      // "RIFF", then the size of all that follows
    constexpr juce::int64 rf64SizesOffset = 20;    // "RF64", -1, "WAVE", "ds64", 28, then the sizes
    constexpr juce::int64 chunkHeaderBytes = 8;    // a chunk's name and size

    juce::String chunkNameAt (juce::FileInputStream& input, juce::int64 position)
    {
        char name[5] = {};
        return input.setPosition (position) && input.read (name, 4) == 4 ? juce::String (name) : juce::String();
    }
} // namespace

std::unique_ptr<juce::AudioFormatReader> openWavReader (const juce::File& file)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return {};

    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (stream.release(), true));
}

juce::int64 trimWavToFramesOnDisk (const juce::File& file, juce::int64 dataStartBytes, int bytesPerFrame)
{
    if (bytesPerFrame <= 0 || dataStartBytes < chunkHeaderBytes || ! file.existsAsFile())
        return -1;

    bool rf64 = false;
    {
        juce::FileInputStream input (file);

        if (! input.openedOk() || chunkNameAt (input, 8) != "WAVE" || chunkNameAt (input, dataStartBytes - chunkHeaderBytes) != "data")
            return -1;

        const auto form = chunkNameAt (input, 0);

        if (form != "RIFF" && form != "RF64")
            return -1;

        rf64 = form == "RF64";
    }

    // A data chunk of odd size would need a pad byte after it: the frame before goes too.
    auto frames = juce::jmax ((juce::int64) 0, file.getSize() - dataStartBytes) / bytesPerFrame;

    if (((frames * bytesPerFrame) & 1) != 0)
        --frames;

    const auto dataBytes = frames * bytesPerFrame;
    const auto fileBytes = dataStartBytes + dataBytes;

    if (! rf64 && fileBytes > (juce::int64) 0xffffffff)
        return -1;

    {
        juce::FileOutputStream output (file);

        if (! output.openedOk() || ! output.setPosition (fileBytes) || output.truncate().failed())
            return -1;

        auto written = true;

        if (rf64)
        {
            written = output.setPosition (rf64SizesOffset) && output.writeInt64 (fileBytes - chunkHeaderBytes)
                   && output.writeInt64 (dataBytes);
        }
        else
        {
            written = output.setPosition (riffSizeOffset) && output.writeInt ((int) (juce::uint32) (fileBytes - chunkHeaderBytes))
                   && output.setPosition (dataStartBytes - 4) && output.writeInt ((int) (juce::uint32) dataBytes);
        }

        output.flush();

        if (! written || output.getStatus().failed())
            return -1;
    }

    const auto reader = openWavReader (file);
    return reader != nullptr && reader->lengthInSamples == frames && file.getSize() == fileBytes ? frames : -1;
}

} // namespace tesseran
