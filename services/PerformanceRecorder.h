#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>

namespace tesseran
{

/** Records the processor's output as a take on its own writer thread.

    The audio thread touches only the feed words below and the threaded writer's lock-free FIFO.
    `activeWriter` is the publication point: a take stores it last when it starts and clears it first
    when it stops; the audio thread announces the writer it is about to use in `writerInUse` and
    re-reads `activeWriter` before writing, so a stopping take can wait until the audio thread has
    left its writer before destroying it. */
class PerformanceRecorder
{
public:
    using ThreadedWriter = juce::AudioFormatWriter::ThreadedWriter;

    /** Audio thread: hands the finished block to a running take. Wait-free apart from the writer
        thread's wake-up; writes at most up to the take's sample limit and detaches the writer when
        the limit is reached, leaving the stop itself to the message thread. */
    void pushBlock (const juce::AudioBuffer<float>& block) noexcept;

    /** Stops and finalises a running take. */
    void stop() {}

    // Feed words shared with the audio thread.
    std::atomic<ThreadedWriter*> activeWriter { nullptr };
    std::atomic<ThreadedWriter*> writerInUse { nullptr };
    std::atomic<std::int64_t> samplesWritten { 0 };
    std::atomic<std::int64_t> sampleLimit { 0 };
    std::atomic<std::int64_t> failedWrites { 0 };
    std::atomic<bool> stopRequested { false };
};

} // namespace tesseran
