#pragma once

#include <juce_core/juce_core.h>

#include "core/BlockRecords.h"

namespace tesseran
{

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
