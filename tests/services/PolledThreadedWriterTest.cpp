/*
 * Tests PolledThreadedWriter, which takes stereo float blocks into a FIFO that a
 * juce::TimeSliceThread drains into a wrapped juce::AudioFormatWriter. Each test wraps either an
 * in-memory 24-bit WAV writer or a fake disk writer, pushes ramps through writeRamp, then destroys
 * the PolledThreadedWriter and checks what reached the wrapped writer. A write either takes the
 * whole block or refuses it, so callers retry until it fits. Destroying the writer writes out
 * whatever the FIFO still holds, even when the thread never ran, so the WAV is read back only
 * after that.
 */
#include <gtest/gtest.h>

#include "services/PolledThreadedWriter.h"
#include "support/Polling.h"

#include <atomic>
#include <vector>

using namespace tesseran;

namespace
{
    // Sample rate shared by the WAV writer and the fake writer below.
    constexpr double rate = 48000.0;

    // Sample s reads its own index, scaled into the 24-bit range, on the left and its negation on the
    // right, so the read-back shows a lost, doubled or reordered stretch.
    float valueAt (int sample)
    {
        // A multiple of 1/8192 lies exactly on the 24-bit grid, so the 1e-6 tolerance holds after
        // the round trip; the +1 keeps every value non-zero, and the largest, 5000/8192, stays
        // below full scale.
        return (float) (sample % 5000 + 1) / 8192.0f;
    }

    struct MemoryTake
    {
        explicit MemoryTake (juce::TimeSliceThread& thread, int fifoSamples)
        {
            // Two channels of 24-bit PCM with no metadata, written into wav through a
            // MemoryOutputStream.
            auto* wavWriter = format.createWriterFor (new juce::MemoryOutputStream (wav, false), rate, 2, 24, {}, 0);
            writer = std::make_unique<PolledThreadedWriter> (wavWriter, thread, fifoSamples);
        }

        // The writer is reset first so that everything it held is written into wav before a reader
        // parses it; the reader is null when the bytes are no WAV.
        std::unique_ptr<juce::AudioFormatReader> close()
        {
            writer.reset();
            return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (new juce::MemoryInputStream (wav, false), true));
        }

        // Declared before writer so the writer is destroyed first, while the block it writes into
        // still exists.
        juce::WavAudioFormat format;
        juce::MemoryBlock wav;
        std::unique_ptr<PolledThreadedWriter> writer;
    };

    // Returns writer.write's result, which is false when the FIFO lacks room for the whole block;
    // the second test shows a refused block leaves nothing behind, so the caller can resend it
    // unchanged.
    bool writeRamp (PolledThreadedWriter& writer, int first, int numSamples)
    {
        std::vector<float> left ((size_t) numSamples), right ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            left[(size_t) i] = valueAt (first + i);
            right[(size_t) i] = -valueAt (first + i);
        }

        const float* channels[] = { left.data(), right.data() };
        return writer.write (channels, numSamples);
    }
} // namespace

TEST (PolledThreadedWriter, EverySampleArrivesInOrderThroughManyTurnsOfASmallFifo)
{
    juce::TimeSliceThread thread ("polled writer test");
    thread.startThread();
    // A FIFO of 1000 against 48000 samples makes it wrap dozens of times while the thread drains
    // it.
    MemoryTake take (thread, 1000);
    take.writer->setFlushInterval (4800);

    constexpr int block = 300, totalSamples = 48000;

    // 48000 / 300 = 160 blocks exactly, so no partial block is needed to reach totalSamples.
    for (int first = 0; first < totalSamples; first += block)
        while (! writeRamp (*take.writer, first, block))
            juce::Thread::sleep (1); // the writer thread polls the FIFO; this test waits for room

    const auto reader = take.close();
    ASSERT_NE (reader, nullptr);
    // The length matches only if no block was dropped or written twice.
    ASSERT_EQ (reader->lengthInSamples, totalSamples);

    juce::AudioBuffer<float> audio (2, totalSamples);
    reader->read (&audio, 0, totalSamples, 0, true, true);

    for (int i = 0; i < totalSamples; ++i)
    {
        // A reordered or shifted stretch shows up as a value mismatch at its first sample.
        ASSERT_NEAR (audio.getSample (0, i), valueAt (i), 1.0e-6f) << "sample " << i;
        ASSERT_NEAR (audio.getSample (1, i), -valueAt (i), 1.0e-6f) << "sample " << i;
    }
}

TEST (PolledThreadedWriter, AFullFifoRefusesAWholeBlockAndClosingWritesWhatItHeld)
{
    // With no thread draining, only the writer's destruction in close() writes the held samples.
    juce::TimeSliceThread thread ("stopped polled writer"); // never started: nothing drains the FIFO
    MemoryTake take (thread, 1000);

    EXPECT_TRUE (writeRamp (*take.writer, 0, 600));
    EXPECT_FALSE (writeRamp (*take.writer, 600, 600)); // a FIFO of 1000 holds 999
    // 600 + 399 = 999 fills the FIFO exactly, so this block is taken.
    EXPECT_TRUE (writeRamp (*take.writer, 600, 399));

    const auto reader = take.close();
    ASSERT_NE (reader, nullptr);
    // Every held sample is written on close: 600 + 399.
    EXPECT_EQ (reader->lengthInSamples, 999);
}

TEST (PolledThreadedWriter, AWriteTheDiskRefusesMarksTheWriterFailedAndNothingFollowsIt)
{
    // A writer whose disk takes the first 1000 frames and refuses the rest.
    struct RefusingWriter : juce::AudioFormatWriter
    {
        // Built with no output stream, since this writer never writes bytes anywhere.
        explicit RefusingWriter (std::atomic<int>& framesTaken, std::atomic<int>& callsAfterRefusal)
            : juce::AudioFormatWriter (nullptr, "refusing", rate, 2, 24), taken (framesTaken), callsAfter (callsAfterRefusal)
        {
        }

        // Once refused, every later call counts in callsAfter. A call that would take the total
        // past 1000 sets refused and adds nothing: if calls came in 256 frames, three would leave
        // taken at 768 and the fourth would be refused.
        bool write (const int**, int numSamples) override
        {
            if (refused)
                ++callsAfter;

            if (taken.load() + numSamples > 1000)
                refused = true;
            else
                taken += numSamples;

            return ! refused;
        }

        // Both counters live in the test so they can be read after writer.reset() destroys the
        // writer; they are atomics because the writer thread updates them.
        std::atomic<int>& taken;
        std::atomic<int>& callsAfter;
        bool refused = false;
    };

    std::atomic<int> framesTaken { 0 }, callsAfterRefusal { 0 };
    juce::TimeSliceThread thread ("polled writer test");
    thread.startThread();
    auto writer = std::make_unique<PolledThreadedWriter> (new RefusingWriter (framesTaken, callsAfterRefusal), thread, 4096);
    EXPECT_FALSE (writer->hasFailed());

    // 40 blocks of 256 are 10240 frames, well past the 1000 the fake accepts; the pause after each
    // block lets the thread drain.
    for (int block = 0; block < 40; ++block)
    {
        while (! writeRamp (*writer, block * 256, 256))
            juce::Thread::sleep (1);

        juce::Thread::sleep (1);
    }

    // hasFailed() flips only after the thread has met a refusal, so the test waits for it rather
    // than checking at once.
    EXPECT_TRUE (test::waitUntil ([&] { return writer->hasFailed(); }));
    writer.reset();
    EXPECT_LE (framesTaken.load(), 1000);
    EXPECT_EQ (callsAfterRefusal.load(), 0) << "the FIFO is drained without writing once the disk refused";
}
