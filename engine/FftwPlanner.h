#pragma once

namespace tesseran
{

/** FFTW's planner keeps global state: plans made or destroyed on two threads at once corrupt it
    unless its own lock is registered first, before any thread plans. This registers it once. It runs
    by itself while the program or plug-in module loads; every class that makes FFTW plans (the
    framework's FFT included) also calls it first, which links it in. Any thread. */
void makeFftwPlannerThreadSafe() noexcept;

} // namespace tesseran
