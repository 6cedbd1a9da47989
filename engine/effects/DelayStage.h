#pragma once

#include "core/BlockRecords.h"
#include "engine/CircularLine.h"
#include "engine/effects/EffectChunk.h"

namespace tesseran
{

/** The rack's delay: a 30-second stereo line with feedback, its time free or synced to the host's
    tempo and gliding over 50 ms. It is fed while switched on or while an event sends to it, and its
    input fades in and out when the feed switches, so that the first echo starts from silence. An
    unfed line keeps its echoes circulating and decaying, so that switching the delay back on brings
    them back; once everything it holds lies below the resting level it is emptied and rests. */
class DelayStage
{
public:
    static constexpr double lineSeconds = 30.0;

    /** The most of its echo the line feeds back: below the parameter's own 0.95, so that the delay
        can never build up. */
    static constexpr float highestFeedback = 0.94f;

    /** The length of a `delay.division` choice in beats (a bar is four beats); an index below the
        list gives the shortest, one above it the longest. */
    static double divisionBeats (int division) noexcept;

    /** The time between the echoes in seconds: the division at the tempo (held at lowestTempoBpm or
        faster) when synced, else the free time; never longer than the line holds. The stage plays
        it, and a render's tail is estimated from it. */
    static double echoSeconds (bool sync, int division, double freeSeconds, double bpm) noexcept;

    void prepare (double newSampleRate, int blockSize);
    void reset() noexcept;
    void setSettings (const EffectSettings& settings, const HostTransportSnapshot& transport) noexcept;

    /** An empty line that takes nothing in passes its input untouched. */
    bool process (const EffectChunk& chunk, bool inputSilent) noexcept;

private:
    float timeSamples (const HostTransportSnapshot& transport, const EffectSettings& settings) const noexcept;
    void restOnceQuiet() noexcept;

    /** Calls f (smoother, ramp seconds, reset value) for each smoother. */
    template <typename Function>
    void forEachSmoother (Function&& f);

    double sampleRate = fallbackSampleRate;
    CircularLine line;
    float feedback = 0.4f;
    EffectSmoother wet, time, feed;

    // Samples since the line last took a value above the resting level, and whether it has been
    // emptied since.
    int quietRun = 0;
    bool resting = true;
};

} // namespace tesseran
