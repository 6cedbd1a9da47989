#pragma once

#include <juce_core/juce_core.h>

#include "core/BlockRecords.h"

#include <cmath>

namespace tesseran
{

/** A position moved by whole spans (endFrame - startFrame, above 0) into startFrame .. endFrame. The
    span holds its start and not its end: a remainder that rounds up to a whole span wraps to the
    start. */
inline double wrapIntoSpan (double framePosition, double startFrame, double endFrame) noexcept
{
    const auto span = endFrame - startFrame;
    auto offset = std::fmod (framePosition - startFrame, span);

    if (offset < 0.0)
        offset += span;

    const auto wrapped = startFrame + offset;
    return wrapped < endFrame ? wrapped : startFrame;
}

/** The part of the sample that a voice plays, in frames: the region start .. end, and the loop
    inside it. A region shorter than 8 frames is not playable, a loop shorter than 16 frames does not
    loop. */
struct PlayRegion
{
    static constexpr double minimumRegionFrames = 8.0;
    static constexpr double minimumLoopFrames = 16.0;

    double startFrame = 0.0, endFrame = 0.0, loopStartFrame = 0.0, loopEndFrame = 0.0;
    bool usable = false, loopUsable = false;

    double length() const noexcept { return endFrame - startFrame; }
    double loopLength() const noexcept { return loopEndFrame - loopStartFrame; }

    /** How a loop wraps: its crossfade's length in frames, and which audio it is made of. */
    struct LoopCrossfade
    {
        double frames = 0.0; // 0: a plain wrap
        bool leadIn = false; // the frames that lead into the loop's start, else those after its end
    };

    /** The crossfade of a loop played in `direction` through a sample of numFrames: at most
        wantedFrames, and only audio that the sample holds beside the loop. A lead-in (what comes
        before the loop's start in the play direction) keeps the loop's start, a downbeat, at full
        level; it is taken unless the sample holds more after the loop's end (a tail, shortened by
        the `stepFrames` a playhead moves past the end before it wraps). Where the sample holds less
        than one step on either side, as for a loop over the whole sample, the wrap is plain, as a
        host loops a file: never a fade against silence, a held frame or mirrored audio. */
    LoopCrossfade loopCrossfade (int numFrames, int direction, double wantedFrames, double stepFrames) const noexcept
    {
        const auto before = loopStartFrame, after = (double) numFrames - loopEndFrame;
        const auto leadIn = juce::jmin (wantedFrames, direction > 0 ? before : after);
        const auto tail = juce::jmin (wantedFrames, (direction > 0 ? after : before) - stepFrames);

        if (leadIn >= tail && leadIn >= stepFrames)
            return { leadIn, true };

        if (tail >= stepFrames)
            return { tail, false };

        return {};
    }

    /** A position moved by whole loop lengths into the loop, loopStartFrame .. loopEndFrame (see
        wrapIntoSpan). */
    double wrapIntoLoop (double framePosition) const noexcept { return wrapIntoSpan (framePosition, loopStartFrame, loopEndFrame); }

    /** The region of a sample of `numFrames` frames under the block's fractions; the loop only when
        `loopEnabled` is set. Allocates nothing. */
    static PlayRegion of (int numFrames, const EngineParameterBlock& parameters) noexcept
    {
        PlayRegion region;
        const auto frames = (double) juce::jmax (0, numFrames);
        region.startFrame = juce::jlimit (0.0, frames, (double) parameters.start * frames);
        region.endFrame = juce::jlimit (0.0, frames, (double) parameters.end * frames);
        region.usable = region.endFrame - region.startFrame >= minimumRegionFrames;

        if (region.usable && parameters.loopEnabled)
        {
            region.loopStartFrame = juce::jlimit (region.startFrame, region.endFrame, (double) parameters.loopStart * frames);
            region.loopEndFrame = juce::jlimit (region.startFrame, region.endFrame, (double) parameters.loopEnd * frames);
            region.loopUsable = region.loopEndFrame - region.loopStartFrame >= minimumLoopFrames;
        }

        return region;
    }
};

} // namespace tesseran
