#pragma once

#include <juce_core/juce_core.h>

#include "engine/CloudRenderRequest.h"

#include <atomic>

namespace tesseran
{

/** Renders CLOUD output ahead of playback on its own thread.

    The message thread hands over the settings to render with requestRender; only the newest request is
    kept, so a burst of changes renders once. The audio thread never takes requestLock: it reads only
    the atomic words. */
class CloudRenderCache
{
public:
    /** Message thread. Keeps the request as the one to render next, unless it has no sample or its key
        equals the last accepted one (unchanged settings never render twice). A newer request replaces
        a pending one and makes a running render stop. */
    void requestRender (const CloudRenderRequest& request)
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

    /** Any thread, lock-free: the key of the last accepted request, 0 before the first. */
    juce::uint64 getWantedKey() const noexcept { return wantedKey.load (std::memory_order_acquire); }

    /** Any thread, lock-free: advances with every accepted request, so a running render can see that
        it has been overtaken. */
    juce::uint64 getGeneration() const noexcept { return generation.load (std::memory_order_acquire); }

    /** Message thread: whether a request waits for the render thread, and a copy of it. */
    bool hasPendingRequest() const
    {
        const juce::ScopedLock lock (requestLock);
        return pending;
    }

    CloudRenderRequest getPendingRequest() const
    {
        const juce::ScopedLock lock (requestLock);
        return pendingRequest;
    }

private:
    juce::CriticalSection requestLock;
    CloudRenderRequest pendingRequest;
    bool pending = false;

    std::atomic<juce::uint64> generation { 0 };
    std::atomic<juce::uint64> wantedKey { 0 };

    juce::WaitableEvent wakeEvent;
};

} // namespace tesseran
