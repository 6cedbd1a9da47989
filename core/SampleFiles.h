#pragma once

#include "core/SampleData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

namespace tesseran
{

/** The longest sample that the sample document loads: 30 minutes. */
constexpr double maximumSampleSeconds = 1800.0;

/** Min/max summary of a buffer for drawing: bucketCount buckets per channel. */
struct WaveformOverview
{
    int bucketCount = 0;
    std::vector<std::vector<WaveformBucket>> channels;
};

/** Outcome of loadSampleFile. Codes: 0 loaded, 1 file not found or not a regular file, 2 unsupported
    extension, 3 unreadable (no reader, bad rate, no channels, a file shorter than its header declares
    or damaged, failed or cancelled read), 4 no audio,
    5 longer than the maximum. On success sample is set and message is empty. */
struct SampleLoadResult
{
    std::shared_ptr<const SampleData> sample;
    int code = 0;
    juce::String message;

    static SampleLoadResult failure (int code, const juce::String& message);
};

/** Why the file cannot be opened as a sample, asked of the file system without opening the file:
    "File not found: " and its path when nothing is there; that it is not a regular file when it is a
    folder, a named pipe or a device (opening a pipe for reading blocks until a writer comes, and a
    device may never end); empty for a regular file, or a symbolic link to one. */
juce::String describeUnopenableFile (const juce::File& file);

/** The process's one audio-format manager: the framework's basic formats plus MP3 and WMA decoding.
    Set up once on first use, from any thread; afterwards only read. */
juce::AudioFormatManager& getSharedFormatManager();

/** True when the file's extension (after the last dot of its name, case-insensitive) belongs to a
    registered format. Does not open the file. */
bool isSupportedAudioFile (const juce::File& file);

/** "*.wav;*.bwf;..." for a file chooser, every registered extension once, in registration order. */
juce::String getSupportedFileWildcard();

/** SHA-256 of the file's bytes as 64 lower-case hex digits, or empty when the file cannot be opened. */
juce::String hashFileContents (const juce::File& file);

/** Up to 2048 min/max buckets per channel that tile the whole buffer; every bucket holds at least one
    sample. */
WaveformOverview buildWaveformOverview (const juce::AudioBuffer<float>& buffer);

/** Decodes a file into an immutable sample (at most two channels) with its fingerprint, overview and
    tempo estimate, or says why it cannot. Blocks; call it off the message and audio threads.

    The file is hashed on a thread of its own while it decodes, and the overview and the tempo estimate
    are built as the frames they need arrive, so the load takes little longer than the decoding. The
    decoding runs in chunks, and shouldCancel (when given) is asked on the calling thread only, between
    chunks and once after the last: once it returns true the load stops, with the threads it started,
    and gives code 3 with no sample. Throws nothing: running out of memory for a long sample is
    reported as a failed read.

    A header's length is trusted for memory only where the file's size proves it (WAV, AIFF); for
    compressed files the sample's storage grows as decoded frames arrive, so a forged or damaged
    header costs no more memory than the audio really there. */
SampleLoadResult loadSampleFile (const juce::File& file, double maximumSeconds,
                                 const std::function<bool()>& shouldCancel = {});

} // namespace tesseran
