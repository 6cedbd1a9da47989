#include "core/SampleDocument.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace tesseran
{

namespace
{
    const juce::String contentsChangedMessage { "Sample contents changed since the project or preset was saved. Relink the source." };
    const juce::String missingFileMessage { "Sample file is missing: " };

    // A state or preset may come from another machine. Resolving a relative path (or, here, a Windows
    // path) against the working directory would load whatever file happens to sit there, so only a
    // path that is absolute on this platform is looked up at all.
    bool isAbsoluteOnThisPlatform (const juce::String& path)
    {
       #if JUCE_WINDOWS
        const auto driveRoot = path.length() >= 3 && juce::CharacterFunctions::isLetter (path[0])
                            && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
        return driveRoot || path.startsWith ("\\\\");
       #else
        return path.startsWithChar ('/');
       #endif
    }

    // Only regular files are opened: reading a FIFO or a device node could block the loader for ever
    // or never reach an end. A symbolic link counts as what it points to.
    bool isRegularFile (const juce::File& file)
    {
        return describeUnopenableFile (file).isEmpty();
    }

    SampleDocument::Options optionsWithTimer (bool purgeOnTimer)
    {
        SampleDocument::Options options;
        options.purgeOnTimer = purgeOnTimer;
        return options;
    }
}

//==============================================================================
struct SampleDocument::LoadJob
{
    juce::File file;
    juce::String expectedFingerprint;
    int generation = 0;
};

/** What a document shares with its "SampleLoad" thread. The thread holds a reference too, so this
    outlives a document that closes while a load still runs; a finished load reaches the document only
    through `document`, which the closing document sets to null. */
struct SampleDocument::LoaderLink
{
    explicit LoaderLink (Loader loaderToUse) : loader (std::move (loaderToUse)) {}

    const Loader loader;
    std::atomic<int> loadGeneration { 0 }; // the newest load or reset; an older load's result is stale
    std::atomic<bool> closing { false };   // written under queueMutex, read by the cancel predicate

    // Lock order: documentMutex, then the document's lock, then queueMutex.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::condition_variable jobEnded;
    std::optional<LoadJob> queued; // at most one: a newer request replaces a job that has not started
    bool running = false;

    std::mutex documentMutex; // held while a finished load is handed to the document
    SampleDocument* document = nullptr;
};

//==============================================================================
SampleDocument::SampleDocument (bool purgeOnTimer) : SampleDocument (optionsWithTimer (purgeOnTimer)) {}

SampleDocument::SampleDocument (Options options)
    : link (std::make_shared<LoaderLink> (options.loader ? std::move (options.loader) : Loader (loadSampleFile))),
      closeTimeoutMs (options.closeTimeoutMs),
      published (std::move (options.clock))
{
    link->document = this;
    loadThread = std::thread (runLoadThread, link);

    if (options.purgeOnTimer)
        startTimer (purgeIntervalMs);
}

SampleDocument::~SampleDocument()
{
    stopTimer();

    bool loadStillRunning = false;
    {
        std::unique_lock<std::mutex> queueLock (link->queueMutex);
        link->closing.store (true);
        link->queued.reset();
        link->queueChanged.notify_all();
        loadStillRunning = ! link->jobEnded.wait_for (queueLock, std::chrono::milliseconds (closeTimeoutMs),
                                                      [this] { return ! link->running; });
    }

    {
        // From here on no load reaches this document, however late it ends.
        const std::lock_guard<std::mutex> documentLock (link->documentMutex);
        link->document = nullptr;
    }

    // A load that ignored the cancel request ends on its own; it only touches the shared link now.
    if (loadStillRunning)
        loadThread.detach();
    else
        loadThread.join();
}

//==============================================================================
void SampleDocument::loadFile (const juce::File& file)
{
    startLoad (file, {});
}

void SampleDocument::restoreSampleFromState (const juce::String& statePath, const juce::String& stateFingerprint)
{
    if (statePath.isEmpty())
    {
        clear();
        return;
    }

    if (! isAbsoluteOnThisPlatform (statePath) || ! isRegularFile (juce::File (statePath)))
    {
        markMissing (statePath, stateFingerprint);
        return;
    }

    const juce::File file (statePath);

    if (! holdsSameSample (file, stateFingerprint))
        startLoad (file, stateFingerprint);
}

void SampleDocument::adoptSample (std::shared_ptr<const SampleData> sample)
{
    {
        const juce::ScopedLock sl (lock);
        nextGeneration(); // a load started by the preceding state restore must not replace this sample

        path = sample != nullptr ? sample->fullPath : juce::String();
        fingerprint = sample != nullptr ? sample->fingerprint : juce::String();
        statusMessage = {};

        const auto newStatus = sample != nullptr ? SampleStatus::ready : SampleStatus::empty;
        published.publish (std::move (sample)); // the pointer before the status
        status.store (newStatus, std::memory_order_release);
    }

    sendChangeMessage();
}

void SampleDocument::clear()
{
    {
        const juce::ScopedLock sl (lock);
        nextGeneration();
        published.publish (nullptr);
        path = {};
        fingerprint = {};
        statusMessage = {};
        status.store (SampleStatus::empty, std::memory_order_release);
    }

    sendChangeMessage();
}

std::shared_ptr<const SampleData> SampleDocument::getSample() const
{
    const juce::ScopedLock sl (lock);
    return published.current();
}

juce::String SampleDocument::getStatusMessage() const
{
    const juce::ScopedLock sl (lock);
    return statusMessage;
}

juce::String SampleDocument::getPath() const
{
    const juce::ScopedLock sl (lock);
    return path;
}

juce::String SampleDocument::getFingerprint() const
{
    const juce::ScopedLock sl (lock);
    return fingerprint;
}

void SampleDocument::timerCallback()
{
    const juce::ScopedLock sl (lock);
    published.purge();
}

//==============================================================================
int SampleDocument::nextGeneration() noexcept
{
    return link->loadGeneration.fetch_add (1) + 1;
}

void SampleDocument::startLoad (const juce::File& file, const juce::String& expectedFingerprint)
{
    {
        // Generation, status and queue change together: two loads started at once from different
        // threads then queue in the order of their generations, and the one kept is the newest.
        const juce::ScopedLock sl (lock);
        const auto generation = nextGeneration();
        status.store (SampleStatus::loading, std::memory_order_release);

        const std::lock_guard<std::mutex> queueLock (link->queueMutex);
        link->queued = LoadJob { file, expectedFingerprint, generation };
    }

    link->queueChanged.notify_one();
    sendChangeMessage();
}

void SampleDocument::finishLoad (int generation, const SampleLoadResult& result, const juce::String& expectedFingerprint)
{
    {
        const juce::ScopedLock sl (lock);

        // A newer load, a clear, an adopted sample or a missing-file relink came after this load began.
        if (generation != link->loadGeneration.load())
            return;

        const auto& sample = result.sample;

        if (sample != nullptr && expectedFingerprint.isNotEmpty() && expectedFingerprint != sample->fingerprint)
        {
            // The recorded fingerprint stays, so that a later save still asks for the original contents.
            published.publish (nullptr);
            path = sample->fullPath;
            fingerprint = expectedFingerprint;
            statusMessage = contentsChangedMessage;
            status.store (SampleStatus::relinkNeeded, std::memory_order_release);
        }
        else if (sample != nullptr)
        {
            published.publish (sample); // the pointer before the status: a reader that sees ready sees it
            path = sample->fullPath;
            fingerprint = sample->fingerprint;
            statusMessage = {};
            status.store (SampleStatus::ready, std::memory_order_release);
        }
        else
        {
            // Path and fingerprint still name the sample that the project meant.
            published.publish (nullptr);
            statusMessage = result.message;
            status.store (SampleStatus::failed, std::memory_order_release);
        }
    }

    sendChangeMessage();
}

void SampleDocument::markMissing (const juce::String& statePath, const juce::String& stateFingerprint)
{
    {
        // The reference is kept as the state gave it, so a save writes it back unchanged.
        const juce::ScopedLock sl (lock);
        nextGeneration();
        published.publish (nullptr);
        path = statePath;
        fingerprint = stateFingerprint;
        statusMessage = missingFileMessage + statePath;
        status.store (SampleStatus::relinkNeeded, std::memory_order_release);
    }

    sendChangeMessage();
}

bool SampleDocument::holdsSameSample (const juce::File& file, const juce::String& stateFingerprint) const
{
    const juce::ScopedLock sl (lock);

    return published.current() != nullptr
        && status.load() == SampleStatus::ready
        && isAbsoluteOnThisPlatform (path)
        && juce::File (path) == file
        && (stateFingerprint.isEmpty() || stateFingerprint == fingerprint);
}

//==============================================================================
void SampleDocument::runLoadThread (std::shared_ptr<LoaderLink> link)
{
    juce::Thread::setCurrentThreadName ("SampleLoad");

    for (;;)
    {
        LoadJob job;
        {
            std::unique_lock<std::mutex> queueLock (link->queueMutex);
            link->queueChanged.wait (queueLock, [&link] { return link->closing.load() || link->queued.has_value(); });

            if (link->closing.load())
                return;

            job = std::move (*link->queued);
            link->queued.reset();
            link->running = true;
        }

        const auto shouldCancel = [&link, generation = job.generation]
        {
            return link->closing.load() || link->loadGeneration.load() != generation;
        };

        // A clear, an adopted sample or a missing-file relink since the request makes it stale at once.
        if (! shouldCancel())
        {
            auto result = [&]
            {
                // Asked before any loader opens the file, so that none can block on it.
                if (const auto refusal = describeUnopenableFile (job.file); refusal.isNotEmpty())
                    return SampleLoadResult::failure (1, refusal);

                // An exception escaping this thread would end the host, and a document whose load
                // never finishes would stay "loading" for good.
                try
                {
                    return link->loader (job.file, maximumSampleSeconds, shouldCancel);
                }
                catch (...)
                {
                    return SampleLoadResult::failure (3, "Reading audio data from '" + job.file.getFileName() + "' failed.");
                }
            }();

            {
                const std::lock_guard<std::mutex> documentLock (link->documentMutex);

                if (link->document != nullptr)
                    link->document->finishLoad (job.generation, result, job.expectedFingerprint);
            }

            // A result that was not taken (stale, or a mismatch) is freed here, outside every lock.
        }

        {
            const std::lock_guard<std::mutex> queueLock (link->queueMutex);
            link->running = false;
        }
        link->jobEnded.notify_all();
    }
}

} // namespace tesseran
