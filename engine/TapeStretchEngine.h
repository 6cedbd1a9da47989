#pragma once

#include "engine/IStretchEngine.h"
#include "engine/PlayRegion.h"
#include "engine/VoiceEnvelope.h"
#include "engine/VoiceFades.h"

#include <cmath>
#include <cstdint>

namespace tesseran
{

/** A tape machine: reads the source region at a variable speed (pitch and time change together),
    glides between speeds, adds wow and flutter, stops and restarts the tape with a ramp, and plays
    forward or backward with an optional crossfaded loop.

    Every event that moves the playhead (a retrigger, a jump, a loop wrap, a direction change) hands
    the playhead that was heard to the voice's fades, where it runs on while it fades out; a loop
    repeats exactly once per loop length. A loop with no audio beside it wraps plainly and reads round
    itself, as a host loops the file, so that a seamless file stays seamless at any rate, and every
    playhead that fades out in it goes round it too; a released voice leaves its loop only for more of
    its region, and otherwise releases going round it.

    Everything but prepare runs on the audio thread; nothing allocates, and the engine holds no
    buffers. */
class TapeStretchEngine final : public IStretchEngine
{
public:
    TapeStretchEngine() = default;

    void prepare (const EngineSpec& spec) override;
    void reset() override;
    void setSample (const SampleData* newSample) override;
    void setParameters (const EngineParameterBlock& newParameters) override;
    void setPosition (double normalisedPosition) override;
    void noteOn (double newPitchRatio, float newGain) override;
    void release() override;
    bool isActive() const override { return fades.isSounding(); }
    double getNormalisedPosition() const override;
    void process (const RenderRange& range) override;

    /** Linear read of one channel at a fractional frame; 0 outside the sample. A mono sample feeds
        every channel, so the channel is clamped to the sample's last one. */
    static float readInterpolated (const SampleData& sample, int channel, double framePosition) noexcept;

private:
    /** A place on the tape and the way it moves: the main playhead, or one that fades out. */
    struct Playhead
    {
        double position = 0.0;
        int direction = 1;
    };

    /** What stays the same for every sample of one process call. */
    struct BlockSteps
    {
        double rateRatio = 1.0, attackLength = 1.0, fadeOutLength = 1.0;
        double stopStep = 0.0, startStep = 0.0;
        double wowIncrement = 0.0, flutter1Increment = 0.0, flutter2Increment = 0.0;
        float releaseStep = 0.0f;
        double quarterLoopFrames = 0.0, loopCrossfadeSamples = 0.0;
        double lastLoopFrame = 0.0; // from here on a read's neighbour lies at or past the loop's end
        int numFrames = 0;
        bool wobbles = false, stereoSource = false;
    };

    struct StereoFrame
    {
        float left = 0.0f, right = 0.0f;
    };

    // Steps of one output sample, in the order process takes them.
    BlockSteps makeBlockSteps (const PlayRegion& region) const noexcept;
    double advanceTape (const BlockSteps& steps) noexcept;
    bool advanceRelease (const BlockSteps& steps) noexcept;
    StereoFrame renderMain (const PlayRegion& region, const BlockSteps& steps, double increment) noexcept;
    void renderFading (StereoFrame& frame, const PlayRegion& region, const BlockSteps& steps, double increment) noexcept;
    void moveFading (Playhead& playhead, const PlayRegion& region, const BlockSteps& steps, double increment) const noexcept;
    void moveMain (const PlayRegion& region, const BlockSteps& steps, double increment) noexcept;

    double getEnvelope (const PlayRegion& region, const BlockSteps& steps, double increment) const noexcept;
    StereoFrame readPlayhead (const Playhead& playhead, const PlayRegion& region, const BlockSteps& steps, double increment) const noexcept;
    bool readsRoundLoop (const Playhead& playhead, const PlayRegion& region, const BlockSteps& steps, double increment) const noexcept;
    float readRoundLoop (int channel, const PlayRegion& region, double framePosition) const noexcept;
    StereoFrame readFrame (const Playhead& playhead, bool stereoSource) const noexcept;
    PlayRegion getPlayRegion() const noexcept;
    int getWantedDirection() const noexcept;
    void followWantedDirection() noexcept;
    bool leavesLoop (const PlayRegion& region, int playDirection, double increment) const noexcept;
    bool hasLeftRegion (const PlayRegion& region) const noexcept;
    PlayRegion::LoopCrossfade getLoopCrossfade (const PlayRegion& region, const BlockSteps& steps, int playDirection,
                                                double increment) const noexcept;
    bool wrapsPlainly (const PlayRegion& region, const BlockSteps& steps, int playDirection, double increment) const noexcept;
    void followLoop (const PlayRegion& region, const BlockSteps& steps, double increment) noexcept;
    static bool isPast (const Playhead& playhead, double wrapFrame) noexcept;
    static double wrappedBack (const Playhead& playhead, double wrapFrame, double loopLength) noexcept;
    void wrapLoop (const PlayRegion& region, double wrapFrame, double crossfadeSamples) noexcept;
    void replaceMain (double crossfadeSamples) noexcept;
    void endMain (double fullFadeSamples) noexcept;
    void endVoice() noexcept;
    Playhead mainPlayhead() const noexcept { return { position, direction }; }
    float heardLevel() const noexcept { return envelope.getOutputGain() * fades.getMainGain(); }
    float readHeld (int channel, double framePosition) const noexcept;

    static constexpr double speedGlideSeconds = 0.03;
    static constexpr double maximumIncrementFrames = 64.0;

    // A playhead that an event replaces crossfades over four declick ramps; a loop crossfade takes at
    // most that and at most a quarter of the loop. One that leaves its region fades in half a ramp, so
    // a voice whose region-end fade has already brought it down to a ramp step simply ends there.
    static constexpr double declickRamps = 4.0;
    static constexpr double loopCrossfadeFraction = 0.25;
    static constexpr double leavingRegionRamps = 0.5;

    double sampleRate = fallbackSampleRate;
    double rampSamples = 144.0;
    const SampleData* sample = nullptr;
    std::uint64_t samplePublishNumber = 0; // tells the sample apart from one made later at its address
    EngineParameterBlock parameters;
    bool releasing = false;
    double position = 0.0;
    int direction = 1;
    double pitchRatio = 1.0;
    double elapsed = 0.0;
    VoiceEnvelope envelope;
    double smoothedSpeed = 1.0;
    double speedCoefficient = 1.0 - std::exp (-1.0 / (speedGlideSeconds * fallbackSampleRate));
    double stopFactor = 1.0;
    double wowPhase = 0.0, flutterPhase1 = 0.0, flutterPhase2 = 0.0;

    // The declick crossfades: the playheads that events replaced, each fading out on its own while
    // the main one plays, and whether the main one still runs.
    VoiceFades<Playhead> fades;
};

} // namespace tesseran
