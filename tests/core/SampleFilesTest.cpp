/*
 * Exercises the sample-file functions: the format registry and extension check, the refusal codes
 * and messages of loadSampleFile, decoding of several formats and channel layouts, SHA-256
 * fingerprints, the waveform overview, tempo detection, cancellation and allocation failure. Each
 * test writes its fixtures into its own TemporaryFolder. Most are WAV files made from synthetic
 * buffers; others are bare 44-byte headers whose fields claim sizes or rates the file does not
 * hold. A load result carries a code, a message and a sample, and each refusal checked here has a
 * null sample.
 */
#include <gtest/gtest.h>

#include "core/SampleFiles.h"
#include "support/FixtureFiles.h"
#include "support/Polling.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#if JUCE_LINUX || JUCE_MAC
 #include <fcntl.h>
 #include <sys/resource.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using namespace tesseran;
using namespace tesseran::test;

namespace
{
    // Shared tail of the unsupported-type messages. It starts with the quote that closes a
    // non-empty extension, so substring (1) drops that quote when the extension is empty and the
    // message already ends in ''.
    const juce::String supportedFormatsSentence ("'. VANTIL loads WAV, AIFF, FLAC, MP3, OGG and WMA audio.");

    // The digest as the system's own sha256sum program computes it, or empty when it is not installed.
    juce::String sha256sum (const juce::File& file)
    {
        juce::String output;
        if (runProgram ({ "sha256sum", file.getFullPathName() }, &output) != 0)
            return {};

        // sha256sum prints the digest, then a space and the path; only the first field is kept.
        return output.upToFirstOccurrenceOf (" ", false, false).trim();
    }

    // Creates the parent folder first, so names with a folder part such as a.b/loop can be
    // written; the default depth is 24 bits.
    bool writeFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits = 24)
    {
        return file.getParentDirectory().createDirectory().wasOk() && writeWavFile (file, audio, sampleRate, bits);
    }

    // Each channel a different constant, so that a wrong channel shows.
    juce::AudioBuffer<float> makeChannelLevels (int channels, int frames)
    {
        // Channel 0 holds 0.1, channel 1 holds 0.2, and so on up to 0.6 for six channels.
        juce::AudioBuffer<float> audio (channels, frames);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.1f * (float) (ch + 1), frames);

        return audio;
    }

    juce::AudioBuffer<float> makeRamp (int frames)
    {
        // Sample i holds the value i, which a float represents exactly up to 2^24 and so across
        // the largest ramp of 2000003 frames.
        juce::AudioBuffer<float> audio (1, frames);
        for (int i = 0; i < frames; ++i)
            audio.setSample (0, i, (float) i);

        return audio;
    }
}

//==============================================================================
TEST (SampleFiles, TheSharedManagerKnowsEveryFormatOnceInRegistrationOrder)
{
    EXPECT_EQ (getSupportedFileWildcard(), "*.wav;*.bwf;*.aiff;*.aif;*.flac;*.ogg;*.mp3;*.wma");

    // Any thread may be the first to ask; all get the one manager.
    std::atomic<juce::AudioFormatManager*> seen[8] {};
    std::vector<std::thread> threads;

    for (auto& slot : seen)
        threads.emplace_back ([&slot] { slot = &getSharedFormatManager(); });

    for (auto& thread : threads)
        thread.join();

    for (auto& slot : seen)
        EXPECT_EQ (slot.load(), &getSharedFormatManager());
}

TEST (SampleFiles, AFileIsSupportedByTheExtensionOfItsNameAlone)
{
    // Only the text after the last dot of the file name counts, and case is ignored. A dot in a
    // folder name, a trailing dot or .wav.txt is not supported, while a name that is only .wav is.
    const std::pair<const char*, bool> cases[] {
        { "/music/loop.wav", true },    { "/music/loop.WAV", true },   { "/music/loop.bwf", true },
        { "/music/loop.aif", true },    { "/music/loop.aiff", true },  { "/music/loop.flac", true },
        { "/music/loop.ogg", true },    { "/music/loop.Mp3", true },   { "/music/loop.wma", true },
        { "/music/loop", false },       { "/music/loop.", false },     { "/music/a.b/loop", false },
        { "/music/loop.xyz", false },   { "/music/loop.wav.txt", false }, { "/music/.wav", true },
    };

    for (const auto& [path, supported] : cases)
        EXPECT_EQ (isSupportedAudioFile (juce::File (path)), supported) << path;
}

//==============================================================================
TEST (SampleFiles, RefusesWithTheCodeAndMessageForEachReason)
{
    TemporaryFolder folder;
    const auto tone = makeSine (1, 4410, 44100.0, 440.0);

    // Dotted folder, no extension on the file: refused as unsupported with an empty extension.
    const auto dotted = folder.getFile ("a.b/loop");
    ASSERT_TRUE (writeFile (folder.getFile ("loop"), tone, 44100.0));
    ASSERT_TRUE (writeFile (folder.getFile ("loop.XYZ"), tone, 44100.0));
    ASSERT_TRUE (writeFile (dotted, tone, 44100.0));
    ASSERT_TRUE (folder.getFile ("folder.wav").createDirectory().wasOk());
    // A WAV with two channels and zero frames.
    ASSERT_TRUE (writeFile (folder.getFile ("empty.wav"), makeSilence (2, 0), 44100.0));
    ASSERT_TRUE (folder.getFile ("garbage.wav").replaceWithText ("RIFF but not really a wave file"));

    // 31.5 and 30 minutes, made small by a low rate.
    constexpr double lowRate = 1000.0;
    // 31.5 minutes at 1 kHz is 1,890,000 16-bit frames, about 3.8 MB on disk.
    ASSERT_TRUE (writeFile (folder.getFile ("long.wav"), makeSilence (1, (int) (31.5 * 60.0 * lowRate)), lowRate, 16));

    // Forged headers: 44 bytes that claim billions of frames. With a 2 GHz rate the duration looks like
    // two seconds; with 768 kHz the frame count is beyond what an int can index.
    ASSERT_TRUE (writeWavHeaderOnly (folder.getFile ("forged.wav"), 1, 0x7fffffffu, 8, 0xffffffffu));
    // 800 kHz stereo with 4000 bytes, that is 1000 frames: small enough, but the rate itself is
    // refused.
    ASSERT_TRUE (writeWavHeaderOnly (folder.getFile ("ultrasonic.wav"), 2, 800000u, 16, 4000u));
    // 0xffffffff bytes of 8-bit mono at 768 kHz is 4,294,967,295 frames, about 5592 s, or 93.2
    // minutes.
    ASSERT_TRUE (writeWavHeaderOnly (folder.getFile ("huge.wav"), 1, 768000u, 8, 0xffffffffu));

    struct Refusal
    {
        juce::File file;
        double maximumSeconds;
        int code;
        juce::String message;
    };

    const auto path = [&folder] (const char* name) { return folder.getFile (name).getFullPathName(); };

    // Codes by reason: 1 for a path that is no regular file, 2 for an unsupported extension, 3 for
    // a failed decode or read or an invalid rate, 4 for no audio, 5 for too long. juce::File() has
    // an empty path, hence the bare not-found message.
    const Refusal cases[] {
        { juce::File(), maximumSampleSeconds, 1, "File not found: " },
        { folder.getFile ("missing.wav"), maximumSampleSeconds, 1, "File not found: " + path ("missing.wav") },
        { folder.getFile ("folder.wav"), maximumSampleSeconds, 1,
          "'folder.wav' is not a regular file (a folder, a named pipe or a device), so it cannot be loaded as audio." },
        { folder.getFile ("loop"), maximumSampleSeconds, 2, "Unsupported file type ''" + supportedFormatsSentence.substring (1) },
        { folder.getFile ("loop.XYZ"), maximumSampleSeconds, 2, "Unsupported file type '.xyz" + supportedFormatsSentence },
        { dotted, maximumSampleSeconds, 2, "Unsupported file type ''" + supportedFormatsSentence.substring (1) },
        { folder.getFile ("garbage.wav"), maximumSampleSeconds, 3,
          "Could not decode 'garbage.wav'. The file may be corrupt or use an unsupported encoding." },
        { folder.getFile ("empty.wav"), maximumSampleSeconds, 4, "'empty.wav' contains no audio." },
        { folder.getFile ("long.wav"), maximumSampleSeconds, 5,
          "'long.wav' is 31.5 minutes long; the maximum is 30 minutes." },
        { folder.getFile ("forged.wav"), maximumSampleSeconds, 3, "'forged.wav' reports an invalid sample rate." },
        { folder.getFile ("ultrasonic.wav"), maximumSampleSeconds, 3, "'ultrasonic.wav' reports an invalid sample rate." },
        { folder.getFile ("huge.wav"), maximumSampleSeconds, 5, "'huge.wav' is 93.2 minutes long; the maximum is 30 minutes." },
        { folder.getFile ("huge.wav"), 1.0e7, 3, "Reading audio data from 'huge.wav' failed." },
    };

    for (const auto& c : cases)
    {
        const auto result = loadSampleFile (c.file, c.maximumSeconds);
        EXPECT_EQ (result.code, c.code) << c.file.getFullPathName();
        EXPECT_EQ (result.message, c.message) << c.file.getFullPathName();
        EXPECT_EQ (result.sample, nullptr) << c.file.getFullPathName();
    }
}

TEST (SampleFiles, AFileOfExactlyTheMaximumLengthLoads)
{
    TemporaryFolder folder;
    constexpr double lowRate = 1000.0;
    const auto file = folder.getFile ("thirty.wav");
    // 30 minutes at 1 kHz is 1,800,000 frames; a length equal to the maximum is accepted.
    ASSERT_TRUE (writeFile (file, makeSilence (1, (int) (maximumSampleSeconds * lowRate)), lowRate, 16));

    const auto result = loadSampleFile (file, maximumSampleSeconds);
    ASSERT_EQ (result.code, 0) << result.message;
    EXPECT_EQ (result.sample->audio.getNumSamples(), (int) (maximumSampleSeconds * lowRate));
}

#if JUCE_LINUX || JUCE_MAC
// Opening a named pipe for reading blocks until a writer comes. The load runs beside the test, which
// waits until either the load has answered or the pipe has a reader; in the second case the test
// opens the writing end, which lets the reader go, and the load fails.
TEST (SampleFiles, ANamedPipeIsRefusedWithoutBeingOpened)
{
    TemporaryFolder folder;
    const auto pipe = folder.getFile ("pipe.wav");
    // Creates a named pipe with a .wav name; it has no writer, so an ordinary open for reading
    // would block.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    std::atomic<bool> answered { false };
    SampleLoadResult result;
    std::thread load ([&]
    {
        result = loadSampleFile (pipe, maximumSampleSeconds);
        answered = true;
    });

    bool opened = false;
    ASSERT_TRUE (tesseran::test::waitUntil ([&]
    {
        // A writer's open that does not wait succeeds only while a reader has the pipe open.
        if (const auto writer = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); writer >= 0)
        {
            opened = true;
            ::close (writer);
        }

        // Polling stops once the load has answered or the pipe was found open; opening the writer
        // also lets a blocked reader go, so load.join() returns.
        return answered || opened;
    }));

    load.join();
    EXPECT_FALSE (opened) << "the loader opened the pipe";
    EXPECT_EQ (result.code, 1);
    EXPECT_EQ (result.message, "'pipe.wav' is not a regular file (a folder, a named pipe or a device), so it cannot be loaded as audio.");
    EXPECT_EQ (result.sample, nullptr);
}
#endif

TEST (SampleFiles, AnUpperCaseExtensionLoads)
{
    TemporaryFolder folder;
    const auto file = folder.getFile ("loop.WAV");
    ASSERT_TRUE (writeFile (file, makeSine (1, 4410, 44100.0, 440.0), 44100.0));

    const auto result = loadSampleFile (file, maximumSampleSeconds);
    EXPECT_EQ (result.code, 0) << result.message;
    EXPECT_TRUE (result.message.isEmpty());
}

//==============================================================================
namespace
{
    struct LayoutCase
    {
        int channels;
        double sampleRate;
        int bitsPerSample;
    };
}

TEST (SampleFiles, KeepsAtMostTwoChannelsAndDescribesTheFile)
{
    const LayoutCase cases[] { { 1, 44100.0, 16 }, { 2, 48000.0, 24 }, { 2, 44100.0, 32 }, { 6, 96000.0, 24 } };
    TemporaryFolder folder;

    for (const auto& c : cases)
    {
        // Half a second of frames at each rate, for example 22050 at 44.1 kHz.
        const auto frames = (int) c.sampleRate / 2;
        const auto file = folder.getFile ("layout " + juce::String (c.channels) + "-" + juce::String (c.bitsPerSample) + ".wav");
        ASSERT_TRUE (writeFile (file, makeChannelLevels (c.channels, frames), c.sampleRate, c.bitsPerSample));

        const auto result = loadSampleFile (file, maximumSampleSeconds);
        ASSERT_EQ (result.code, 0) << result.message;
        ASSERT_NE (result.sample, nullptr);

        const auto& sample = *result.sample;
        // Six channels are cut to the first two, while originalNumChannels still reports six.
        const auto usedChannels = std::min (c.channels, 2);
        SCOPED_TRACE (file.getFileName());

        EXPECT_EQ (sample.audio.getNumChannels(), usedChannels);
        EXPECT_EQ (sample.audio.getNumSamples(), frames);
        EXPECT_EQ (sample.sampleRate, c.sampleRate);
        EXPECT_EQ (sample.originalNumChannels, c.channels);
        EXPECT_EQ (sample.fullPath, file.getFullPathName());
        EXPECT_EQ (sample.fileName, file.getFileName());
        EXPECT_EQ (sample.fileSize, file.getSize());
        // 2048 buckets, since each file has at least that many frames.
        EXPECT_EQ (sample.overviewBuckets, 2048);
        EXPECT_EQ ((int) sample.overview.size(), usedChannels);

        // The file's first channels, in order.
        for (int ch = 0; ch < usedChannels; ++ch)
        {
            const auto expected = 0.1f * (float) (ch + 1);
            EXPECT_NEAR (sample.audio.getSample (ch, 0), expected, 1.0e-4f);
            EXPECT_NEAR (sample.audio.getSample (ch, frames - 1), expected, 1.0e-4f);
            // In a constant channel, the maximum of bucket 100 is that constant.
            EXPECT_NEAR (sample.overview[(size_t) ch][100].max, expected, 1.0e-4f);
        }

        // A constant is no rhythm.
        EXPECT_EQ (sample.detectedBpm, 0.0);
        EXPECT_EQ (sample.tempoConfidence, 0.0f);
    }
}

TEST (SampleFiles, LoadsEveryFormatTheFrameworkWrites)
{
    TemporaryFolder folder;
    constexpr double rate = 44100.0;
    const auto frames = (int) rate;
    const auto tone = makeSine (2, frames, rate, 441.0, 0.5f);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::AudioFormat* formats[] { &wav, &aiff, &flac, &ogg };

    for (auto* format : formats)
    {
        // Each format's first extension names the file, so the loader has to pick the format by
        // it.
        const auto file = folder.getFile ("tone" + format->getFileExtensions()[0]);
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);

        // Ogg Vorbis is written at 16 bits, the other formats at 24.
        const auto bits = format == &ogg ? 16 : 24;
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 2, bits, {}, 0));
        ASSERT_NE (writer, nullptr) << format->getFormatName();
        // A writer that was created owns the stream, so the unique_ptr gives it up to avoid a
        // second delete.
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, frames));
        writer.reset();

        const auto result = loadSampleFile (file, maximumSampleSeconds);
        ASSERT_EQ (result.code, 0) << format->getFormatName() << ": " << result.message;
        EXPECT_EQ (result.sample->audio.getNumChannels(), 2);
        // Vorbis may differ by up to 2048 frames; the lossless formats must match exactly.
        EXPECT_NEAR (result.sample->audio.getNumSamples(), frames, format == &ogg ? 2048 : 0);
        // The RMS of a sine of amplitude 0.5 is 0.5/√2, about 0.354, measured over the middle half
        // of channel 0.
        EXPECT_NEAR (result.sample->audio.getRMSLevel (0, frames / 4, frames / 2), 0.5f / std::sqrt (2.0f), 0.01f)
            << format->getFormatName();
    }
}

TEST (SampleFiles, UncompressedFilesShorterThanTheirHeaderSaysAreRefused)
{
    // The framework's WAV and AIFF readers would fill the missing data with zeros and report success.
    TemporaryFolder folder;
    constexpr double rate = 48000.0;
    const auto frames = (int) rate;
    const auto tone = makeSine (2, frames, rate, 441.0);

    // 44 bytes whose header claims 29 minutes of 16-bit mono at 48 kHz.
    const auto headerOnly = folder.getFile ("header only.wav");
    // 29 × 60 × 48000 frames × 2 bytes is 167,040,000 bytes, under the 30-minute limit, so only
    // the length check against the file can refuse it.
    ASSERT_TRUE (writeWavHeaderOnly (headerOnly, 1, 48000u, 16, 29u * 60u * 48000u * 2u));

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    std::vector<juce::File> whole, cut;

    for (auto* format : { (juce::AudioFormat*) &wav, (juce::AudioFormat*) &aiff })
    {
        const auto extension = format->getFileExtensions()[0];
        const auto file = folder.getFile ("tone" + extension);
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr) << format->getFormatName();
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, frames));
        writer.reset();

        // The same file with its second half gone, as a copy interrupted halfway would leave it.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto shortened = folder.getFile ("half a tone" + extension);
        // Keeps the header but only half of the sample data.
        ASSERT_TRUE (shortened.replaceWithData (bytes.getData(), bytes.getSize() / 2));

        whole.push_back (file);
        cut.push_back (shortened);
    }

    for (const auto& file : { headerOnly, cut[0], cut[1] })
    {
        const auto result = loadSampleFile (file, maximumSampleSeconds);
        EXPECT_EQ (result.code, 3) << file.getFileName();
        EXPECT_EQ (result.message, "Reading audio data from '" + file.getFileName() + "' failed.");
        EXPECT_EQ (result.sample, nullptr) << file.getFileName();
    }

    for (const auto& file : whole)
    {
        const auto result = loadSampleFile (file, maximumSampleSeconds);
        ASSERT_EQ (result.code, 0) << file.getFileName() << ": " << result.message;
        EXPECT_EQ (result.sample->audio.getNumSamples(), frames) << file.getFileName();
        // The last 4800 frames (a tenth of a second) of channel 1 must still be the tone.
        EXPECT_NEAR (result.sample->audio.getRMSLevel (1, frames - 4800, 4800), 0.5f / std::sqrt (2.0f), 0.01f)
            << file.getFileName() << ": the end is the tone, not padding";
    }
}

//==============================================================================
TEST (SampleFiles, TheFingerprintIsTheSha256OfTheFileBytes)
{
    TemporaryFolder folder;
    const auto file = folder.getFile ("noise.wav");
    // Six bytes per 24-bit stereo frame: 524,288 frames are 3 MB, and 17 more make the size no
    // round number.
    ASSERT_TRUE (writeFile (file, makeNoise (2, 3 * 1024 * 1024 / 6 + 17, 7), 44100.0));

    const auto expected = sha256sum (file);
    if (expected.isEmpty())
        GTEST_SKIP() << "sha256sum is not installed";

    EXPECT_EQ (hashFileContents (file), expected);

    const auto result = loadSampleFile (file, maximumSampleSeconds);
    ASSERT_EQ (result.code, 0) << result.message;
    EXPECT_EQ (result.sample->fingerprint, expected);

    const auto empty = folder.getFile ("empty.bin");
    ASSERT_TRUE (empty.create().wasOk());
    EXPECT_EQ (hashFileContents (empty), sha256sum (empty));
    // A missing file hashes to an empty string.
    EXPECT_EQ (hashFileContents (folder.getFile ("missing.bin")), juce::String());
}

TEST (SampleFiles, TheFingerprintOfAKnownFileIsItsPublishedDigest)
{
    // The digests the SHA-256 standard gives for "abc" and for a million times "a"; three million
    // times "a" spans several of the hash's reads, and a loaded WAV keeps the digest the framework's
    // own SHA-256 gives it, so no stored fingerprint changes.
    TemporaryFolder folder;
    const struct
    {
        const char* name;
        juce::String bytes;
        const char* digest;
    } knownFiles[] = {
        { "abc.bin", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "a million.bin", juce::String::repeatedString ("a", 1000000), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
        { "three million.bin", juce::String::repeatedString ("a", 3000000), "2a152c894398719c0570f83fac34ac03a0f6e8e474b995c2403aa5434f7b9dd4" },
    };

    for (const auto& known : knownFiles)
    {
        const auto file = folder.getFile (known.name);
        // Written as plain bytes, with no Unicode header and line endings left unchanged, so the
        // file holds exactly the given text.
        ASSERT_TRUE (file.replaceWithText (known.bytes, false, false, nullptr));
        EXPECT_EQ (hashFileContents (file), known.digest) << known.name;
    }

    const auto wav = folder.getFile ("noise.wav");
    ASSERT_TRUE (writeFile (wav, makeNoise (2, 3 * 1024 * 1024 / 6 + 17, 9), 48000.0));
    juce::FileInputStream stream (wav);
    // The framework's SHA-256 over the file stream, taken before the load, as the reference
    // digest.
    const auto before = juce::SHA256 (stream).toHexString();

    const auto result = loadSampleFile (wav, maximumSampleSeconds);
    ASSERT_EQ (result.code, 0) << result.message;
    EXPECT_EQ (result.sample->fingerprint, before);
}

TEST (SampleFiles, NonFiniteSamplesLoadAsSilenceWhileTheFingerprintKeepsTheFileBytes)
{
    TemporaryFolder folder;
    auto audio = makeSine (2, 4800, 48000.0, 1000.0);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    audio.setSample (0, 10, nan);
    audio.setSample (1, 20, infinity);
    audio.setSample (0, 4799, -infinity);

    const auto file = folder.getFile ("poisoned.wav");
    // 32-bit float WAV, so the NaN and the infinities are stored as they are.
    ASSERT_TRUE (writeFile (file, audio, 48000.0, 32));

    const auto result = loadSampleFile (file, maximumSampleSeconds);
    ASSERT_EQ (result.code, 0) << result.message;

    const auto& loaded = result.sample->audio;
    EXPECT_EQ (loaded.getSample (0, 10), 0.0f);
    EXPECT_EQ (loaded.getSample (1, 20), 0.0f);
    EXPECT_EQ (loaded.getSample (0, 4799), 0.0f);
    // Neighbouring samples keep their values; only the non-finite ones become 0.
    EXPECT_EQ (loaded.getSample (0, 11), audio.getSample (0, 11));

    for (int ch = 0; ch < 2; ++ch)
        for (const auto& bucket : result.sample->overview[(size_t) ch])
            EXPECT_TRUE (std::isfinite (bucket.min) && std::isfinite (bucket.max));

    // The fingerprint covers the file's bytes, non-finite values included.
    EXPECT_EQ (result.sample->fingerprint, hashFileContents (file));
    if (const auto expected = sha256sum (file); expected.isNotEmpty())
    {
        EXPECT_EQ (result.sample->fingerprint, expected);
    }
}

//==============================================================================
TEST (SampleFiles, OverviewBucketsTileTheWholeBuffer)
{
    // A ramp makes every sample's value its index, so each bucket's min and max are its first and last frame.
    for (const auto frames : { 1, 2, 1000, 2048, 2049, 1000000, 2000003 })
    {
        const auto overview = buildWaveformOverview (makeRamp (frames));
        // Never more buckets than frames: 1 frame gives 1 bucket.
        const auto buckets = std::min (frames, 2048);
        SCOPED_TRACE (frames);

        ASSERT_EQ (overview.bucketCount, buckets);
        ASSERT_EQ (overview.channels.size(), 1u);
        ASSERT_EQ ((int) overview.channels[0].size(), buckets);

        // Each bucket must begin one past the previous bucket's max, so buckets neither overlap
        // nor leave gaps, and the last one ends at frame frames - 1.
        float nextStart = 0.0f;
        for (const auto& bucket : overview.channels[0])
        {
            ASSERT_EQ (bucket.min, nextStart);
            ASSERT_GE (bucket.max, bucket.min);
            nextStart = bucket.max + 1.0f;
        }

        EXPECT_EQ (nextStart, (float) frames);
    }

    const auto million = buildWaveformOverview (makeRamp (1000000));
    EXPECT_EQ (million.channels[0][0].min, 0.0f);
    // Bucket j starts at floor(j × frames / 2048). For a million frames that is 488 for bucket 1
    // and 976 for bucket 2, so bucket 1 covers frames 488 to 975.
    EXPECT_EQ (million.channels[0][0].max, 487.0f);
    EXPECT_EQ (million.channels[0][1].min, 488.0f);
    EXPECT_EQ (million.channels[0][1].max, 975.0f);

    // Zero frames give zero buckets, and zero channels give no channel lists.
    EXPECT_EQ (buildWaveformOverview (juce::AudioBuffer<float> (2, 0)).bucketCount, 0);
    EXPECT_TRUE (buildWaveformOverview (juce::AudioBuffer<float> (0, 100)).channels.empty());
}

TEST (SampleFiles, TheLoadedOverviewHoldsEachBucketsExtremes)
{
    TemporaryFolder folder;

    for (const auto frames : { 1, 1000, 100000 })
    {
        const auto audio = makeNoise (2, frames, frames);
        const auto file = folder.getFile ("noise" + juce::String (frames) + ".wav");
        ASSERT_TRUE (writeFile (file, audio, 44100.0, 32));

        const auto result = loadSampleFile (file, maximumSampleSeconds);
        ASSERT_EQ (result.code, 0) << result.message;

        const auto& sample = *result.sample;
        ASSERT_EQ (sample.overviewBuckets, std::min (frames, 2048));

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& buckets = sample.overview[(size_t) ch];
            ASSERT_EQ ((int) buckets.size(), sample.overviewBuckets);

            for (int j = 0; j < sample.overviewBuckets; ++j)
            {
                // The same split as the overview: bucket j runs from floor(j × frames / buckets)
                // up to the next start, at least one frame wide. The int64 keeps j × frames from
                // overflowing.
                const auto start = (int) (((juce::int64) j * frames) / sample.overviewBuckets);
                const auto end = std::max ((int) (((juce::int64) (j + 1) * frames) / sample.overviewBuckets), start + 1);
                const auto range = juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (ch, start), end - start);
                ASSERT_EQ (buckets[(size_t) j].min, range.getStart()) << "bucket " << j;
                ASSERT_EQ (buckets[(size_t) j].max, range.getEnd()) << "bucket " << j;
            }
        }
    }
}

//==============================================================================
TEST (SampleFiles, StoresTheTempoOfARhythmAndNoneForShortAudio)
{
    TemporaryFolder folder;
    constexpr double rate = 48000.0;

    // 20 s of clicks every 0.5 s is 120 beats per minute.
    const auto beat = writeFixtureWav (folder, "beat.wav", makeClickTrain (2, (int) (20.0 * rate), rate, 0.5), rate);
    ASSERT_TRUE (beat.existsAsFile());
    const auto loaded = loadSampleFile (beat, maximumSampleSeconds);
    ASSERT_EQ (loaded.code, 0) << loaded.message;
    EXPECT_NEAR (loaded.sample->detectedBpm, 120.0, 0.5);
    EXPECT_GT (loaded.sample->tempoConfidence, 0.8f);

    // A clear beat, but only 1.9 s of it, so both tempo fields stay 0.
    const auto shortBeat = writeFixtureWav (folder, "short.wav", makeClickTrain (2, (int) (1.9 * rate), rate, 0.25), rate);
    ASSERT_TRUE (shortBeat.existsAsFile());
    const auto tooShort = loadSampleFile (shortBeat, maximumSampleSeconds);
    ASSERT_EQ (tooShort.code, 0) << tooShort.message;
    EXPECT_EQ (tooShort.sample->detectedBpm, 0.0);
    EXPECT_EQ (tooShort.sample->tempoConfidence, 0.0f);
}

//==============================================================================
TEST (SampleFiles, ACancelledLoadStopsAtOnceWhereverItIs)
{
    TemporaryFolder folder;
    // 480,000 frames, ten seconds at 48 kHz.
    const auto file = writeFixtureWav (folder, "ten seconds.wav", makeNoise (2, 480000, 3), 48000.0);
    ASSERT_TRUE (file.existsAsFile());

    // An uncancelled load asks between every chunk of decoding, hashing and analysis.
    int questions = 0;
    const auto full = loadSampleFile (file, maximumSampleSeconds, [&questions] { ++questions; return false; });
    ASSERT_EQ (full.code, 0) << full.message;
    // At least one question per 65536-frame block: 480000 / 65536 is 7 in integer division.
    EXPECT_GE (questions, 480000 / 65536);

    // Saying yes at any of those points ends the load right there, with no sample.
    for (int answerAt = 1; answerAt <= questions; ++answerAt)
    {
        int asked = 0;
        // The callback answers yes from question answerAt onward. asked must then equal answerAt,
        // so the load asked nothing more after the first yes.
        const auto result = loadSampleFile (file, maximumSampleSeconds, [&asked, answerAt] { return ++asked >= answerAt; });

        EXPECT_EQ (result.code, 3) << "cancelled at question " << answerAt;
        EXPECT_EQ (result.message, "Loading 'ten seconds.wav' was cancelled.");
        EXPECT_EQ (result.sample, nullptr);
        EXPECT_EQ (asked, answerAt) << "the load went on asking after it was told to stop";
    }
}

//==============================================================================
#if (JUCE_LINUX || JUCE_MAC) && ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
namespace
{
    // Runs in the child process of the death test: caps the address space, so that the sample's
    // allocation must fail, and exits with 0 when the load reported exactly that.
    [[noreturn]] void loadWithCappedMemory (const juce::File& file)
    {
        // A 4 GiB address-space cap, well below the 8.6 GB the float buffer would need.
        constexpr rlim_t addressSpaceBytes = (rlim_t) 4 << 30;
        const rlimit limit { addressSpaceBytes, addressSpaceBytes };

        // Exit code 2 marks a cap that could not be set, which the death test counts as a failure.
        if (setrlimit (RLIMIT_AS, &limit) != 0)
            std::_Exit (2);

        const auto result = loadSampleFile (file, maximumSampleSeconds);
        const auto expected = result.code == 3 && result.sample == nullptr
                           && result.message == "Reading audio data from '" + file.getFileName() + "' failed.";

        // The child made its own folder when it ran the test's body again, and _Exit runs no
        // destructor: remove the folder here, or every run leaves one behind.
        file.getParentDirectory().deleteRecursively();
        std::_Exit (expected ? 0 : 1);
    }
}

TEST (SampleFilesDeathTest, RunningOutOfMemoryIsAFailedReadNotACrash)
{
    // In the threadsafe style the child runs the binary again and replays the test body up to
    // EXPECT_EXIT, rather than continuing from a fork.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    TemporaryFolder folder;

    // 1.07 billion stereo frames at 768 kHz: 23 minutes, 8.6 GB of floats. The file is extended to
    // the size its header declares (sparse, so it takes no disk), or the loader would refuse it as
    // truncated before it tried to allocate.
    const auto file = folder.getFile ("enormous.wav");
    // 0xfffffff0 bytes at 4 bytes per 16-bit stereo frame is 1,073,741,820 frames; at 768 kHz that
    // is about 23.3 minutes, under the limit.
    constexpr juce::uint32 declaredDataBytes = 0xfffffff0u;
    ASSERT_TRUE (writeWavHeaderOnly (file, 2, 768000u, 16, declaredDataBytes));
    std::error_code error;
    // 44 header bytes plus the declared data, so the size matches what the header claims.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), 44 + (std::uintmax_t) declaredDataBytes, error);
    ASSERT_FALSE (error) << error.message();

    // The empty pattern accepts any output on stderr; only exit code 0 passes.
    EXPECT_EXIT (loadWithCappedMemory (file), ::testing::ExitedWithCode (0), "");
}
#endif
