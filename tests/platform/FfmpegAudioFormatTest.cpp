/*
 * Tests the FFmpeg-backed reader for MP3 and WMA against files that ffmpeg encodes during SetUp
 * from a sine written as 16-bit WAV. The parameterised cases check what the reader reports, the
 * decoded pitch and level, reads of arbitrary ranges, reads from a prefixed memory stream, loading
 * through loadSampleFile, and the error code for truncated or damaged files. The plain tests cover
 * a stream with no stated length, joined files and bytes after the audio, the extensions claimed,
 * and refusal of undecodable data while the stream stays with the caller. Length checks allow
 * codecPaddingFrames of slack, because encoders add silence at the edges.
 */
#include <gtest/gtest.h>

#include "core/SampleFiles.h"
#include "platform/FfmpegAudioFormat.h"
#include "support/FixtureFiles.h"

#include <cmath>

using namespace tesseran;
using namespace tesseran::test;

namespace
{
    // Mean frequency from the positive-going zero crossings, interpolated between samples.
    double measureFrequency (const float* samples, int count, double sampleRate)
    {
        // Both stay at -1 until the first rising crossing is found.
        double first = -1.0, last = -1.0;
        int periods = 0;

        for (int i = 1; i < count; ++i)
        {
            // A rising crossing is a negative sample followed by one at or above zero.
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            {
                // Linear interpolation between the two samples. For -0.1 followed by 0.3, the
                // crossing lies 0.1 / 0.4 = 0.25 of a sample after i - 1.
                const auto crossing = (i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);

                // The first crossing only anchors the count, so periods counts the gaps between
                // crossings, not the crossings themselves.
                if (first < 0.0)
                    first = crossing;
                else
                    ++periods;

                last = crossing;
            }
        }

        // Whole periods over the time they span. At 44100 Hz, 440 periods spanning 44100 samples
        // give 440 Hz. Fewer than two crossings give 0.
        return periods > 0 ? periods * sampleRate / (last - first) : 0.0;
    }

    // Any NaN or infinity in any channel fails the whole buffer.
    bool allFinite (const juce::AudioBuffer<float>& audio)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (! std::isfinite (audio.getSample (ch, i)))
                    return false;

        return true;
    }

    struct CodecCase
    {
        const char* extension;
        double sampleRate;
        int channels;
        double frequencyHz;
    };

    std::ostream& operator<< (std::ostream& out, const CodecCase& c)
    {
        // Prints the whole case so a failing instance names its codec, rate, channels and tone.
        return out << c.extension << ' ' << c.sampleRate << " Hz, " << c.channels << " channel(s), " << c.frequencyHz << " Hz";
    }

    constexpr double fixtureSeconds = 3.0;
    constexpr float fixtureAmplitude = 0.5f;

    // Encoders add silence before and after the audio (MP3 frames of 1152, WMA frames of 2048); the
    // decoders remove what the container records, so a little may remain.
    constexpr juce::int64 codecPaddingFrames = 4096;

    class FfmpegCodecTest : public ::testing::TestWithParam<CodecCase>
    {
    protected:
        void SetUp() override
        {
            // The macro runs first, before anything is written or encoded.
            VANTIL_SKIP_WITHOUT_FFMPEG();

            const auto& c = GetParam();
            // For example, 3 s at 44100 Hz gives 132300 frames, the count every length check
            // compares against.
            sourceFrames = (int) (fixtureSeconds * c.sampleRate);
            const auto wav = folder.getFile ("source.wav");
            // The source is written as 16-bit WAV, which ffmpeg then encodes.
            ASSERT_TRUE (writeWavFile (wav, makeSine (c.channels, sourceFrames, c.sampleRate, c.frequencyHz, fixtureAmplitude),
                                       c.sampleRate, 16));

            encoded = folder.getFile (juce::String ("tone") + c.extension);
            // Any extension other than .mp3 is encoded as WMA.
            const auto made = juce::String (c.extension) == ".mp3" ? encodeMp3 (wav, encoded) : encodeWma (wav, encoded);
            ASSERT_TRUE (made) << "ffmpeg could not make " << encoded.getFullPathName();
        }

        std::unique_ptr<juce::AudioFormatReader> openReader() const
        {
            // Opening through the shared manager means the FFmpeg format must be the one chosen
            // for these extensions; the test below checks its name.
            return std::unique_ptr<juce::AudioFormatReader> (getSharedFormatManager().createReaderFor (encoded));
        }

        TemporaryFolder folder;
        juce::File encoded;
        int sourceFrames = 0;
    };

    // MP3 is tested at three rates, including 22050 Hz, and both codecs at mono 48 kHz.
    const CodecCase codecCases[] {
        { ".mp3", 44100.0, 2, 440.0 },
        { ".mp3", 48000.0, 1, 1000.0 },
        { ".mp3", 22050.0, 2, 220.0 },
        { ".wma", 44100.0, 2, 440.0 },
        { ".wma", 48000.0, 1, 1000.0 },
    };
}

INSTANTIATE_TEST_SUITE_P (Codecs, FfmpegCodecTest, ::testing::ValuesIn (codecCases));

TEST_P (FfmpegCodecTest, ReportsTheStreamAndDecodesItsPitchAndLevel)
{
    const auto& c = GetParam();
    const auto reader = openReader();
    ASSERT_NE (reader, nullptr);

    // Confirms that the FFmpeg format, not some other registered format, opened the file.
    EXPECT_EQ (reader->getFormatName(), juce::String (FfmpegAudioFormat::formatName));
    EXPECT_EQ (reader->sampleRate, c.sampleRate);
    EXPECT_EQ ((int) reader->numChannels, c.channels);
    // The reported length may differ from the source only by the padding the codec adds.
    EXPECT_NEAR ((double) reader->lengthInSamples, (double) sourceFrames, (double) codecPaddingFrames);

    // The buffer holds every reported frame, so the read below also checks that all of them can be
    // read.
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, audio.getNumSamples()));
    EXPECT_TRUE (allFinite (audio));

    // Measure away from the edges, where the codec fades in and out.
    const auto start = (int) c.sampleRate / 4;
    // For 44100 Hz the start is 11025, so a quarter-second is left out at each end.
    const auto count = audio.getNumSamples() - 2 * start;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        // The tolerance is 0.2 % of the tone: 0.88 Hz for 440 Hz and 2 Hz for 1000 Hz.
        EXPECT_NEAR (measureFrequency (audio.getReadPointer (ch, start), count, c.sampleRate), c.frequencyHz,
                     c.frequencyHz * 0.002) << "channel " << ch;
        // A sine of amplitude 0.5 has an RMS level of 0.5 / sqrt(2), about 0.354. Codec loss is
        // allowed up to 0.02.
        EXPECT_NEAR (audio.getRMSLevel (ch, start, count), fixtureAmplitude / std::sqrt (2.0f), 0.02f) << "channel " << ch;
    }
}

TEST_P (FfmpegCodecTest, ReadsAnyRangeExactlyAsASequentialReadDoes)
{
    const auto reader = openReader();
    ASSERT_NE (reader, nullptr);

    // The ranges are derived from the reported length, because the decoded length varies with
    // codec and rate.
    const auto length = (int) reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    juce::AudioBuffer<float> whole (channels, length);
    ASSERT_TRUE (reader->read (whole.getArrayOfWritePointers(), channels, 0, length));

    // Backwards, far forwards, near forwards, overlapping the end and starting inside the first frame.
    const std::pair<int, int> ranges[] { { length / 2, 3000 },     { 100, 5000 },         { length - 20000, 1000 },
                                         { length - 18000, 700 }, { length / 3, 1 },      { length - 500, 500 },
                                         { 7, 64 },                { length / 4 + 1, 4410 } };

    for (const auto& [start, count] : ranges)
    {
        juce::AudioBuffer<float> part (channels, count);
        // This overload takes the start frame before the count, the reverse of the buffer-based
        // read in the checked-format tests.
        ASSERT_TRUE (reader->read (part.getArrayOfWritePointers(), channels, start, count)) << "range at " << start;

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < count; ++i)
                ASSERT_NEAR (part.getSample (ch, i), whole.getSample (ch, start + i), 1.0e-6f)
                    << "frame " << start + i << ", channel " << ch;
    }

    // Past the end there is only silence, and that is no failure.
    juce::AudioBuffer<float> beyond (channels, 256);
    // Starts 128 frames before the end. The read must succeed, and the part past the end must be
    // zero.
    ASSERT_TRUE (reader->read (beyond.getArrayOfWritePointers(), channels, length - 128, 256));
    EXPECT_EQ (beyond.getMagnitude (128, 128), 0.0f);
}

TEST_P (FfmpegCodecTest, ReadsFromAnyStreamNotOnlyFiles)
{
    juce::MemoryBlock bytes;
    // The exact bytes of the encoded file, so both readers decode the same data.
    ASSERT_TRUE (encoded.loadFileAsData (bytes));

    // A stream that does not start at the beginning of its data.
    juce::MemoryOutputStream prefixed;
    prefixed.write ("JUNKJUNK", 8);
    prefixed.write (bytes.getData(), bytes.getSize());
    auto stream = std::make_unique<juce::MemoryInputStream> (prefixed.getMemoryBlock(), true);
    // The reader has to treat position 8 as the start of the file.
    stream->setPosition (8);

    FfmpegAudioFormat format;
    // Ownership of the stream passes to the reader.
    std::unique_ptr<juce::AudioFormatReader> fromMemory (format.createReaderFor (stream.release(), true));
    const auto fromFile = openReader();

    ASSERT_NE (fromMemory, nullptr);
    ASSERT_NE (fromFile, nullptr);
    EXPECT_EQ (fromMemory->lengthInSamples, fromFile->lengthInSamples);

    const auto channels = (int) fromFile->numChannels;
    juce::AudioBuffer<float> a (channels, 4096), b (channels, 4096);
    // Both reads take the same 4096 frames from frame 20000, well inside the audio.
    ASSERT_TRUE (fromMemory->read (a.getArrayOfWritePointers(), channels, 20000, 4096));
    ASSERT_TRUE (fromFile->read (b.getArrayOfWritePointers(), channels, 20000, 4096));

    for (int ch = 0; ch < channels; ++ch)
        EXPECT_EQ (juce::FloatVectorOperations::findMaximum (a.getReadPointer (ch), 4096),
                   juce::FloatVectorOperations::findMaximum (b.getReadPointer (ch), 4096));
}

TEST_P (FfmpegCodecTest, LoadsAsASample)
{
    const auto& c = GetParam();
    // Loads through the same path a user's file takes, limited to maximumSampleSeconds.
    const auto result = loadSampleFile (encoded, maximumSampleSeconds);

    // Code 0 is success. The message explains any other code.
    ASSERT_EQ (result.code, 0) << result.message;
    ASSERT_NE (result.sample, nullptr);
    EXPECT_EQ (result.sample->sampleRate, c.sampleRate);
    // The channel count is checked both as reported and as held in the loaded audio.
    EXPECT_EQ (result.sample->originalNumChannels, c.channels);
    EXPECT_EQ (result.sample->audio.getNumChannels(), c.channels);
    EXPECT_NEAR ((double) result.sample->audio.getNumSamples(), (double) sourceFrames, (double) codecPaddingFrames);
    // The fingerprint must be 64 characters long.
    EXPECT_EQ (result.sample->fingerprint.length(), 64);
}

TEST_P (FfmpegCodecTest, NeverPassesOffMissingOrDamagedAudioAsSilence)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (encoded.loadFileAsData (bytes));
    const auto extension = juce::String (GetParam().extension);

    // The second half cut off: either no reader opens, or the read fails where the promised audio is
    // missing; a full-length sample padded with silence would be wrong.
    const auto truncated = folder.getFile ("truncated" + extension);
    // Keeps only the first half of the bytes.
    ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    const auto cut = loadSampleFile (truncated, maximumSampleSeconds);

    // A load that succeeds must hold clearly less than the source, below three quarters of its
    // frames. Otherwise it must fail with code 3, the code the refused-file test pairs with its
    // decode message.
    if (cut.code == 0)
        EXPECT_LT (cut.sample->audio.getNumSamples(), sourceFrames * 3 / 4);
    else
        EXPECT_EQ (cut.code, 3) << cut.message;

    // Noise written over the middle: the frames there cannot be decoded, and skipping them would pass
    // the file off as whole.
    juce::Random random (99);
    // Overwrites a tenth of the file with random bytes, starting a third of the way in. The fixed
    // seed makes the damage the same on every run.
    for (auto i = bytes.getSize() / 3; i < bytes.getSize() / 3 + bytes.getSize() / 10; ++i)
        bytes[i] = (char) random.nextInt (256);
    const auto damaged = folder.getFile ("damaged" + extension);
    ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto noisy = loadSampleFile (damaged, maximumSampleSeconds);
    // Damage in the middle must fail the whole load, not yield a shorter or partly silent sample.
    EXPECT_EQ (noisy.code, 3) << noisy.message;
    EXPECT_EQ (noisy.sample, nullptr);
}

//==============================================================================
TEST (FfmpegAudioFormat, CountsTheFramesOfAStreamThatStatesNoLength)
{
    // The macro runs before the temporary folder and files are made.
    VANTIL_SKIP_WITHOUT_FFMPEG();

    // Constant bit rate without the Xing header: the container only guesses the length from the bit
    // rate, so the reader decodes the stream once to count it.
    TemporaryFolder folder;
    constexpr double rate = 44100.0;
    // 2.5 s at 44100 Hz is 110250 frames.
    const auto frames = (int) (2.5 * rate);
    const auto wav = folder.getFile ("source.wav");
    const auto mp3 = folder.getFile ("plain.mp3");
    ASSERT_TRUE (writeWavFile (wav, makeSine (1, frames, rate, 440.0), rate, 16));
    // Disabling the Xing header leaves the container without a stated frame count.
    ASSERT_TRUE (encodeWithFfmpeg (wav, mp3, { "-codec:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0" }));

    std::unique_ptr<juce::AudioFormatReader> reader (getSharedFormatManager().createReaderFor (mp3));
    ASSERT_NE (reader, nullptr);
    ASSERT_GE (reader->lengthInSamples, frames);
    // The counted length may exceed the source only by the encoder's padding.
    ASSERT_LE (reader->lengthInSamples, frames + codecPaddingFrames);

    // Every counted frame is there to read, and the tone lasts to the source's end.
    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (1, length);
    ASSERT_TRUE (reader->read (audio.getArrayOfWritePointers(), 1, 0, length));

    int lastAudible = -1;
    // Finds the last sample louder than 0.01, which should be where the tone ends.
    for (int i = 0; i < length; ++i)
        if (std::abs (audio.getSample (0, i)) > 0.01f)
            lastAudible = i;

    // The tone must last to within 100 frames of the source's end, so the count did not cut off
    // audio.
    EXPECT_GE (lastAudible, frames - 100);

    // A backward range read after the count is still exact.
    juce::AudioBuffer<float> part (1, 2000);
    ASSERT_TRUE (reader->read (part.getArrayOfWritePointers(), 1, length / 2, 2000));
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (part.getSample (0, i), audio.getSample (0, length / 2 + i)) << "frame " << length / 2 + i;
}

// What lies around whole frames is no damage: MP3 files joined end to end (the later one's tag between
// the frames) and bytes after the audio (zeros a copy left, a tag's remains) load as the audio they hold.
TEST (FfmpegAudioFormat, LoadsJoinedMp3FilesAndBytesAfterTheAudio)
{
    VANTIL_SKIP_WITHOUT_FFMPEG();

    TemporaryFolder folder;
    constexpr double rate = 44100.0;
    // 3 s at 44100 Hz is 132300 frames per file.
    const auto frames = (int) (3.0 * rate);
    const auto wav = folder.getFile ("source.wav");
    const auto plain = folder.getFile ("plain.mp3");
    const auto tagged = folder.getFile ("tagged.mp3");
    ASSERT_TRUE (writeWavFile (wav, makeSine (2, frames, rate, 441.0, 0.4f), rate, 16));
    ASSERT_TRUE (encodeMp3 (wav, plain));
    // The second file carries a title tag, so after joining, that tag sits between the two files'
    // frames.
    ASSERT_TRUE (encodeWithFfmpeg (wav, tagged, { "-codec:a", "libmp3lame", "-b:a", "192k", "-metadata", "title=Second" }));

    juce::MemoryBlock first, second;
    ASSERT_TRUE (plain.loadFileAsData (first));
    ASSERT_TRUE (tagged.loadFileAsData (second));

    // The first block is taken by value, so each case appends to its own copy and `first` stays
    // unchanged.
    const auto joined = [] (juce::MemoryBlock a, const juce::MemoryBlock& b)
    {
        a.append (b.getData(), b.getSize());
        return a;
    };

    // 500 random bytes from a fixed seed, to follow the audio in the last case.
    juce::MemoryBlock noise (500);
    juce::Random (5).fillBitsRandomly (noise.getData(), noise.getSize());

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        int expectedFrames;
    };

    const Case cases[] {
        { "two files joined", joined (first, second), 2 * frames },
        { "a few zeros after the audio", joined (first, juce::MemoryBlock (10, true)), frames },
        { "zeros after the audio", joined (first, juce::MemoryBlock (1000, true)), frames },
        { "random bytes after the audio", joined (first, noise), frames },
    };

    for (const auto& c : cases)
    {
        // Labels any failure in this iteration with the case name.
        SCOPED_TRACE (c.what);
        // Every case overwrites the same file, replacing the previous case's bytes.
        const auto file = folder.getFile ("loaded.mp3");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        const auto result = loadSampleFile (file, maximumSampleSeconds);
        EXPECT_EQ (result.code, 0) << result.message;

        if (result.sample != nullptr)
        {
            // The tolerance is doubled because each joined file can carry its own padding.
            EXPECT_NEAR ((double) result.sample->audio.getNumSamples(), (double) c.expectedFrames, (double) 2 * codecPaddingFrames);
        }
    }
}

TEST (FfmpegAudioFormat, ClaimsMp3AndWmaAndWritesNothing)
{
    FfmpegAudioFormat format;

    EXPECT_EQ (format.getFileExtensions(), juce::StringArray ({ ".mp3", ".wma" }));
    // The uppercase .MP3 is accepted, so extensions match regardless of case.
    EXPECT_TRUE (format.canHandleFile (juce::File ("/music/loop.MP3")));
    EXPECT_TRUE (format.canHandleFile (juce::File ("/music/loop.wma")));
    EXPECT_FALSE (format.canHandleFile (juce::File ("/music/loop.wav")));

    juce::MemoryOutputStream out;
    // The format is read-only, so it gives no writer.
    EXPECT_EQ (format.createWriterFor (&out, 44100.0, 2, 16, {}, 0), nullptr);
}

TEST (FfmpegAudioFormat, RefusesWhatItCannotDecodeAndLeavesTheStreamToTheCaller)
{
    TemporaryFolder folder;
    const auto wav = folder.getFile ("real.wav");
    ASSERT_TRUE (writeWavFile (wav, makeSine (2, 44100, 44100.0, 440.0), 44100.0));

    juce::MemoryBlock wavBytes;
    ASSERT_TRUE (wav.loadFileAsData (wavBytes));

    juce::Random random (1234);
    juce::MemoryBlock noise (65536);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    // Plain text that no demuxer should take as audio.
    const juce::String text ("This is a text file, not audio.\n");

    struct Refused
    {
        const char* what;
        juce::MemoryBlock bytes;
    };

    const Refused cases[] {
        { "empty", {} },
        { "random bytes", noise },
        { "text", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) },
        { "a WAV file, which no allowed demuxer reads", wavBytes },
        { "an MP3 frame header and nothing else", juce::MemoryBlock ("\xff\xfb\x90\x64", 4) },
        { "an ASF header object cut short", juce::MemoryBlock ("\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c", 16) },
    };

    FfmpegAudioFormat format;

    for (const auto& c : cases)
    {
        // This stream does not copy the bytes, so the cases array must outlive it.
        auto stream = std::make_unique<juce::MemoryInputStream> (c.bytes.getData(), c.bytes.getSize(), false);
        // Passing false keeps the stream with the caller when the format refuses it.
        EXPECT_EQ (format.createReaderFor (stream.get(), false), nullptr) << c.what;

        // The stream still belongs to us and is usable.
        EXPECT_TRUE (stream->setPosition (0)) << c.what;

        // Each refused input is also loaded as a file under both extensions, so the file's name
        // cannot make it load.
        for (const auto* extension : { ".mp3", ".wma" })
        {
            const auto file = folder.getFile (juce::String ("refused") + extension);
            // deleteFile also succeeds when no file exists yet, so each pass starts from an empty
            // file.
            ASSERT_TRUE (file.deleteFile() && file.create().wasOk());
            // For the empty case the write is skipped, and the file stays as created, with zero
            // bytes.
            ASSERT_TRUE (c.bytes.isEmpty() || file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

            const auto result = loadSampleFile (file, maximumSampleSeconds);
            EXPECT_EQ (result.code, 3) << c.what << extension;
            EXPECT_EQ (result.sample, nullptr);
            // The message names the file with its extension and must match this exact text.
            EXPECT_EQ (result.message, juce::String ("Could not decode 'refused") + extension
                                           + "'. The file may be corrupt or use an unsupported encoding.")
                << c.what << extension;
        }
    }
}
