/*
 * Drives a take of the processor's performance recorder through a callback rig and checks its
 * refusals, the audio it captures and each way shown here for a take to end. Each test starts a
 * take, renders blocks so the recorder receives the output, then ends it by a call, by a timer
 * tick once a sample limit is passed, by releaseResources or by destroying the rig. Finishing
 * happens after the stopping call returns, so tests poll until the recorder reaches finished or
 * failed, and only then read the WAV from the take cache folder.
 */
#include <gtest/gtest.h>

#include "core/processor/CallbackRig.h"
#include "support/PerformanceRecorderTestAccess.h"
#include "support/Polling.h"
#include "support/ScopedEnvironment.h"

using namespace callbackrig;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    // One quantization step at 24-bit resolution (full scale over 2^23 - 1); this is the largest
    // difference allowed between a callback sample and the same sample read back from the take.
    constexpr float oneStep24Bit = 1.0f / 8388607.0f;

    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // The stream is released to the reader, and with true the reader deletes it if opening
        // fails; a null reader yields an empty buffer, so size assertions on an unreadable take
        // fail instead of crashing.
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    bool hasEnded (PerformanceRecorder& recorder)
    {
        const auto state = recorder.getState();
        // Failed counts as ended too, so a wait cannot hang on a failing take; callers then assert
        // finished and print the last error.
        return state == PerformanceRecorderState::finished || state == PerformanceRecorderState::failed;
    }

    juce::Array<juce::File> takeFiles()
    {
        return PerformanceRecorder::getTakeCacheFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
    }

    // Each test records into a temporary folder of its own, as the user's temporary folder, which
    // outlives the processor.
    class PerformanceTake : public ::testing::Test
    {
    protected:
        test::TemporaryFolder temporary;
        // Members initialize in declaration order, so TMPDIR already names this test's folder when
        // the rig builds its processor.
        test::ScopedEnvironmentVariable temporaryRoot { "TMPDIR", temporary.getFolder().getFullPathName() };
        CallbackRig rig { rate, blockSize };
        PerformanceRecorder& recorder { rig.processor.getPerformanceRecorder() };
    };
} // namespace

TEST_F (PerformanceTake, IsRefusedWithoutASample)
{
    const auto result = rig.processor.startPerformanceTake();
    EXPECT_EQ (result.getErrorMessage(), "Load a sample before recording a performance");
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::idle);
    // A refused start must not leave a file behind in the take cache folder.
    EXPECT_TRUE (takeFiles().isEmpty());
}

TEST_F (PerformanceTake, IsRefusedBeforeTheProcessorKnowsItsRate)
{
    // A bare processor that is never prepared, holding a 0.1 s stereo sine (4800 samples at 48
    // kHz), so the missing rate is the only reason left for a refusal.
    TesseranAudioProcessor unprepared;
    unprepared.getSampleDocument().adoptSample (soundkit::makeSampleData (test::makeSine (2, 4800, rate, 440.0), rate));

    EXPECT_EQ (unprepared.startPerformanceTake().getErrorMessage(), "The audio sample rate is not ready");
    EXPECT_EQ (unprepared.getPerformanceRecorder().getState(), PerformanceRecorderState::idle);
}

TEST_F (PerformanceTake, HoldsTheOutputAsItLeftTheCallback)
{
    startSineVoice (rig);
    ASSERT_TRUE (rig.processor.startPerformanceTake().wasOk());
    // A second start while a take is active is refused and must leave the first take running.
    EXPECT_EQ (rig.processor.startPerformanceTake().getErrorMessage(), "A performance take is already active");

    constexpr int numBlocks = 20;
    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < numBlocks; ++block)
    {
        // processBlock writes into the buffer in place, so each block's output is copied out
        // before the next block gets a fresh buffer.
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        rig.processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, block * blockSize, buffer, ch, 0, blockSize);
    }

    ASSERT_GT (output.getMagnitude (0, output.getNumSamples()), 0.1f) << "the take holds sound";
    // 20 blocks of 512 samples at 48 kHz: 10240 / 48000 ≈ 0.2133 s, which the recorder must count
    // exactly.
    EXPECT_NEAR (recorder.getRecordedSeconds(), numBlocks * blockSize / rate, 1.0e-9);

    rig.processor.stopPerformanceTake();
    ASSERT_TRUE (test::waitUntil ([this] { return hasEnded (recorder); }));
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished) << recorder.getLastError();

    const auto take = readWav (recorder.getLastTakeFile());
    ASSERT_EQ (take.getNumChannels(), 2);
    ASSERT_EQ (take.getNumSamples(), output.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < take.getNumSamples(); ++i)
            ASSERT_NEAR (take.getSample (ch, i), output.getSample (ch, i), oneStep24Bit) << "channel " << ch << ", sample " << i;
}

TEST_F (PerformanceTake, TheTimerStopsATakeThatReachedItsLimit)
{
    startSineVoice (rig);
    ASSERT_TRUE (rig.processor.startPerformanceTake().wasOk());

    // An hour would take too long to play; the limit is brought close.
    PerformanceRecorderTestAccess words (recorder);
    // Three renders of 256 samples make 768, past this limit of 700, so the finished take must
    // hold exactly 700 samples.
    words.sampleLimit() = 700;

    // A tick before any audio has been rendered, so nothing has reached the limit yet.
    rig.access.runTimerTick();
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::recording) << "no stop before the limit";

    for (int block = 0; block < 3; ++block)
        rig.render (256);

    EXPECT_TRUE (words.stopRequested().load());
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::recording) << "the audio thread only asks";

    // The timer tick turns the request raised during rendering into the actual stop; the file is
    // finished after that, hence the wait.
    rig.access.runTimerTick();
    EXPECT_NE (recorder.getState(), PerformanceRecorderState::recording);
    ASSERT_TRUE (test::waitUntil ([this] { return hasEnded (recorder); }));
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished) << recorder.getLastError();
    EXPECT_EQ (readWav (recorder.getLastTakeFile()).getNumSamples(), 700);
}

TEST_F (PerformanceTake, ReleasingResourcesStopsATake)
{
    startSineVoice (rig);
    ASSERT_TRUE (rig.processor.startPerformanceTake().wasOk());
    rig.render (blockSize);

    // The state leaves recording before releaseResources returns; the file is only finished later,
    // hence the wait.
    rig.processor.releaseResources();
    EXPECT_NE (recorder.getState(), PerformanceRecorderState::recording);
    ASSERT_TRUE (test::waitUntil ([this] { return hasEnded (recorder); }));
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::finished) << recorder.getLastError();
}

TEST_F (PerformanceTake, ATakeRunningWhenTheProcessorGoesIsClosedWithItsAudio)
{
    {
        // This rig and its processor are destroyed at the end of the scope while the take is still
        // recording.
        CallbackRig leaving (rate, blockSize);
        startSineVoice (leaving);
        ASSERT_TRUE (leaving.processor.startPerformanceTake().wasOk());

        for (int block = 0; block < 10; ++block)
            leaving.render (blockSize);
    }

    // Whether or not the finalizer ran before the recorder went, the file is whole.
    const auto takes = takeFiles();
    ASSERT_EQ (takes.size(), 1);
    // Ten blocks of 512 samples: all 5120 rendered samples must be in the one file left in the
    // folder.
    EXPECT_EQ (readWav (takes[0]).getNumSamples(), 10 * blockSize);
}
