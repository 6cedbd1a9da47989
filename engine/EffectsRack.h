#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/SampleRate.h"
#include "engine/CircularLine.h"

#include <limits>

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

    At rest the rack costs almost nothing: a stage whose input is silence, whose settings stand still
    and whose own sound has died away (the filter's ringing, the echoes in the delay line, the reverb's
    tail) passes the silence on without visiting its samples, and only its clocks move on, to the same
    bits as when they run. A tail that falls below restingLevel with silence in is cut to exact
    silence, so that the stage can rest; when sound comes back the stage starts from there.

    prepare allocates and runs where the host prepares the processor. process and reset run on the
    audio thread: no allocation, no lock, and reset costs the same for any delay length. Channels 0
    and 1 are processed; a mono buffer runs every stage on its one channel and skips the width. */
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

    /** One block: the smoothers take their targets from the block's settings, then the chain runs in
        place over channels 0 and 1 of the whole buffer, in pieces of the prepared chunk length. */
    void process (juce::AudioBuffer<float>& buffer, const HostTransportSnapshot& transport, const EffectSettings& settings) noexcept;

    /** The length of a `delay.division` choice in beats (a bar is four beats); an index below the
        list gives the shortest, one above it the longest. */
    static double delayDivisionBeats (int division) noexcept;

    static constexpr double delayLineSeconds = 30.0;
    static constexpr double chorusLineSeconds = 0.06;

    /** -140 dBFS: a tail that has fallen below this with silence in is cut to silence. The width (up
        to 3 times) and the mix keep the change this makes below -120 dBFS. */
    static constexpr float restingLevel = 1.0e-7f;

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

    void updateParameters (const HostTransportSnapshot& transport, const EffectSettings& settings) noexcept;

    // Each stage is told whether its input is silence and says whether its output is.
    void processChunk (const Chunk& chunk, const EffectSettings& settings) noexcept;
    bool processFilter (const Chunk& chunk, bool inputSilent) noexcept;
    bool processDrive (const Chunk& chunk, const EffectSettings& settings, bool inputSilent) noexcept;
    bool processLofi (const Chunk& chunk, const EffectSettings& settings, bool inputSilent) noexcept;
    bool processChorus (const Chunk& chunk, const EffectSettings& settings, bool inputSilent) noexcept;
    bool processDelay (const Chunk& chunk, const EffectSettings& settings, bool inputSilent) noexcept;
    bool processReverb (const Chunk& chunk, bool inputSilent) noexcept;
    bool processWidth (const Chunk& chunk, bool inputSilent) noexcept;
    void processMix (const Chunk& chunk, bool wetSilent, bool drySilent) noexcept;

    bool mixIsAllWet() const noexcept { return ! mix.isSmoothing() && mix.getTargetValue() == 1.0f; }
    void cutFilterRinging() noexcept;
    void restDelayLineOnceQuiet() noexcept;
    void setReverbParameters (int numSamples) noexcept;
    void watchReverbTail (float loudest, int numSamples, bool unheard) noexcept;
    void forgetReverbTail() noexcept;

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

    /** The reverb's tail with silence in: how long it has been quiet, and the peaks of the last two
        windows, which tell whether it still falls. */
    struct ReverbTail
    {
        int quietRun = 0;
        float windowPeak = 0.0f, previousWindowPeak = std::numeric_limits<float>::max();
        int windowRun = 0;
    };

    // Rest: samples of silence the chorus line has taken in a row (it holds only silence once they
    // reach its length); samples since the delay line last took a value above restingLevel, and
    // whether it has been emptied since; the reverb's tail, whether the reverb has been cleared since
    // it last heard sound, the parameters it was last given, and the samples it has run since they
    // changed (its own smoothers settle over 10 ms of running).
    int chorusSilentRun = 0;
    int delayQuietRun = 0;
    bool delayLineResting = true;
    ReverbTail reverbTail;
    bool reverbResting = true;
    juce::Reverb::Parameters reverbParameters;
    int reverbRunSinceChange = 0;
};

} // namespace tesseran
