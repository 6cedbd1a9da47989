#include "engine/CloudRenderCache.h"

#include "core/SampleData.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tesseran
{

namespace
{
    constexpr int threadStopTimeoutMs = 10000;
    constexpr int idleWaitMs = 500;
    constexpr int bytesPerFrame = 8; // two channels of 4-byte samples
}

//==============================================================================
CloudRenderCache::View::View (juce::uint64 renderKey, std::uint64_t samplePublishNumber, juce::int64 viewId, int numFrames,
                              bool loopsOrFreezes)
    : buffer (2, numFrames), key (renderKey), sampleNumber (samplePublishNumber), id (viewId), frames (numFrames),
      loops (loopsOrFreezes)
{
    buffer.clear();
}

//==============================================================================
CloudRenderCache::CloudRenderCache() : juce::Thread ("CloudRender")
{
    startThread();
}

CloudRenderCache::~CloudRenderCache()
{
    signalThreadShouldExit();
    generation.fetch_add (1, std::memory_order_acq_rel);
    wakeEvent.signal();
    stopThread (threadStopTimeoutMs);

    const juce::ScopedLock lock (viewLock);
    currentViewRaw.store (nullptr, std::memory_order_release);
    retiredViews.clear();
    currentView.reset();
    cachedBytes.store (0, std::memory_order_relaxed);
}

void CloudRenderCache::requestRender (const CloudRenderRequest& request)
{
    const auto key = CloudRenderRequest::computeKey (request);

    if (key == 0 || key == wantedKey.load (std::memory_order_acquire))
        return;

    wantedKey.store (key, std::memory_order_release);

    {
        const juce::ScopedLock lock (requestLock);
        pendingRequest = request;
        pending = true;
    }

    generation.fetch_add (1, std::memory_order_acq_rel);
    wakeEvent.signal();
}

void CloudRenderCache::clear()
{
    generation.fetch_add (1, std::memory_order_acq_rel);

    {
        const juce::ScopedLock lock (requestLock);
        pending = false;
        pendingRequest = {};
    }

    {
        const juce::ScopedLock lock (viewLock);
        currentViewRaw.store (nullptr, std::memory_order_release);

        if (currentView != nullptr)
            retiredViews.push_back ({ std::move (currentView), juce::Time::currentTimeMillis() });

        currentView.reset();
        purgeRetiredViews();
    }

    cachedBytes.store (0, std::memory_order_relaxed);
    progress.store (1.0f, std::memory_order_relaxed);
    wakeEvent.signal();
}

void CloudRenderCache::setViewsInUse (juce::int64 currentId, juce::int64 incomingId) noexcept
{
    inUseCurrentId.store (currentId, std::memory_order_release);
    inUseIncomingId.store (incomingId, std::memory_order_release);
}

int CloudRenderCache::planFrames (const CloudRenderRequest& request, bool& loops) noexcept
{
    const auto rate = usableSampleRate (request.sampleRate);
    const auto cap = longestViewSeconds * rate;
    const auto& parameters = request.parameters;
    loops = parameters.loopEnabled || parameters.cloudFreeze;

    if (loops || request.sample == nullptr)
        return (int) cap;

    const auto sampleFrames = (double) request.sample->audio.getNumSamples();
    const auto regionSeconds = std::max (0.0, (double) (parameters.end - parameters.start) * sampleFrames)
                             / std::max (1.0, request.sample->sampleRate);
    const auto stretched = (regionSeconds * std::max (1.0, (double) parameters.cloudStretch) + tailSeconds) * rate;
    return (int) std::trunc (std::min (stretched, cap));
}

//==============================================================================
void CloudRenderCache::run()
{
    while (! threadShouldExit())
    {
        wakeEvent.wait (idleWaitMs);

        for (;;)
        {
            if (threadShouldExit())
                return;

            CloudRenderRequest request;
            juce::uint64 renderGeneration = 0;

            if (! takePendingRequest (request, renderGeneration))
                break;

            if (! waitOutDebounce (renderGeneration))
                continue;

            render (request, renderGeneration);
        }
    }
}

bool CloudRenderCache::takePendingRequest (CloudRenderRequest& request, juce::uint64& renderGeneration)
{
    const juce::ScopedLock lock (requestLock);

    if (! pending)
        return false;

    // Moved out, so that a replaced sample is not held here after its render.
    request = std::exchange (pendingRequest, {});
    pending = false;
    renderGeneration = generation.load (std::memory_order_acquire);
    return true;
}

bool CloudRenderCache::waitOutDebounce (juce::uint64& renderGeneration)
{
    // Render starts stay at least 250 ms apart, so that a knob sweep renders a few times, not at
    // every step. A newer request that came meanwhile replaces this one.
    // The wait can end a little early (a notify, or a millisecond counter that ticks unevenly), so it
    // repeats until the full time has passed.
    const auto lastStart = lastRenderStartMs.load (std::memory_order_relaxed);

    for (auto since = juce::Time::getMillisecondCounter() - lastStart;
         since < debounceMs && ! threadShouldExit();
         since = juce::Time::getMillisecondCounter() - lastStart)
        wait ((int) (debounceMs - since));

    if (threadShouldExit())
        return false;

    const auto now = generation.load (std::memory_order_acquire);

    if (now != renderGeneration)
    {
        const juce::ScopedLock lock (requestLock);

        if (pending)
            return false;

        renderGeneration = now;
    }

    return true;
}

void CloudRenderCache::render (const CloudRenderRequest& request, juce::uint64 renderGeneration)
{
    lastRenderStartMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    if (request.sample == nullptr || request.sample->audio.getNumSamples() < (int) PlayRegion::minimumRegionFrames)
        return;

    auto loops = false;
    const auto frames = planFrames (request, loops);

    if (frames <= 0)
        return;

    auto key = CloudRenderRequest::computeKey (request);
    auto view = std::make_shared<View> (key == 0 ? 1 : key, publishNumberOf (request.sample.get()), nextViewId++, frames, loops);
    publishView (view);

    // The note the View holds: played at the source pitch and full gain from its first sample.
    engine.prepare ({ usableSampleRate (request.sampleRate), renderChunkFrames });
    engine.setSample (request.sample.get());
    engine.setParameters (request.parameters);
    engine.noteOn (1.0, 1.0f);

    auto rendered = 0;

    while (engine.isActive() && ! threadShouldExit() && rendered < frames)
    {
        // A newer request or a clear: the View stays as far as it got, and never completes.
        if (generation.load (std::memory_order_acquire) != renderGeneration)
            return;

        const auto chunk = std::min (frames - rendered, renderChunkFrames);
        engine.process ({ &view->buffer, rendered, chunk });
        rendered += chunk;
        view->renderedFrames.store (rendered, std::memory_order_release);
        storeProgress ((float) rendered / (float) frames, renderGeneration);
    }

    if (threadShouldExit())
        return;

    view->endsNote.store (! engine.isActive(), std::memory_order_release);
    view->complete.store (true, std::memory_order_release);
    progress.store (1.0f, std::memory_order_relaxed);
    engine.setSample (nullptr);
}

void CloudRenderCache::storeProgress (float renderedFraction, juce::uint64 renderGeneration)
{
    // A render that a newer request or a clear overtook inside its chunk writes no progress: a clear
    // has set it to 1, and the deck repaints for as long as it reads below 1. clear advances the
    // generation before it takes requestLock, and stores its 1 after: either this sees the new
    // generation, or the clear's 1 lands after this.
    const juce::ScopedLock lock (requestLock);

    if (generation.load (std::memory_order_acquire) == renderGeneration)
        progress.store (renderedFraction, std::memory_order_relaxed);
}

void CloudRenderCache::publishView (std::shared_ptr<View> view)
{
    const juce::ScopedLock lock (viewLock);

    if (currentView != nullptr)
        retiredViews.push_back ({ std::move (currentView), juce::Time::currentTimeMillis() });

    purgeRetiredViews();
    currentView = std::move (view);
    currentViewRaw.store (currentView.get(), std::memory_order_release);
    cachedBytes.store ((juce::int64) bytesPerFrame * currentView->frames, std::memory_order_relaxed);
}

void CloudRenderCache::purgeRetiredViews()
{
    // A replaced View goes once it has been retired for more than two seconds and the player names
    // it no longer; the audio thread never frees one.
    const auto now = juce::Time::currentTimeMillis();
    const auto current = inUseCurrentId.load (std::memory_order_acquire);
    const auto incoming = inUseIncomingId.load (std::memory_order_acquire);

    retiredViews.erase (std::remove_if (retiredViews.begin(), retiredViews.end(), [&] (const RetiredView& retired)
                                        {
                                            const auto id = retired.view->id;
                                            return id != current && id != incoming && now - retired.retiredAtMs > retiredViewKeepMs;
                                        }),
                        retiredViews.end());
}

} // namespace tesseran
