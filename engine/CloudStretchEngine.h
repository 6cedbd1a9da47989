#pragma once

#include "engine/IStretchEngine.h"
#include "engine/PlayRegion.h"
#include "engine/RealFft.h"
#include "engine/VoiceEnvelope.h"
#include "engine/VoiceFades.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Tests read the analysis centre through this one door.
struct CloudStretchEngineTestAccess;

namespace tesseran
{

/** The spectral cloud: analyses overlapping Hann windows of the source at a slowly advancing read
    position, keeps only their magnitudes, shifts, blurs and tilts them, gives every bin a phase that
    random-walks from frame to frame, and resynthesises by inverse FFT and overlap-add. Stretches up
    to 1000 times, freezes, reverses and transposes. A note-on while a note sounds fades the old
    note's coming output to 0 over one ramp (the fade rule every engine shares) under the new note.

    prepare makes every FFT plan and sizes every buffer for the largest window; everything else runs
    on one thread (the audio thread, or the render thread for the cache's own instance) and allocates
    nothing. */
class CloudStretchEngine final : public IStretchEngine
{
public:
    CloudStretchEngine() = default;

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

    /** The FFT order a window setting of 0..1 selects: 10 (1024 points) .. 14 (16384 points). */
    static int fftOrderForWindow (float window) noexcept;

    /** One step of the xorshift64* generator: a value in 0..1 (1 can occur after rounding to float). */
    static float nextRandom (juce::uint64& state) noexcept;

    /** For the cached player, which restarts this engine in the middle of a note that has sounded
        for `elapsedSamples` already: the note's fade-in counts as that far along. */
    void continueNoteFrom (double elapsedSamples) noexcept { elapsed = std::max (0.0, elapsedSamples); }

    /** The transform size a window setting selects, in samples. */
    static int fftSizeForWindow (float window) noexcept { return 1 << fftOrderForWindow (window); }

    static constexpr int smallestFftOrder = 10, largestFftOrder = 14;

private:
    friend struct ::CloudStretchEngineTestAccess;

    static constexpr int numOrders = largestFftOrder - smallestFftOrder + 1;
    static constexpr int largestSize = 1 << largestFftOrder;
    static constexpr int largestHalf = largestSize / 2;
    static constexpr int largestHop = largestSize / 4;
    static constexpr int numChannels = 2;

    struct ChannelState
    {
        std::vector<float> fftBuffer;          // interleaved bins 0 .. size / 2, then the resynthesised frame
        std::vector<float> analysisFrame;      // the windowed source frame
        std::vector<float> overlapAccumulator; // overlap-add of the resynthesised frames
        std::vector<float> outputQueue;        // the finished hop, drained sample by sample
        std::vector<float> phaseAccumulator;   // the random-walk phase of every bin
    };

    /** The coming output of a note that a new note replaces: the rest of its finished hop, then its
        overlap-add tail, for as long as a fade can last (one ramp; 2304 samples cover 768 kHz). */
    using FadingOutput = CopiedStereoStream<2304>;

    bool isPrepared() const noexcept { return ! channels[0].overlapAccumulator.empty(); }
    int getNumSampleFrames() const noexcept;
    void renderNextFrame() noexcept;
    void fillRandomIncrements (int half) noexcept;
    void analyse (int channel, int sourceChannel, int size) noexcept;
    float* shiftPitch (float* magnitudes, float* scratch, int half, double ratio) const noexcept;
    float* blur (float* magnitudes, float* scratch, int half) const noexcept;
    void tilt (float* magnitudes, int half, float amount) noexcept;
    void resynthesise (int channel, const float* magnitudes, int size) noexcept;
    void advanceReadPosition (int hop) noexcept;
    void clearVoiceBuffers() noexcept;
    void fadeOutSoundingNote() noexcept;
    float readOutputAhead (const ChannelState& state, int offset) const noexcept;
    void endVoice() noexcept;

    double sampleRate = 48000.0;
    double rampSamples = 144.0;
    const SampleData* sample = nullptr;
    std::uint64_t samplePublishNumber = 0; // which sample it is; an address can be reused
    EngineParameterBlock parameters;

    std::array<std::unique_ptr<RealFft>, numOrders> ffts;
    std::array<std::vector<float>, numOrders> windows;
    std::array<ChannelState, numChannels> channels;
    std::vector<float> magnitudes, scratchMagnitudes, phaseIncrementsA, phaseIncrementsB, blendedPhases;

    // The tilt gain of every bin for the last tilt and size it was worked out for, so that the powers
    // are computed once per setting instead of once per frame and channel.
    std::vector<float> tiltGains;
    float tiltGainsAmount = 0.0f;
    int tiltGainsHalf = 0;

    bool active = false, releasing = false;
    double position = 0.0;
    int direction = 1;
    double pitchRatio = 1.0;
    double elapsed = 0.0;
    VoiceEnvelope envelope;
    int fftOrder = 12;
    int queueCount = 0, queueIndex = 0;
    juce::uint64 randomStateA = 0, randomStateB = 0;

    // A note-on while a note sounds: the old note's coming output fades to 0 over one ramp under
    // the new note, by the fade rule every engine shares.
    VoiceFades<FadingOutput> fades;
    FadingOutput replacedOutput;
};

} // namespace tesseran
