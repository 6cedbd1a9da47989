#pragma once

#include "core/SampleRate.h"

#include <array>
#include <cstddef>

// Tests read the mixer's rate through this one door.
struct MacroMixerTestAccess;

namespace tesseran
{

struct MacroMapData;

/** The 16 smoothed macro destination values, in macro destination order, each in -1..1. Rebuilt by
    the macro mixer every block. */
struct MacroOutputs
{
    std::array<float, 16> values {};
    float operator[] (size_t index) const noexcept { return values[index]; }
};

/** Turns the four macro knobs and the macro maps into one smoothed, signed value per macro
    destination: the mapped amounts are summed per destination, limited to -1..1 and followed by a
    one-pole smoother with a 20 ms time constant, stepped once per block.

    prepare and reset run where the host prepares or releases the processor; process runs on the
    audio thread once per block and allocates nothing. */
class MacroMixer
{
public:
    /** A rate that is not above 0 counts as 48000 Hz. Resets the outputs to 0. */
    void prepare (double newSampleRate);

    /** Every smoothed value back to 0. */
    void reset() noexcept;

    /** Fills `out` for a block of `numSamples`. `maps` may be null: every target is then 0 and the
        outputs glide there. `macroValues` holds the raw values of MELT, PULSE, DRIFT and SPACE in
        that order; each counts clamped to 0..1, and a value that is not a number counts as 0. */
    void process (MacroOutputs& out, const MacroMapData* maps, const float* macroValues, int numSamples) noexcept;

    static constexpr double smoothingSeconds = 0.02;

private:
    friend struct ::MacroMixerTestAccess;

    double sampleRate = fallbackSampleRate;
    std::array<float, 16> smoothed {};
};

} // namespace tesseran
