#pragma once

#include "platform/ReadOnlyAudioFormat.h"

namespace tesseran
{

/** Read-only FLAC format that decodes through the system's libFLAC and never passes off missing or
    damaged audio as silence, where the framework's reader fills the gap with zeros and reports
    success.

    A read fails when the stream ends before the length its header states, when the decoder reports
    a damaged frame or makes one up for a missing one (it delivers such frames as silence), or when a
    frame disagrees with the stream header's rate, channel count or sample size, or does not follow
    on from the frame before. Reads of frames past the stated length give silence and succeed, as with every reader. A stream
    that states no length is decoded once to count its frames. Samples are delivered as floats. */
class CheckedFlacFormat final : public ReadOnlyAudioFormat
{
public:
    CheckedFlacFormat();
    ~CheckedFlacFormat() override;

    static constexpr const char* formatName = "FLAC file";

protected:
    std::unique_ptr<Reader> makeReader (juce::InputStream* sourceStream) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedFlacFormat)
};

} // namespace tesseran
