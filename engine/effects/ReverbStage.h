#pragma once

#include "core/BlockRecords.h"
#include "engine/effects/EffectChunk.h"

#include <limits>

namespace tesseran
{

/** The rack's reverb: the framework's juce::Reverb, fed while switched on or while an event sends to
    it, its room, damping and width gliding over 50 ms chunk by chunk. Its input fades in and out when
    the feed switches, so that its onset starts from silence. Unfed, its tail decays on its own; once
    the tail is over (below the resting level, or stalled at the framework's floor while nobody hears
    it) the reverb is cleared and rests. */
class ReverbStage
{
public:
    void prepare (double newSampleRate, int blockSize);
    void reset() noexcept;
    void setSettings (const EffectSettings& settings, const HostTransportSnapshot& transport) noexcept;

    /** A cleared reverb that hears silence passes its input untouched. A mono chunk feeds both sides. */
    bool process (const EffectChunk& chunk, bool inputSilent) noexcept;

private:
    /** The tail with silence in: how long it has been quiet, and the peaks of the last two windows,
        which tell whether it still falls. */
    struct Tail
    {
        int quietRun = 0;
        float windowPeak = 0.0f, previousWindowPeak = std::numeric_limits<float>::max();
        int windowRun = 0;
    };

    void setReverbParameters (int numSamples) noexcept;
    void watchTail (float loudest, int numSamples, bool unheard) noexcept;
    void forgetTail() noexcept;

    /** Calls f (smoother, ramp seconds, reset value) for each smoother. */
    template <typename Function>
    void forEachSmoother (Function&& f);

    double sampleRate = fallbackSampleRate;
    juce::AudioBuffer<float> work;
    juce::Reverb reverb;
    EffectSmoother wet, roomSize, damping, width, feed;

    // The tail, whether the reverb has been cleared since it last heard sound, the parameters it was
    // last given, and the samples it has run since they changed (its own smoothers settle over 10 ms
    // of running).
    Tail tail;
    bool resting = true;
    juce::Reverb::Parameters parameters;
    int runSinceChange = 0;
};

} // namespace tesseran
