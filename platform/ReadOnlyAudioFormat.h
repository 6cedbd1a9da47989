#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tesseran
{

/** Base of the formats that only decode (through a system library): it makes a reader, opens it, and
    hands it out or gives the stream back. Writing is not supported. */
class ReadOnlyAudioFormat : public juce::AudioFormat
{
public:
    /** A reader that is made on a stream, then opened; only an opened reader is handed out. */
    class Reader : public juce::AudioFormatReader
    {
    public:
        using juce::AudioFormatReader::AudioFormatReader;

        /** Reads the stream's header; false when the stream is none this reader can deliver. */
        virtual bool open() = 0;

        /** Every read starts alike: the frames past the stream's length are zeroed, and a read of
            nothing succeeds at once; readFrames reads the rest. */
        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) final;

    protected:
        /** Reads `remaining` frames (at least one) from the stream's frame `position` into every
            destination channel the stream has, from destOffset on. False when the stream fails, with
            what the read did not reach zeroed (clearDestination). */
        virtual bool readFrames (int* const* destSamples, int numDestChannels, int destOffset, juce::int64 position,
                                 int remaining) = 0;

        /** Zeros count samples of every destination channel from destOffset, as a failed read leaves them. */
        static void clearDestination (int* const* destSamples, int numDestChannels, int destOffset, int count);

        /** The part of a read that a window of decoded audio holds (windowCount planar frames from
            frame windowStart): copied into every destination channel the stream has, and the read
            moved on past it. False, copying nothing, when the window does not hold the read's
            position. */
        bool readFromWindow (const juce::AudioBuffer<float>& window, juce::int64 windowStart, int windowCount,
                             int* const* destSamples, int numDestChannels,
                             juce::int64& position, int& destOffset, int& remaining) const;
    };

    ReadOnlyAudioFormat (const juce::String& name, const juce::StringArray& extensions);

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return false; }
    bool isCompressed() override { return true; }

    /** Returns a reader that owns the stream, or nullptr. On failure the stream is deleted only when
        deleteStreamIfOpeningFails is true. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) final;

    /** Writing is not supported: always nullptr. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo,
                                              double sampleRateToUse,
                                              unsigned int numberOfChannels,
                                              int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) final;

    using juce::AudioFormat::createWriterFor;

protected:
    /** A reader on the stream, not yet opened; it owns the stream. */
    virtual std::unique_ptr<Reader> makeReader (juce::InputStream* sourceStream) = 0;
};

} // namespace tesseran
