#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "services/ExportRequest.h"
#include "services/OfflineRenderer.h"

#include <atomic>

// Tests reach the job's reporting through this one door.
struct AudioExportManagerTestAccess;

namespace tesseran
{

/** The state of a manager's latest job. */
struct ExportState
{
    enum : int
    {
        idle = 0,      // nothing started yet
        running = 1,   // a job is queued or renders
        finished = 2,  // the output file is complete (or was already in the export cache)
        cancelled = 3, // cancelled, or replaced by a newer start
        failed = 4     // the message says why; the destination is as it was
    };
};

/** Offline render to WAV files and the export cache that the drag-out WAV reuses.

    A manager renders one job at a time on its own worker thread, "TesseranExport": a private
    instrument made by the renderer factory plays the project state and the sample of an
    ExportSnapshot, block by block, into a 32-bit float staging file beside the destination (the fade
    at the body's end applied and the peak gathered on the way); a second pass copies the staging file,
    normalised when asked, into the requested format in a temporary sibling, which then takes the
    destination's place in one rename. The destination is touched by nothing else, and every file of a
    job that fails, is cancelled or is replaced by a newer start is removed.

    The message thread starts and cancels jobs and polls the state, progress and message; the worker
    writes them. Every start and cancel advances the generation, which the job compares with its own
    before every block of both passes, so a replaced job stops within one block and never reports.
    The state and the progress are single words; the message, and every change of the state or the
    progress that depends on the generation, are guarded by one lock.

    The static functions below are the stateless side: planning a render from a snapshot and a
    request, the cache's content key and file names, the test of a usable WAV, and measuring, clearing
    and pruning the cache. They keep nothing between calls and are reentrant: planning and the key run
    on the message thread and on the export worker; the cache functions touch only the file system and
    may meet a render writing into the folder (the files of a running job are left). */
class AudioExportManager
{
public:
    /** Message thread. Starts the worker and prunes the export cache of files older than seven days.
        The factory makes each job's private instrument, on the worker thread. */
    explicit AudioExportManager (OfflineRendererFactory rendererFactory);

    /** Message thread. Cancels a running job and waits up to ten seconds for it to stop. */
    ~AudioExportManager();

    AudioExportManager (const AudioExportManager&) = delete;
    AudioExportManager& operator= (const AudioExportManager&) = delete;

    /** Message thread. Checks the snapshot and the request and queues a render, replacing a job that
        runs; a destination in the export cache that is already a usable WAV is reported finished at
        once. A failure leaves the manager as it was. */
    juce::Result start (ExportSnapshot snapshot, ExportRequest request);

    /** Message thread. Cancels a running job; returns the state it found (ExportState). */
    int cancel();

    /** Any thread. */
    int getState() const noexcept { return state.load (std::memory_order_relaxed); }
    float getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
    juce::String getMessage() const;

    /** The worker thread's name. */
    static constexpr const char* threadName = "TesseranExport";

    //==============================================================================
    /** The durations and the estimated size of a render; the default plan (not valid) when there is no
        sample with frames and a rate, or the state is not a readable project state. */
    static ExportPlan planExport (const ExportSnapshot& snapshot, const ExportRequest& request);

    /** The rate of the render: the processor's rate, or the sample's own when the request asks for it,
        held inside 8000 .. 768000 Hz; 0 when that rate is not a finite number. */
    static double resolveSampleRate (const ExportSnapshot& snapshot, const ExportRequest& request);

    /** Source seconds after the time stretch of the engine that the state selects. */
    static double stretchedSeconds (const juce::ValueTree& state, double sourceSeconds);

    /** The effect tail after the body: none, the manual length, or an estimate from the delay and
        reverb settings of the state (a synced delay echoing at the request's tempo); never more than
        the request's maximum or a minute. */
    static double estimateTailSeconds (const juce::ValueTree& state, const ExportRequest& request);

    /** The value when it is finite and above 0, else the fallback. */
    static double positiveOr (double value, double fallback) noexcept;

    //==============================================================================
    /** "VANTIL"/"ExportCache" under the user's temporary folder; an empty File when there is no such
        folder, and then every cache function below skips or fails with its own text. */
    static juce::File exportCacheFolder();

    /** SHA-256 of everything that decides a render's audio: the state blob, the sample file's
        fingerprint, the processor's rate and every request field but the destination. 64 lower-case
        hexadecimal digits. */
    static juce::String exportCacheKey (const ExportSnapshot& snapshot, const ExportRequest& request);

    /** The cache file for a key (created folder, legal base name, "_", the key's first 20 digits or a
        fresh random suffix for an empty key, ".wav"); an empty File when there is no cache folder. */
    static juce::File exportCacheFile (const juce::String& key, const juce::String& baseName);

    /** A file that opens as a WAV with frames, a rate and a channel, larger than a bare header. */
    static bool isUsableWavFile (const juce::File& file);

    /** Bytes of the "*.wav" files directly in the cache folder. */
    static juce::int64 exportCacheSize();

    /** Deletes every file directly in the cache folder, stopping at the first that cannot be deleted
        or that a running job of this process is writing ("One or more export-cache files are still
        in use"). The folder stays. */
    static juce::Result clearExportCache();

    /** Deletes cached WAVs older than the maximum age, then, newest first, every WAV older than ten
        minutes that would take the cache above 512 MiB. Failures are passed over. */
    static void pruneExportCache (double maximumAgeSeconds);

private:
    friend struct ::AudioExportManagerTestAccess;

    /** Cancels a running job and drops a queued one, without waiting; call it with the lock held. */
    void supersedeRunningJob();

    /** Worker thread: stores a job's result unless a newer start or a cancel came first. */
    void finishJob (int jobGeneration, int newState, const juce::String& newMessage);

    /** Worker thread: stores a job's progress unless a newer start or a cancel came first. */
    void reportProgress (int jobGeneration, float value);
    bool isStale (int jobGeneration) const noexcept;

    /** The job itself, on the worker thread (services/ExportRender.cpp). */
    class RenderJob;
    static void renderExportJob (AudioExportManager& manager, int jobGeneration, ExportSnapshot snapshot,
                                 ExportRequest request);

    const OfflineRendererFactory rendererFactory;
    std::atomic<int> state { ExportState::idle };
    std::atomic<float> progress { 0.0f };
    std::atomic<int> generation { 0 };

    // Guards message, and makes each generation test and the state or progress change
    // that depends on it one step, so that a job that finishes or reports as a cancel comes is either
    // reported or not at all.
    juce::CriticalSection lock;
    juce::String message;

    // Declared last, so destroyed first: its thread has ended before the members above are gone.
    juce::ThreadPool pool { 1 };
};

} // namespace tesseran
