#include <gtest/gtest.h>

#include "core/SampleFiles.h"
#include "support/AllocationCounter.h"
#include "support/FixtureFiles.h"
#include "support/HeaderForgery.h"

#include <cmath>
#include <optional>

using namespace tesseran;
using namespace tesseran::test;

namespace
{
    constexpr double fixtureRate = 44100.0;
    constexpr int fixtureChannels = 2;
    constexpr int fixtureFrames = 2 * 44100;
    constexpr double claimedSeconds = 600.0;
    constexpr juce::uint32 forgedRateHz = 655350;

    // A tone under a little noise, so that no codec can shrink it to almost nothing.
    juce::AudioBuffer<float> makeFixtureAudio()
    {
        auto audio = makeSine (fixtureChannels, fixtureFrames, fixtureRate, 441.0, 0.4f);
        const auto noise = makeNoise (fixtureChannels, fixtureFrames, 17, 0.05f);

        for (int ch = 0; ch < fixtureChannels; ++ch)
            audio.addFrom (ch, 0, noise, ch, 0, fixtureFrames);

        return audio;
    }

    bool writeWithFramework (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                             int qualityIndex = 0)
    {
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), fixtureRate, fixtureChannels,
                                                                                 16, {}, qualityIndex));
        if (writer == nullptr)
            return false;

        stream.release(); // now owned by the writer
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // The fixture encoded in the format of the extension: the framework's writers for WAV, AIFF,
    // FLAC and Ogg Vorbis, the ffmpeg program for MP3 and WMA.
    std::optional<juce::File> writeEncoded (const TemporaryFolder& folder, const juce::String& extension)
    {
        const auto audio = makeFixtureAudio();
        const auto file = folder.getFile ("whole" + extension);
        auto written = false;

        if (extension == ".mp3" || extension == ".wma")
        {
            const auto wav = folder.getFile ("source.wav");
            written = writeWavFile (wav, audio, fixtureRate, 16)
                      && (extension == ".mp3" ? encodeMp3 (wav, file) : encodeWma (wav, file));
        }
        else
        {
            juce::WavAudioFormat wav;
            juce::AiffAudioFormat aiff;
            juce::FlacAudioFormat flac;
            juce::OggVorbisAudioFormat ogg;
            auto& format = extension == ".wav" ? (juce::AudioFormat&) wav
                         : extension == ".aiff" ? (juce::AudioFormat&) aiff
                         : extension == ".flac" ? (juce::AudioFormat&) flac
                                                : (juce::AudioFormat&) ogg;
            // Ogg Vorbis at 128 kb/s: the first 30 % of the file then holds whole pages of audio.
            written = writeWithFramework (format, file, audio, extension == ".ogg" ? 4 : 0);
        }

        return written ? std::optional<juce::File> (file) : std::nullopt;
    }

    enum class Damage
    {
        cutTo30Percent,           // a copy or download that stopped early
        claimsTenMinutes,         // a header that states far more audio than the file holds
        claimsTenMinutesAtAHighRate, // ... at a rate that lets a huge frame count pass the length limit
        claimsAHighRateOnly,      // a header whose rate disagrees with the audio's own
        claimsThreeChannels,      // a FLAC header whose channel count disagrees with the frames'
        claimsTwentyFourBits,     // a FLAC header whose sample size disagrees with the frames'
        noiseInTheMiddle,         // bytes overwritten, as a bad sector or a broken transfer leaves them
        aFlippedByte,             // one byte changed inside the audio, as bit rot leaves it
        flippedBytesThroughout,   // 200 bytes changed all over the file, as a failing medium leaves them
        anUndecodableFrame,       // an MP3 frame whose side information declares more values than it
                                  // can hold: the decoder refuses the frame
        aFrameGainRaised,         // an MP3 frame's gain raised by 60 dB: the frame still decodes
        aFrameChecksum,           // a FLAC frame's checksum changed: the decoder delivers silence for it
        aFrameRepeated,           // a FLAC frame written twice in a row
        aFrameMissing,            // a FLAC frame left out: the decoder fills the gap with silence
        aFrameMissingNoLength,    // the same in a stream that states no length (as an encoder writing
                                  // to a pipe leaves it)
    };

    const char* describe (Damage damage)
    {
        switch (damage)
        {
            case Damage::cutTo30Percent:              return "cut to 30 % of its bytes";
            case Damage::claimsTenMinutes:            return "header claiming ten minutes";
            case Damage::claimsTenMinutesAtAHighRate: return "header claiming ten minutes at 655350 Hz";
            case Damage::claimsAHighRateOnly:         return "header claiming 655350 Hz";
            case Damage::claimsThreeChannels:         return "header claiming three channels";
            case Damage::claimsTwentyFourBits:        return "header claiming 24-bit samples";
            case Damage::noiseInTheMiddle:            return "noise over a tenth of its middle";
            case Damage::aFlippedByte:                return "one byte flipped in its middle";
            case Damage::flippedBytesThroughout:      return "200 bytes flipped throughout";
            case Damage::anUndecodableFrame:          return "a frame that cannot be decoded";
            case Damage::aFrameGainRaised:            return "a frame's gain raised by 60 dB";
            case Damage::aFrameChecksum:              return "a frame's checksum changed";
            case Damage::aFrameRepeated:              return "a frame repeated";
            case Damage::aFrameMissing:               return "a frame missing";
            case Damage::aFrameMissingNoLength:       return "a frame missing and no length stated";
        }

        return "";
    }

    std::optional<juce::MemoryBlock> damage (juce::MemoryBlock bytes, const juce::String& extension, Damage kind)
    {
        const auto forgedFrames = (juce::int64) (claimedSeconds * forgedRateHz);

        switch (kind)
        {
            case Damage::cutTo30Percent:
                bytes.setSize (bytes.getSize() * 3 / 10);
                return bytes;

            case Damage::claimsTenMinutes:
                return forgeHeader (bytes, extension, (juce::int64) (claimedSeconds * fixtureRate)) ? std::optional (bytes) : std::nullopt;

            case Damage::claimsTenMinutesAtAHighRate:
                return forgeHeader (bytes, extension, forgedFrames, forgedRateHz) ? std::optional (bytes) : std::nullopt;

            case Damage::claimsAHighRateOnly:
                return forgeHeader (bytes, extension, fixtureFrames, forgedRateHz) ? std::optional (bytes) : std::nullopt;

            case Damage::claimsThreeChannels:
                return forgeFlacSampleFormat (bytes, 3, 16) ? std::optional (bytes) : std::nullopt;

            case Damage::claimsTwentyFourBits:
                return forgeFlacSampleFormat (bytes, fixtureChannels, 24) ? std::optional (bytes) : std::nullopt;

            case Damage::noiseInTheMiddle:
            {
                juce::Random random (99);
                for (auto i = bytes.getSize() * 4 / 10; i < bytes.getSize() / 2; ++i)
                    bytes[i] = (char) random.nextInt (256);

                return bytes;
            }

            case Damage::aFlippedByte:
                bytes[bytes.getSize() / 2] ^= (char) 0xff;
                return bytes;

            case Damage::flippedBytesThroughout:
            {
                constexpr int flippedBytes = 200;
                juce::Random random (7);

                for (int i = 0; i < flippedBytes; ++i)
                    bytes[(size_t) random.nextInt ((int) bytes.getSize())] ^= (char) (1 + random.nextInt (255));

                return bytes;
            }

            case Damage::anUndecodableFrame:
                return changeMp3SideInformation (bytes, Mp3SideInformationField::bigValues, 511) ? std::optional (bytes) : std::nullopt;

            case Damage::aFrameGainRaised:
                return changeMp3SideInformation (bytes, Mp3SideInformationField::globalGain, 40) ? std::optional (bytes) : std::nullopt;

            case Damage::aFrameChecksum:
                return changeFlacFrameChecksum (bytes) ? std::optional (bytes) : std::nullopt;

            case Damage::aFrameRepeated:
                return repeatFlacFrame (bytes) ? std::optional (bytes) : std::nullopt;

            case Damage::aFrameMissing:
                return removeFlacFrame (bytes) ? std::optional (bytes) : std::nullopt;

            case Damage::aFrameMissingNoLength:
                return removeFlacFrame (bytes) && forgeHeader (bytes, extension, 0) ? std::optional (bytes) : std::nullopt;
        }

        return std::nullopt;
    }

    struct Measured
    {
        SampleLoadResult result;
        juce::int64 peakBytes = 0;
    };

    Measured loadMeasured (const juce::File& file)
    {
        ScopedAllocationCounter counter;
        auto result = loadSampleFile (file, maximumSampleSeconds);
        return { std::move (result), counter.peakBytes() };
    }

    // How a damaged file is refused: most decode until the damage, where the read fails; some are
    // refused by their decoder as soon as it sees the header.
    enum class Refusal { readFails, notDecodable };

    juce::String expectedMessage (Refusal refusal, const juce::String& name)
    {
        return refusal == Refusal::readFails ? "Reading audio data from '" + name + "' failed."
                                             : "Could not decode '" + name + "'. The file may be corrupt or use an unsupported encoding.";
    }

    struct DamageCase
    {
        Damage damage;
        Refusal refusal = Refusal::readFails;
    };

    struct FormatCase
    {
        const char* extension;
        std::vector<DamageCase> damages;
    };

    std::ostream& operator<< (std::ostream& out, const FormatCase& c) { return out << c.extension; }

    class DamagedSampleFiles : public ::testing::TestWithParam<FormatCase>
    {
    protected:
        TemporaryFolder folder;
    };

    const FormatCase formatCases[] {
        { ".wav",  { { Damage::cutTo30Percent }, { Damage::claimsTenMinutes }, { Damage::claimsTenMinutesAtAHighRate } } },
        { ".aiff", { { Damage::cutTo30Percent }, { Damage::claimsTenMinutes }, { Damage::claimsTenMinutesAtAHighRate } } },
        { ".flac", { { Damage::cutTo30Percent }, { Damage::claimsTenMinutes }, { Damage::claimsTenMinutesAtAHighRate },
                     { Damage::claimsAHighRateOnly }, { Damage::claimsThreeChannels }, { Damage::claimsTwentyFourBits },
                     { Damage::noiseInTheMiddle }, { Damage::aFlippedByte },
                     { Damage::aFrameChecksum }, { Damage::aFrameRepeated }, { Damage::aFrameMissing },
                     { Damage::aFrameMissingNoLength, Refusal::notDecodable } } },
        { ".ogg",  { { Damage::cutTo30Percent }, { Damage::claimsTenMinutes }, { Damage::claimsTenMinutesAtAHighRate },
                     { Damage::noiseInTheMiddle }, { Damage::aFlippedByte } } },
        // MPEG audio states its rate in every frame, not in a header: it cannot be forged apart.
        { ".mp3",  { { Damage::cutTo30Percent }, { Damage::claimsTenMinutes }, { Damage::noiseInTheMiddle },
                     { Damage::flippedBytesThroughout }, { Damage::anUndecodableFrame }, { Damage::aFrameGainRaised } } },
        // The WMA decoder takes no rate above 50 kHz. A file cut short states no length that the
        // container trusts, and counting its frames meets the cut packet.
        { ".wma",  { { Damage::cutTo30Percent, Refusal::notDecodable }, { Damage::claimsTenMinutes },
                     { Damage::claimsTenMinutesAtAHighRate, Refusal::notDecodable }, { Damage::noiseInTheMiddle },
                     { Damage::flippedBytesThroughout, Refusal::notDecodable } } },
    };
}

INSTANTIATE_TEST_SUITE_P (Formats, DamagedSampleFiles, ::testing::ValuesIn (formatCases),
                          [] (const auto& parameter) { return juce::String (parameter.param.extension).substring (1).toStdString(); });

TEST_P (DamagedSampleFiles, AreRefusedAndCostNoMoreMemoryThanTheWholeFile)
{
    const juce::String extension (GetParam().extension);

    if (extension == ".mp3" || extension == ".wma")
    {
        VANTIL_SKIP_WITHOUT_FFMPEG();
    }

    const auto whole = writeEncoded (folder, extension);
    ASSERT_TRUE (whole.has_value()) << "could not write the " << extension << " fixture";

    // The first load also builds the process's shared decoders and tables; only later loads are measured.
    ASSERT_EQ (loadSampleFile (*whole, maximumSampleSeconds).code, 0);
    const auto intact = loadMeasured (*whole);
    ASSERT_EQ (intact.result.code, 0) << intact.result.message;
    EXPECT_NEAR (intact.result.sample->audio.getNumSamples(), fixtureFrames, 4096);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole->loadFileAsData (bytes));

    for (const auto& [kind, refusal] : GetParam().damages)
    {
        SCOPED_TRACE (extension + " " + describe (kind));
        const auto damaged = damage (bytes, extension, kind);
        ASSERT_TRUE (damaged.has_value()) << "the header fields were not found";

        const auto file = folder.getFile ("damaged" + extension);
        ASSERT_TRUE (file.replaceWithData (damaged->getData(), damaged->getSize()));

        const auto loaded = loadMeasured (file);
        EXPECT_EQ (loaded.result.code, 3) << loaded.result.message;
        EXPECT_EQ (loaded.result.sample, nullptr);
        EXPECT_EQ (loaded.result.message, expectedMessage (refusal, file.getFileName()));

        // Refusing a damaged file costs about what loading the whole one does, whatever its header
        // claims (ten minutes of it would take 212 MB, at the forged rate 3 GB). The storage of a
        // compressed file grows as frames arrive, so it may run ahead of the real audio by a step.
        if (ScopedAllocationCounter::countsBytes())
        {
            EXPECT_LE (loaded.peakBytes, 2 * intact.peakBytes);
        }
    }
}

TEST (SampleFileMemory, AWholeFileIsLoadedWithAboutOneCopyOfItsAudio)
{
    if (! ScopedAllocationCounter::countsBytes())
        GTEST_SKIP() << "this build does not count heap bytes";

    // A minute: long enough that storage which merely doubled as frames arrive would end up holding
    // the audio about twice over while it grows.
    TemporaryFolder folder;
    const auto frames = (int) (60.0 * fixtureRate);
    auto audio = makeSine (fixtureChannels, frames, fixtureRate, 441.0, 0.4f);
    audio.addFrom (0, 0, makeNoise (1, frames, 3, 0.05f), 0, 0, frames);

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto contentBytes = (juce::int64) frames * fixtureChannels * (juce::int64) sizeof (float);

    for (auto* format : { (juce::AudioFormat*) &wav, (juce::AudioFormat*) &flac })
    {
        const auto file = folder.getFile ("minute" + format->getFileExtensions()[0]);
        ASSERT_TRUE (writeWithFramework (*format, file, audio));

        const auto loaded = loadMeasured (file);
        ASSERT_EQ (loaded.result.code, 0) << loaded.result.message;
        ASSERT_EQ (loaded.result.sample->audio.getNumSamples(), frames);
        EXPECT_LE (loaded.peakBytes, contentBytes * 5 / 4) << format->getFormatName();
    }
}
