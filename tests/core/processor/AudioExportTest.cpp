/*
 * Exercises offline audio export end to end: a fixture processor at 48 kHz holding a one-second
 * stereo sine hands a snapshot to an AudioExportManager, whose job renders it into a WAV file that
 * the tests read back and measure. The fixture points TMPDIR at a per-test temporary folder and
 * writes each request under its renders/ folder, so cache pruning and leftover-file checks only
 * see the test's own files. The tests cover bit depths and header fields, the short fade,
 * normalising, cancellation, restarting, a failing destination, cache reuse, repeatability, output
 * gain, loop lengths and tempo-synced delay. The last test drives OfflinePlayHead directly and
 * checks the position it reports after a number of advanced samples.
 */
#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/OfflineRender.h"
#include "core/processor/PluginProcessor.h"
#include "services/AudioExportManager.h"
#include "services/ExportTestKit.h"
#include "support/FixtureFiles.h"
#include "support/ScopedEnvironment.h"
#include "support/SoundKit.h"

#include <cmath>
#include <limits>
#include <optional>

using namespace tesseran;
using namespace tesseran::soundkit;

// Renders through the real instrument: a processor's snapshot, rendered by a manager whose jobs build
// a private processor, with TAPE (the default engine) playing a generated one-second stereo sine.

namespace
{
    constexpr double rate = 48000.0;
    // One second of source audio at the rate above.
    constexpr int sampleFrames = 48000;
    // 0.25 s × 48000 = 12000 tail frames, which with the 48000-frame body makes the 60000 of
    // renderFrames.
    constexpr double tailSeconds = 0.25;
    // One second of body and a quarter of tail.
    constexpr int renderFrames = 60000;

    // Written into a destination before an export that must not replace it, then compared
    // afterwards to show the file was left as it was.
    const juce::String oldContents { "the user's previous render" };

    /** What a WAV file's header says, the format tag of an extensible header resolved to its sub-format:
        1 for integer PCM, 3 for floating point. */
    struct WavHeader
    {
        // Every field stays 0 when the file cannot be loaded, is shorter than 12 bytes or has no
        // complete fmt chunk.
        int formatTag = 0, channels = 0, sampleRate = 0, bitsPerSample = 0;
    };

    // Parses the bytes by hand rather than through a reader, so the tests see the header exactly
    // as written, including the extensible form.
    WavHeader readWavHeader (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        WavHeader header;

        if (! file.loadFileAsData (bytes) || bytes.getSize() < 12)
            return header;

        const auto* data = static_cast<const juce::uint8*> (bytes.getData());
        const auto size = bytes.getSize();
        // These read little-endian values at a byte offset with no bounds check of their own, so
        // every call below is guarded by a size test first.
        const auto u16 = [data] (size_t at) { return (int) juce::ByteOrder::littleEndianShort (data + at); };
        const auto u32 = [data] (size_t at) { return (int) juce::ByteOrder::littleEndianInt (data + at); };

        // Chunks start after the 12-byte RIFF/size/WAVE preamble; each is an 8-byte id and size
        // followed by a body padded to an even length, so a 16-byte fmt body advances 24 and a
        // 17-byte body advances 8 + 17 + 1 = 26. The loop ends when fewer than 8 bytes remain.
        for (size_t chunk = 12; chunk + 8 <= size; chunk += 8 + (size_t) u32 (chunk + 4) + ((size_t) u32 (chunk + 4) & 1))
        {
            // Skips other chunks, and an fmt chunk whose 16 bytes of body would run past the end
            // of the data.
            if (std::memcmp (data + chunk, "fmt ", 4) != 0 || chunk + 8 + 16 > size)
                continue;

            const auto body = chunk + 8;
            header.formatTag = u16 (body);
            header.channels = u16 (body + 2);
            header.sampleRate = u32 (body + 4);
            // Offset 14 of the fmt body; offsets 8 and 12 hold the byte rate and block align,
            // which the tests do not check.
            header.bitsPerSample = u16 (body + 14);

            // For the extensible tag 0xfffe the sub-format GUID starts 24 bytes into the body and
            // its first two bytes carry the real tag, so a 24-bit extensible PCM file still
            // reports 1.
            if (header.formatTag == 0xfffe && body + 26 <= size)
                header.formatTag = u16 (body + 24);

            // Only the first fmt chunk counts.
            break;
        }

        return header;
    }

    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        // Registers the basic formats so that a WAV reader exists for the file.
        formats.registerBasicFormats();
        return test::readWholeFile (formats, file);
    }

    class AudioExport : public ::testing::Test
    {
    protected:
        AudioExport()
        {
            // The rate matches the generated sample, so the source plays at its own speed.
            processor.setRateAndBufferSizeDetails (rate, 512);
            // A 441 Hz sine at amplitude 0.5 on both channels.
            adopt (test::makeSine (2, sampleFrames, rate, 441.0, 0.5f));
        }

        void adopt (juce::AudioBuffer<float> audio)
        {
            // Replaces the processor's sample; snapshots taken afterwards carry the new audio,
            // which is how individual tests swap out the fixture's sine.
            processor.getSampleDocument().adoptSample (makeSampleData (std::move (audio), rate));
        }

        void setParameter (const char* id, float value)
        {
            // Takes a plain value and converts it to the 0..1 range before notifying; the ASSERT
            // returns from this helper early when the id is unknown.
            auto* parameter = processor.getValueTreeState().getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        juce::File renders() const
        {
            const auto folder = temporary.getFile ("renders");
            // Created on every call, so the folder exists whichever helper reaches it first.
            folder.createDirectory();
            return folder;
        }

        /** The stretched region (one second at TAPE's speed 1), a quarter second of tail, 32-bit float,
            into renders/ or a folder of its own inside it. */
        ExportRequest requestFor (const juce::String& name, int bitDepth = (int) ExportBitDepth::float32,
                                  const juce::String& subfolder = {}) const
        {
            // A subfolder per case keeps looping tests from overwriting each other and lets the
            // leftover-file check look at one destination alone.
            auto folder = subfolder.isEmpty() ? renders() : renders().getChildFile (subfolder);
            folder.createDirectory();

            ExportRequest request;
            request.destination = folder.getChildFile (name);
            request.bitDepth = bitDepth;
            request.tailSeconds = tailSeconds;
            return request;
        }

        /** Renders the processor's current snapshot and returns the file's audio; empty when it failed. */
        juce::AudioBuffer<float> render (const ExportRequest& request)
        {
            // A fresh manager for each render, whose renderer factory builds the private processor
            // from the snapshot.
            AudioExportManager manager (createOfflineProcessorRenderer);
            const auto started = manager.start (processor.createExportSnapshot(), request);
            EXPECT_TRUE (started.wasOk()) << started.getErrorMessage();
            // Blocks until the job leaves the running state; anything but finished fails the test
            // while the readback still goes ahead.
            EXPECT_EQ (exportkit::waitForEnd (manager), ExportState::finished) << manager.getMessage();
            return readWav (request.destination);
        }

        test::TemporaryFolder temporary;
        // Every manager prunes the export cache of the user's temporary folder: here, the test's own.
        test::ScopedEnvironmentVariable temporaryRoot { "TMPDIR", temporary.getFolder().getFullPathName() };
        // Constructed last, after TMPDIR already points at the test's folder.
        TesseranAudioProcessor processor;
    };
} // namespace

//==============================================================================
TEST_F (AudioExport, WritesEachFormatExactlyAsLongAsPlannedAndLeavesOnlyTheFile)
{
    struct Format
    {
        // bitDepth is the request's index (0, 1, 2); formatTag is the expected WAV tag, 1 for
        // integer PCM and 3 for float.
        int bitDepth, formatTag, bitsPerSample;
    };

    for (const auto& format : { Format { 0, 1, 16 }, Format { 1, 1, 24 }, Format { 2, 3, 32 } })
    {
        const auto bits = juce::String (format.bitsPerSample);
        const auto request = requestFor ("format" + bits + ".wav", format.bitDepth, "format" + bits);
        // Planning computes the length without rendering: the 1.0 s region plus the 0.25 s tail
        // gives 1.25.
        const auto plan = AudioExportManager::planExport (processor.createExportSnapshot(), request);
        ASSERT_NEAR (plan.totalSeconds, 1.25, 1.0e-9);

        const auto audio = render (request);
        const auto header = readWavHeader (request.destination);
        EXPECT_EQ (header.formatTag, format.formatTag) << format.bitsPerSample;
        EXPECT_EQ (header.bitsPerSample, format.bitsPerSample);
        EXPECT_EQ (header.channels, 2);
        EXPECT_EQ (header.sampleRate, (int) rate);
        // 1.25 × 48000 rounds to 60000 frames, for every bit depth.
        EXPECT_EQ (audio.getNumSamples(), std::llround (plan.totalSeconds * rate)) << format.bitsPerSample;

        // The sine itself, at its pitch and level, for the second of the body.
        EXPECT_NEAR (zeroCrossingPitchHz (channelSpan (audio, 0, 4800, 38400), rate), 441.0, 0.5);
        // A sine of amplitude 0.5 has an RMS of 0.5 / √2 ≈ 0.354.
        EXPECT_NEAR (rms (channelSpan (audio, 1, 4800, 38400)), 0.5 / std::sqrt (2.0), 0.01);

        // The destination's folder must hold the finished file and nothing else.
        EXPECT_EQ (exportkit::namesIn (request.destination.getParentDirectory()),
                   juce::StringArray (request.destination.getFileName()))
            << "a staging or temporary file was left";
    }
}

TEST_F (AudioExport, AShortFadeScalesOnlyTheBodysLastTwentyMilliseconds)
{
    // A delay rings on through the tail, so that the tail is there to be left alone.
    setParameter (pid::delayEnabled, 1.0f);
    // With the delay on, the sound goes on past the body, so the test can show that the tail is
    // not faded.
    setParameter (pid::delaySync, 0.0f);
    setParameter (pid::delayTime, 0.1f);
    setParameter (pid::delayMix, 0.5f);

    auto faded = requestFor ("faded.wav");
    faded.ending = (int) ExportEnding::shortFade;
    // Both renders come from the same snapshot and differ only in ending, so any change in the
    // faded file must come from the fade.
    const auto hard = render (requestFor ("hard.wav"));
    const auto fade = render (faded);
    ASSERT_EQ (hard.getNumSamples(), renderFrames);
    ASSERT_EQ (fade.getNumSamples(), renderFrames);

    // The fade covers frames 47040 to 47999, the last 960 of the 48000-frame body.
    constexpr int body = sampleFrames, fadeFrames = 960; // 0.02 s at 48 kHz
    // Both guards make sure the comparison below has real signal both inside the fade and in the
    // tail.
    ASSERT_GT (rms (channelSpan (hard, 0, body - fadeFrames, fadeFrames)), 0.2) << "nothing to fade";
    ASSERT_GT (rms (channelSpan (hard, 0, body, renderFrames - body)), 0.05) << "no tail";

    for (int channel = 0; channel < 2; ++channel)
    {
        int mismatches = 0, first = -1;

        for (int k = 0; k < renderFrames; ++k)
        {
            // The gain falls linearly from 960/960 = 1 at frame 47040 to 1/960 at frame 47999; at
            // frame 47520 it is 480/960 = 0.5. Outside that window, tail included, the gain is 1.
            const auto inFade = k >= body - fadeFrames && k < body;
            // Exact float equality: the faded file must hold precisely the hard cut's samples
            // times this gain, computed in double and rounded to float.
            const auto expected = hard.getSample (channel, k) * (inFade ? (float) ((double) (body - k) / fadeFrames) : 1.0f);

            // Counts every mismatch but keeps only the index of the first, for the failure
            // message.
            if (fade.getSample (channel, k) != expected && mismatches++ == 0)
                first = k;
        }

        EXPECT_EQ (mismatches, 0) << "channel " << channel << ", first at sample " << first;
    }

    // The last sample of the body is a sixtieth of the hard cut's, nearly silent.
    EXPECT_LT (std::abs (fade.getSample (0, body - 1)), 0.5f / fadeFrames + 1.0e-6f);
}

TEST_F (AudioExport, NormalisingPutsThePeakAtATenthOfADecibelBelowFullScaleInEveryFormat)
{
    // −0.1 dB is a gain of about 0.98855.
    const auto target = juce::Decibels::decibelsToGain (-0.1f);

    struct Format
    {
        int bitDepth;
        float tolerance; // a step or two of the format
    };

    // Tolerances of two quantisation steps: 1/32768 per step at 16 bits, 1/8388608 at 24 bits, and
    // 1.0e-6 for 32-bit float.
    for (const auto& format : { Format { 0, 2.0f / 32768.0f }, Format { 1, 2.0f / 8388608.0f }, Format { 2, 1.0e-6f } })
    {
        // Each depth writes into its own subfolder under the same file name.
        auto request = requestFor ("normalised.wav", format.bitDepth, "depth" + juce::String (format.bitDepth));
        request.normalize = true;
        const auto audio = render (request);
        ASSERT_EQ (audio.getNumSamples(), renderFrames);

        // The peak is taken over both channels, since normalising targets the louder one.
        const auto loudest = juce::jmax (audio.getMagnitude (0, 0, renderFrames), audio.getMagnitude (1, 0, renderFrames));
        EXPECT_NEAR (loudest, target, format.tolerance) << "bit depth " << format.bitDepth;
    }
}

TEST_F (AudioExport, NormalisingLeavesASilentRenderSilent)
{
    // Silence gives a peak of zero, so no gain can bring it to the target; the test requires every
    // output sample to stay exactly zero.
    adopt (test::makeSilence (2, sampleFrames));

    auto request = requestFor ("silent.wav");
    request.normalize = true;
    const auto audio = render (request);

    ASSERT_EQ (audio.getNumSamples(), renderFrames);
    // This overload measures across all channels at once.
    EXPECT_EQ (audio.getMagnitude (0, renderFrames), 0.0f);
}

//==============================================================================
TEST_F (AudioExport, CancellingInEitherPassKeepsTheOldFileAndLeavesNothingElse)
{
    // Pass 1 cancels while a block is being rendered, pass 2 while the final file is being
    // written.
    for (const auto pass : { 1, 2 })
    {
        const auto request = requestFor ("kept.wav", 2, "pass" + juce::String (pass));
        // An earlier file at the destination, which a cancelled export must leave in place.
        ASSERT_TRUE (request.destination.replaceWithText (oldContents));

        // The first pass is held as it renders a block, the second as it writes the final file.
        exportkit::PausePoint pause;
        // Pass 1 holds the renderer after 4096 samples; in pass 2 the int64 maximum means the
        // renderer never holds, so the only pause is the final-file hold.
        const auto rendererHeld = pass == 1 ? 4096 : std::numeric_limits<juce::int64>::max();
        // Optional because the final-file hold exists only in pass 2, where emplace installs it.
        std::optional<exportkit::FinalFileWriteHold> finalFileHeld;

        if (pass == 2)
            finalFileHeld.emplace (request.destination, pause);

        AudioExportManager manager (exportkit::holdingRenderers (createOfflineProcessorRenderer, pause, rendererHeld));

        ASSERT_TRUE (manager.start (processor.createExportSnapshot(), request).wasOk());
        ASSERT_TRUE (pause.waitUntilReached()) << "pass " << pass;
        // cancel returns the state it found, running, and the manager reports cancelled at once,
        // while the job is still held.
        EXPECT_EQ (manager.cancel(), ExportState::running);
        EXPECT_EQ (manager.getState(), ExportState::cancelled);
        // Releasing lets the held job continue, notice the cancellation and clean up.
        pause.release();

        // Polled, because the staging files are removed on the job's thread after the release.
        EXPECT_TRUE (exportkit::waitUntilFolderHolds (request.destination.getParentDirectory(), { "kept.wav" }))
            << "pass " << pass << ": " << exportkit::namesIn (request.destination.getParentDirectory()).joinIntoString (", ");
        EXPECT_EQ (request.destination.loadFileAsString(), oldContents) << "pass " << pass;
        EXPECT_EQ (manager.getState(), ExportState::cancelled);
        // A cancellation reports no message.
        EXPECT_TRUE (manager.getMessage().isEmpty());
    }
}

TEST_F (AudioExport, ASecondStartReplacesTheFirstWhichNeverReports)
{
    exportkit::PausePoint pause;
    AudioExportManager manager (exportkit::holdingRenderers (createOfflineProcessorRenderer, pause, 4096));

    const auto first = requestFor ("first.wav");
    // The second request is 16-bit and has a different name, so any file from the first would show
    // in the folder.
    const auto second = requestFor ("second.wav", 0);

    ASSERT_TRUE (manager.start (processor.createExportSnapshot(), first).wasOk());
    ASSERT_TRUE (pause.waitUntilReached());
    ASSERT_TRUE (manager.start (processor.createExportSnapshot(), second).wasOk());
    // Still running: the state now belongs to the second job, not to the replaced one.
    EXPECT_EQ (manager.getState(), ExportState::running);
    pause.release();

    ASSERT_EQ (exportkit::waitForEnd (manager), ExportState::finished) << manager.getMessage();
    // Only second.wav may appear; first.wav is never written.
    EXPECT_TRUE (exportkit::waitUntilFolderHolds (renders(), { "second.wav" }))
        << exportkit::namesIn (renders()).joinIntoString (", ");
    EXPECT_EQ (readWav (second.destination).getNumSamples(), renderFrames);
}

TEST_F (AudioExport, ADestinationBelowARegularFileFailsAsAFolderThatCannotBeWritten)
{
    const auto notAFolder = renders().getChildFile ("notes.txt");
    ASSERT_TRUE (notAFolder.replaceWithText (oldContents));

    // The name is irrelevant because the destination is overwritten on the next line.
    auto request = requestFor ({});
    request.destination = notAFolder.getChildFile ("render.wav");

    AudioExportManager manager (createOfflineProcessorRenderer);
    // start accepts the request; the failure arrives later, through the job's end state and
    // message.
    ASSERT_TRUE (manager.start (processor.createExportSnapshot(), request).wasOk());
    ASSERT_EQ (exportkit::waitForEnd (manager), ExportState::failed);
    EXPECT_EQ (manager.getMessage(), "The destination folder cannot be written");
    EXPECT_EQ (notAFolder.loadFileAsString(), oldContents);
    // Nothing was created beside the regular file.
    EXPECT_EQ (exportkit::namesIn (renders()), juce::StringArray ("notes.txt"));
}

TEST_F (AudioExport, ARenderIntoTheCacheIsReusedWithoutRenderingAgain)
{
    // Atomic because the factory may run on the job's thread while the test reads the count.
    std::atomic<int> renderersMade { 0 };
    AudioExportManager manager ([&renderersMade] (const OfflineRenderSetup& setup)
    {
        ++renderersMade;
        return createOfflineProcessorRenderer (setup);
    });

    const auto snapshot = processor.createExportSnapshot();
    auto request = requestFor ({});
    // The destination is the cache file for this snapshot and request, so the second start can
    // find a finished render under the same key.
    request.destination = AudioExportManager::exportCacheFile (AudioExportManager::exportCacheKey (snapshot, request), "Instant");

    ASSERT_TRUE (manager.start (snapshot, request).wasOk());
    ASSERT_EQ (exportkit::waitForEnd (manager), ExportState::finished) << manager.getMessage();
    juce::MemoryBlock rendered;
    ASSERT_TRUE (request.destination.loadFileAsData (rendered));

    // Finished as start returns: no job, no render.
    ASSERT_TRUE (manager.start (snapshot, request).wasOk());
    EXPECT_EQ (manager.getState(), ExportState::finished);
    EXPECT_EQ (manager.getProgress(), 1.0f);
    // Still 1: the second start made no renderer.
    EXPECT_EQ (renderersMade.load(), 1);
    juce::MemoryBlock again;
    ASSERT_TRUE (request.destination.loadFileAsData (again));
    EXPECT_EQ (again, rendered);

    // A cache file that is only a bare header is no render: it is made again.
    auto broken = request;
    // A cache file under an empty key, prefilled with a 2-channel, 48 kHz, 16-bit header and 0
    // frames of audio.
    broken.destination = AudioExportManager::exportCacheFile ({}, "Broken");
    ASSERT_TRUE (test::writeWavHeaderOnly (broken.destination, 2, 48000, 16, 0));
    ASSERT_TRUE (manager.start (snapshot, broken).wasOk());
    ASSERT_EQ (exportkit::waitForEnd (manager), ExportState::finished) << manager.getMessage();
    // The broken file cost a second renderer, and the new file has the full 60000 frames.
    EXPECT_EQ (renderersMade.load(), 2);
    EXPECT_EQ (readWav (broken.destination).getNumSamples(), renderFrames);
}

TEST_F (AudioExport, TwoRendersOfOnePatchAreBitIdentical)
{
    // Effects with state of their own, so that a render depending on anything but its input shows.
    setParameter (pid::delayEnabled, 1.0f);
    setParameter (pid::reverbEnabled, 1.0f);
    setParameter (pid::chorusEnabled, 1.0f);

    const auto a = requestFor ("a.wav"), b = requestFor ("b.wav");
    // Guards that the render is not silent; b's audio is not needed, only its bytes.
    ASSERT_GT (render (a).getMagnitude (0, 0, renderFrames), 0.1f);
    render (b);

    juce::MemoryBlock first, second;
    ASSERT_TRUE (a.destination.loadFileAsData (first));
    ASSERT_TRUE (b.destination.loadFileAsData (second));
    // MemoryBlock equality compares size and every byte, header included.
    EXPECT_EQ (first, second);
}

// The private instrument takes the patch's state before it is prepared, so that its output gain starts
// at the patch's value instead of gliding there from the default over the first 20 ms.
TEST_F (AudioExport, ThePatchsOutputGainHoldsFromTheFirstSample)
{
    const auto unity = render (requestFor ("unity.wav"));
    setParameter (pid::globalOutputGain, -12.0f);
    const auto quieter = render (requestFor ("quieter.wav"));

    // −12 dB is a gain of about 0.2512; the quieter render must equal the first render times this
    // on every sample checked.
    const auto gain = juce::Decibels::decibelsToGain (-12.0f);
    int mismatches = 0, first = -1;

    // The first 4096 samples span well past the 960-sample, 20 ms glide that a late gain would
    // show.
    for (int k = 0; k < 4096; ++k)
        if (std::abs (quieter.getSample (0, k) - unity.getSample (0, k) * gain) > 1.0e-6f && mismatches++ == 0)
            first = k;

    EXPECT_EQ (mismatches, 0) << "first at sample " << first;
}

TEST_F (AudioExport, LoopCyclesLoopTheRegionWhileEveryOtherLengthPlaysItOnce)
{
    // Each time the saved state says the opposite of what the render needs.
    setParameter (pid::globalTriggerMode, 2.0f);
    setParameter (pid::sourceLoopEnabled, 0.0f);
    auto looped = requestFor ("looped.wav");
    looped.length = (int) ExportLength::loopCycles;
    // Two cycles of the one-second region with no tail give 2 × 48000 = 96000 frames.
    looped.loopCycles = 2.0;
    looped.includeTail = false;
    const auto twice = render (looped);
    ASSERT_EQ (twice.getNumSamples(), 2 * sampleFrames);
    // Frames 57600 to 86400 are 1.2 s to 1.8 s, inside the second cycle.
    EXPECT_GT (rms (channelSpan (twice, 0, 57600, 28800)), 0.3) << "the second cycle is silent";

    setParameter (pid::globalTriggerMode, 3.0f);
    setParameter (pid::sourceLoopEnabled, 1.0f);
    auto once = requestFor ("once.wav");
    once.length = (int) ExportLength::targetSeconds;
    // Two seconds of a one-second region played once leaves the second half silent.
    once.seconds = 2.0;
    once.includeTail = false;
    const auto single = render (once);
    ASSERT_EQ (single.getNumSamples(), 2 * sampleFrames);
    EXPECT_GT (rms (channelSpan (single, 0, 4800, 38400)), 0.3);
    // The same window as above must now be near silence.
    EXPECT_LT (peak (channelSpan (single, 0, 57600, 28800)), 1.0e-4f) << "the region played more than once";
}

// A quarter-note delay echoes a short burst one beat later, at the tempo of the render's play head.
TEST_F (AudioExport, TempoSyncedEffectsFollowTheRequestTempoHeldToThePlayHeadsRange)
{
    auto burst = test::makeSine (2, sampleFrames, rate, 441.0, 0.5f);
    // Keeps only the first 960 samples, 20 ms of sine, so the echo stands apart from the burst.
    burst.clear (960, sampleFrames - 960);
    adopt (std::move (burst));

    setParameter (pid::delayEnabled, 1.0f);
    setParameter (pid::delaySync, 1.0f);
    setParameter (pid::delayDivision, 9.0f); // 1/4
    // No feedback, so there is one echo to find.
    setParameter (pid::delayFeedback, 0.0f);
    setParameter (pid::delayMix, 0.5f);

    struct Case
    {
        double bpm, echoSeconds;
    };

    // No planning fallback of 120 here: a tempo of 0 runs the play head at 20 BPM.
    for (const auto& c : { Case { 60.0, 1.0 }, Case { 150.0, 0.4 }, Case { 0.0, 3.0 } })
    {
        auto request = requestFor ("echo.wav", 2, "bpm" + juce::String (c.bpm));
        request.length = (int) ExportLength::targetSeconds;
        // 3.5 s leaves room for the 3-second echo.
        request.seconds = 3.5;
        request.includeTail = false;
        request.bpm = c.bpm;

        const auto audio = render (request);
        // The search starts at 9600 frames, 0.2 s, well past the burst.
        const auto afterBurst = 9600;
        const auto onset = findOnset (channelSpan (audio, 0, afterBurst), 0.02f);
        ASSERT_GE (onset, 0) << c.bpm << " BPM: no echo";
        // The onset is relative to the span, so 9600 is added back: at 150 BPM an onset of 9600
        // gives 19200 / 48000 = 0.4 s. The tolerance of 0.005 s is 240 frames.
        EXPECT_NEAR ((onset + afterBurst) / rate, c.echoSeconds, 0.005) << c.bpm << " BPM";
    }
}

//==============================================================================
TEST (OfflinePlayHead, CountsTheRenderedSamplesAtAFixedTempoAndMetre)
{
    struct Case
    {
        double rate, bpm;
        int beatsPerBar;
        juce::int64 advanced;
        double seconds, ppq, lastBarStart;
    };

    // At 120 BPM and 48 kHz, 96000 samples are 2 s and 4 beats, the start of bar two in 4/4;
    // 120000 samples are 2.5 s and 5 beats, whose last 3/4 bar began at beat 3; at 90 BPM and 44.1
    // kHz, 220500 samples are 5 s and 7.5 beats, in a 7/4 bar starting at beat 7.
    for (const auto& c : { Case { 48000.0, 120.0, 4, 0, 0.0, 0.0, 0.0 }, Case { 48000.0, 120.0, 4, 96000, 2.0, 4.0, 4.0 },
                           Case { 48000.0, 120.0, 3, 120000, 2.5, 5.0, 3.0 }, Case { 44100.0, 90.0, 7, 220500, 5.0, 7.5, 7.0 } })
    {
        OfflinePlayHead head (c.rate, c.bpm, c.beatsPerBar);
        // Advancing in two uneven parts checks that the head adds up its advances rather than
        // keeping the last one.
        head.advance (c.advanced / 2);
        head.advance (c.advanced - c.advanced / 2);

        const auto position = head.getPosition();
        ASSERT_TRUE (position.hasValue());
        EXPECT_TRUE (position->getIsPlaying());
        EXPECT_FALSE (position->getIsRecording());
        EXPECT_FALSE (position->getIsLooping());
        EXPECT_EQ (*position->getTimeInSamples(), c.advanced);
        EXPECT_DOUBLE_EQ (*position->getTimeInSeconds(), c.seconds);
        EXPECT_DOUBLE_EQ (*position->getPpqPosition(), c.ppq);
        EXPECT_DOUBLE_EQ (*position->getPpqPositionOfLastBarStart(), c.lastBarStart);
        EXPECT_EQ (*position->getBpm(), c.bpm);
        EXPECT_EQ (position->getTimeSignature()->numerator, c.beatsPerBar);
        // The denominator is 4 for every case.
        EXPECT_EQ (position->getTimeSignature()->denominator, 4);
        // Looping, frame rate, bar count, edit origin and host time are all left unset.
        EXPECT_FALSE (position->getLoopPoints().hasValue());
        EXPECT_FALSE (position->getFrameRate().hasValue());
        EXPECT_FALSE (position->getBarCount().hasValue());
        EXPECT_FALSE (position->getEditOriginTime().hasValue());
        EXPECT_FALSE (position->getHostTimeNs().hasValue());
    }
}
