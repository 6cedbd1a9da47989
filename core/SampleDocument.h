#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tesseran
{

struct SampleData;

/** The loaded source sample and its load status. */
class SampleDocument
{
public:
    /** Status words: 0 empty, 1 loading, 2 ready, 3 relink needed, 4 failed. */
    int getStatus() const noexcept { return status.load (std::memory_order_acquire); }

    /** Audio thread: the published sample, or null. Valid for the block in which it was taken. */
    const SampleData* audioThreadSample() const noexcept { return sample.load (std::memory_order_acquire); }

    juce::String getPath() const { return {}; }
    juce::String getFingerprint() const { return {}; }
    void restoreSampleFromState (const juce::String& /*path*/, const juce::String& /*fingerprint*/) {}

private:
    std::atomic<int> status { 0 };
    std::atomic<const SampleData*> sample { nullptr };
};

} // namespace tesseran
