#pragma once

namespace tesseran
{

/** Where a linear read at a fractional frame position falls: the frame below it, the frame after
    (the last frame is held instead of reading past it) and the fraction between them. `inside` is
    false outside 0 .. numFrames and for a NaN position, where the read gives 0. */
struct LinearReadPoint
{
    int index = 0, next = 0;
    float fraction = 0.0f;
    bool inside = false;

    LinearReadPoint (int numFrames, double framePosition) noexcept
    {
        inside = framePosition >= 0.0 && framePosition < (double) numFrames;

        if (! inside)
            return;

        index = (int) framePosition;
        next = index + 1 < numFrames ? index + 1 : index;
        fraction = (float) (framePosition - (double) index);
    }

    float read (const float* frames) const noexcept
    {
        return inside ? frames[index] + fraction * (frames[next] - frames[index]) : 0.0f;
    }
};

} // namespace tesseran
