#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tesseran
{

/** Read-only FLAC format that decodes through the system's libFLAC and never passes off missing or
    damaged audio as silence, where the framework's reader fills the gap with zeros and reports
    success.

    A read fails when the stream ends before the length its header states, when the decoder reports
    a damaged frame or makes one up for a missing one (it delivers such frames as silence), or when a
    frame disagrees with the stream header's rate, channel count or sample size, or does not follow
    on from the frame before.
    Reads of frames past the stated length give silence and succeed, as with every reader. A stream
    that states no length is decoded once to count its frames. Samples are delivered as floats. */
class CheckedFlacFormat final : public juce::AudioFormat
{
public:
    CheckedFlacFormat();
    ~CheckedFlacFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return false; }
    bool isCompressed() override { return true; }

    /** Returns a reader that owns the stream, or nullptr. On failure the stream is deleted only when
        deleteStreamIfOpeningFails is true. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** Writing is not supported: always nullptr. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo,
                                              double sampleRateToUse,
                                              unsigned int numberOfChannels,
                                              int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

    using juce::AudioFormat::createWriterFor;

    static constexpr const char* formatName = "FLAC file";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedFlacFormat)
};

} // namespace tesseran
