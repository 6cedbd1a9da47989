#pragma once

#include "engine/IStretchEngine.h"

#include <array>

namespace tesseran
{

/** The granular engine: while a note sounds it starts short Hann-windowed grains at a steady rate
    from a scan position that travels through the source region, each grain with its own random
    offset, transposition, direction and stereo position from a reproducible counter-based sequence.

    Everything but prepare runs on the audio thread; the 64 grain slots are fixed and nothing
    allocates. */
class GrainStretchEngine final : public IStretchEngine
{
public:
    GrainStretchEngine() = default;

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

    /** Grains started since the note began. */
    juce::int64 getGrainsStarted() const noexcept { return grainsStarted; }

    /** Grain slots sounding now. */
    int getNumActiveGrains() const noexcept;

    static constexpr int numGrainSlots = 64;

private:
    struct Grain
    {
        bool active = false;
        double readPosition = 0.0;  // source frame
        double step = 1.0;          // source frames per output sample, always positive
        int direction = 1;
        double age = 0.0;           // output samples since the grain started
        double length = 0.0;        // output samples
        float amplitude = 1.0f;
        float panLeft = 1.0f, panRight = 1.0f;

        // The Hann window as a rotating phasor, so that a sample costs no cosine.
        double windowCos = 1.0, windowSin = 0.0, rotationCos = 1.0, rotationSin = 0.0;
    };

    struct Region
    {
        double startFrame = 0.0, endFrame = 0.0;

        double length() const noexcept { return endFrame - startFrame; }
    };

    Region getRegion() const noexcept;
    double nextRandom() noexcept;
    void spawnGrain (const Region& region) noexcept;
    void clearGrains() noexcept;
    void endVoice() noexcept;

    double sampleRate = 48000.0;
    double rampSamples = 144.0;
    const SampleData* sample = nullptr;
    EngineParameterBlock parameters;
    std::array<Grain, numGrainSlots> grains;
    bool active = false, releasing = false, spawning = false;
    double scanOffset = 0.0;
    double smoothedPosition = 0.0;
    double noteRatio = 1.0;
    float gain = 1.0f;
    double elapsed = 0.0;
    float releaseGain = 1.0f, outputGain = 0.0f;
    double spawnCountdown = 0.0;
    juce::int64 grainsStarted = 0;
    juce::uint64 randomCounter = 0;
};

} // namespace tesseran
