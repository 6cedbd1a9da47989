#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tesseran
{

/** An audio writer behind a lock-free FIFO, drained to the disk by a TimeSliceThread. The framework's
    own ThreadedWriter wakes its thread on every write, and the wake-up takes the thread's mutex; here
    the thread polls the FIFO instead, so the feed never locks: a FIFO of a few seconds absorbs the
    poll's few milliseconds many times over.

    The feed (write) is one thread at a time, the audio thread; the rest is the owner's thread. */
class PolledThreadedWriter : private juce::TimeSliceClient
{
public:
    /** Takes ownership of the writer and joins the thread, which must be running before the first
        write. The FIFO holds that many samples of each of the writer's channels. */
    PolledThreadedWriter (juce::AudioFormatWriter* writer, juce::TimeSliceThread& thread, int fifoSamplesPerChannel);

    /** Leaves the thread, writes what the FIFO still holds and closes the writer. The feed must have
        left first. */
    ~PolledThreadedWriter() override;

    /** Feed thread: copies the samples of the writer's channel count into the FIFO. No lock, no
        allocation, no wait. False, writing nothing, when the FIFO has no room for all of them. */
    bool write (const float* const* channels, int numSamples) noexcept;

    /** The writer is flushed (its header brought up to date) after about this many samples; 0 never. */
    void setFlushInterval (int numSamples) noexcept { samplesPerFlush.store (numSamples); }

    /** Any thread, lock-free: true once the writer refused a write or a flush (a full disk): what the
        FIFO held then and everything written to it since is lost, and the FIFO is only drained. */
    bool hasFailed() const noexcept { return failed.load(); }

private:
    int useTimeSlice() override;
    bool writePendingData();
    void writeFromFifo (int start, int numSamples);

    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> buffer;
    float* const* const fifoChannels; // the buffer's channels, taken once: its accessors mark it
    juce::TimeSliceThread& thread;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<const float*> readPointers; // the writer thread's offsets into the buffer
    std::atomic<int> samplesPerFlush { 0 };
    std::atomic<bool> failed { false };
    int samplesUntilFlush = 0;

    JUCE_DECLARE_NON_COPYABLE (PolledThreadedWriter)
};

} // namespace tesseran
