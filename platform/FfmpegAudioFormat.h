#pragma once

#include "platform/ReadOnlyAudioFormat.h"

namespace tesseran
{

/** Read-only audio format that decodes MP3 and WMA files through the system's FFmpeg libraries, for
    platforms without a native Windows Media runtime.

    Readers work on any juce::InputStream, report the stream's true length and rate, deliver float
    samples and read any range of frames (seeking where the range is not next). Only the MP3 and ASF
    demuxers are allowed, so a file that merely carries one of these extensions cannot reach the rest
    of FFmpeg's demuxers. Anything that cannot be opened and decoded gives no reader.

    A read fails where the stream ends well before the length its header states, and, for an ASF
    stream shorter than the file size its header states (a file cut short), when it reaches the end.
    A damaged frame fails the read instead of being skipped, as in the checked FLAC and Ogg Vorbis
    readers: one the decoder cannot decode while audio follows it, and one that decodes to samples far
    beyond full scale (a corrupted gain). Passed over are the tag between MP3 files joined end to end
    and bytes after the last frame. Neither format carries a checksum as a rule, so damage that still
    decodes to plausible audio cannot be told from the audio. */
class FfmpegAudioFormat final : public ReadOnlyAudioFormat
{
public:
    FfmpegAudioFormat();
    ~FfmpegAudioFormat() override;

    /** The format's name as the framework reports it. */
    static constexpr const char* formatName = "MP3/WMA (FFmpeg)";

protected:
    std::unique_ptr<Reader> makeReader (juce::InputStream* sourceStream) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegAudioFormat)
};

} // namespace tesseran
