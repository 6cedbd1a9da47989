#pragma once

#include <juce_events/juce_events.h>

#include "core/SampleData.h"
#include "core/SampleFiles.h"
#include "core/SnapshotPublisher.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace tesseran
{

/** The document's status word. */
struct SampleStatus
{
    enum : int
    {
        empty = 0,        // no sample
        loading = 1,      // a load runs; a previous sample stays held but is not played
        ready = 2,        // a sample is held and playable
        relinkNeeded = 3, // the file the state names is missing, or its contents changed
        failed = 4        // the last load failed
    };
};

/** The one source sample of a processor instance.

    Files load on the document's own "SampleLoad" thread; the result is published for the audio thread
    through a snapshot publisher, together with a status word and a message. The document remembers the
    path and fingerprint that the project state refers to, relinks after a state load, and keeps replaced
    samples alive for at least two seconds so that a block still using one never sees it freed.

    Lock order: the processor's state lock, then this document's lock. The audio thread takes no lock. */
class SampleDocument : public juce::ChangeBroadcaster,
                       public juce::Timer
{
public:
    using Loader = std::function<SampleLoadResult (const juce::File&, double maximumSeconds,
                                                   const std::function<bool()>& shouldCancel)>;

    struct Options
    {
        /** A document made and destroyed on a worker thread (the offline render's private processor)
            runs no message-thread timer; it still frees retired samples whenever it publishes. */
        bool purgeOnTimer = true;

        /** Decodes a file; empty means loadSampleFile. Tests put a controllable loader here. */
        Loader loader;

        /** The monotonic clock that ages retired samples; empty means std::chrono::steady_clock. */
        SnapshotPublisher<SampleData>::Clock clock;

        /** How long the destructor waits for a running load before leaving it to finish on its own. */
        int closeTimeoutMs = 10000;
    };

    /** purgeOnTimer false for the offline render's private processor; see Options. */
    explicit SampleDocument (bool purgeOnTimer = true);
    explicit SampleDocument (Options options);
    ~SampleDocument() override;

    /** A user's load (a dropped or chosen file, or a relink): no expected fingerprint. */
    void loadFile (const juce::File& file);

    /** Called after a state load with its samplePath and sampleFingerprint. A path that is not absolute
        on this platform is never resolved against the working directory: it is reported missing. */
    void restoreSampleFromState (const juce::String& statePath, const juce::String& stateFingerprint);

    /** Installs a sample that is already loaded (the offline render); no sample empties the document. */
    void adoptSample (std::shared_ptr<const SampleData> sample);

    void clear();

    std::shared_ptr<const SampleData> getSample() const;
    juce::String getStatusMessage() const;
    juce::String getPath() const;
    juce::String getFingerprint() const;

    /** Any thread, lock-free. Read the status first; use audioThreadSample() only when it is ready. */
    int getStatus() const noexcept { return status.load (std::memory_order_acquire); }

    /** Audio thread, lock-free: the published sample, or null. Valid for the block in which it was
        taken; may be null even when the status said ready a moment before, so check it. */
    const SampleData* audioThreadSample() const noexcept { return published.get(); }

    /** Message thread, every 500 ms: frees the retired samples that are old enough. */
    void timerCallback() override;

    static constexpr int purgeIntervalMs = 500;

private:
    struct LoadJob;
    struct LoaderLink;

    void startLoad (const juce::File& file, const juce::String& expectedFingerprint);
    void finishLoad (int generation, const SampleLoadResult& result, const juce::String& expectedFingerprint);
    void markMissing (const juce::String& statePath, const juce::String& stateFingerprint);
    bool holdsSameSample (const juce::File& file, const juce::String& stateFingerprint) const;
    int nextGeneration() noexcept;

    static void runLoadThread (std::shared_ptr<LoaderLink> link);

    // Shared with the "SampleLoad" thread, which keeps it alive after the document is gone.
    const std::shared_ptr<LoaderLink> link;
    std::thread loadThread;
    const int closeTimeoutMs;

    std::atomic<int> status { SampleStatus::empty };

    // Guards everything below and every write of the status word and the generation.
    juce::CriticalSection lock;
    SnapshotPublisher<SampleData> published; // current sample, retired samples, audio-thread pointer
    juce::String path;
    juce::String fingerprint;
    juce::String statusMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleDocument)
};

} // namespace tesseran
