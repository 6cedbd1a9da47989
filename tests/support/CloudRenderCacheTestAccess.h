#pragma once

#include "engine/CloudRenderCache.h"

/** Reaches the render thread's words, which only the cache itself uses. Tests add what they need
    here. */
struct CloudRenderCacheTestAccess
{
    explicit CloudRenderCacheTestAccess (const tesseran::CloudRenderCache& c) : cache (c) {}

    /** When the last render started (juce::Time::getMillisecondCounter); 0 before the first. */
    juce::uint32 lastRenderStartMs() const { return cache.lastRenderStartMs.load(); }

    /** The key of the last accepted request, 0 before the first. */
    juce::uint64 wantedKey() const { return cache.wantedKey.load(); }

    /** Advances with every accepted request, every clear and destruction. */
    juce::uint64 generation() const { return cache.generation.load(); }

    /** Holds the request lock while the returned lock lives: the render thread takes no request
        meanwhile, so that a test reads what waits. The lock is re-entrant: the test's own requests
        still go in. */
    juce::ScopedLock holdRequests() const { return juce::ScopedLock (cache.requestLock); }

    /** Whether a request waits for the render thread, and the waiting request (empty once the thread
        has taken it, and after clear). */
    bool hasPendingRequest() const
    {
        const juce::ScopedLock lock (cache.requestLock);
        return cache.pending;
    }

    tesseran::CloudRenderRequest pendingRequest() const
    {
        const juce::ScopedLock lock (cache.requestLock);
        return cache.pendingRequest;
    }

    /** How many replaced Views are still held. */
    int numRetiredViews() const
    {
        const juce::ScopedLock lock (cache.viewLock);
        return (int) cache.retiredViews.size();
    }

    /** Moves the time every View the cache holds was retired back by that much, as if that long had
        passed since. */
    static void ageRetiredViews (tesseran::CloudRenderCache& cacheToAge, juce::int64 milliseconds)
    {
        const juce::ScopedLock lock (cacheToAge.viewLock);

        for (auto& retired : cacheToAge.retiredViews)
            retired.retiredAtMs -= milliseconds;
    }

    const tesseran::CloudRenderCache& cache;
};
