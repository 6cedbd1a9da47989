#include "engine/RealFft.h"

#include "engine/FftwPlanner.h"

#include <cmath>

namespace tesseran
{

RealFft::RealFft (int order)
    : size (1 << order),
      halfSize (size / 2),
      // The framework's FFT plans through FFTW's planner: its lock must be registered first.
      halfSizeFft ((makeFftwPlannerThreadSafe(), order - 1)),
      twiddles ((size_t) halfSize + 1),
      work ((size_t) halfSize)
{
    for (int k = 0; k <= halfSize; ++k)
    {
        const auto angle = -juce::MathConstants<double>::twoPi * k / size;
        twiddles[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }
}

void RealFft::forward (const float* input, float* bins) noexcept
{
    // z[n] = x[2n] + i x[2n + 1]; its transform Z holds the even samples' spectrum E and the odd
    // samples' spectrum O as Z[k] = E[k] + i O[k], and X[k] = E[k] + e^(-2 pi i k / size) O[k].
    halfSizeFft.perform (reinterpret_cast<const Complex*> (input), work.data(), false);

    const auto* z = reinterpret_cast<const float*> (work.data());
    const auto* w = reinterpret_cast<const float*> (twiddles.data());

    // Written out in real arithmetic: complex products of std::complex guard against NaN on every call.
    for (int k = 1; k < halfSize; ++k)
    {
        const auto m = halfSize - k;
        const auto evenRe = 0.5f * (z[2 * k] + z[2 * m]), evenIm = 0.5f * (z[2 * k + 1] - z[2 * m + 1]);
        const auto oddRe = 0.5f * (z[2 * k + 1] + z[2 * m + 1]), oddIm = -0.5f * (z[2 * k] - z[2 * m]);
        bins[2 * k] = evenRe + w[2 * k] * oddRe - w[2 * k + 1] * oddIm;
        bins[2 * k + 1] = evenIm + w[2 * k] * oddIm + w[2 * k + 1] * oddRe;
    }

    const auto firstRe = z[0], firstIm = z[1];
    bins[0] = firstRe + firstIm;
    bins[1] = 0.0f;
    bins[2 * halfSize] = firstRe - firstIm;
    bins[2 * halfSize + 1] = 0.0f;
}

void RealFft::inverse (const float* bins, float* output) noexcept
{
    auto* z = reinterpret_cast<float*> (work.data());
    const auto* w = reinterpret_cast<const float*> (twiddles.data());

    // Bins 0 and halfSize are real whatever their stored imaginary parts say.
    const auto firstRe = bins[0], lastRe = bins[2 * halfSize];
    z[0] = 0.5f * (firstRe + lastRe);
    z[1] = 0.5f * (firstRe - lastRe);

    for (int k = 1; k < halfSize; ++k)
    {
        const auto m = halfSize - k;
        const auto evenRe = 0.5f * (bins[2 * k] + bins[2 * m]), evenIm = 0.5f * (bins[2 * k + 1] - bins[2 * m + 1]);
        const auto diffRe = 0.5f * (bins[2 * k] - bins[2 * m]), diffIm = 0.5f * (bins[2 * k + 1] + bins[2 * m + 1]);

        // odd = diff x conj (twiddle); the result is even + i odd.
        const auto oddRe = diffRe * w[2 * k] + diffIm * w[2 * k + 1];
        const auto oddIm = diffIm * w[2 * k] - diffRe * w[2 * k + 1];
        z[2 * k] = evenRe - oddIm;
        z[2 * k + 1] = evenIm + oddRe;
    }

    // The framework's inverse scales by 1 / halfSize, which is what the even and odd halves need.
    halfSizeFft.perform (work.data(), reinterpret_cast<Complex*> (output), true);
}

} // namespace tesseran
