/*
 * Runs one set of tests over both the checked FLAC and the checked Ogg Vorbis formats. For each
 * case, SetUp encodes a two-channel 48 kHz sine once with the framework's own writer, and each
 * test opens those bytes through the checked format via openReader. The tests check the stated
 * stream, the decoded samples, reads of arbitrary ranges against one sequential read, reads past
 * the end, and refusal of bytes that are not the format. Two FLAC-only tests forge the length
 * stated in the header. One checks that frames are counted when no length is stated, and the other
 * that a read past the real frames fails.
 */
#include <gtest/gtest.h>

#include "platform/CheckedFlacFormat.h"
#include "platform/CheckedOggVorbisFormat.h"
#include "support/FixtureFiles.h"
#include "support/HeaderForgery.h"

#include <cmath>
#include <memory>

using namespace tesseran;
using namespace tesseran::test;

namespace
{
    constexpr double fixtureRate = 48000.0;
    constexpr int fixtureChannels = 2;
    // 100000 frames leaves a partial block at the end, so reads near the end cross a short last
    // block.
    constexpr int fixtureFrames = 100000; // not a whole number of codec blocks

    struct CodecCase
    {
        const char* extension;
        bool lossless;
    };

    // Lets gtest print the parameter by its extension in failure messages.
    std::ostream& operator<< (std::ostream& out, const CodecCase& c) { return out << c.extension; }

    std::unique_ptr<juce::AudioFormat> makeCheckedFormat (const juce::String& extension)
    {
        if (extension == ".flac")
            return std::make_unique<CheckedFlacFormat>();

        // Any extension other than .flac gets the Ogg Vorbis format.
        return std::make_unique<CheckedOggVorbisFormat>();
    }

    // The framework's writer for the format: the files a user brings are written by other encoders,
    // but these are the ones the build has.
    juce::MemoryBlock encode (const juce::String& extension, const juce::AudioBuffer<float>& audio)
    {
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;
        // Both writers live on the stack, and the reference picks one of them for the rest of the
        // function.
        auto& format = extension == ".flac" ? (juce::AudioFormat&) flac : (juce::AudioFormat&) ogg;

        juce::MemoryBlock bytes;
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        // 16 bits per sample with quality option index 4. The lossless tolerance below depends on
        // these 16 bits.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), fixtureRate, fixtureChannels,
                                                                                 16, {}, 4));
        // If no writer was made, the unique_ptr still owns the stream and deletes it, and the
        // empty block fails the size check in SetUp.
        if (writer == nullptr)
            return {};

        // This runs only after the writer exists, so the stream is never both deleted here and
        // owned by the writer.
        stream.release(); // now owned by the writer
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        // Destroying the writer flushes the last block into bytes before they are returned.
        writer.reset();
        return bytes;
    }

    juce::AudioBuffer<float> makeFixtureAudio()
    {
        auto audio = makeSine (fixtureChannels, fixtureFrames, fixtureRate, 440.0, 0.5f);
        // Channel 1 is halved, so a reader that swaps channels fails the sample comparisons.
        audio.applyGain (1, 0, fixtureFrames, 0.5f); // the channels differ, so a swap shows
        return audio;
    }

    class CheckedCodecTest : public ::testing::TestWithParam<CodecCase>
    {
    protected:
        void SetUp() override
        {
            // The test stops here if the encoder produced nothing.
            bytes = encode (GetParam().extension, source);
            ASSERT_GT (bytes.getSize(), 0u);
        }

        // A reader on a stream that starts a few bytes into its data, as an embedded file would.
        std::unique_ptr<juce::AudioFormatReader> openReader (const juce::MemoryBlock& data) const
        {
            juce::MemoryOutputStream prefixed;
            prefixed.write ("JUNKJUNK", 8);
            prefixed.write (data.getData(), data.getSize());
            // The input stream copies the prefixed block, which lives only until this function
            // returns.
            auto stream = std::make_unique<juce::MemoryInputStream> (prefixed.getMemoryBlock(), true);
            // The reader must treat position 8 as the start of the audio, not position 0.
            stream->setPosition (8);
            // The reader takes ownership of the stream. Passing true also lets the format delete
            // it if opening fails.
            return std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (stream.release(), true));
        }

        const juce::AudioBuffer<float> source = makeFixtureAudio();
        // The format is built from the parameter, as is the encoding in SetUp, so both always
        // match the case.
        const std::unique_ptr<juce::AudioFormat> format = makeCheckedFormat (GetParam().extension);
        juce::MemoryBlock bytes;
    };

    const CodecCase codecCases[] { { ".flac", true }, { ".ogg", false } };
}

// The name generator drops the leading dot, naming the instances flac and ogg.
INSTANTIATE_TEST_SUITE_P (Codecs, CheckedCodecTest, ::testing::ValuesIn (codecCases),
                          [] (const auto& parameter) { return juce::String (parameter.param.extension).substring (1).toStdString(); });

TEST_P (CheckedCodecTest, DescribesTheStreamAndDecodesWhatWasWritten)
{
    const auto reader = openReader (bytes);
    ASSERT_NE (reader, nullptr);

    EXPECT_EQ (reader->sampleRate, fixtureRate);
    EXPECT_EQ ((int) reader->numChannels, fixtureChannels);
    EXPECT_EQ (reader->lengthInSamples, fixtureFrames);
    // The checked readers report float data even though the encoding holds 16-bit integers.
    EXPECT_TRUE (reader->usesFloatingPointData);

    juce::AudioBuffer<float> audio (fixtureChannels, fixtureFrames);
    ASSERT_TRUE (reader->read (&audio, 0, fixtureFrames, 0, true, true));

    for (int ch = 0; ch < fixtureChannels; ++ch)
    {
        if (GetParam().lossless)
        {
            // 16-bit samples: exact to half a step.
            for (int i = 0; i < fixtureFrames; ++i)
                ASSERT_NEAR (audio.getSample (ch, i), source.getSample (ch, i), 1.0f / 32768.0f) << "frame " << i;
        }
        else
        {
            // Lossy decoding is compared by level only. 4096 frames are skipped at each end, where
            // the codec's edges differ most.
            EXPECT_NEAR (audio.getRMSLevel (ch, 4096, fixtureFrames - 8192), source.getRMSLevel (ch, 4096, fixtureFrames - 8192), 0.01f);
        }
    }
}

TEST_P (CheckedCodecTest, ReadsAnyRangeExactlyAsASequentialReadDoes)
{
    const auto reader = openReader (bytes);
    ASSERT_NE (reader, nullptr);

    juce::AudioBuffer<float> whole (fixtureChannels, fixtureFrames);
    ASSERT_TRUE (reader->read (&whole, 0, fixtureFrames, 0, true, true));

    // Backwards, far forwards, near forwards, up to the end, a single frame and inside the first block.
    const std::pair<int, int> ranges[] { { 50000, 3000 }, { 100, 5000 },   { 90000, 1000 }, { 91500, 700 },
                                         { 99500, 500 },  { 33333, 1 },    { 7, 64 },       { 25001, 4410 } };

    for (const auto& [start, count] : ranges)
    {
        juce::AudioBuffer<float> part (fixtureChannels, count);
        ASSERT_TRUE (reader->read (&part, 0, count, start, true, true)) << "range at " << start;

        for (int ch = 0; ch < fixtureChannels; ++ch)
            for (int i = 0; i < count; ++i)
                ASSERT_NEAR (part.getSample (ch, i), whole.getSample (ch, start + i), 1.0e-6f)
                    << "frame " << start + i << ", channel " << ch;
    }

    // Past the end there is only silence, and that is no failure.
    juce::AudioBuffer<float> beyond (fixtureChannels, 256);
    // The read starts 128 frames before the end, so half of it lies past the audio.
    ASSERT_TRUE (reader->read (&beyond, 0, 256, fixtureFrames - 128, true, true));
    EXPECT_EQ (beyond.getMagnitude (128, 128), 0.0f);
    // The first half must still hold real audio, so an all-silent buffer does not pass.
    EXPECT_GT (beyond.getMagnitude (0, 128), 0.0f);
}

TEST_P (CheckedCodecTest, RefusesWhatIsNotItsFormatAndLeavesTheStreamToTheCaller)
{
    juce::Random random (5);
    juce::MemoryBlock noise (8192);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    // The first 20 bytes of a valid encoding, which is too short to be a whole header.
    const juce::MemoryBlock halfAHeader (bytes.getData(), 20);

    const juce::MemoryBlock* notStreams[] { &noise, &halfAHeader };

    for (const auto* data : notStreams)
    {
        auto stream = std::make_unique<juce::MemoryInputStream> (*data, false);
        // Passing false keeps the stream ours when the format refuses it.
        EXPECT_EQ (format->createReaderFor (stream.get(), false), nullptr);
        EXPECT_TRUE (stream->setPosition (0)); // still ours, and usable
    }

    juce::MemoryOutputStream out;
    // Neither checked format writes, so asking for a writer always yields nullptr.
    EXPECT_EQ (format->createWriterFor (&out, fixtureRate, 2, 16, {}, 0), nullptr);
}

//==============================================================================
TEST (CheckedFlacFormat, CountsTheFramesOfAStreamThatStatesNoLength)
{
    const auto source = makeFixtureAudio();
    auto bytes = encode (".flac", source);
    // Rewrites the stated length in the header to 0, which the format takes as no length given.
    ASSERT_TRUE (forgeHeader (bytes, ".flac", 0));

    CheckedFlacFormat format;
    // Without a stated length the reader decodes the stream once to count its frames before
    // reporting lengthInSamples.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, fixtureFrames);

    // After the count the stream is read again from its start.
    juce::AudioBuffer<float> audio (fixtureChannels, fixtureFrames);
    ASSERT_TRUE (reader->read (&audio, 0, fixtureFrames, 0, true, true));
    // The last frame of channel 1 and an early frame of channel 0 show the count kept the whole
    // stream and the reread started at the beginning.
    EXPECT_NEAR (audio.getSample (1, fixtureFrames - 1), source.getSample (1, fixtureFrames - 1), 1.0f / 32768.0f);
    EXPECT_NEAR (audio.getSample (0, 1), source.getSample (0, 1), 1.0f / 32768.0f);
}

TEST (CheckedFlacFormat, AReadBeyondTheFramesThereFailsAndLeavesSilence)
{
    // The framework's reader fills what is missing with zeros and reports success.
    auto bytes = encode (".flac", makeFixtureAudio());
    // The header now promises 200000 frames, twice what the stream holds.
    ASSERT_TRUE (forgeHeader (bytes, ".flac", 2 * fixtureFrames));

    CheckedFlacFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 2 * fixtureFrames);

    juce::AudioBuffer<float> audio (fixtureChannels, 2000);
    // This range ends exactly at the last real frame, so it succeeds.
    EXPECT_TRUE (reader->read (&audio, 0, 2000, fixtureFrames - 2000, true, true));
    // This range starts 1000 frames before the real end. The real half is filled and the rest
    // stays zero, and the read still returns false.
    EXPECT_FALSE (reader->read (&audio, 0, 2000, fixtureFrames - 1000, true, true));
    EXPECT_GT (audio.getMagnitude (0, 1000), 0.0f);
    EXPECT_EQ (audio.getMagnitude (1000, 1000), 0.0f);
}
