#include <gtest/gtest.h>

#include "core/SampleFiles.h"
#include "services/PerformanceRecorder.h"
#include "support/FileSizeLimit.h"
#include "support/FixtureFiles.h"
#include "support/NearlyFullVolume.h"
#include "support/PerformanceRecorderTestAccess.h"
#include "support/Polling.h"
#include "support/ScopedEnvironment.h"
#include "support/WriteInterception.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace tesseran;
using test::ScopedEnvironmentVariable;
using test::makeAgedFile;

namespace
{
    constexpr double takeRate = 48000.0;
    constexpr int blockFrames = 512;
    constexpr int fifoCapacityFrames = 262143; // the threaded writer's FIFO of 262144 keeps one slot free
    constexpr float oneStep24Bit = 1.0f / 8388607.0f;
    constexpr juce::int64 mebibyte = 1024 * 1024;
    constexpr double minute = 60.0, hour = 3600.0, day = 86400.0;

    const juce::String noAudioText { "No audio reached the performance recorder" };

    // Frame f of a take reads rampValue (f) on the left and its negation on the right, so that every
    // frame and side of a read-back file shows where it came from.
    float rampValue (juce::int64 frame)
    {
        return (float) (frame % 4000 + 1) / 4096.0f;
    }

    juce::AudioBuffer<float> rampBlock (int numChannels, juce::int64 firstFrame, int numFrames = blockFrames)
    {
        juce::AudioBuffer<float> block (numChannels, numFrames);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numFrames; ++i)
                block.setSample (ch, i, (ch == 0 ? 1.0f : -1.0f) * rampValue (firstFrame + i));

        return block;
    }

    struct TakeContents
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
    };

    TakeContents readTake (const juce::File& file)
    {
        TakeContents take;
        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return take;

        take.sampleRate = reader->sampleRate;
        take.bitsPerSample = (int) reader->bitsPerSample;
        take.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&take.audio, 0, take.audio.getNumSamples(), 0, true, true);
        return take;
    }

    /** The first frame at which the take differs from the ramp by more than one 24-bit step on either
        side (the right side mirrors the left, or equals it for a mono feed); -1 when none does. */
    int firstFrameOffTheRamp (const juce::AudioBuffer<float>& audio, bool rightMirrorsLeft = true)
    {
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto expected = rampValue (i);

            if (std::abs (audio.getSample (0, i) - expected) > oneStep24Bit
                || std::abs (audio.getSample (1, i) - (rightMirrorsLeft ? -expected : expected)) > oneStep24Bit)
                return i;
        }

        return -1;
    }

    bool hasEnded (const PerformanceRecorder& recorder)
    {
        const auto state = recorder.getState();
        return state == PerformanceRecorderState::finished || state == PerformanceRecorderState::failed;
    }

    juce::Array<juce::File> takeFiles()
    {
        const auto folder = PerformanceRecorder::getTakeCacheFolder();
        return folder.isDirectory() ? folder.findChildFiles (juce::File::findFiles, false, "*") : juce::Array<juce::File>();
    }

    /** A thread that calls the feed over and over, as the audio thread does, until the object goes. */
    class Feeder
    {
    public:
        template <typename FeedOnce>
        explicit Feeder (FeedOnce feedOnce)
            : thread ([this, feedOnce]
              {
                  while (feeding.load())
                      feedOnce();
              })
        {
        }

        ~Feeder()
        {
            feeding = false;
            thread.join();
        }

    private:
        std::atomic<bool> feeding { true };
        std::thread thread;
    };

    /** Holds a thread's time slices until released (or until a generous limit, so that a failing test
        cannot hang its writer thread for good): a writer thread held so drains no FIFO. */
    struct StallingClient : juce::TimeSliceClient
    {
        int useTimeSlice() override
        {
            entered.signal();
            release.wait (20000);
            return -1; // never called again
        }

        juce::WaitableEvent entered, release;
    };

    // Every test records into a temporary folder of its own, as the user's temporary folder.
    class PerformanceRecorderTest : public ::testing::Test
    {
    protected:
        test::TemporaryFolder temporary;
        ScopedEnvironmentVariable temporaryRoot { "TMPDIR", temporary.getFolder().getFullPathName() };
        PerformanceRecorder recorder;
        PerformanceRecorderTestAccess words { recorder };

        /** Stops the take, holding the finalizer until the state reads finalizing, then lets it end. */
        void stopAndSeeItFinalize (bool byStopRequest = false)
        {
            // The finalizer waits while the feed names the take's writer; the test names it instead.
            words.writerInUse() = words.currentWriter();

            if (byStopRequest)
                recorder.handleStopRequest();
            else
                recorder.stop();

            EXPECT_EQ (recorder.getState(), PerformanceRecorderState::finalizing);
            words.writerInUse() = nullptr;
            ASSERT_TRUE (test::waitUntil ([this] { return hasEnded (recorder); }));
        }

        void stopAndWait()
        {
            recorder.stop();
            ASSERT_TRUE (test::waitUntil ([this] { return hasEnded (recorder); }));
        }
    };

    using PerformanceRecorderAudio = PerformanceRecorderTest;
    using PerformanceTakeCache = PerformanceRecorderTest;
} // namespace

//==============================================================================
TEST_F (PerformanceRecorderTest, RefusesAnUnreadyRateOrAnInvalidLimitAndChangesNothing)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();
    const juce::String rateText ("The audio sample rate is not ready"), limitText ("The recording limit is invalid");

    struct Case
    {
        double rate, limitSeconds;
        juce::String refusal; // empty when the take starts
    };

    const Case cases[] {
        { 7999.0, 10.0, rateText },
        { 8000.0, 10.0, {} },
        { 768000.0, 10.0, {} },
        { 768001.0, 10.0, rateText },
        { 0.0, 10.0, rateText },
        { -48000.0, 10.0, rateText },
        { nan, 10.0, rateText },
        { inf, 10.0, rateText },
        { takeRate, 0.0, limitText },
        { takeRate, -1.0, limitText },
        { takeRate, nan, limitText },
        { takeRate, inf, limitText },
        { 7999.0, 0.0, rateText }, // the rate is checked first
    };

    for (const auto& c : cases)
    {
        const auto stateBefore = recorder.getState();
        const auto errorBefore = recorder.getLastError();
        const auto result = recorder.start (c.rate, c.limitSeconds);
        const auto label = juce::String (c.rate) + " Hz, " + juce::String (c.limitSeconds) + " s";

        if (c.refusal.isNotEmpty())
        {
            EXPECT_EQ (result.getErrorMessage(), c.refusal) << label;
            EXPECT_EQ (recorder.getState(), stateBefore) << label;
            EXPECT_EQ (recorder.getLastError(), errorBefore) << label;
            EXPECT_TRUE (takeFiles().isEmpty()) << label;
            continue;
        }

        ASSERT_TRUE (result.wasOk()) << label << ": " << result.getErrorMessage();
        EXPECT_EQ (recorder.getState(), PerformanceRecorderState::recording) << label;
        stopAndWait(); // no audio: the file goes again and the take fails
        EXPECT_EQ (recorder.getLastError(), noAudioText) << label;
        EXPECT_TRUE (takeFiles().isEmpty()) << label;
    }
}

TEST_F (PerformanceRecorderTest, RefusesWhileATakeRecordsOrIsBeingFinalized)
{
    const juce::String activeText ("A performance take is already active");
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    recorder.pushBlock (rampBlock (2, 0));
    EXPECT_EQ (recorder.start (takeRate, 60.0).getErrorMessage(), activeText) << "recording";

    // The finalizer waits while the feed names the take's writer.
    words.writerInUse() = words.currentWriter();
    recorder.stop();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finalizing);
    EXPECT_EQ (recorder.start (takeRate, 60.0).getErrorMessage(), activeText) << "finalizing";
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::finalizing);

    words.writerInUse() = nullptr;
    ASSERT_TRUE (test::waitUntil ([this] { return hasEnded (recorder); }));
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished);
    const auto kept = recorder.getLastTakeFile();
    EXPECT_TRUE (kept.existsAsFile());

    // A refusal leaves the finished take as it was; so do a start that succeeds and a take that then
    // keeps nothing: the take of before is the last one until a newer one is kept.
    EXPECT_FALSE (recorder.start (0.0, 60.0).wasOk());
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::finished);
    EXPECT_EQ (recorder.getLastTakeFile(), kept);

    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    EXPECT_EQ (recorder.getLastTakeFile(), kept);
    stopAndWait();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::failed);
    EXPECT_EQ (recorder.getLastError(), noAudioText);
    EXPECT_EQ (recorder.getLastTakeFile(), kept);
    EXPECT_TRUE (kept.existsAsFile());
}

TEST_F (PerformanceRecorderTest, StopChangesNothingUnlessATakeRecords)
{
    recorder.stop();
    recorder.handleStopRequest();
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::idle);

    // Failed: a take stopped before any audio.
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    stopAndWait();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::failed);
    recorder.stop();
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::failed);
    EXPECT_EQ (recorder.getLastError(), noAudioText);

    // Finished.
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    recorder.pushBlock (rampBlock (2, 0));
    stopAndWait();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished);
    const auto kept = recorder.getLastTakeFile();
    recorder.stop();
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::finished);
    EXPECT_EQ (recorder.getLastTakeFile(), kept);
}

TEST_F (PerformanceRecorderTest, TheLimitIsHeldBetweenTenMillisecondsAndAnHour)
{
    struct Case
    {
        double limitSeconds;
        std::int64_t frames;
    };

    const Case cases[] {
        { 0.001, 480 },
        { 0.01, 480 },
        { 1.00001, 48001 }, // rounded up to a whole frame
        { 3600.0, 172800000 },
        { 7200.0, 172800000 },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (recorder.start (takeRate, c.limitSeconds).wasOk()) << c.limitSeconds;
        EXPECT_EQ (words.sampleLimit().load(), c.frames) << c.limitSeconds;
        recorder.pushBlock (rampBlock (2, 0));
        stopAndWait();
    }
}

//==============================================================================
TEST_F (PerformanceRecorderAudio, ATakeEndsAtItsLimitAndTheTimerStopsIt)
{
    ASSERT_TRUE (recorder.start (takeRate, 0.01).wasOk());
    const auto file = words.currentFile();
    EXPECT_EQ (file.getParentDirectory(), PerformanceRecorder::getTakeCacheFolder());
    const auto stampShape = file.getFileName().replaceCharacters ("0123456789", "dddddddddd");
    EXPECT_EQ (stampShape, "VANTIL_Take_dddd-dd-dd_dd-dd-dd.wav") << file.getFileName();

    recorder.pushBlock (rampBlock (2, 0));
    EXPECT_EQ (words.samplesWritten().load(), 480);
    EXPECT_TRUE (words.stopRequested().load()) << "the block that reached the limit asks for the stop";
    EXPECT_EQ (words.activeWriter().load(), nullptr) << "and detaches the writer";
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::recording) << "the state waits for the timer";
    EXPECT_DOUBLE_EQ (recorder.getRecordedSeconds(), 0.01);

    recorder.pushBlock (rampBlock (2, blockFrames));
    EXPECT_EQ (words.samplesWritten().load(), 480) << "a detached take receives nothing more";

    stopAndSeeItFinalize (true);
    EXPECT_FALSE (words.stopRequested().load());
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished) << recorder.getLastError();
    EXPECT_EQ (recorder.getLastTakeFile(), file);
    EXPECT_EQ (recorder.getLastError(), juce::String());
    EXPECT_EQ (recorder.getDroppedBlockCount(), 0);

    const auto take = readTake (file);
    EXPECT_EQ (take.sampleRate, takeRate);
    EXPECT_EQ (take.bitsPerSample, 24);
    ASSERT_EQ (take.audio.getNumChannels(), 2);
    ASSERT_EQ (take.audio.getNumSamples(), 480);
    EXPECT_EQ (firstFrameOffTheRamp (take.audio), -1);
}

TEST_F (PerformanceRecorderAudio, TakesManyBlocksInOrder)
{
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    constexpr int numBlocks = 40;

    for (int block = 0; block < numBlocks; ++block)
        recorder.pushBlock (rampBlock (2, block * blockFrames));

    EXPECT_FALSE (words.stopRequested().load());
    stopAndWait();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished) << recorder.getLastError();

    const auto take = readTake (recorder.getLastTakeFile());
    ASSERT_EQ (take.audio.getNumSamples(), numBlocks * blockFrames);
    EXPECT_EQ (firstFrameOffTheRamp (take.audio), -1);
}

TEST_F (PerformanceRecorderAudio, AMonoBlockFillsBothSidesOfTheTake)
{
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    recorder.pushBlock (rampBlock (1, 0));
    recorder.pushBlock (rampBlock (1, blockFrames));
    stopAndWait();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished) << recorder.getLastError();

    const auto take = readTake (recorder.getLastTakeFile());
    ASSERT_EQ (take.audio.getNumChannels(), 2);
    ASSERT_EQ (take.audio.getNumSamples(), 2 * blockFrames);
    EXPECT_EQ (firstFrameOffTheRamp (take.audio, false), -1);
}

TEST_F (PerformanceRecorderAudio, ATakeStoppedBeforeAnyBlockIsDeleted)
{
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    const auto file = words.currentFile();
    EXPECT_TRUE (file.existsAsFile());

    // Empty blocks carry no audio.
    recorder.pushBlock (juce::AudioBuffer<float> (2, 0));
    recorder.pushBlock (juce::AudioBuffer<float> (0, 512));

    stopAndSeeItFinalize();
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::failed);
    EXPECT_EQ (recorder.getLastError(), noAudioText);
    EXPECT_EQ (recorder.getLastTakeFile(), juce::File());
    EXPECT_FALSE (file.exists());
}

TEST_F (PerformanceRecorderAudio, ABurstOverTheQueueDropsBlocksWhileTheTakeGoesOn)
{
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());

    // The writer thread is held, so nothing leaves the FIFO until it is released.
    StallingClient stall;
    words.writerThread().addTimeSliceClient (&stall);
    ASSERT_TRUE (stall.entered.wait (20000));

    constexpr int acceptedBlocks = fifoCapacityFrames / blockFrames, refusedBlocks = 9;
    juce::int64 frame = 0;

    for (int block = 0; block < acceptedBlocks + refusedBlocks; ++block)
    {
        recorder.pushBlock (rampBlock (2, frame));
        frame += blockFrames;
    }

    EXPECT_EQ (words.samplesWritten().load(), acceptedBlocks * blockFrames);
    EXPECT_EQ (recorder.getDroppedBlockCount(), refusedBlocks);
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::recording);
    EXPECT_FALSE (words.stopRequested().load()) << "a refused block does not end the take";

    stall.release.signal();
    words.writerThread().removeTimeSliceClient (&stall);

    // Once the writer drains the FIFO, blocks are taken again.
    const auto writtenBefore = words.samplesWritten().load();
    EXPECT_TRUE (test::waitUntil ([&]
    {
        recorder.pushBlock (rampBlock (2, frame));
        frame += blockFrames;
        return words.samplesWritten().load() > writtenBefore;
    }));

    const auto dropped = recorder.getDroppedBlockCount();
    EXPECT_GE (dropped, refusedBlocks);
    stopAndWait();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished) << recorder.getLastError();
    EXPECT_EQ (recorder.getDroppedBlockCount(), dropped);

    auto take = readTake (recorder.getLastTakeFile());
    ASSERT_EQ (take.audio.getNumSamples(), words.samplesWritten().load());
    const juce::AudioBuffer<float> beforeTheBurst (take.audio.getArrayOfWritePointers(), 2, acceptedBlocks * blockFrames);
    EXPECT_EQ (firstFrameOffTheRamp (beforeTheBurst), -1) << "the audio before the burst is whole";
}

TEST_F (PerformanceRecorderAudio, AFeedWhoseWriterWasReplacedMidBlockNeverAsksToStopTheNewTake)
{
    // A block of an old take can still be in flight when the take is stopped and the next one
    // starts. Here the test swaps the writers itself while a feeding thread is inside a block that
    // reaches the old take's limit; that block then fails to detach the old writer, and must not ask
    // for a stop that the timer would turn against the new take.
    constexpr int longBlockFrames = 65536; // a long copy into the FIFO keeps the feed inside its block
    const auto block = rampBlock (2, 0, longBlockFrames);
    juce::TimeSliceThread writerThread ("old and new takes");
    writerThread.startThread();
    juce::WavAudioFormat wav;

    const auto makeWriter = [&] (int fifoFrames, juce::MemoryBlock& into)
    {
        auto* writer = wav.createWriterFor (new juce::MemoryOutputStream (into, false), takeRate, 2, 24, {}, 0);
        return std::make_unique<PolledThreadedWriter> (writer, writerThread, fifoFrames);
    };

    const Feeder feeder ([&] { recorder.pushBlock (block); });

    // Spins without sleeping: the moments raced for are shorter than a sleep.
    const auto spinUntil = [] (auto predicate)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (! predicate())
            if (std::chrono::steady_clock::now() > deadline)
                return false;

        return true;
    };

    // Whether a swap lands inside a block is up to the scheduler: on a loaded machine most rounds
    // miss, so the rounds go on until enough have landed.
    int swappedInsideABlock = 0;

    for (int round = 0; round < 5000 && swappedInsideABlock < 40; ++round)
    {
        juce::MemoryBlock oldWav, newWav;
        auto oldWriter = makeWriter (longBlockFrames + 1, oldWav);
        auto newWriter = makeWriter (1024, newWav); // too small for a block: the new take only refuses
        auto* oldTake = oldWriter.get();

        words.stopRequested() = false;
        words.samplesWritten() = 0;
        words.sampleLimit() = longBlockFrames - 1; // the old take's first block reaches its limit
        words.activeWriter() = oldTake;

        ASSERT_TRUE (spinUntil ([&] { return words.writerInUse().load() == oldTake || words.activeWriter().load() != oldTake; }));

        // Stop and start in one step, with a limit that the new take never reaches.
        words.sampleLimit() = std::numeric_limits<std::int64_t>::max();
        auto expected = oldTake;

        if (words.activeWriter().compare_exchange_strong (expected, newWriter.get()))
        {
            ++swappedInsideABlock;
            ASSERT_TRUE (spinUntil ([&] { return words.writerInUse().load() != oldTake; }));
            EXPECT_FALSE (words.stopRequested().load()) << "round " << round;
        }

        words.activeWriter() = nullptr;
        ASSERT_TRUE (spinUntil ([&] { return words.writerInUse().load() == nullptr; }));
    }

    EXPECT_GT (swappedInsideABlock, 0);
}

TEST_F (PerformanceRecorderAudio, AStopRequestRaisedLateByABlockOfTheTakeBeforeLeavesTheNextTakeRecording)
{
    // The feed of a take detaches its writer at the limit and then asks for the stop. Preempted between
    // the two, it may ask only once the take has been stopped and the next one started.
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    recorder.pushBlock (rampBlock (2, 0));
    stopAndWait();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished) << recorder.getLastError();

    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    words.stopRequested() = true; // the old block's late request
    recorder.handleStopRequest();
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::recording);
    EXPECT_FALSE (words.stopRequested().load()) << "the request is used up";

    recorder.pushBlock (rampBlock (2, 0));
    EXPECT_EQ (words.samplesWritten().load(), blockFrames) << "the take still accepts audio";
    stopAndWait();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished) << recorder.getLastError();
    EXPECT_EQ (readTake (recorder.getLastTakeFile()).audio.getNumSamples(), blockFrames);
}

//==============================================================================
// Not a test of the fixture: its recorder's threads may still be starting when the test forks, and a
// starting thread holds a process-wide lock that every thread started in the child then waits for.
TEST (PerformanceRecorderOnAFullDisk, ATakeThatTheDiskCutShortIsKeptAndReportedAsFailed)
{
    // The threaded writer passes over the disk's refusals, so the finalizer counts the frames in the
    // file. The test's files cannot grow beyond a limit, as on a full disk.
    const juce::String shortfallText ("Part of the performance take could not be written to the disk; what was written is kept");

    struct Case
    {
        const char* name;
        juce::int64 limitBytes;
        int numBlocks;
    };

    const Case cases[] {
        // The writer sees its writes fail and stops counting frames in the header.
        { "the disk fills while the take is written", 64 * 1024, 200 },
        // Every write lands in the file stream's buffer and only the flush fails: the header then
        // counts all the frames, and only the file's size shows that most never arrived.
        { "only the last flush fails", 1000, 1 },
    };

    enum Outcome
    {
        asExpected = 0,
        startRefused = 10,
        notEnded,
        notFailed,
        wrongText,
        fileGone,
        notTheLastTake,
        notTheDisks,
    };

    for (const auto& c : cases)
    {
        test::TemporaryFolder root;
        const ScopedEnvironmentVariable caseRoot ("TMPDIR", root.getFolder().getFullPathName());

        const auto exitCode = test::runUnderFileSizeLimit (c.limitBytes, [&]
        {
            PerformanceRecorder limited;
            PerformanceRecorderTestAccess limitedWords (limited);

            if (! limited.start (takeRate, 60.0).wasOk())
                return (int) startRefused;

            const auto file = limitedWords.currentFile();

            for (int block = 0; block < c.numBlocks; ++block)
                limited.pushBlock (rampBlock (2, block * blockFrames));

            limited.stop();

            if (! test::waitUntil ([&] { return hasEnded (limited); }))
                return (int) notEnded;

            if (limited.getState() != PerformanceRecorderState::failed)
                return (int) notFailed;

            if (limited.getLastError() != shortfallText)
                return (int) wrongText;

            if (! file.existsAsFile())
                return (int) fileGone;

            if (limited.getLastTakeFile() != file)
                return (int) notTheLastTake;

            if (! limited.diskRefusedLastTake())
                return (int) notTheDisks;

            return (int) asExpected;
        });

        EXPECT_EQ (exitCode, asExpected) << c.name;

        const auto kept = takeFiles();
        ASSERT_EQ (kept.size(), 1) << c.name;
        EXPECT_LE (kept[0].getSize(), c.limitBytes) << c.name;
        EXPECT_GT (kept[0].getSize(), 44) << c.name << ": the part that reached the disk is there";

        // The header counts the frames that are really there, so the instrument's own loader takes
        // the take, and every frame of it is the audio that was played.
        const auto loaded = loadSampleFile (kept[0], 3600.0);
        ASSERT_NE (loaded.sample, nullptr) << c.name << ": " << loaded.message;
        const auto take = readTake (kept[0]);
        EXPECT_GT (take.audio.getNumSamples(), 0) << c.name;
        EXPECT_EQ (loaded.sample->audio.getNumSamples(), take.audio.getNumSamples()) << c.name;
        EXPECT_EQ (firstFrameOffTheRamp (take.audio), -1) << c.name;
    }
}

// While a take records, a disk that refuses the writer thread's writes ends the take at the next
// block, counts that block as dropped and stops the recorded time where the take's audio ends.
TEST (PerformanceRecorderOnAFullDisk, ATakeThatLosesAudioToTheDiskEndsAndSaysSo)
{
    test::TemporaryFolder root;
    const ScopedEnvironmentVariable caseRoot ("TMPDIR", root.getFolder().getFullPathName());

    enum Outcome
    {
        asExpected = 0,
        startRefused = 10,
        keptRecording,
        noDroppedBlock,
        notEnded,
        notFailed,
        timeRanOn,
    };

    const auto exitCode = test::runUnderFileSizeLimit (64 * 1024, [&]
    {
        PerformanceRecorder limited;
        PerformanceRecorderTestAccess limitedWords (limited);

        if (! limited.start (takeRate, 60.0).wasOk())
            return (int) startRefused;

        // Twenty seconds of audio, fed in bursts of half a second that the writer thread drains.
        constexpr int numBlocks = 20 * (int) takeRate / blockFrames;

        for (int block = 0; block < numBlocks; ++block)
        {
            limited.pushBlock (rampBlock (2, (juce::int64) block * blockFrames));

            if (block % 50 == 49)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        if (! limitedWords.stopRequested().load() || limitedWords.activeWriter().load() != nullptr)
            return (int) keptRecording;

        if (limited.getDroppedBlockCount() < 1)
            return (int) noDroppedBlock;

        // The processor's timer stops the take.
        limited.handleStopRequest();

        if (! test::waitUntil ([&] { return hasEnded (limited); }))
            return (int) notEnded;

        if (limited.getState() != PerformanceRecorderState::failed)
            return (int) notFailed;

        const auto framesKept = readTake (limited.getLastTakeFile()).audio.getNumSamples();

        if (framesKept <= 0 || limited.getRecordedSeconds() != (double) framesKept / takeRate)
            return (int) timeRanOn;

        return (int) asExpected;
    });

    EXPECT_EQ (exitCode, asExpected) << "11: the take kept recording, 12: no block counted as dropped, "
                                        "15: the recorded time is not the take's";
}

// A disk that is full when a take starts refuses the start in its own words, before anything
// records: the take of before stays the last one, and its file stays where it is.
TEST_F (PerformanceRecorderAudio, AStartOnAFullDiskSaysSoAndKeepsTheTakeOfBefore)
{
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());

    for (int block = 0; block < 20; ++block)
        recorder.pushBlock (rampBlock (2, block * blockFrames));

    stopAndWait();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished);
    const auto first = recorder.getLastTakeFile();
    ASSERT_TRUE (first.existsAsFile());
    juce::MemoryBlock firstBytes;
    ASSERT_TRUE (first.loadFileAsData (firstBytes));

    const auto folder = PerformanceRecorder::getTakeCacheFolder();
    juce::Result refused = juce::Result::ok();
    {
        const test::ScopedWriteInterception fullDisk ([&folder] (const juce::File& file, juce::int64, size_t)
        {
            return file.isAChildOf (folder) ? test::WriteOutcome::failNoSpace : test::WriteOutcome::proceed;
        });

        refused = recorder.start (takeRate, 60.0);
    }

    EXPECT_EQ (refused.getErrorMessage(), "Could not write the performance WAV to the disk: No space left on device");
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::finished);
    EXPECT_EQ (recorder.getLastTakeFile(), first);
    EXPECT_TRUE (recorder.getLastError().isEmpty());
    EXPECT_EQ (words.activeWriter().load(), nullptr);
    EXPECT_EQ (words.currentFile(), juce::File());

    // Nothing of the refused take is left beside the first, which is as it was.
    EXPECT_EQ (takeFiles(), juce::Array<juce::File> { first });
    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (first.loadFileAsData (keptBytes));
    EXPECT_EQ (keptBytes, firstBytes);

    // Once there is room again, the next take starts.
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    recorder.pushBlock (rampBlock (2, 0));
    stopAndWait();
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::finished);
    EXPECT_NE (recorder.getLastTakeFile(), first);
}

// A disk with less room than a take's first second refuses the start as a disk full to the byte
// does: the take of before stays the last one, and nothing is left beside it. A take of less than a
// second needs room for itself only.
TEST_F (PerformanceRecorderAudio, AStartOnANearlyFullDiskSaysSoAndKeepsTheTakeOfBefore)
{
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());

    for (int block = 0; block < 20; ++block)
        recorder.pushBlock (rampBlock (2, block * blockFrames));

    stopAndWait();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished);
    const auto first = recorder.getLastTakeFile();
    juce::MemoryBlock firstBytes;
    ASSERT_TRUE (first.loadFileAsData (firstBytes));

    // A second of a 24-bit stereo take at 48 kHz and its header.
    constexpr juce::int64 secondOfTakeBytes = 48000 * 6 + 44;
    const juce::String refusalText ("There is not enough free disk space for a performance take");

    struct Case
    {
        const char* name;
        juce::int64 freeBytes;
        double limitSeconds;
        bool starts;
    };

    const Case cases[] {
        { "0 bytes free", 0, 60.0, false },
        { "4 KB free", 4 * 1024, 60.0, false },
        { "196 KB free", 196 * 1024, 60.0, false },
        { "a byte less than a second", secondOfTakeBytes - 1, 60.0, false },
        { "a second", secondOfTakeBytes, 60.0, true },
        { "4 KB free for a take of 10 ms", 4 * 1024, 0.01, true },
    };

    for (const auto& c : cases)
    {
        const test::ScopedNearlyFullVolume disk (temporary.getFolder(), c.freeBytes);
        const auto result = recorder.start (takeRate, c.limitSeconds);

        if (! c.starts)
        {
            EXPECT_EQ (result.getErrorMessage(), refusalText) << c.name;
            EXPECT_EQ (recorder.getState(), PerformanceRecorderState::finished) << c.name;
            EXPECT_TRUE (recorder.getLastError().isEmpty()) << c.name;
            EXPECT_EQ (words.activeWriter().load(), nullptr) << c.name;
        }
        else
        {
            ASSERT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();
            stopAndWait(); // no audio: the file goes again
        }

        EXPECT_EQ (recorder.getLastTakeFile(), first) << c.name;
        EXPECT_EQ (takeFiles(), juce::Array<juce::File> { first }) << c.name;
    }

    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (first.loadFileAsData (keptBytes));
    EXPECT_EQ (keptBytes, firstBytes);
}

// A disk that fills while a take records ends the take at the next block, as any refusal of the
// disk does, and the failure says first that the disk is full. What reached the disk is kept, and
// so is the take of before.
TEST_F (PerformanceRecorderAudio, ATakeThatFillsTheDiskSaysTheDiskIsFull)
{
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    recorder.pushBlock (rampBlock (2, 0));
    stopAndWait();
    ASSERT_EQ (recorder.getState(), PerformanceRecorderState::finished);
    const auto first = recorder.getLastTakeFile();
    const auto firstSize = first.getSize();

    std::optional<test::ScopedNearlyFullVolume> disk;
    disk.emplace (temporary.getFolder(), 400 * 1024); // about 1.4 s of the take
    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    const auto file = words.currentFile();

    // Fed as the audio thread feeds, until the feed has seen the refusal and detached the writer.
    juce::int64 frame = 0;
    ASSERT_TRUE (test::waitUntil ([&]
    {
        recorder.pushBlock (rampBlock (2, frame));
        frame += blockFrames;
        return words.activeWriter().load() == nullptr;
    }));

    recorder.handleStopRequest(); // as the processor's timer does
    ASSERT_TRUE (test::waitUntil ([this] { return hasEnded (recorder); }));

    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::failed);
    EXPECT_EQ (recorder.getLastError(), "The disk is full. Part of the performance take could not be written to the disk; "
                                        "what was written is kept");
    EXPECT_TRUE (recorder.diskRefusedLastTake());
    EXPECT_EQ (recorder.getLastTakeFile(), file);

    const auto part = readTake (file);
    EXPECT_GT (part.audio.getNumSamples(), 0);
    EXPECT_EQ (recorder.getRecordedSeconds(), (double) part.audio.getNumSamples() / takeRate);
    EXPECT_EQ (first.getSize(), firstSize);
    const auto recent = PerformanceRecorder::getRecentTakes();
    EXPECT_EQ (recent.size(), 2);
    EXPECT_TRUE (recent.contains (file) && recent.contains (first));

    // The next take that starts, once there is room again, forgets the failure. (What the full disk
    // still holds depends on how the writer's flushes fell, so it may refuse even a short take.)
    disk.reset();
    ASSERT_TRUE (recorder.start (takeRate, 0.01).wasOk());
    EXPECT_FALSE (recorder.diskRefusedLastTake());
    EXPECT_TRUE (recorder.getLastError().isEmpty());
    stopAndWait();
}

// The same on a real filesystem with little room, whose kernel writes what fits of the write that
// fills it: a start with a few KB free is refused, and a take that fills the disk keeps what reached
// it and names the full disk. Only where the test may mount such a filesystem.
TEST (PerformanceRecorderOnAFullDisk, ARealFilesystemWithLittleRoomIsToldAsFull)
{
    test::TemporaryFolder root;
    const ScopedEnvironmentVariable caseRoot ("TMPDIR", root.getFolder().getFullPathName());

    enum Outcome
    {
        asExpected = 0,
        firstNotKept = 10,
        notFilled,
        startNotRefused,
        secondRefused,
        keptRecording,
        notEnded,
        wrongFailure,
        firstTouched,
        partNotKept,
    };

    const auto exitCode = test::runOnSmallFilesystem (root.getFolder(), 1024 * 1024, [&]
    {
        PerformanceRecorder limited;
        PerformanceRecorderTestAccess limitedWords (limited);

        if (! limited.start (takeRate, 60.0).wasOk())
            return (int) firstNotKept;

        for (int block = 0; block < 40; ++block)
            limited.pushBlock (rampBlock (2, block * blockFrames));

        limited.stop();

        if (! test::waitUntil ([&] { return hasEnded (limited); }) || limited.getState() != PerformanceRecorderState::finished)
            return (int) firstNotKept;

        const auto first = limited.getLastTakeFile();
        const auto firstSize = first.getSize();

        // A file of zeros takes all but that much of the filesystem.
        const auto filler = root.getFile ("filler");
        const auto leaveFree = [&] (juce::int64 freeBytes)
        {
            filler.deleteFile();
            const juce::MemoryBlock zeros (4096, true);
            juce::FileOutputStream out (filler);

            for (auto left = root.getFolder().getBytesFreeOnVolume() - freeBytes; left > 0; left -= (juce::int64) zeros.getSize())
                out.write (zeros.getData(), (size_t) juce::jmin (left, (juce::int64) zeros.getSize()));

            out.flush();
            return out.getStatus().wasOk() && root.getFolder().getBytesFreeOnVolume() == freeBytes;
        };

        if (! leaveFree (4096))
            return (int) notFilled;

        if (limited.start (takeRate, 60.0).getErrorMessage() != "There is not enough free disk space for a performance take")
            return (int) startNotRefused;

        if (! leaveFree (400 * 1024))
            return (int) notFilled;

        if (! limited.start (takeRate, 60.0).wasOk())
            return (int) secondRefused;

        const auto file = limitedWords.currentFile();
        juce::int64 frame = 0;

        if (! test::waitUntil ([&]
            {
                limited.pushBlock (rampBlock (2, frame));
                frame += blockFrames;
                return limitedWords.activeWriter().load() == nullptr;
            }))
            return (int) keptRecording;

        limited.handleStopRequest();

        if (! test::waitUntil ([&] { return hasEnded (limited); }))
            return (int) notEnded;

        if (limited.getState() != PerformanceRecorderState::failed || ! limited.diskRefusedLastTake()
            || limited.getLastError() != "The disk is full. Part of the performance take could not be written to the disk; "
                                         "what was written is kept")
            return (int) wrongFailure;

        if (first.getSize() != firstSize)
            return (int) firstTouched;

        if (limited.getLastTakeFile() != file || readTake (file).audio.getNumSamples() <= 0)
            return (int) partNotKept;

        return (int) asExpected;
    });

    if (exitCode == 125)
        GTEST_SKIP() << "no small filesystem can be mounted here: that takes root and mount namespaces";

    EXPECT_EQ (exitCode, asExpected) << "12: a start with 4 KB free was not refused, 16: another failure";
}

//==============================================================================
TEST_F (PerformanceRecorderTest, RepeatedStartsAndStopsWhileAThreadKeepsFeeding)
{
    // Also the ThreadSanitizer's stress: the message thread's starts and stops, the limit's stop
    // request and the timer, the feeding thread, the writer thread and the finalizer all meet here.
    const auto block = rampBlock (2, 0);
    const Feeder feeder ([&]
    {
        recorder.pushBlock (block);
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    });

    for (int round = 0; round < 60; ++round)
    {
        const auto byLimit = round % 3 == 1, atOnce = round % 3 == 2;
        ASSERT_TRUE (recorder.start (takeRate, byLimit ? 0.01 : 60.0).wasOk()) << "round " << round;
        const auto file = words.currentFile();

        if (byLimit)
        {
            // As the processor's timer does.
            ASSERT_TRUE (test::waitUntil ([&]
            {
                recorder.handleStopRequest();
                return recorder.getState() != PerformanceRecorderState::recording;
            }));
        }
        else
        {
            if (! atOnce)
            {
                ASSERT_TRUE (test::waitUntil ([&] { return words.samplesWritten().load() >= 4 * blockFrames; }));
            }

            recorder.stop();
        }

        ASSERT_TRUE (test::waitUntil ([&] { return hasEnded (recorder); })) << "round " << round;
        const auto written = words.samplesWritten().load();

        if (recorder.getState() == PerformanceRecorderState::failed)
        {
            EXPECT_TRUE (atOnce) << "round " << round << ": " << recorder.getLastError();
            EXPECT_EQ (written, 0) << "round " << round;
            EXPECT_EQ (recorder.getLastError(), noAudioText) << "round " << round;
            EXPECT_FALSE (file.exists()) << "round " << round;
            continue;
        }

        EXPECT_EQ (recorder.getLastTakeFile(), file) << "round " << round;
        EXPECT_EQ (readTake (file).audio.getNumSamples(), written) << "round " << round;

        if (byLimit)
        {
            EXPECT_EQ (written, 480) << "round " << round;
        }
    }
}

//==============================================================================
TEST_F (PerformanceTakeCache, TheFolderIsTheUsersOwnTemporaryFolder)
{
    const auto folder = PerformanceRecorder::getTakeCacheFolder();
    EXPECT_TRUE (folder.isAChildOf (temporary.getFolder())) << folder.getFullPathName();
    EXPECT_EQ (folder.getFileName(), "PerformanceTakes");
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "VANTIL");
}

TEST_F (PerformanceTakeCache, PruningDeletesOldTakesAndKeepsTheFolderWithin1GiB)
{
    struct Entry
    {
        const char* name;
        juce::int64 mebibytes;
        double ageSeconds;
        bool kept;
    };

    struct Scenario
    {
        const char* name;
        std::vector<Entry> entries;
    };

    const Scenario scenarios[] {
        { "2 GiB of takes all younger than an hour",
          { { "a.wav", 512, 1 * minute, true }, { "b.wav", 512, 10 * minute, true },
            { "c.wav", 512, 30 * minute, true }, { "d.wav", 512, 59 * minute, true } } },
        // Names in another order than the ages, so that only the times can order the walk.
        { "1.5 GiB of two-hour-old takes loses its oldest down to 1 GiB",
          { { "f.wav", 256, 2 * hour + 5 * minute, false }, { "b.wav", 256, 2 * hour + 4 * minute, false },
            { "e.wav", 256, 2 * hour + 3 * minute, true }, { "a.wav", 256, 2 * hour + 2 * minute, true },
            { "d.wav", 256, 2 * hour + 1 * minute, true }, { "c.wav", 256, 2 * hour, true } } },
        { "young takes count towards the budget but only old ones go",
          { { "old.wav", 200, 3 * hour, false }, { "older-but-small.wav", 1, 5 * hour, false },
            { "young.wav", 900, 10 * minute, true }, { "two-hours.wav", 100, 2 * hour, true } } },
        { "an eight-day-old take goes whatever the total",
          { { "eight-days.wav", 1, 8 * day, false }, { "six-days.wav", 1, 6 * day, true },
            { "thirty-days.txt", 1, 30 * day, true } } },
    };

    for (const auto& scenario : scenarios)
    {
        test::TemporaryFolder root;
        const ScopedEnvironmentVariable scenarioRoot ("TMPDIR", root.getFolder().getFullPathName());
        const auto folder = PerformanceRecorder::getTakeCacheFolder();
        ASSERT_TRUE (folder.isAChildOf (root.getFolder())) << scenario.name;
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
        makeAgedFile (folder.getChildFile ("sub/nine-days.wav"), 1, 9 * day);

        for (const auto& e : scenario.entries)
            makeAgedFile (folder.getChildFile (e.name), e.mebibytes * mebibyte, e.ageSeconds);

        PerformanceRecorder::pruneTakeCache (7 * day);

        for (const auto& e : scenario.entries)
            EXPECT_EQ (folder.getChildFile (e.name).exists(), e.kept) << scenario.name << ": " << e.name;

        EXPECT_TRUE (folder.getChildFile ("sub/nine-days.wav").exists()) << scenario.name;
    }
}

TEST_F (PerformanceTakeCache, StartingATakePrunesTakesOlderThanAWeek)
{
    const auto folder = PerformanceRecorder::getTakeCacheFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    makeAgedFile (folder.getChildFile ("VANTIL_Take_old.wav"), 1000, 8 * day);
    makeAgedFile (folder.getChildFile ("VANTIL_Take_recent.wav"), 1000, 6 * day);

    ASSERT_TRUE (recorder.start (takeRate, 60.0).wasOk());
    EXPECT_FALSE (folder.getChildFile ("VANTIL_Take_old.wav").exists());
    EXPECT_TRUE (folder.getChildFile ("VANTIL_Take_recent.wav").exists());
}

TEST_F (PerformanceTakeCache, RecentTakesAreTheFiveNewestThatHoldAudio)
{
    EXPECT_TRUE (PerformanceRecorder::getRecentTakes().isEmpty()) << "no folder yet";

    const auto folder = PerformanceRecorder::getTakeCacheFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // Names in another order than the ages.
    makeAgedFile (folder.getChildFile ("g.wav"), 1000, 1 * minute);
    makeAgedFile (folder.getChildFile ("header-only.wav"), 44, 2 * minute);
    makeAgedFile (folder.getChildFile ("a.wav"), 45, 3 * minute);
    makeAgedFile (folder.getChildFile ("notes.txt"), 1000, 4 * minute);
    makeAgedFile (folder.getChildFile ("f.wav"), 1000, 5 * minute);
    makeAgedFile (folder.getChildFile ("b.wav"), 1000, 6 * minute);
    makeAgedFile (folder.getChildFile ("e.wav"), 1000, 7 * minute);
    makeAgedFile (folder.getChildFile ("c.wav"), 1000, 8 * minute);
    ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("folder.wav").setLastModificationTime (juce::Time::getCurrentTime()));

    const auto recent = PerformanceRecorder::getRecentTakes();
    juce::StringArray names;

    for (const auto& file : recent)
        names.add (file.getFileName());

    EXPECT_EQ (names.joinIntoString (" "), "g.wav a.wav f.wav b.wav e.wav");
}

TEST (PerformanceTakeCacheElsewhere, ALinkPlantedInPlaceOfTheUsersFolderIsNeverFollowed)
{
    // Another user of a shared temporary folder names the user's own folder after a folder of the
    // user's that holds WAV files: pruning, listing and recording must not reach them.
    test::TemporaryFolder shared;
    ASSERT_EQ (::chmod (shared.getFolder().getFullPathName().toRawUTF8(), 01777), 0);
    const ScopedEnvironmentVariable temporaryRoot ("TMPDIR", shared.getFolder().getFullPathName());

    const auto victim = shared.getFile ("music");
    const auto precious = victim.getChildFile ("VANTIL/PerformanceTakes/old-song.wav");
    ASSERT_TRUE (precious.getParentDirectory().createDirectory());
    makeAgedFile (precious, 1000, 30 * day);
    // Planted both where the user's private folder belongs and straight under the shared folder.
    ASSERT_TRUE (victim.createSymbolicLink (shared.getFile ("vantil-" + juce::String ((juce::int64) ::geteuid())), true));
    ASSERT_TRUE (victim.getChildFile ("VANTIL").createSymbolicLink (shared.getFile ("VANTIL"), true));

    EXPECT_EQ (PerformanceRecorder::getTakeCacheFolder(), juce::File());
    PerformanceRecorder::pruneTakeCache (7 * day);
    EXPECT_TRUE (PerformanceRecorder::getRecentTakes().isEmpty());

    PerformanceRecorder recorder;
    EXPECT_EQ (recorder.start (takeRate, 60.0).getErrorMessage(), "Could not create the VANTIL take cache");
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::idle);

    EXPECT_TRUE (precious.existsAsFile());
    EXPECT_EQ (victim.getChildFile ("VANTIL/PerformanceTakes").getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (PerformanceTakeCacheElsewhere, ATakeFolderThatCannotBeMadeRefusesTheStart)
{
    test::TemporaryFolder root;
    const ScopedEnvironmentVariable temporaryRoot ("TMPDIR", root.getFolder().getFullPathName());
    ASSERT_TRUE (root.getFile ("VANTIL").replaceWithText ("a file where the folder belongs"));

    PerformanceRecorder recorder;
    EXPECT_EQ (recorder.start (takeRate, 60.0).getErrorMessage(), "Could not create the VANTIL take cache");
    EXPECT_EQ (recorder.getState(), PerformanceRecorderState::idle);
    EXPECT_TRUE (PerformanceRecorder::getRecentTakes().isEmpty());
}
