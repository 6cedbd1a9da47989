#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/SampleRate.h"
#include "engine/CircularLine.h"

// Tests reach the prepared sizes through this one door.
struct EffectsRackTestAccess;

namespace tesseran
{

/** The instrument's fixed effects chain: filter, drive, lo-fi, chorus, delay, reverb and stereo
    width in that order, then a wet/dry mix of the whole chain against the rack's input.

    Every switch and mix, the filter's cutoff, resonance and mode, the delay time and the reverb's
    room reach the sound through linear smoothers, so that turning an effect on or off, or moving
    one of those, is a short crossfade or glide rather than a step. The stages keep running
    while they are off (the filter, the chorus line, the echoes in the delay line, the reverb's
    tail), so switching one back on picks up where its sound would be.

    prepare allocates and runs where the host prepares the processor. updateParameters, process and
    reset run on the audio thread: no allocation, no lock, and reset costs the same for any delay
    length. Channels 0 and 1 are processed; a mono buffer runs every stage on its one channel and
    skips the width. */
class EffectsRack
{
public:
    EffectsRack() = default;

    /** A rate that is not above 0 counts as 48000 Hz; the chunk length is max(16, blockSize). Sizes
        the lines and buffers, then resets. */
    void prepare (double newSampleRate, int blockSize);

    /** Silences the rack: empty lines and buffers, a fresh reverb, every smoother at its reset value.
        Safe on the audio thread (the panic path calls it). */
    void reset() noexcept;

    /** Sets the smoother targets from the block's settings; once per block, before process. */
    void updateParameters (const HostTransportSnapshot& transport, const EffectSettings& settings) noexcept;

    /** Runs the chain in place over samples start .. start + numSamples of channels 0 and 1. A range
        longer than the prepared chunk length is processed in chunks of that length. */
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const EffectSettings& settings) noexcept;

    /** updateParameters, then process over the whole buffer. */
    void processChunked (juce::AudioBuffer<float>& buffer, const HostTransportSnapshot& transport,
                         const EffectSettings& settings) noexcept;

    /** The length of a `delay.division` choice in beats (a bar is four beats); an index below the
        list gives the shortest, one above it the longest. */
    static double delayDivisionBeats (int division) noexcept;

    static constexpr double delayLineSeconds = 30.0;
    static constexpr double chorusLineSeconds = 0.06;

private:
    friend struct ::EffectsRackTestAccess;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** The channels of one chunk. */
    struct Chunk
    {
        float* channels[2] {};
        int numChannels = 0;
        int numSamples = 0;
    };

    struct FilterCoefficients
    {
        float k = 1.0f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    };

    void processChunk (const Chunk& chunk, const EffectSettings& settings) noexcept;
    void processFilter (const Chunk& chunk) noexcept;
    void processDrive (const Chunk& chunk, const EffectSettings& settings) noexcept;
    void processLofi (const Chunk& chunk, const EffectSettings& settings) noexcept;
    void processChorus (const Chunk& chunk, const EffectSettings& settings) noexcept;
    void processDelay (const Chunk& chunk, const EffectSettings& settings) noexcept;
    void processReverb (const Chunk& chunk) noexcept;
    void processWidth (const Chunk& chunk) noexcept;
    void processMix (const Chunk& chunk) noexcept;

    FilterCoefficients filterCoefficients (float cutoffHz, float resonance) const noexcept;
    float cutoffLimitHz() const noexcept;
    float delayTimeSamples (const HostTransportSnapshot& transport, const EffectSettings& settings) const noexcept;

    /** Calls f (smoother, ramp seconds, reset value) for each smoother. */
    template <typename Function>
    void forEachSmoother (Function&& f);

    double sampleRate = fallbackSampleRate;
    int preparedBlockSize = 512;

    juce::AudioBuffer<float> dry;
    juce::AudioBuffer<float> reverbWork;

    float filterState[2][2] {}; // two integrators per channel
    double drivePrevious[2] {};
    double lofiPhase = 1.0;
    float lofiHeld[2] {};
    CircularLine chorusLine;
    double chorusPhase = 0.0; // in cycles
    CircularLine delayLine;
    juce::Reverb reverb;

    Smoother filterEnable, driveEnable, lofiEnable, chorusMix, delayWet, reverbWet, mix, width;
    Smoother cutoff, resonance, delayTime;
    Smoother lowPassWeight, highPassWeight, bandPassWeight;
    Smoother roomSize, damping, reverbWidth;

    // The delay line's and the reverb's inputs fade in and out when their feed switches, so that the
    // first echo and the reverb's onset start from silence instead of mid-waveform.
    Smoother delayFeed, reverbFeed;
};

} // namespace tesseran
