#pragma once

#include "engine/CloudRenderCache.h"

/** Reaches the render thread's words, which only the cache itself uses. Tests add what they need
    here. */
struct CloudRenderCacheTestAccess
{
    explicit CloudRenderCacheTestAccess (const tesseran::CloudRenderCache& c) : cache (c) {}

    /** When the last render started (juce::Time::getMillisecondCounter); 0 before the first. */
    juce::uint32 lastRenderStartMs() const { return cache.lastRenderStartMs.load(); }

    const tesseran::CloudRenderCache& cache;
};
