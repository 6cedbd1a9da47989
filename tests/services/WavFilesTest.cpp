/*
 * Checks that trimWavToFramesOnDisk cuts a WAV file down to the whole frames its data holds and
 * writes a header that matches them. The cases cover a cut-off end, a header zeroed by a failed
 * write, a data size beyond the 32-bit limit, and arguments it must refuse. The refusals are
 * checked to leave the file as it was. Each test writes a sine file first, then reads its data
 * start from the file size, less the bytes of its frames.
 */
#include <gtest/gtest.h>

#include "core/SampleFiles.h"
#include "services/WavFiles.h"
#include "support/FixtureFiles.h"

#include <filesystem>

using namespace tesseran;

TEST (WavFiles, ATrimmedFileCountsTheWholeFramesOnTheDiskAndLoads)
{
    // A file whose end the disk refused: its header counts every frame, the file holds fewer, and the
    // last of them only in part.
    struct Case
    {
        const char* name;
        int numChannels, bitsPerSample;
        juce::int64 keptBytesOfData;
        juce::int64 expectedFrames;
    };

    // Frame sizes are channels times bits over 8. For 24-bit stereo that is 6 bytes, so 3003 kept
    // bytes hold 500 whole frames. In the 24-bit mono case, 904 kept bytes at 3 bytes a frame come
    // back as 300 frames, one below the 301 that fit whole. With 5 bytes, not even one 6-byte
    // frame fits.
    const Case cases[] {
        { "24-bit stereo, half a frame more", 2, 24, 6 * 500 + 3, 500 },
        { "16-bit mono, exact", 1, 16, 2 * 321, 321 },
        { "24-bit mono, an odd size goes one frame further", 1, 24, 3 * 301 + 1, 300 },
        { "no whole frame", 2, 24, 5, 0 },
    };

    test::TemporaryFolder folder;

    for (const auto& c : cases)
    {
        const auto file = folder.getFile (juce::String (c.name) + ".wav");
        constexpr int writtenFrames = 1000;
        ASSERT_TRUE (test::writeWavFile (file, test::makeSine (c.numChannels, writtenFrames, 48000.0, 440.0), 48000.0, c.bitsPerSample));

        const auto bytesPerFrame = c.numChannels * c.bitsPerSample / 8;
        // Works only because the data chunk ends the file: its start is the size less the 1000
        // frames that were written.
        const auto dataStart = file.getSize() - (juce::int64) writtenFrames * bytesPerFrame;
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) (dataStart + c.keptBytesOfData));
        // The header still claims 1000 frames, which is more than the cut file holds, so the load
        // must fail before the trim.
        ASSERT_EQ (loadSampleFile (file, 60.0).sample, nullptr) << c.name << ": the loader refuses the header as it was";

        EXPECT_EQ (trimWavToFramesOnDisk (file, dataStart, { 48000.0, c.numChannels, c.bitsPerSample }), c.expectedFrames) << c.name;
        // The trim also cuts the file itself. In the first case 3 bytes of half a frame go,
        // leaving dataStart + 3000.
        EXPECT_EQ (file.getSize(), dataStart + c.expectedFrames * bytesPerFrame) << c.name;

        // With no frame left there is nothing to load, so only the size is checked.
        if (c.expectedFrames > 0)
        {
            const auto loaded = loadSampleFile (file, 60.0);
            ASSERT_NE (loaded.sample, nullptr) << c.name << ": " << loaded.message;
            EXPECT_EQ (loaded.sample->audio.getNumSamples(), c.expectedFrames) << c.name;
        }
    }
}

TEST (WavFiles, AHeaderThatTheWriterSpoiltIsWrittenAfresh)
{
    // When a write fails, the framework's writer rewrites its header through a stream that then writes
    // only the zeros of its padding: the file begins with zeros where "RIFF" and "WAVE" belong.
    test::TemporaryFolder folder;
    const auto file = folder.getFile ("spoilt.wav");
    ASSERT_TRUE (test::writeWavFile (file, test::makeSine (2, 1000, 44100.0, 440.0), 44100.0, 24));
    // 1000 stereo frames of 24 bits make 6000 data bytes.
    const auto dataStart = file.getSize() - 6000;
    {
        juce::FileOutputStream output (file);
        ASSERT_TRUE (output.setPosition (0));
        output.writeRepeatedByte (0, 72);
    }
    // With the RIFF and WAVE marks zeroed, no reader opens the file, so the rewrite itself is what
    // makes it readable again.
    ASSERT_EQ (openWavReader (file), nullptr);

    EXPECT_EQ (trimWavToFramesOnDisk (file, dataStart, { 44100.0, 2, 24 }), 1000);
    const auto reader = openWavReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ ((int) reader->numChannels, 2);
    EXPECT_EQ ((int) reader->bitsPerSample, 24);

    juce::AudioBuffer<float> audio (2, 1000);
    ASSERT_TRUE (reader->read (&audio, 0, 1000, 0, true, true));
    // The audio after the header has to survive the rewrite: one sample is compared with a freshly
    // made sine.
    EXPECT_NEAR (audio.getSample (1, 500), test::makeSine (2, 1000, 44100.0, 440.0).getSample (1, 500), 1.0e-6f);
}

TEST (WavFiles, ATakeOfMoreThanFourGibibytesGetsAnRf64Header)
{
    // A hole up to the end, so that the file takes no room on the disk.
    test::TemporaryFolder folder;
    const auto file = folder.getFile ("long.wav");
    ASSERT_TRUE (test::writeWavFile (file, test::makeSine (2, 10, 192000.0, 440.0), 192000.0, 24));
    const auto dataStart = file.getSize() - 60;
    // At 6 bytes a frame this is 4,800,000,000 data bytes, above the 4,294,967,296 that a 32-bit
    // RIFF size can hold.
    constexpr juce::int64 frames = 800000000; // 4.8 GB
    // Five bytes past the last whole frame make a partial frame that the trim has to drop.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) (dataStart + frames * 6 + 5));

    EXPECT_EQ (trimWavToFramesOnDisk (file, dataStart, { 192000.0, 2, 24 }), frames);
    EXPECT_EQ (file.getSize(), dataStart + frames * 6);
    const auto reader = openWavReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, frames);
}

TEST (WavFiles, AFormatOrAHeaderRoomThatDoesNotFitIsRefused)
{
    test::TemporaryFolder folder;
    // A file that does not exist gives -1.
    EXPECT_EQ (trimWavToFramesOnDisk (folder.getFile ("missing.wav"), 104, { 48000.0, 2, 24 }), -1);

    const auto wav = folder.getFile ("tone.wav");
    ASSERT_TRUE (test::writeWavFile (wav, test::makeSine (2, 100, 48000.0, 440.0), 48000.0, 24));
    const auto before = wav.getSize();

    EXPECT_EQ (trimWavToFramesOnDisk (wav, 40, { 48000.0, 2, 24 }), -1) << "no room for a header";
    EXPECT_EQ (trimWavToFramesOnDisk (wav, 55, { 48000.0, 2, 24 }), -1) << "an odd room";
    EXPECT_EQ (trimWavToFramesOnDisk (wav, 104, { 0.0, 2, 24 }), -1) << "no rate";
    // None of the three refused calls may change the file.
    EXPECT_EQ (wav.getSize(), before);
}
