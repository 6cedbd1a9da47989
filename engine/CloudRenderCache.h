#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "engine/CloudRenderRequest.h"
#include "engine/CloudStretchEngine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Tests watch the render thread's words through this one door.
struct CloudRenderCacheTestAccess;

namespace tesseran
{

/** Renders CLOUD output ahead of playback on its own thread, "CloudRender", so that notes at the
    source pitch can play it from memory.

    The message thread hands over the settings to render with requestRender; only the newest request
    is kept, so a burst of changes renders once, and a newer request stops a running render within
    one chunk. Each render fills a View that is published at once and grows chunk by chunk; a View
    that is replaced stays alive for at least two seconds after it was retired, and for as long as
    the audio thread names it as in use.

    The audio thread never takes a lock here: it reads the current View, the wanted key and each
    View's rendered length as atomic words, and writes the ids of the Views it reads. */
class CloudRenderCache : private juce::Thread
{
public:
    /** One render of one set of settings: two channels of output from the note's first sample on. */
    struct View
    {
        View (juce::uint64 renderKey, std::uint64_t samplePublishNumber, juce::int64 viewId, int numFrames, bool loopsOrFreezes);

        juce::AudioBuffer<float> buffer;       // 2 channels x frames, cleared at creation
        std::atomic<int> renderedFrames { 0 }; // frames ready to read (published with release)
        std::atomic<bool> complete { false };  // the render finished: every frame, or the voice ended first
        std::atomic<bool> endsNote { false };  // the CLOUD voice ended inside it (no loop, region over)
        const juce::uint64 key;
        const std::uint64_t sampleNumber;      // publish number of the sample it was rendered from
        const juce::int64 id;
        const int frames;                      // the planned length
        const bool loops;                      // rendered with the loop or freeze on
    };

    CloudRenderCache();
    ~CloudRenderCache() override;

    /** Message thread. Keeps the request as the one to render next, unless it has no sample or its key
        equals the last accepted one (unchanged settings never render twice). A newer request replaces
        a pending one and makes a running render stop. */
    void requestRender (const CloudRenderRequest& request);

    /** Message thread: forgets the current View (the player may still read it) and any pending
        request, and stops a running render. The wanted key stays, so the same settings are not
        rendered again until something in the key changes. */
    void clear();

    /** Any thread, lock-free: the rendered fraction of the View being rendered (1 when idle), and the
        size of the current View's audio (0 after clear). */
    float getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
    juce::int64 getCachedBytes() const noexcept { return cachedBytes.load (std::memory_order_relaxed); }

    /** Audio thread, lock-free: the newest published View, or none. */
    const View* getCurrentView() const noexcept { return currentViewRaw.load (std::memory_order_acquire); }

    /** Audio thread: the ids of the Views the player reads (0 for none), so that none of them is
        freed under it. */
    void setViewsInUse (juce::int64 currentId, juce::int64 incomingId) noexcept;


    /** How long a replaced View is kept at least, and the render chunk and crossfade sizes. */
    static constexpr juce::int64 retiredViewKeepMs = 2000;
    static constexpr int renderChunkFrames = 4096;
    static constexpr juce::uint32 debounceMs = 250;
    static constexpr double longestViewSeconds = 30.0;
    static constexpr double tailSeconds = 0.5;

    /** The number of frames a render of `request` plans (capped at 30 s) and whether it loops: the
        stretched region plus half a second, or 30 s for a loop or a freeze. The region lasts as long
        at the render's rate as in the source's own time, as the engine reads it. */
    static int planFrames (const CloudRenderRequest& request, bool& loops) noexcept;

private:
    friend struct ::CloudRenderCacheTestAccess;

    void run() override;
    bool takePendingRequest (CloudRenderRequest& request, juce::uint64& renderGeneration);
    bool waitOutDebounce (juce::uint64& renderGeneration);
    void render (const CloudRenderRequest& request, juce::uint64 renderGeneration);
    void storeProgress (float renderedFraction, juce::uint64 renderGeneration);
    void publishView (std::shared_ptr<View> view);
    void purgeRetiredViews();

    struct RetiredView
    {
        std::shared_ptr<View> view;
        juce::int64 retiredAtMs = 0;
    };

    juce::CriticalSection requestLock;
    CloudRenderRequest pendingRequest;
    bool pending = false;

    std::atomic<juce::uint64> generation { 0 };
    std::atomic<juce::uint64> wantedKey { 0 };
    std::atomic<juce::int64> inUseCurrentId { 0 }, inUseIncomingId { 0 };
    juce::int64 nextViewId = 1; // render thread only
    std::atomic<float> progress { 1.0f };
    std::atomic<juce::int64> cachedBytes { 0 };
    std::atomic<View*> currentViewRaw { nullptr };

    juce::CriticalSection viewLock;
    std::shared_ptr<View> currentView;
    std::vector<RetiredView> retiredViews;

    juce::WaitableEvent wakeEvent;
    CloudStretchEngine engine; // render thread only

    // When the last render started (juce::Time::getMillisecondCounter): written by the render thread
    // and read by its next render's debounce; a word any thread may read.
    std::atomic<juce::uint32> lastRenderStartMs { 0 };
};

} // namespace tesseran
