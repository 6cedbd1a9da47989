#pragma once

#include "platform/ReadOnlyAudioFormat.h"

namespace tesseran
{

/** Read-only Ogg Vorbis format that decodes through the system's libvorbisfile and never passes off
    missing or damaged audio as silence, where the framework's reader fills the gap with zeros and
    reports success.

    Opening checks every page of the stream, since the decoder skips a damaged page without a word:
    a page that fails its checksum, a missing page, or a stream that does not end with its closing
    page (a file cut short) make the stream damaged, and then every read fails; a damaged stream with
    not one whole frame gives no reader. A read also fails when the stream ends before the length
    that its last page's position states, or when the decoder finds a hole or a damaged link. Every link of a chained stream must have the first
    link's rate and channel count. Reads of frames past the stated length give silence and succeed,
    as with every reader. Samples are delivered as floats. */
class CheckedOggVorbisFormat final : public ReadOnlyAudioFormat
{
public:
    CheckedOggVorbisFormat();
    ~CheckedOggVorbisFormat() override;

    static constexpr const char* formatName = "Ogg-Vorbis file";

protected:
    std::unique_ptr<Reader> makeReader (juce::InputStream* sourceStream) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedOggVorbisFormat)
};

} // namespace tesseran
