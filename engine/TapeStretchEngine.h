#pragma once

#include "engine/IStretchEngine.h"

#include <cmath>
#include <cstdint>

namespace tesseran
{

/** A tape machine: reads the source region at a variable speed (pitch and time change together),
    glides between speeds, adds wow and flutter, stops and restarts the tape with a ramp, and plays
    forward or backward with an optional crossfaded loop.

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
    bool isActive() const override { return active; }
    double getNormalisedPosition() const override;
    void process (const RenderRange& range) override;

    /** Linear read of one channel at a fractional frame; 0 outside the sample. A mono sample feeds
        every channel, so the channel is clamped to the sample's last one. */
    static float readInterpolated (const SampleData& sample, int channel, double framePosition) noexcept;

private:
    struct PlayRegion
    {
        double startFrame = 0.0, endFrame = 0.0, loopStartFrame = 0.0, loopEndFrame = 0.0;
        bool usable = false, loopUsable = false;
    };

    /** What stays the same for every sample of one process call. */
    struct BlockSteps
    {
        double rateRatio = 1.0, attackLength = 1.0, fadeOutLength = 1.0;
        double stopStep = 0.0, startStep = 0.0;
        double wowIncrement = 0.0, flutter1Increment = 0.0, flutter2Increment = 0.0;
        float releaseStep = 0.0f;
        bool wobbles = false, stereoSource = false;
    };

    struct StereoFrame
    {
        float left = 0.0f, right = 0.0f;
    };

    // Steps of one output sample, in the order process takes them.
    BlockSteps makeBlockSteps() const noexcept;
    double advanceTape (const BlockSteps& steps) noexcept;
    bool advanceRelease (const BlockSteps& steps) noexcept;
    StereoFrame renderMain (const PlayRegion& region, const BlockSteps& steps, double increment) noexcept;
    void renderDeclick (StereoFrame& frame, const BlockSteps& steps, double increment) noexcept;
    bool moveMain (const PlayRegion& region, double increment) noexcept;

    double getEnvelope (const PlayRegion& region, const BlockSteps& steps, double increment) const noexcept;
    StereoFrame readHeldFrame (double framePosition, bool stereoSource) const noexcept;
    PlayRegion getPlayRegion() const noexcept;
    int getWantedDirection() const noexcept;
    void followWantedDirection() noexcept;
    void beginDeclick (double fromPosition, int fromDirection, double lengthSamples) noexcept;
    void beginRetriggerDeclick() noexcept;
    void endVoice() noexcept;
    void wrapLoop (const PlayRegion& region, double increment) noexcept;
    float readHeld (int channel, double framePosition) const noexcept;

    static constexpr double fallbackSampleRate = 48000.0;
    static constexpr double rampSeconds = 0.003;
    static constexpr double minimumRampSamples = 16.0;
    static constexpr double speedGlideSeconds = 0.03;
    static constexpr double declickRamps = 4.0;
    static constexpr double maximumIncrementFrames = 64.0;
    static constexpr double minimumRegionFrames = 8.0;
    static constexpr double minimumLoopFrames = 16.0;

    double sampleRate = fallbackSampleRate;
    double rampSamples = 144.0;
    const SampleData* sample = nullptr;
    std::uint64_t samplePublishNumber = 0; // tells the sample apart from one made later at its address
    EngineParameterBlock parameters;
    bool active = false, releasing = false;
    double position = 0.0;
    int direction = 1;
    double pitchRatio = 1.0;
    float gain = 1.0f;
    double elapsed = 0.0;
    float releaseGain = 1.0f, outputGain = 0.0f;
    double smoothedSpeed = 1.0;
    double speedCoefficient = 1.0 - std::exp (-1.0 / (speedGlideSeconds * fallbackSampleRate));
    double stopFactor = 1.0;
    double wowPhase = 0.0, flutterPhase1 = 0.0, flutterPhase2 = 0.0;

    // The crossfade from an old playhead (loop wrap, direction change, jump or retrigger) to the
    // current one. A retrigger holds the old voice at the level it had, because the new voice starts
    // its own fade-in from 0; the other declicks follow the one voice's level.
    bool declickActive = false;
    double declickPosition = 0.0;
    int declickDirection = 1;
    float declickGain = 0.0f, declickStep = 0.0f;
    bool declickHoldsLevel = false;
    float declickLevel = 0.0f;
};

} // namespace tesseran
