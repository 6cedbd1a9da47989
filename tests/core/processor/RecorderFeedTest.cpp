/*
 * Tests how PerformanceRecorder::pushBlock feeds audio blocks into an active take's writer. Each
 * test builds a TakeWriter that encodes WAV into memory through a PolledThreadedWriter and
 * installs it with startTake, which sets the recorder's counters and active writer through the
 * test access. It then pushes ramp blocks and reads back both the counters and the finished audio.
 * The cases cover a limit inside or at the end of a block, mono input, a FIFO too small for a
 * block, no take at all, and the processor's own callback feeding the recorder.
 */
#include <gtest/gtest.h>

#include "services/PerformanceRecorder.h"
#include "support/PerformanceRecorderTestAccess.h"
#include "support/ProcessorTestAccess.h"

using namespace tesseran;

namespace
{
    constexpr double takeRate = 48000.0;

    /** A take's writer as the recorder makes one: 24-bit stereo WAV behind a threaded FIFO, here
        written into memory so the test can read the take back. */
    struct TakeWriter
    {
        explicit TakeWriter (int fifoSamples = 65536)
        {
            thread.startThread();
            // The stream writes into wav, replacing any earlier content, so each TakeWriter holds
            // exactly one take; stereo at takeRate is the layout the tests read back.
            auto* wavWriter = format.createWriterFor (new juce::MemoryOutputStream (wav, false), takeRate, 2, 24, {}, 0);
            writer = std::make_unique<PolledThreadedWriter> (wavWriter, thread, fifoSamples);
        }

        /** Closes the take and returns its audio. */
        juce::AudioBuffer<float> finish()
        {
            // Resetting the writer closes the take, so wav holds a complete file only after this
            // line; reading before it would see an unfinished take.
            writer.reset();
            std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (wav, false), true));

            // An unreadable take yields an empty buffer, which then fails the callers' channel and
            // length assertions.
            if (reader == nullptr)
                return {};

            juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            return audio;
        }

        juce::TimeSliceThread thread { "take test writer" };
        juce::WavAudioFormat format;
        juce::MemoryBlock wav;
        std::unique_ptr<PolledThreadedWriter> writer;
    };

    /** Hands the feed a take as the recorder's start does, without a file. */
    void startTake (PerformanceRecorder& recorder, TakeWriter& take, std::int64_t limit)
    {
        // The counters are reset to a fresh take's state; the writer pointer is only lent, so the
        // TakeWriter must outlive every pushBlock that can reach it.
        PerformanceRecorderTestAccess words (recorder);
        words.samplesWritten() = 0;
        words.sampleLimit() = limit;
        words.failedWrites() = 0;
        words.stopRequested() = false;
        words.activeWriter() = take.writer.get();
    }

    /** Sample i of channel c reads (i + 1) / 1000, negated on channel 1. */
    juce::AudioBuffer<float> rampBlock (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> block (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                block.setSample (ch, i, (ch == 0 ? 1.0f : -1.0f) * (float) (i + 1) / 1000.0f);

        return block;
    }
}

TEST (PerformanceRecorderFeed, TakeLimitInsideABlockWritesExactlyTheLimitAndDetaches)
{
    PerformanceRecorder recorder;
    PerformanceRecorderTestAccess words (recorder);
    TakeWriter take;
    startTake (recorder, take, 612);

    recorder.pushBlock (rampBlock (2, 512));
    EXPECT_EQ (words.samplesWritten().load(), 512);
    EXPECT_FALSE (words.stopRequested().load());

    // Only 100 of these 512 samples fit under the 612 limit, so the block is cut short.
    recorder.pushBlock (rampBlock (2, 512));
    EXPECT_EQ (words.samplesWritten().load(), 612);
    EXPECT_TRUE (words.stopRequested().load()) << "the stop is requested in the block that reached the limit";
    EXPECT_EQ (words.activeWriter().load(), nullptr);
    EXPECT_EQ (words.writerInUse().load(), nullptr);

    recorder.pushBlock (rampBlock (2, 512));
    EXPECT_EQ (words.samplesWritten().load(), 612) << "a detached take receives nothing more";

    const auto audio = take.finish();
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_EQ (audio.getNumSamples(), 612);
    // The last sample of the first block: (511 + 1) / 1000.
    EXPECT_NEAR (audio.getSample (0, 511), 0.512f, 1.0e-5f);
    // Take sample 611 is index 99 of the second block, (99 + 1) / 1000, which shows the cut kept
    // that block's start.
    EXPECT_NEAR (audio.getSample (0, 611), 0.100f, 1.0e-5f);
    EXPECT_NEAR (audio.getSample (1, 611), -0.100f, 1.0e-5f);
}

TEST (PerformanceRecorderFeed, ExactLimitAtABlockEndDetachesInThatBlock)
{
    PerformanceRecorder recorder;
    PerformanceRecorderTestAccess words (recorder);
    TakeWriter take;
    startTake (recorder, take, 512);

    recorder.pushBlock (rampBlock (2, 512));
    EXPECT_EQ (words.samplesWritten().load(), 512);
    EXPECT_TRUE (words.stopRequested().load());
    EXPECT_EQ (words.activeWriter().load(), nullptr);
}

TEST (PerformanceRecorderFeed, MonoOutputFillsBothSidesOfTheTake)
{
    PerformanceRecorder recorder;
    PerformanceRecorderTestAccess words (recorder);
    TakeWriter take;
    startTake (recorder, take, 1 << 20);

    recorder.pushBlock (rampBlock (1, 256));
    const auto audio = take.finish();

    ASSERT_EQ (audio.getNumSamples(), 256);

    for (int i = 0; i < 256; ++i)
    {
        ASSERT_NEAR (audio.getSample (0, i), (float) (i + 1) / 1000.0f, 1.0e-5f);
        ASSERT_EQ (audio.getSample (1, i), audio.getSample (0, i));
    }
}

TEST (PerformanceRecorderFeed, FullFifoDropsTheBlockAndCountsIt)
{
    PerformanceRecorder recorder;
    PerformanceRecorderTestAccess words (recorder);
    // A 256-sample FIFO cannot hold a 512-sample block, so the whole block is refused rather than
    // partly written.
    TakeWriter take (256);
    startTake (recorder, take, 1 << 20);

    recorder.pushBlock (rampBlock (2, 512));
    EXPECT_EQ (words.failedWrites().load(), 1);
    EXPECT_EQ (words.samplesWritten().load(), 0);
    EXPECT_EQ (words.activeWriter().load(), take.writer.get()) << "a refused block does not end the take";
    EXPECT_FALSE (words.stopRequested().load());
}

TEST (PerformanceRecorderFeed, WithoutATakeNothingIsTouched)
{
    PerformanceRecorder recorder;
    PerformanceRecorderTestAccess words (recorder);
    // A limit with no active writer must still leave the counters alone, and so must the
    // zero-length block.
    words.sampleLimit() = 100;
    recorder.pushBlock (rampBlock (2, 512));
    recorder.pushBlock (juce::AudioBuffer<float> (2, 0));

    EXPECT_EQ (words.samplesWritten().load(), 0);
    EXPECT_EQ (words.failedWrites().load(), 0);
    EXPECT_FALSE (words.stopRequested().load());
}

TEST (PerformanceRecorderFeed, TheCallbackFeedsEveryBlockOfItsOutput)
{
    TesseranAudioProcessor processor;
    ProcessorTestAccess access (processor);
    // Rate and block size are set before prepareToPlay so the processor is prepared for 256-sample
    // blocks.
    processor.setRateAndBufferSizeDetails (takeRate, 256);
    processor.prepareToPlay (takeRate, 256);

    TakeWriter take;
    startTake (access.recorder(), take, 700);

    juce::MidiBuffer midi;

    // Three blocks give 768 samples; the third crosses the 700 limit after 188 of its samples (512
    // + 188).
    for (int block = 0; block < 3; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        processor.processBlock (buffer, midi);
    }

    EXPECT_EQ (PerformanceRecorderTestAccess (access.recorder()).samplesWritten().load(), 700);
    EXPECT_TRUE (PerformanceRecorderTestAccess (access.recorder()).stopRequested().load());
    EXPECT_EQ (take.finish().getNumSamples(), 700);
}
