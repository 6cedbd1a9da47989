#pragma once

#include "engine/CloudRenderCache.h"
#include "engine/CloudStretchEngine.h"
#include "engine/IStretchEngine.h"
#include "engine/VoiceEnvelope.h"
#include "engine/VoiceFades.h"

#include <array>
#include <cstdint>

// Tests and benchmarks see whether a note plays live or from a View through this one door.
struct CloudCachePlayerTestAccess;

namespace tesseran
{

/** The realtime instance's CLOUD voice. Every note starts on the player's own live CLOUD engine; a
    note at the source pitch then crossfades onto the render cache's View once the View is rendered
    far enough ahead, and stops computing. It takes only a View of its own sample and of the very
    settings its live engine plays, so that the View holds what the live engine would have played. When playback nears the end of
    what a View holds (a View is at most 30 s long) the live engine is started again at the note's
    position, run unheard until its overlap-add has filled, and crossfaded in; a note whose View
    ends because its voice ended (no loop, region over) ends there.

    A View's sample index is the number of output samples since its note started, and the player
    counts the same for its note, so a View of the same settings continues the note where the live
    engine is. Transposed notes, and notes moved by a jump, stay live.

    Audio thread, like every engine; prepare sizes the live engine and the scratch buffer. */
class CloudCachePlayer final : public IStretchEngine
{
public:
    explicit CloudCachePlayer (CloudRenderCache& cacheToUse) : cache (cacheToUse) {}

    void prepare (const EngineSpec& spec) override;
    void reset() override;
    void setSample (const SampleData* newSample) override;
    void setParameters (const EngineParameterBlock& newParameters) override;
    void setPosition (double normalisedPosition) override;
    void noteOn (double pitchRatio, float newGain) override;
    void release() override;
    bool isActive() const override { return active; }
    double getNormalisedPosition() const override;
    void process (const RenderRange& range) override;

    /** The source frame the note has reached after `outputSamples` output samples, as the CLOUD
        engine moves: from the region's start (its end when reversed) through the source's own time,
        source rate / rate / stretch frames per sample, standing while frozen and wrapping inside a
        usable loop. */
    double estimateReadPosition (double outputSamples) const noexcept;

    /** Output samples over which the player moves from the live engine onto a View, or back. */
    static constexpr int crossfadeSamples = 2400;

private:
    friend struct ::CloudCachePlayerTestAccess;

    using View = CloudRenderCache::View;

    /** The rest of a View that a jump or a hand-back leaves, copied, so that it fades out without
        keeping the View itself alive. */
    using FadingView = CopiedStereoStream<crossfadeSamples>;

    /** One output sample of both channels. */
    struct StereoSample
    {
        float left = 0.0f, right = 0.0f;
    };

    int getNumSampleFrames() const noexcept;
    void adoptNewView (int numSamples) noexcept;
    bool holdsThisNote (const View& view) const noexcept;
    void prepareHandBack (int numSamples) noexcept;
    void startLiveAt (double framePosition) noexcept;
    void finishHandBack() noexcept;
    void fadeOutViews (double fullFadeSamples) noexcept;

    /** One piece of a block, at most the scratch buffer long; false once the note has ended. */
    bool renderChunk (float* left, float* right, int numSamples) noexcept;
    void runLiveEngine (int numSamples) noexcept;

    /** The note's sound at one sample of the chunk (index samples after the note began), before its
        gain: the live engine's at its weight or the current View's, crossfaded into an incoming View.
        False where a View that holds the note to its end has run out and nothing fades any more. */
    bool readNoteSample (int chunkIndex, juce::int64 index, int& currentRendered, StereoSample& note) noexcept;
    void crossfadeIntoIncomingView (juce::int64 index, int& currentRendered, StereoSample& note) noexcept;

    void endNote() noexcept;
    float readViewSample (const View& view, int channel, juce::int64 index) const noexcept;
    float crossfadeWeight (int samplesAhead) const noexcept;

    CloudRenderCache& cache;
    CloudStretchEngine liveEngine;

    const SampleData* sample = nullptr;
    std::uint64_t samplePublishNumber = 0;
    EngineParameterBlock parameters;
    double sampleRate = fallbackSampleRate;
    double rampSamples = declickRampSamples (fallbackSampleRate);
    juce::AudioBuffer<float> scratch { 2, 16 };

    bool active = false, releasing = false, pitched = false, live = true;
    bool detached = false; // a jump took the note off the Views' timeline: it stays live
    double noteRatio = 1.0;
    double elapsed = 0.0;
    VoiceEnvelope envelope;

    const View* currentView = nullptr;
    const View* incomingView = nullptr;
    int crossfadeRemaining = 0;
    bool priming = false;
    int primeRemaining = 0; // samples the restarted live engine still runs unheard before it is heard
    bool attackDone = false; // a note-on over a sounding note: the content fades itself in
    float liveWeight = 1.0f, liveWeightStep = 0.0f; // the live engine rising after a hand-back or a jump

    VoiceFades<FadingView, 1> fades;
    FadingView leftView;
};

} // namespace tesseran
