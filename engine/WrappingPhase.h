#pragma once

#include <algorithm>
#include <cmath>

namespace tesseran
{

/** Moves a phase in 0 .. 1 on by numSamples steps of `step` (above 0, at most 1), each step as
        phase += step; if (phase >= 1) phase -= 1;
    computes it, with the same rounding, and returns the index of the last step that wrapped (-1 for
    none). Steps that keep the phase and its sum within one binade of the double grid all add the same
    amount, so a run of them is taken at once: a slow clock crosses a block in a few runs. */
inline int advanceWrappingPhase (double& phase, double step, int numSamples) noexcept
{
    // A fast clock wraps too often for runs to pay: it is stepped as it runs.
    constexpr double shortestRunningStep = 1.0 / 16.0;
    auto lastWrap = -1;

    for (int i = 0; i < numSamples;)
    {
        const auto sum = phase + step;

        if (sum >= 1.0)
        {
            // The wrap is exact: sum lies in [1, 2). A clock whose every step wraps to the same phase
            // (a step of 1) stays there.
            const auto wrapped = sum - 1.0;
            lastWrap = wrapped == phase ? numSamples - 1 : i;
            i = wrapped == phase ? numSamples : i + 1;
            phase = wrapped;
            continue;
        }

        auto run = 0;

        if (step < shortestRunningStep && sum > 0.0)
        {
            // Within the binade [top / 2, top) of the sum, every grid point plus step rounds to itself
            // plus the same increment, unless the step falls exactly halfway between grid points
            // (rounding to even then alternates).
            int exponent = 0;
            std::frexp (sum, &exponent);
            const auto top = std::ldexp (1.0, exponent);
            const auto spacing = std::ldexp (1.0, exponent - 53);
            const auto inSpacings = step / spacing;
            const auto tie = inSpacings - std::floor (inSpacings) == 0.5;

            if (phase >= 0.5 * top && ! tie)
            {
                const auto increment = sum - phase;
                // Further steps from sum while the next sum stays below the binade's top (a spacing to
                // spare) and below 1.
                const auto room = std::min (top, 1.0) - spacing - step - sum;
                run = room > 0.0 ? (int) std::min ((double) (numSamples - i - 1), std::floor (room / increment)) : 0;
                phase = sum + (double) run * increment;
                i += run + 1;
                continue;
            }
        }

        phase = sum;
        ++i;
    }

    return lastWrap;
}

} // namespace tesseran
