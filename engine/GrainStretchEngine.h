#pragma once

#include "core/FiniteValues.h"
#include "engine/IStretchEngine.h"
#include "engine/PlayRegion.h"
#include "engine/SampleReader.h"
#include "engine/VoiceEnvelope.h"
#include "engine/VoiceFades.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

// Tests see the sounding grains through this one door.
struct GrainStretchEngineTestAccess;

namespace tesseran
{

/** The granular engine: while a note sounds it starts short Hann-windowed grains at a steady rate
    from a scan position that travels through the source region, each grain with its own random
    offset, transposition, direction and stereo position from a reproducible counter-based sequence.

    A block is rendered in chunks, each in two passes: first the voice, sample by sample (position
    glide, scan, grain starts, release, gains), then every grain over the samples it sounds in, so
    that each grain reads its stretch of the source as one run instead of one sample among fifty.
    The result is the same as walking every grain at every sample.

    A note-on while grains sound fades those grains to 0 over one ramp while the new note's grains
    fade in (the fade rule every engine shares), and no fading grain is heard above the release.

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

    static constexpr int numGrainSlots = 64;

private:
    friend struct ::GrainStretchEngineTestAccess;

    struct Grain
    {
        bool active = false;
        double readPosition = 0.0; // source frame
        float amplitude = 1.0f;
        float panLeft = 1.0f, panRight = 1.0f;

        // The output samples the grain sounds in, start .. end - 1, on the engine's sample clock: the
        // grain's age is the clock minus its start, and it ends when the age reaches its length.
        juce::int64 startClock = 0, endClock = 0;

        // The Hann window as a rotating phasor, so that a sample costs no cosine.
        double windowCos = 1.0, windowSin = 0.0, rotationCos = 1.0, rotationSin = 0.0;
        double velocity = 1.0; // source frames per output sample, negative when reversed

        // A looping grain that fits nowhere in the sample reads the crossfaded loop (SourceView),
        // while the loop has one.
        bool readsCrossfadedLoop = false;
    };

    /** The grains a new note replaced, sounding on while they fade. */
    struct FadingGrains
    {
        std::array<Grain, numGrainSlots> grains;
        int count = 0;
    };

    /** The source's channels; a mono source feeds both sides. With a loop, a grain that reads beyond
        the sample (past its end, or before its start) goes on around the loop, the region, instead
        of reading silence; inside the sample it reads the audio there as it is, also beside the
        loop. A looping grain starts where it reads inside the sample whenever the sample holds
        the same place of the loop whole loop lengths away.

        Where the sample holds too little for that (a grain that reaches further than the audio
        beyond the loop), the grain reads the crossfaded loop instead: the loop repeated, each pass
        fading into the next over all the audio the sample holds outside the loop (before its start
        and after its end). Only where the sample holds none (a loop over the whole sample) does such
        a grain go around with a plain wrap, as a host loops the file. */
    struct SourceView
    {
        const float* left = nullptr;
        const float* right = nullptr; // none for a mono source
        int numFrames = 0;
        double loopStart = 0.0, loopEnd = 0.0; // an end at or before the start: no loop

        bool loops() const noexcept { return loopEnd > loopStart; }
        double loopLength() const noexcept { return loopEnd - loopStart; }

        /** The length of the crossfaded loop's fade, in frames.

            The crossfaded loop repeats every loop length from frame 0. In frames 0 .. fade of a pass
            the previous pass runs on (the audio one loop length further: the loop's end, then what
            follows it) and falls away while the audio at the frame itself rises; the rest of a pass
            is the loop's own audio. So it never jumps, and all it blends is real audio: the fade
            spans what the sample holds outside the loop (before its start and after its end), at
            most one pass, and stops a frame short of the sample's end so that no read holds the last
            frame. */
        double crossfadeFrames() const noexcept { return std::min ((double) numFrames - 1.0 - loopLength(), loopLength()); }

        /** False without a loop, and where the sample holds nothing outside the loop to fade with: a
            loop over the whole sample wraps plainly. */
        bool hasCrossfadedLoop() const noexcept { return loops() && crossfadeFrames() > 0.0; }

        /** A stretch of reads from one position on, `velocity` frames apart, that all fall into one
            part of a pass of the crossfaded loop (its fade or the rest): how many (at least one), and
            what to add to a position to find its place in the pass. */
        struct CrossfadedRun
        {
            int numReads = 1;
            double passOffset = 0.0;
            bool fades = false;
        };

        CrossfadedRun crossfadedRunAt (double framePosition, double velocity) const noexcept
        {
            const auto length = loopLength(), fadeFrames = crossfadeFrames();
            const auto passPosition = wrapIntoSpan (framePosition, 0.0, length);
            const auto fades = passPosition < fadeFrames;
            const auto steps = velocity > 0.0 ? stepsBelow (passPosition, fades ? fadeFrames : length, velocity)
                                              : stepsFrom (passPosition, fades ? 0.0 : fadeFrames, velocity);
            return { toReads (steps), passPosition - framePosition, fades };
        }

        /** Where a grain reads a position, one read of both channels (the one channel twice for a
            mono source); non-finite reads give 0. */
        void read (double framePosition, bool crossfadedLoop, float& readLeft, float& readRight) const noexcept
        {
            if (! (crossfadedLoop && hasCrossfadedLoop()))
            {
                readFrame (readPositionOf (framePosition), readLeft, readRight);
                return;
            }

            const auto passPosition = wrapIntoSpan (framePosition, 0.0, loopLength());

            if (passPosition < crossfadeFrames())
                readFade (passPosition, readLeft, readRight);
            else
                readFrame (passPosition, readLeft, readRight);
        }

        /** One read of the crossfaded loop's fade, at a place 0 .. crossfadeFrames of its pass: the
            audio a loop length on falls away as the audio at the place itself rises. */
        void readFade (double passPosition, float& readLeft, float& readRight) const noexcept
        {
            const auto rise = (float) (passPosition / crossfadeFrames());
            auto fallingLeft = 0.0f, fallingRight = 0.0f;
            readFrame (passPosition, readLeft, readRight);
            readFrame (passPosition + loopLength(), fallingLeft, fallingRight);
            readLeft = fallingLeft + rise * (readLeft - fallingLeft);
            readRight = fallingRight + rise * (readRight - fallingRight);
        }

        /** One linear read of both channels at a frame position. */
        void readFrame (double framePosition, float& readLeft, float& readRight) const noexcept
        {
            const LinearReadPoint point (numFrames, framePosition);
            readLeft = finiteOr (point.read (left), 0.0f);
            readRight = right != nullptr ? finiteOr (point.read (right), 0.0f) : readLeft;
        }

        /** Where a grain reads a position: the position itself inside the sample, else the same
            place in the loop. */
        double readPositionOf (double framePosition) const noexcept
        {
            if (isInside (framePosition) || ! loops())
                return framePosition;

            return wrapIntoSpan (framePosition, loopStart, loopEnd);
        }

        /** How many reads from framePosition on, `velocity` frames apart, share the offset between
            the position and where it is read (at least one): up to the sample's edge, and for a
            position beyond the sample up to the loop's edge. */
        int samplesAtOneOffset (double framePosition, double velocity) const noexcept
        {
            if (! loops())
                return std::numeric_limits<int>::max();

            auto steps = 0.0;

            if (isInside (framePosition))
            {
                steps = velocity > 0.0 ? stepsBelow (framePosition, (double) numFrames, velocity)
                                       : stepsFrom (framePosition, 0.0, velocity);
            }
            else
            {
                const auto readAt = readPositionOf (framePosition);
                steps = velocity > 0.0 ? stepsBelow (readAt, loopEnd, velocity)
                                       : stepsFrom (readAt, loopStart, velocity);

                // Coming back into the sample from beyond it.
                if (velocity > 0.0 && framePosition < 0.0)
                    steps = std::min (steps, stepsBelow (framePosition, 0.0, velocity));
                else if (velocity < 0.0 && framePosition >= (double) numFrames)
                    steps = std::min (steps, stepsFrom (framePosition, (double) numFrames, velocity));
            }

            return toReads (steps);
        }

        bool isInside (double framePosition) const noexcept { return framePosition >= 0.0 && framePosition < (double) numFrames; }

        // Reads x + k x velocity for k = 0, 1, ... that stay below `bound` (moving up), or at or above it
        // (moving down).
        static double stepsBelow (double x, double bound, double velocity) noexcept { return std::ceil ((bound - x) / velocity); }
        static double stepsFrom (double x, double bound, double velocity) noexcept { return std::floor ((x - bound) / -velocity) + 1.0; }

        // Also 1 for a position that is not a number.
        static int toReads (double steps) noexcept { return steps >= 1.0 ? (int) std::min (steps, (double) std::numeric_limits<int>::max()) : 1; }
    };

    /** What the voice pass works out for one chunk. */
    struct ChunkPlan
    {
        int numSamples = 0;     // samples written; fewer than asked when the voice ends
        bool voiceEnds = false;
    };

    static constexpr int largestChunk = 256;

    PlayRegion getRegion() const noexcept;
    SourceView viewOf (const PlayRegion& region) const noexcept;
    double nextRandom() noexcept;
    ChunkPlan planChunk (const PlayRegion& region, int numSamples) noexcept;
    void spawnGrain (const PlayRegion& region, int chunkOffset) noexcept;
    void renderGrain (Grain& grain, const SourceView& source, int numSamples) noexcept;
    void fadeOutSoundingGrains() noexcept;
    void renderFadingGrains (FadingGrains& replaced, float level, const SourceView& source, juce::int64 now,
                             float& left, float& right) noexcept;
    void restartNote() noexcept;
    void clearGrains() noexcept;
    void endVoice() noexcept;

    double sampleRate = 48000.0;
    double rampSamples = 144.0;
    const SampleData* sample = nullptr;
    std::uint64_t samplePublishNumber = 0; // which sample it is; an address can be reused
    EngineParameterBlock parameters;
    std::array<Grain, numGrainSlots> grains;
    bool active = false, releasing = false, spawning = false;
    bool firstPass = true; // the note has not been round its region yet
    double scanOffset = 0.0;
    double smoothedPosition = 0.0;
    double noteRatio = 1.0;
    double elapsed = 0.0;
    VoiceEnvelope envelope;
    double spawnCountdown = 0.0;
    juce::uint64 randomCounter = 0;

    // The output sample clock, the latest end of any grain, and the chunk's working buffers. A chunk
    // is never longer than the shortest grain, so a slot holds at most two grains in one chunk: one
    // that ends (kept in `endingGrains` when a new one takes its slot) and one that starts.
    juce::int64 clock = 0, latestEnd = 0;
    int chunkLength = largestChunk;
    std::array<Grain, numGrainSlots> endingGrains;
    std::array<bool, numGrainSlots> hasEndingGrain {};
    std::array<float, largestChunk> outputGains {}, releaseGains {};
    std::array<float, largestChunk> noteLeft {}, noteRight {};

    VoiceFades<FadingGrains> fades;
    FadingGrains replacedGrains;
};

} // namespace tesseran
