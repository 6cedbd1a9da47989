#pragma once

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace tesseran::test
{

/** A fresh folder under the system's temporary folder that the test owns; it is deleted with all its
    contents when the object goes. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File getFile (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    /** The names of everything directly in the folder, hidden entries too (a temporary sibling left
        behind starts with a dot), sorted. */
    juce::StringArray getNames() const;

private:
    juce::File folder;
};

//==============================================================================
/** Every channel the same sine, starting at phase 0. */
juce::AudioBuffer<float> makeSine (int numChannels, int numFrames, double sampleRate, double frequencyHz,
                                   float amplitude = 0.5f);

/** Uniform white noise in [-amplitude, amplitude], a different sequence per channel, the same for a seed. */
juce::AudioBuffer<float> makeNoise (int numChannels, int numFrames, juce::int64 seed, float amplitude = 0.5f);

/** Single-sample clicks of the given amplitude at frames round(k * intervalSeconds * sampleRate), k = 0, 1, ... */
juce::AudioBuffer<float> makeClickTrain (int numChannels, int numFrames, double sampleRate, double intervalSeconds,
                                         float amplitude = 1.0f);

juce::AudioBuffer<float> makeSilence (int numChannels, int numFrames);

//==============================================================================
/** Writes the audio as a WAV file (16 or 24-bit integer, or 32-bit float), replacing any file there.
    Returns false when the file could not be written. Any channel count and sample rate. */
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                   int bitsPerSample = 24);

/** Writes the audio as a WAV file of that name in the folder and returns it; a default File when the
    file could not be written. */
juce::File writeFixtureWav (const TemporaryFolder& folder, const juce::String& name, const juce::AudioBuffer<float>& audio,
                            double sampleRate, int bitsPerSample = 24);

/** Writes a bare 44-byte PCM WAV header whose fields are taken as given (no audio follows), for files
    that lie about their rate or length. */
bool writeWavHeaderOnly (const juce::File& file, int numChannels, juce::uint32 sampleRate, int bitsPerSample,
                         juce::uint32 declaredDataBytes);

/** A file of the given size that takes no room on the disk (a hole up to its last byte), last written
    the given number of seconds ago: for pruning by age and size. */
void makeAgedFile (const juce::File& file, juce::int64 bytes, double ageSeconds);

/** Reads a whole file through the framework's reader for its format; an empty buffer on failure. */
juce::AudioBuffer<float> readWholeFile (juce::AudioFormatManager& formats, const juce::File& file,
                                        double* sampleRate = nullptr);

//==============================================================================
/** Runs a program with the given arguments, without a shell, and waits for it. Returns its exit code
    (-1 when it could not start or did not finish in time); its output goes to output when given. */
int runProgram (const juce::StringArray& arguments, juce::String* output = nullptr, int timeoutMs = 120000);

/** The ffmpeg program found on the PATH, or a default File when it is not installed. */
juce::File findFfmpegProgram();

/** Encodes input into output with ffmpeg and the given codec arguments (e.g. "-codec:a", "libmp3lame").
    True when ffmpeg succeeded and wrote a non-empty file. */
bool encodeWithFfmpeg (const juce::File& input, const juce::File& output, const juce::StringArray& codecArguments);

/** MP3 (LAME, 192 kb/s) and WMA (version 2, 128 kb/s) fixtures made from a WAV file. */
bool encodeMp3 (const juce::File& wavInput, const juce::File& mp3Output);
bool encodeWma (const juce::File& wavInput, const juce::File& wmaOutput);

} // namespace tesseran::test

/** Skips the current test when the ffmpeg program that makes MP3 and WMA fixtures is not installed. */
#define VANTIL_SKIP_WITHOUT_FFMPEG()                                                   \
    if (tesseran::test::findFfmpegProgram() == juce::File())                          \
        GTEST_SKIP() << "the ffmpeg program is not installed, so no MP3/WMA fixtures"
