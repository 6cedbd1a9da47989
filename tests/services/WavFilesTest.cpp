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
        const auto dataStart = file.getSize() - (juce::int64) writtenFrames * bytesPerFrame;
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) (dataStart + c.keptBytesOfData));
        ASSERT_EQ (loadSampleFile (file, 60.0).sample, nullptr) << c.name << ": the loader refuses the header as it was";

        EXPECT_EQ (trimWavToFramesOnDisk (file, dataStart, bytesPerFrame), c.expectedFrames) << c.name;
        EXPECT_EQ (file.getSize(), dataStart + c.expectedFrames * bytesPerFrame) << c.name;

        if (c.expectedFrames > 0)
        {
            const auto loaded = loadSampleFile (file, 60.0);
            ASSERT_NE (loaded.sample, nullptr) << c.name << ": " << loaded.message;
            EXPECT_EQ (loaded.sample->audio.getNumSamples(), c.expectedFrames) << c.name;
        }
    }
}

TEST (WavFiles, OnlyAWavFileWithItsDataWhereSaidIsTrimmed)
{
    test::TemporaryFolder folder;
    const auto text = folder.getFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText (juce::String::repeatedString ("not a wave file ", 20)));
    EXPECT_EQ (trimWavToFramesOnDisk (text, 44, 6), -1);
    EXPECT_EQ (trimWavToFramesOnDisk (folder.getFile ("missing.wav"), 44, 6), -1);

    const auto wav = folder.getFile ("tone.wav");
    ASSERT_TRUE (test::writeWavFile (wav, test::makeSine (2, 100, 48000.0, 440.0), 48000.0, 24));
    const auto before = wav.getSize();
    EXPECT_EQ (trimWavToFramesOnDisk (wav, 40, 6), -1) << "no data chunk begins there";
    EXPECT_EQ (wav.getSize(), before);
}
