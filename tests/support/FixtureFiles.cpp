/*
 * Builds test inputs on disk and in memory: a self-deleting temporary folder, synthetic audio
 * buffers, WAV files written through the framework's writer or as a hand-built header, sparse
 * files with a chosen age, and MP3 or WMA files made by running an ffmpeg found on the PATH. The
 * generators feed writeWavFile and writeFixtureWav, and readWholeFile reads such files back for
 * comparison. encodeMp3 and encodeWma go through encodeWithFfmpeg, which relies on
 * findFfmpegProgram and runProgram. Failure comes back in the result (false, a default File, an
 * empty buffer, -1), except in makeAgedFile, which fails through test assertions.
 */
#include "support/FixtureFiles.h"

#include <cmath>

namespace tesseran::test
{

// A random UUID in the name keeps the folders of tests that run at once apart.
TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("vantil-test-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

juce::StringArray TemporaryFolder::getNames() const
{
    juce::StringArray names;

    // The false turns recursion off, so only direct children are listed; findFilesAndDirectories
    // keeps subfolders in the result.
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (file.getFileName());

    // false makes the sort case-sensitive.
    names.sort (false);
    return names;
}

//==============================================================================
juce::AudioBuffer<float> makeSine (int numChannels, int numFrames, double sampleRate, double frequencyHz, float amplitude)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);
    // Phase advances this many radians per frame: 441 Hz at 44100 Hz gives 2π/100, one cycle every
    // 100 frames.
    const auto radiansPerFrame = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
            audio.setSample (ch, i, amplitude * (float) std::sin (radiansPerFrame * i));

    return audio;
}

juce::AudioBuffer<float> makeNoise (int numChannels, int numFrames, juce::int64 seed, float amplitude)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);
    // One generator serves all channels, so channel 1 continues the sequence where channel 0
    // ended; nextFloat's [0, 1) maps through 2x - 1 to [-1, 1) before scaling.
    juce::Random random (seed);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
            audio.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return audio;
}

juce::AudioBuffer<float> makeClickTrain (int numChannels, int numFrames, double sampleRate, double intervalSeconds,
                                         float amplitude)
{
    auto audio = makeSilence (numChannels, numFrames);

    for (int k = 0;; ++k)
    {
        // Each click's frame comes from k rather than from adding the interval again, so rounding
        // never accumulates: 0.5 s at 44100 Hz gives frames 0, 22050 and 44100, and the loop ends
        // at the first frame at or past numFrames.
        const auto frame = (juce::int64) std::llround (k * intervalSeconds * sampleRate);
        if (frame >= numFrames)
            break;

        for (int ch = 0; ch < numChannels; ++ch)
            audio.setSample (ch, (int) frame, amplitude);
    }

    return audio;
}

juce::AudioBuffer<float> makeSilence (int numChannels, int numFrames)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);
    audio.clear();
    return audio;
}

//==============================================================================
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    // A stream opened on an existing file writes after its old contents, so the file is removed
    // first; a file that is not there counts as deleted.
    if (! file.deleteFile())
        return false;

    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) audio.getNumChannels(),
                                                                          bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;

    // The stream is released only once the writer exists: after a failed createWriterFor the
    // unique_ptr still frees it.
    stream.release(); // now owned by the writer
    // A zero-length buffer skips the write and still succeeds, leaving a header with no samples.
    return audio.getNumSamples() == 0 || writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::File writeFixtureWav (const TemporaryFolder& folder, const juce::String& name, const juce::AudioBuffer<float>& audio,
                            double sampleRate, int bitsPerSample)
{
    const auto file = folder.getFile (name);
    return writeWavFile (file, audio, sampleRate, bitsPerSample) ? file : juce::File();
}

bool writeWavHeaderOnly (const juce::File& file, int numChannels, juce::uint32 sampleRate, int bitsPerSample,
                         juce::uint32 declaredDataBytes)
{
    juce::MemoryOutputStream header;
    // Bytes per frame: 2 channels of 16 bits give 4, so the byte rate below is 44100 * 4 = 176400.
    const auto blockAlign = (juce::uint16) (numChannels * bitsPerSample / 8);

    header.write ("RIFF", 4);
    // The RIFF size counts the 36 header bytes after it plus the data: 1000 data bytes give 1036;
    // a declared size within 36 of the 32-bit maximum is capped at 0xffffffff instead of wrapping.
    const auto riffBytes = declaredDataBytes > 0xffffffffu - 36u ? 0xffffffffu : 36u + declaredDataBytes;
    header.writeInt ((int) riffBytes);
    header.write ("WAVEfmt ", 8);
    // 16 is the fmt chunk's size, so the header totals 12 + 24 + 8 = 44 bytes.
    header.writeInt (16);
    header.writeShort (1); // PCM
    header.writeShort ((short) numChannels);
    header.writeInt ((int) sampleRate);
    header.writeInt ((int) (sampleRate * blockAlign));
    header.writeShort ((short) blockAlign);
    header.writeShort ((short) bitsPerSample);
    header.write ("data", 4);
    header.writeInt ((int) declaredDataBytes);

    return file.replaceWithData (header.getData(), header.getDataSize());
}

void makeAgedFile (const juce::File& file, juce::int64 bytes, double ageSeconds)
{
    {
        // The stream lives in its own block so its byte is written and the file closed before the
        // size is checked and the time set.
        juce::FileOutputStream stream (file);
        // A failed ASSERT here ends only this function; the calling test goes on unless it checks
        // for a fatal failure.
        ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();

        if (bytes > 0)
        {
            // Writing just the last byte leaves a gap before it: 1000 bytes means one zero at
            // position 999 and a size of 1000; with 0 bytes the file stays empty.
            ASSERT_TRUE (stream.setPosition (bytes - 1));
            ASSERT_TRUE (stream.writeByte (0));
        }
    }

    ASSERT_EQ (file.getSize(), bytes);
    const auto writtenMs = juce::Time::currentTimeMillis() - (juce::int64) (ageSeconds * 1000.0);
    ASSERT_TRUE (file.setLastModificationTime (juce::Time (writtenMs)));
}

juce::AudioBuffer<float> readWholeFile (juce::AudioFormatManager& formats, const juce::File& file, double* sampleRate)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    // Empty files and those over 2^28 frames give an empty buffer; the cap keeps the int casts
    // below in range.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 28))
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (! reader->read (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, audio.getNumSamples()))
        return {};

    // sampleRate is written only on success, so a caller's value survives a failed read.
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;

    return audio;
}

//==============================================================================
int runProgram (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
{
    juce::ChildProcess process;

    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    // All output is read before the wait, so a program that writes much cannot block on a full
    // pipe; the timeout covers only the wait that follows.
    const auto text = process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return -1;
    }

    if (output != nullptr)
        *output = text;

    return (int) process.getExitCode();
}

juce::File findFfmpegProgram()
{
   #if JUCE_WINDOWS
    const juce::String programName ("ffmpeg.exe"), separator (";");
   #else
    const juce::String programName ("ffmpeg"), separator (":");
   #endif

    const auto folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}),
                                                        separator, {});

    for (const auto& folder : folders)
    {
        // Empty and relative PATH entries are skipped, so nothing is looked up against the current
        // folder; the first folder in PATH order holding the program wins.
        if (folder.isEmpty() || ! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (programName);
        if (candidate.existsAsFile())
            return candidate;
    }

    return {};
}

bool encodeWithFfmpeg (const juce::File& input, const juce::File& output, const juce::StringArray& codecArguments)
{
    const auto ffmpeg = findFfmpegProgram();

    if (ffmpeg == juce::File() || ! input.existsAsFile())
        return false;

    // -nostdin keeps ffmpeg off the terminal, -y lets it overwrite an existing output, and
    // -hide_banner with -loglevel error keep its output to errors.
    juce::StringArray arguments { ffmpeg.getFullPathName(), "-hide_banner", "-nostdin", "-loglevel", "error",
                                  "-y", "-i", input.getFullPathName() };
    arguments.addArray (codecArguments);
    arguments.add (output.getFullPathName());

    // Success needs both a zero exit code and a non-empty output file.
    return runProgram (arguments) == 0 && output.getSize() > 0;
}

bool encodeMp3 (const juce::File& wavInput, const juce::File& mp3Output)
{
    return encodeWithFfmpeg (wavInput, mp3Output, { "-codec:a", "libmp3lame", "-b:a", "192k" });
}

bool encodeWma (const juce::File& wavInput, const juce::File& wmaOutput)
{
    return encodeWithFfmpeg (wavInput, wmaOutput, { "-codec:a", "wmav2", "-b:a", "128k" });
}

} // namespace tesseran::test
