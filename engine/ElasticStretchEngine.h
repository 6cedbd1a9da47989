#pragma once

#include "engine/ElasticStretchCore.h"
#include "engine/IStretchEngine.h"
#include "engine/PlayRegion.h"
#include "engine/VoiceEnvelope.h"
#include "engine/VoiceFades.h"

#include <array>
#include <cstdint>
#include <vector>

struct ElasticStretchEngineTestAccess;

namespace tesseran
{

/** Changes time and pitch independently: feeds the source region, forward or backward, looped or
    not, into one of three stretch cores (Draft, Standard, High) at the rate `elasticTime` asks for,
    and lets the core transpose by `elasticPitch`, the note and the source's sample rate.

    A core hears its input half a window late and sounds it half a window and an interval later
    (the interval over which it spreads each block's work), so a note
    primes its core with the input ahead of the region start: the first output sample of a note is
    the region's start, the end fade follows the position being heard, and the core is fed silence
    past the region's end until its tail has played out. Priming computes the frames that start
    before the note; they are spread over the note's onset delay (its quality's), after which it is
    heard, so that no block computes them all.

    Every event that replaces a sounding stream (retrigger, chord, jump, a region that goes away, a new
    sample) lets the old stream fade out from the synthesis the core had already made for it; a loop
    wrap crossfades the core's input from the old read head to the new one, with audio the sample
    holds beside the loop, or wraps plainly where it holds none.

    prepare configures the cores and sizes every buffer; everything else runs on the audio thread and
    allocates, locks and waits for nothing. */
class ElasticStretchEngine final : public IStretchEngine
{
public:
    /** The random steps of long stretches are seeded once, here, from the system's entropy. */
    ElasticStretchEngine();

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

    static constexpr int numQualities = 3;

    /** One quality's core: its window and the interval between blocks, in samples, and its onset
        delay: a note is heard this many samples after it starts (and a jump this long after it is
        asked for). */
    struct QualitySettings
    {
        int blockSamples = 0, intervalSamples = 0, onsetDelaySamples = 0;
    };

    /** The cores of Draft, Standard and High at a session rate. */
    static std::array<QualitySettings, numQualities> settingsFor (double sampleRate) noexcept;

private:
    friend struct ::ElasticStretchEngineTestAccess;

    /** A read head of the input feed that a loop wrap left behind, fading out as it plays on. */
    struct ReadHead
    {
        double position = 0.0;
        int direction = 1;
    };

    /** A replaced stream: the synthesis the core had made for it, in one of the tail slots. */
    struct TailStream
    {
        int slot = 0;
        int position = 0;
    };

    static constexpr int maximumFadingTails = 4;

    struct TailSlot
    {
        std::array<std::vector<float>, ElasticStretchCore::numChannels> audio;
        juce::int64 lastHeard = -2, claimedAt = -2;
    };

    /** The note's attack and end-fade lengths (output samples) and the gains' largest step. */
    struct Shape
    {
        double attackLength = 0.0, fadeOutLength = 0.0;
        float step = 0.0f;
    };

    bool isPrepared() const noexcept { return ! outputBuffers[0].empty(); }
    PlayRegion getPlayRegion() const noexcept;
    double getSourceRate() const noexcept;
    /** Source frames per output sample that the sample rates alone account for. */
    double getResampling() const noexcept;
    /** Source frames per output sample: the resampling over the stretch. */
    double getTimeRatio() const noexcept;
    ElasticStretchCore& currentCore() noexcept { return cores[(size_t) coreIndex]; }
    int onsetDelayOf (int quality) const noexcept { return qualitySettings[(size_t) quality].onsetDelaySamples; }
    void updateCoreSettings() noexcept;
    void primeCore (const PlayRegion& region) noexcept;
    void readInput (float* const* destination, int count, const PlayRegion& region) noexcept;
    float readFeedFrame (int channel, double framePosition, const PlayRegion& region) const noexcept;
    float readSourceFrame (int channel, double framePosition) const noexcept;
    void followLoop (const PlayRegion& region, const PlayRegion::LoopCrossfade& crossfade) noexcept;
    void replaceReadHead (double crossfadeFrames) noexcept;
    void continuePrime (const PlayRegion& region, double ratio) noexcept;
    void renderFadingTails (const RenderRange& range, int offset, int chunk) noexcept;
    void runCore (int numOutput, const PlayRegion& region, double ratio) noexcept;
    bool renderChunk (const RenderRange& range, int offset, int chunk, bool mainRuns, const PlayRegion& region,
                      double ratio, const Shape& shape) noexcept;
    bool followGains (const PlayRegion& region, double ratio, const Shape& shape) noexcept;
    void mixFadingTails (float& left, float& right) noexcept;
    void followAudible (const PlayRegion& region, double ratio) noexcept;
    float heardLevel() const noexcept { return envelope.getOutputGain() * fades.getMainGain(); }
    /** Fades the main stream out from the synthesis made for it, and ends it (endMain) or lets a new
        one start: then the old holds its level through the new one's onset delay. */
    bool fadeOutMainStream (double fadeSamples, bool endMain, int newStreamDelay = 0) noexcept;
    int claimTailSlot() noexcept;
    void endVoice() noexcept;

    static constexpr double fullFadeRamps = 4.0;
    static constexpr int inputBlocksPerOutputBlock = 32;
    static constexpr float silentGain = 0.0001f;

    std::array<ElasticStretchCore, numQualities> cores;
    std::array<QualitySettings, numQualities> qualitySettings {};
    int coreIndex = 1;
    double sampleRate = fallbackSampleRate, rampSamples = 144.0, fullFadeSamples = 576.0;
    int maxBlockSize = 512;
    const SampleData* sample = nullptr;
    std::uint64_t samplePublishNumber = 0;
    EngineParameterBlock parameters;

    std::array<std::vector<float>, ElasticStretchCore::numChannels> inputBuffers, outputBuffers, primeBuffers;

    bool active = false, releasing = false;
    double noteRatio = 1.0;
    double elapsed = 0.0;
    VoiceEnvelope envelope;

    // The input feed: the read head, the frames before the start still to feed while priming, and the
    // fractional input carried between chunks.
    double position = 0.0;
    int direction = 1;
    double feedStart = 0.0;
    int pendingBeforeFrames = 0;
    double inputFraction = 0.0;
    VoiceFades<ReadHead, 2> inputFades;

    // The position being heard, which the end fade and the playhead follow; where to prime next; the
    // priming output still to run and the samples until the primed stream is heard.
    double audible = 0.0;
    bool primePending = false;
    double primeTarget = 0.0;
    int primeOutputTotal = 0, primeOutputLeft = 0;
    int onsetWait = 0;

    VoiceFades<TailStream, maximumFadingTails> fades;
    std::array<TailSlot, maximumFadingTails + 1> tailSlots;
    int tailLength = 0;
    juce::int64 clock = 0;
};

} // namespace tesseran
