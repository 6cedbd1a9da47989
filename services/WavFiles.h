#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tesseran
{

/** The size of the smallest WAV header: a file no larger than this holds no audio. */
inline constexpr juce::int64 bareWavHeaderBytes = 44;

/** A reader of the file as a WAV file; null when it cannot be opened or is not a WAV file. */
std::unique_ptr<juce::AudioFormatReader> openWavReader (const juce::File& file);

/** The format of the audio in a WAV file: PCM samples of up to 24 bits, 32-bit floating point. */
struct WavFormat
{
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
};

/** Makes a WAV file of which the disk refused a part count exactly the whole frames that did reach the
    disk after its header, whatever its header said (the framework's writer may have counted the
    refused frames, or overwritten the start of its header with zeros when a write failed). The file
    is cut after its last whole frame, and a new header that holds the sizes and the format and takes
    the same dataStartBytes (where the audio begins) is written in place: this takes no more room on
    the disk. A RIFF file for data under 4 GiB, RF64 beyond. Returns the frames the file then holds,
    checked by reading it back; -1 when it could not be rewritten (it may then be partly rewritten). */
juce::int64 trimWavToFramesOnDisk (const juce::File& file, juce::int64 dataStartBytes, const WavFormat& format);

} // namespace tesseran
