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

    /** Whether a request waits for the render thread, and a copy of the last accepted request, kept
        after the thread has taken it (empty after clear). */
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

    const tesseran::CloudRenderCache& cache;
};
