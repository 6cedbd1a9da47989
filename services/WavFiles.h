#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tesseran
{

/** The size of the smallest WAV header: a file no larger than this holds no audio. */
inline constexpr juce::int64 bareWavHeaderBytes = 44;

/** A reader of the file as a WAV file; null when it cannot be opened or is not a WAV file. */
std::unique_ptr<juce::AudioFormatReader> openWavReader (const juce::File& file);

/** Makes a WAV file that the framework's writer left count exactly the whole frames that lie on the
    disk after its header, for a file of which the disk refused a part that its header may count: the
    file is cut after the last whole frame, and the RIFF (or RF64) and data sizes are rewritten in
    place, which takes no more room on the disk. dataStartBytes is where the writer began the audio.
    Returns the frames the file then holds, checked by reading it back; -1 when the file is not such a
    WAV file or could not be rewritten (it may then be partly rewritten). */
juce::int64 trimWavToFramesOnDisk (const juce::File& file, juce::int64 dataStartBytes, int bytesPerFrame);

} // namespace tesseran
