#pragma once

#include "services/PolledThreadedWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

// Tests reach the feed words through this one door.
struct PerformanceRecorderTestAccess;

namespace tesseran
{

/** The recorder's state word, polled by the editor. A plain int, as the word is an atomic int. */
struct PerformanceRecorderState
{
    enum : int
    {
        idle = 0,
        recording = 1,
        finalizing = 2, // stopped; the finalizer is closing the file and deciding whether it stays
        finished = 3,   // the last take was kept
        failed = 4      // the last take failed; getLastError says why
    };
};

/** Records the processor's final output as a performance take: a 24-bit stereo WAV file in the take
    folder ("VANTIL"/"PerformanceTakes" under the user's own temporary folder), which it also prunes by
    age and size and lists for the take history.

    Four threads meet here. The message thread starts and stops takes and polls the state; the audio
    thread feeds blocks through pushBlock; the writer thread "VANTIL Performance Recorder" drains the
    threaded writer's FIFO to the disk; the finalizer thread "VANTIL Take Finalizer" closes a stopped
    take and decides whether its file stays.

    The audio thread touches only the six feed words below and the polled writer's lock-free FIFO.
    `activeWriter` is the publication point: a take stores it last when it starts and clears it first
    when it stops; the audio thread announces the writer it is about to use in `writerInUse` and
    re-reads `activeWriter` before writing, so the finalizer can wait until the audio thread has left
    a writer before destroying it. */
class PerformanceRecorder
{
public:
    /** Message thread: starts the writer thread and the finalizer's one thread. */
    PerformanceRecorder();

    /** Message thread, after the owner has stopped a running take: waits until the audio thread has
        left the writer, discards a finalize job that has not started (its file is closed but neither
        kept nor deleted), and waits at most 10 s each for a running job and the writer thread. */
    ~PerformanceRecorder();

    /** Message thread: begins a take at the sample rate, ending by itself after the limit (held inside
        0.01 .. 3600 s). Refuses, changing nothing, while a take records or is being finalized, at a
        rate outside 8000 .. 768000 Hz, with a limit that is not above 0, when the take folder's volume
        has no room for the take's first second (or all of a shorter take), when the take folder or its
        file or writer cannot be made, or when the file's header cannot be written (a full disk): the
        last take and its state stay. Prunes the take folder first. The last take stays the last one
        until a newer take is kept. */
    juce::Result start (double sampleRate, double limitSeconds);

    /** Message thread: ends a recording take and hands it to the finalizer; nothing in any other
        state. */
    void stop();

    /** Message thread, from the processor's timer: stops a take that reached its limit on the audio
        thread, and only such a take: a request that a block of the take before raised late is
        dropped. */
    void handleStopRequest();

    /** Audio thread: hands the finished block to a running take. No lock, no allocation, no wait: the
        writer thread polls the FIFO rather than being woken. Writes at most up to the take's sample
        limit and detaches the writer when the limit is reached, or once the disk has refused what the
        writer thread wrote (that block then counts as dropped), leaving the stop itself to the message
        thread. A mono block fills both sides of the take. */
    void pushBlock (const juce::AudioBuffer<float>& block) noexcept;

    /** Lock-free reads for the editor. */
    int getState() const noexcept { return state.load(); }
    double getRecordedSeconds() const noexcept;
    std::int64_t getDroppedBlockCount() const noexcept { return failedWrites.load(); }

    /** The last take that was kept, whole or in part (empty until one is; a take that keeps nothing
        leaves the one before), and the text of the last failure (empty when none); copies taken under
        the lock. */
    juce::File getLastTakeFile() const;
    juce::String getLastError() const;

    /** True when the last take failed because the disk refused its audio (getLastError says why,
        starting with a full disk when that was the cause); under the lock. */
    bool diskRefusedLastTake() const;

    /** Stores the failure's text, then sets the state to failed. */
    void setError (const juce::String& message);

    /** "VANTIL"/"PerformanceTakes" under the user's own temporary folder; it need not exist. An empty
        File when there is no such temporary folder: then nothing is ever recorded, pruned or listed. */
    static juce::File getTakeCacheFolder();

    /** Deletes takes older than the maximum age, and, oldest first, takes while the folder holds more
        than 1 GiB; never a take of the last hour. Failures are passed over. */
    static void pruneTakeCache (double maximumAgeSeconds);

    /** Up to five takes that hold more than a bare WAV header, newest first. */
    static juce::Array<juce::File> getRecentTakes();

private:
    friend struct ::PerformanceRecorderTestAccess;

    /** One take: its file and the threaded writer over it. Shared between the recorder and, once
        stopped, the finalize job; destroying the writer flushes its FIFO and closes the file. */
    struct Session
    {
        juce::File file;
        std::unique_ptr<PolledThreadedWriter> writer;
        juce::int64 dataStartBytes = 0; // where the audio begins in the file, after the WAV header
        double sampleRate = 0.0;
    };

    /** Finalizer thread: closes the take and keeps or deletes its file. */
    void finalizeTake (std::shared_ptr<Session> take);

    /** Stores how a take ended, then the state: finished without a failure, else failed. A kept file
        becomes the last take; without one the take before stays the last. */
    void endTake (const juce::File& kept, const juce::String& failure, bool refusedByTheDisk);

    juce::TimeSliceThread writerThread { "VANTIL Performance Recorder" };
    juce::ThreadPool finalizerPool { 1 };
    std::shared_ptr<Session> currentTake;

    // Of these words the audio thread touches all but the state and the rate.
    std::atomic<PolledThreadedWriter*> activeWriter { nullptr };
    std::atomic<PolledThreadedWriter*> writerInUse { nullptr };
    std::atomic<int> state { PerformanceRecorderState::idle }; // written by the message and finalizer threads
    std::atomic<std::int64_t> samplesWritten { 0 };
    std::atomic<std::int64_t> sampleLimit { 0 };
    std::atomic<std::int64_t> failedWrites { 0 }; // blocks lost: the writer's FIFO was full, or the disk failed
    std::atomic<bool> stopRequested { false };
    std::atomic<double> sampleRate { 0.0 };

    // Guards lastTakeFile, lastError and lastErrorIsTheDisk only; the audio thread never takes it.
    juce::CriticalSection lock;
    juce::File lastTakeFile;
    juce::String lastError;
    bool lastErrorIsTheDisk = false;

    JUCE_DECLARE_NON_COPYABLE (PerformanceRecorder)
};

} // namespace tesseran
