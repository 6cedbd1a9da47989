// The export manager's own side: its worker, starting, cancelling and reporting jobs. The job itself
// is in services/ExportRender.cpp.

#include "services/AudioExportManager.h"

#include "platform/VolumeSpace.h"

#include <cmath>

namespace tesseran
{

namespace
{
    constexpr double cachePruneAgeSeconds = 7.0 * 24.0 * 3600.0;
    constexpr double longestRenderSeconds = 6.0 * 3600.0;
    constexpr int destructorWaitMs = 10000;

    // The staging file, the temporary file and the old destination are on the volume at once.
    constexpr juce::int64 filesOnVolumeAtOnce = 3;

    bool liesInExportCache (const juce::File& file)
    {
        const auto cache = AudioExportManager::exportCacheFolder();
        return cache != juce::File() && file.isAChildOf (cache);
    }

    // A plan without an estimate is given the benefit of the doubt, as a volume that gives no figure is;
    // a full volume is not.
    bool volumeHoldsRender (const juce::File& destination, juce::int64 estimatedBytes)
    {
        return estimatedBytes <= 0 || volumeMayHold (destination.getParentDirectory(), estimatedBytes * filesOnVolumeAtOnce);
    }
} // namespace

AudioExportManager::AudioExportManager (OfflineRendererFactory factory) : rendererFactory (std::move (factory))
{
    pruneExportCache (cachePruneAgeSeconds);
}

AudioExportManager::~AudioExportManager()
{
    {
        const juce::ScopedLock sl (lock);

        if (state.load() == ExportState::running)
        {
            ++generation;
            state.store (ExportState::cancelled);
        }
    }

    pool.removeAllJobs (true, destructorWaitMs);
}

//==============================================================================
juce::Result AudioExportManager::start (ExportSnapshot snapshot, ExportRequest request)
{
    if (snapshot.sample == nullptr || snapshot.sample->audio.getNumSamples() <= 0)
        return juce::Result::fail ("No source sample is loaded");

    if (request.destination == juce::File())
        return juce::Result::fail ("No export destination was selected");

    const auto plan = planExport (snapshot, request);

    if (! plan.valid || ! std::isfinite (plan.totalSeconds) || plan.totalSeconds <= 0.0)
        return juce::Result::fail ("The requested export duration is invalid");

    if (plan.totalSeconds > longestRenderSeconds)
        return juce::Result::fail ("The requested export exceeds the six-hour safety limit");

    if (liesInExportCache (request.destination) && isUsableWavFile (request.destination))
    {
        // Replaces a running job like any other start, so that the job cannot report later over it.
        const juce::ScopedLock sl (lock);
        supersedeRunningJob();
        message.clear();
        progress.store (1.0f);
        state.store (ExportState::finished);
        return juce::Result::ok();
    }

    if (! volumeHoldsRender (request.destination, plan.estimatedBytes))
        return juce::Result::fail ("There is not enough free disk space for the render and staging files");

    int jobGeneration = 0;
    {
        const juce::ScopedLock sl (lock);
        supersedeRunningJob();
        jobGeneration = ++generation;
        message.clear();
        progress.store (0.0f);
        state.store (ExportState::running);
    }

    pool.addJob ([this, jobGeneration, snapshot = std::move (snapshot), request = std::move (request)]() mutable
                 {
                     renderExportJob (*this, jobGeneration, std::move (snapshot), std::move (request));
                 });

    return juce::Result::ok();
}

void AudioExportManager::supersedeRunningJob()
{
    if (state.load() == ExportState::running)
    {
        ++generation;
        state.store (ExportState::cancelled);
    }

    pool.removeAllJobs (true, 0);
}

int AudioExportManager::cancel()
{
    const juce::ScopedLock sl (lock);
    const auto previous = state.load();

    if (previous == ExportState::running)
    {
        ++generation;
        state.store (ExportState::cancelled);
    }

    return previous;
}

juce::String AudioExportManager::getMessage() const
{
    const juce::ScopedLock sl (lock);
    return message;
}

//==============================================================================
void AudioExportManager::finishJob (int jobGeneration, int newState, const juce::String& newMessage)
{
    const juce::ScopedLock sl (lock);

    if (isStale (jobGeneration))
        return;

    message = newMessage;

    if (newState == ExportState::finished)
        progress.store (1.0f);

    state.store (newState);
}

void AudioExportManager::reportProgress (int jobGeneration, float value)
{
    // The test and the store are one step under the lock that every start and cancel holds while it
    // moves the generation on: a job replaced in between could otherwise overwrite the progress that
    // the newer start had just set.
    const juce::ScopedLock sl (lock);

    if (! isStale (jobGeneration))
        progress.store (value, std::memory_order_relaxed);
}

bool AudioExportManager::isStale (int jobGeneration) const noexcept
{
    return generation.load() != jobGeneration;
}

} // namespace tesseran
