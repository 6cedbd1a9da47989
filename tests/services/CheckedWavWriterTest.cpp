/*
 * Tests the checked WAV writer: each test writes a stereo 441 Hz sine through `writeSine` in
 * 300-frame blocks, calls `finish()`, and then judges the result. Results come from the writer's
 * own answers and, where it matters, from reading the file back with the framework's readers. The
 * size-limit test first measures the complete file size for a bit depth with `completeFileBytes`.
 * It then reruns the same writes under byte limits below, at and above that size, and expects
 * success only when the limit leaves room for the whole file.
 */
#include <gtest/gtest.h>

#include "services/CheckedWavWriter.h"
#include "support/FileSizeLimit.h"
#include "support/FixtureFiles.h"

#include <cmath>

using namespace tesseran;

namespace tesseran
{
    /** The frames a writer has taken so far. */
    struct CheckedWavWriterTestAccess
    {
        // Reads the writer's private `framesWritten` member, so a test can check that every frame
        // handed over was counted.
        static juce::int64 framesWritten (const CheckedWavWriter& writer) { return writer.framesWritten; }
    };
}

namespace
{
    constexpr double rate = 48000.0;
    constexpr int frames = 20000, writeBlock = 300;
    constexpr size_t bufferBytes = 32768;

    // Writes the sine in blocks, as a render does; false as soon as a write is refused.
    bool writeSine (CheckedWavWriter& writer, const juce::AudioBuffer<float>& sine)
    {
        // One reused two-channel block; only its first n frames are filled and passed on, so a
        // short last block writes no stale samples.
        juce::AudioBuffer<float> block (2, writeBlock);

        for (int start = 0; start < sine.getNumSamples(); start += writeBlock)
        {
            // With 20000 frames this gives 66 blocks of 300 and a last block of 200 (66 × 300 =
            // 19800).
            const auto n = juce::jmin (writeBlock, sine.getNumSamples() - start);

            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, sine, channel, start, n);

            // Stops at the first refused block, so a failure part-way reports false without trying
            // the rest.
            if (! writer.write (block, n))
                return false;
        }

        return true;
    }

    // Writes the whole sine with the given bit depth and no size limit, and returns the file's
    // size on disk as the reference for a complete file.
    juce::int64 completeFileBytes (const test::TemporaryFolder& folder, int bits, const juce::AudioBuffer<float>& sine)
    {
        const auto file = folder.getFile ("measure.wav");
        CheckedWavWriter writer (file, rate, 2, bits, bufferBytes);
        // A failed measuring write is reported through `EXPECT_TRUE`, but the size is still
        // returned, so the later checks compare against whatever was written.
        EXPECT_TRUE (writeSine (writer, sine) && writer.finish());
        const auto bytes = file.getSize();
        // The measuring file is removed so the folder holds only what the limited runs write.
        file.deleteFile();
        return bytes;
    }
} // namespace

TEST (CheckedWavWriter, WritesEveryFormatWholeAndExactlyAsLong)
{
    const test::TemporaryFolder folder;
    const auto sine = test::makeSine (2, frames, rate, 441.0, 0.7f);

    struct Format
    {
        int bits;
        bool floatingPoint;
        float tolerance;
    };

    // The tolerances allow two quantisation steps: 16-bit steps are 2^-15, so the tolerance is
    // 2^-14 = 1/16384; 24-bit steps are 2^-23, so it is 2^-22. 32-bit float must round-trip
    // exactly.
    for (const auto& format : { Format { 16, false, 1.0f / 16384.0f }, Format { 24, false, 1.0f / 4194304.0f },
                                Format { 32, true, 0.0f } })
    {
        const auto file = folder.getFile ("out" + juce::String (format.bits) + ".wav");
        CheckedWavWriter writer (file, rate, 2, format.bits, bufferBytes);
        ASSERT_TRUE (writer.isOpen());
        ASSERT_TRUE (writeSine (writer, sine));
        EXPECT_EQ (CheckedWavWriterTestAccess::framesWritten (writer), frames);
        EXPECT_TRUE (writer.finish()) << format.bits;
        // Uses the full 20000-frame sine with a count of 10; the point is only that any write
        // after `finish()` is refused.
        EXPECT_FALSE (writer.write (sine, 10)) << "a finished writer takes nothing more";

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, (unsigned int) format.bits);
        EXPECT_EQ (reader->usesFloatingPointData, format.floatingPoint);

        juce::AudioBuffer<float> back (2, frames);
        // The two trailing `true` arguments read the file's left and right channels into the
        // buffer's two channels.
        ASSERT_TRUE (reader->read (&back, 0, frames, 0, true, true));

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < frames; ++i)
                ASSERT_NEAR (back.getSample (channel, i), sine.getSample (channel, i), format.tolerance)
                    << format.bits << " bits, frame " << i;
    }
}

TEST (CheckedWavWriter, ReportsAFileItCouldNotCreate)
{
    const test::TemporaryFolder folder;
    const auto notAFolder = folder.getFile ("plain.txt");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file, not a folder"));

    CheckedWavWriter writer (notAFolder.getChildFile ("out.wav"), rate, 2, 24, bufferBytes);
    EXPECT_FALSE (writer.isOpen());
    EXPECT_FALSE (writer.write (test::makeSine (2, 100, rate, 441.0), 100));
    EXPECT_FALSE (writer.finish());
}

// On a full disk the framework's stream drops what it cannot write as it flushes and closes, and the
// header rewritten on closing still claims every frame: only a check of the file on the disk shows
// that the file is short. CI runs as root, so a file-size limit stands in for the full disk.
TEST (CheckedWavWriter, FailsWhenTheDiskTookLessThanTheWholeFile)
{
    const test::TemporaryFolder folder;
    const auto sine = test::makeSine (2, frames, rate, 441.0);

    for (const auto bits : { 16, 32 })
    {
        const auto complete = completeFileBytes (folder, bits, sine);
        // The sample data alone takes frames × 2 channels × bits / 8 = frames × bits / 4 bytes
        // (80000 at 16 bits), so a complete file must exceed it by its header.
        ASSERT_GT (complete, (juce::int64) frames * bits / 4);

        struct Limit
        {
            const char* name;
            juce::int64 bytes;
        };

        for (const auto& limit : { Limit { "inside the header", 20 }, Limit { "halfway", complete / 2 },
                                   Limit { "one byte short", complete - 1 }, Limit { "exactly enough", complete } })
        {
            const auto file = folder.getFile ("limited.wav");
            // Clears the previous limit's file so each run starts from no file at all.
            file.deleteFile();

            // The lambda returns 0 only when the writer opened, took every block and finished
            // whole; that code is compared below with what the limit allows.
            const auto finished = test::runUnderFileSizeLimit (limit.bytes, [&]
            {
                CheckedWavWriter writer (file, rate, 2, bits, bufferBytes);
                const auto written = writer.isOpen() && writeSine (writer, sine);
                const auto whole = writer.finish();
                return written && whole ? 0 : 1;
            });

            // Only a limit of at least the complete size may succeed; even one byte short must be
            // reported as a failure.
            EXPECT_EQ (finished, limit.bytes >= complete ? 0 : 1) << bits << " bits, " << limit.name;
        }
    }
}
