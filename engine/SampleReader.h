#pragma once

namespace tesseran
{

/** Linear read of one channel's frames at a fractional frame position; 0 outside 0 .. numFrames
    (and for a NaN position). The last frame is held instead of reading past it. Inline because
    the grain and tape loops call it for every output sample. */
inline float readLinear (const float* frames, int numFrames, double framePosition) noexcept
{
    if (! (framePosition >= 0.0 && framePosition < (double) numFrames))
        return 0.0f;

    const auto index = (int) framePosition;
    const auto current = frames[index];
    const auto next = index + 1 < numFrames ? frames[index + 1] : current;
    return current + (float) (framePosition - (double) index) * (next - current);
}

} // namespace tesseran
