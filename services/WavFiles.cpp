#include "services/WavFiles.h"

namespace tesseran
{

namespace
{
    constexpr juce::int64 chunkHeaderBytes = 8;        // a chunk's name and size
    constexpr juce::int64 riffHeaderBytes = 12;        // "RIFF" or "RF64", the size, "WAVE"
    constexpr juce::int64 formatChunkBytes = 8 + 16;   // "fmt " with its 16 bytes of PCM or float format
    constexpr juce::int64 sizesChunkBytes = 8 + 28;    // "ds64" with the 64-bit sizes of an RF64 file
    constexpr juce::int64 largestRiffSize = 0xffffffff;
    constexpr int pcmFormatTag = 1, floatFormatTag = 3;

    void writeChunkName (juce::MemoryOutputStream& out, const char* name) { out.write (name, 4); }

    // The header of a file of dataBytes of audio that begins at dataStartBytes: the form, the sizes
    // (in a "ds64" chunk for RF64), the format, a "JUNK" chunk that fills the room up to the data, and
    // the data chunk's own header. Empty when the room cannot be filled so.
    juce::MemoryBlock makeHeader (juce::int64 dataStartBytes, juce::int64 dataBytes, juce::int64 frames, const WavFormat& format)
    {
        const auto fileBytes = dataStartBytes + dataBytes;
        const auto rf64 = fileBytes - chunkHeaderBytes > largestRiffSize;
        const auto fixedBytes = riffHeaderBytes + (rf64 ? sizesChunkBytes : 0) + formatChunkBytes + chunkHeaderBytes;
        const auto padBytes = dataStartBytes - fixedBytes - chunkHeaderBytes;

        if (dataStartBytes != fixedBytes && (padBytes < 0 || (padBytes & 1) != 0))
            return {};

        const auto bytesPerFrame = format.numChannels * format.bitsPerSample / 8;
        juce::MemoryOutputStream out;
        writeChunkName (out, rf64 ? "RF64" : "RIFF");
        out.writeInt (rf64 ? -1 : (int) (juce::uint32) (fileBytes - chunkHeaderBytes));
        writeChunkName (out, "WAVE");

        if (rf64)
        {
            writeChunkName (out, "ds64");
            out.writeInt (28);
            out.writeInt64 (fileBytes - chunkHeaderBytes);
            out.writeInt64 (dataBytes);
            out.writeInt64 (frames);
            out.writeInt (0); // no table of other chunks' sizes
        }

        writeChunkName (out, "fmt ");
        out.writeInt (16);
        out.writeShort ((short) (format.bitsPerSample == 32 ? floatFormatTag : pcmFormatTag));
        out.writeShort ((short) format.numChannels);
        out.writeInt ((int) format.sampleRate);
        out.writeInt ((int) (bytesPerFrame * format.sampleRate));
        out.writeShort ((short) bytesPerFrame);
        out.writeShort ((short) format.bitsPerSample);

        if (dataStartBytes != fixedBytes)
        {
            writeChunkName (out, "JUNK");
            out.writeInt ((int) padBytes);
            out.writeRepeatedByte (0, (size_t) padBytes);
        }

        writeChunkName (out, "data");
        out.writeInt (rf64 ? -1 : (int) (juce::uint32) dataBytes);
        return out.getMemoryBlock();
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

juce::int64 trimWavToFramesOnDisk (const juce::File& file, juce::int64 dataStartBytes, const WavFormat& format)
{
    const auto bytesPerFrame = format.numChannels * format.bitsPerSample / 8;

    if (bytesPerFrame <= 0 || ! (format.sampleRate > 0.0) || ! file.existsAsFile())
        return -1;

    // A data chunk of odd size would need a pad byte after it: the frame before goes too.
    auto frames = juce::jmax ((juce::int64) 0, file.getSize() - dataStartBytes) / bytesPerFrame;

    if (((frames * bytesPerFrame) & 1) != 0)
        --frames;

    const auto dataBytes = frames * bytesPerFrame;
    const auto header = makeHeader (dataStartBytes, dataBytes, frames, format);

    if (header.getSize() != (size_t) dataStartBytes)
        return -1;

    {
        juce::FileOutputStream output (file);

        if (! output.openedOk() || ! output.setPosition (dataStartBytes + dataBytes) || output.truncate().failed()
            || ! output.setPosition (0) || ! output.write (header.getData(), header.getSize()))
            return -1;

        output.flush();

        if (output.getStatus().failed())
            return -1;
    }

    const auto reader = openWavReader (file);
    return reader != nullptr && reader->lengthInSamples == frames && file.getSize() == dataStartBytes + dataBytes ? frames : -1;
}

} // namespace tesseran
