#pragma once

#include <algorithm>
#include <array>

// Tests count the fading streams through this one door.
struct VoiceFadesTestAccess;

namespace tesseran
{

/** The fade rule that every engine voice follows: no event ends a sounding stream in one sample.

    A voice plays one main stream. What a stream is belongs to the engine: a TAPE playhead (a position
    and a direction), a set of grains, the tail of a spectral synthesis; any value that can go on
    producing its own signal, sample by sample, once it has been copied in here. An event that replaces
    the main stream (a retrigger, a jump, a loop wrap, a direction change, the main stream running off
    its region) hands the stream as it was heard to this helper, which keeps it sounding while it falls
    to 0. The main stream can rise from 0 at the same time (a crossfade). The release bounds every
    stream, so all of them reach 0 together with the release; and the voice ends only when its main
    stream is over and its last fade has finished.

    The voice's attack, release gain and output gain are its VoiceEnvelope; this helper adds only the
    streams that are fading out, the main stream's crossfade gain and whether the main stream runs.

    Use, on the audio thread (nothing here allocates, locks or waits):

        // At an event, between two output samples. heardLevel is the gain at which the main stream
        // was heard at the last sample, its crossfade gain (getMainGain) included, so the fading copy
        // starts exactly where the listener was.
        fades.fadeOut (mainStream, heardLevel, fullFadeSamples);  // the old stream fades out ...
        fades.fadeIn (crossfadeSamples);                          // ... and, for a crossfade, the main rises
        fades.startMain();                                        // noteOn: a new main stream at full
                                                                  // crossfade gain (its attack fades it in)
        fades.endMain (mainStream, heardLevel, fullFadeSamples);  // the main stream is over: it fades here

        // Every output sample:
        if (fades.isMainRunning())
            out = engineGain * fades.nextMainGain() * mainStream.read();
        fades.renderFading (releaseGain, [&] (Stream& stream, float level)
                            { out += level * stream.read(); stream.advance(); });

        if (! fades.isSounding())
            ... the voice has ended ...

    Pass the release gain (1 while the voice is not releasing): no fading stream is heard above it, and
    a stream that it has pressed down stays down when a new note lifts the release gain back to 1. When
    the release gain reaches 0 every stream is silent, so the engine ends the voice and calls clear().

    A stream heard at full level fades out in fullFadeSamples; a quieter one takes proportionally less
    (the level falls by 1 / fullFadeSamples per sample whatever it started from), so a quick run of
    events (a strummed chord, fast legato) frees its slots quickly. A stream so quiet that it would
    reach 0 at its first step is not kept at all: a note started and replaced at the same sample takes
    no slot. When every slot is busy, the quietest of the fading streams and the new one is dropped. */
template <typename Stream, int maximumFadingStreams = 4>
class VoiceFades
{
public:
    static_assert (maximumFadingStreams > 0, "a voice needs at least one slot to fade a stream out in");

    static constexpr int capacity = maximumFadingStreams;

    /** One stream that an event replaced, on its way to silence. */
    struct FadingStream
    {
        Stream stream {};
        float level = 0.0f; // level heard at the last sample
        float step = 0.0f;  // fall per output sample
        int hold = 0;       // output samples it stays at its level before it starts to fall
    };

    //==============================================================================
    /** Silences everything at once: no main stream, nothing fading (an engine's reset, a new sample,
        or the end of a completed release, when every stream is already at 0). */
    void clear() noexcept
    {
        numFading = 0;
        mainRunning = false;
        mainGain = 1.0f;
        mainStep = 0.0f;
    }

    /** A new main stream begins at full crossfade gain; the engine's own attack fades it in. */
    void startMain() noexcept
    {
        mainRunning = true;
        mainGain = 1.0f;
        mainStep = 0.0f;
    }

    /** The main stream restarts its crossfade gain from 0 and reaches 1 after crossfadeSamples output
        samples (at least one). */
    void fadeIn (double crossfadeSamples) noexcept
    {
        mainGain = 0.0f;
        mainStep = stepFor (crossfadeSamples);
    }

    /** An event replaces the main stream: `stream` goes on sounding from `heardLevel` and falls to 0 by
        1 / fullFadeSamples per output sample. An engine whose new main stream is heard only after a
        short preparation holds the old one at its level for holdSamples first, so that the fade and
        the new stream's rise still overlap. */
    void fadeOut (const Stream& stream, float heardLevel, double fullFadeSamples, int holdSamples = 0) noexcept
    {
        const auto step = stepFor (fullFadeSamples);
        const auto hold = std::max (0, holdSamples);

        // Also false for NaN.
        if (! (heardLevel > step))
            return;

        if (numFading < capacity)
        {
            fading[(size_t) numFading++] = { stream, heardLevel, step, hold };
            return;
        }

        auto& quietest = *std::min_element (fading.begin(), fading.end(),
                                            [] (const FadingStream& a, const FadingStream& b) { return a.level < b.level; });

        if (quietest.level < heardLevel)
            quietest = { stream, heardLevel, step, hold };
    }

    /** The main stream is over (it ran off its region, or its region went away): it fades out here
        like any replaced stream, and the voice sounds on until that fade has finished. */
    void endMain (const Stream& stream, float heardLevel, double fullFadeSamples) noexcept
    {
        if (mainRunning)
            fadeOut (stream, heardLevel, fullFadeSamples);

        mainRunning = false;
        mainGain = 1.0f;
        mainStep = 0.0f;
    }

    //==============================================================================
    /** Per output sample: the main stream's crossfade gain for this sample. */
    float nextMainGain() noexcept
    {
        if (mainGain < 1.0f)
            mainGain = std::min (1.0f, mainGain + mainStep);

        return mainGain;
    }

    /** The crossfade gain at which the main stream was heard at the last sample. */
    float getMainGain() const noexcept { return mainGain; }

    /** Per output sample: every fading stream takes its step down (and no stream stays above
        releaseGain), then render (Stream&, float level) is called for each one still above 0. The
        callback reads the stream's signal at its level and advances the stream by one sample. */
    template <typename RenderStream>
    void renderFading (float releaseGain, RenderStream&& render) noexcept
    {
        for (int i = 0; i < numFading;)
        {
            auto& slot = fading[(size_t) i];

            if (slot.hold > 0)
            {
                --slot.hold;
                slot.level = std::min (slot.level, releaseGain);
            }
            else
            {
                slot.level = std::min (slot.level - slot.step, releaseGain);
            }

            if (! (slot.level > 0.0f))
            {
                slot = fading[(size_t) --numFading];
                continue;
            }

            render (slot.stream, slot.level);
            ++i;
        }
    }

    //==============================================================================
    bool isMainRunning() const noexcept { return mainRunning; }
    bool isFading() const noexcept { return numFading > 0; }

    /** True while anything of the voice can still be heard: the voice ends when this turns false. */
    bool isSounding() const noexcept { return mainRunning || numFading > 0; }

private:
    friend struct ::VoiceFadesTestAccess;

    static float stepFor (double samples) noexcept
    {
        return (float) (1.0 / std::max (1.0, samples));
    }

    std::array<FadingStream, (size_t) maximumFadingStreams> fading {};
    int numFading = 0;
    bool mainRunning = false;
    float mainGain = 1.0f, mainStep = 0.0f;
};

//==============================================================================
/** A stream that is a copy of a voice's coming stereo output, for an engine that cannot go on
    computing the stream an event replaces (a spectral synthesis, a View of rendered audio): it plays
    the copy from its start, then silence. */
template <int capacitySamples>
struct CopiedStereoStream
{
    static constexpr int capacity = capacitySamples;

    std::array<float, (size_t) capacity> left {}, right {};
    int length = 0, index = 0;

    /** The copy is to be `samples` long (at most the capacity) and play from its start; the caller
        fills left and right up to length. */
    void startCopy (int samples) noexcept
    {
        length = std::clamp (samples, 0, capacity);
        index = 0;
    }

    /** Per output sample, as VoiceFades::renderFading's callback: adds the copy's next sample at
        `level` to the output and moves on by one. */
    void mixNext (float level, float& outLeft, float& outRight) noexcept
    {
        if (index < length)
        {
            outLeft += level * left[(size_t) index];
            outRight += level * right[(size_t) index];
        }

        ++index;
    }
};

} // namespace tesseran
