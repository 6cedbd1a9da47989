#include "engine/HalfBinFft.h"

#include "engine/FftwPlanner.h"
#include "engine/VectorLoops.h"

#include <fftw3.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace tesseran
{

namespace
{
    /** The bins from the packed transform's `points` values (float pairs): bin 2j is value j, bin
        2j + 1 the conjugate of value points - 1 - j. One loop over both, in vector registers. */
    TESSERAN_VECTOR_LOOP void unpackBins (int points, const float* __restrict packed, float* __restrict bins) noexcept
    {
        for (int j = 0; j < points / 2; ++j)
        {
            const auto mirrored = points - 1 - j;
            bins[4 * j] = packed[2 * j];
            bins[4 * j + 1] = packed[2 * j + 1];
            bins[4 * j + 2] = packed[2 * mirrored];
            bins[4 * j + 3] = -packed[2 * mirrored + 1];
        }

        if (points % 2 != 0)
        {
            const auto middle = points / 2;
            bins[4 * middle] = packed[2 * middle];
            bins[4 * middle + 1] = packed[2 * middle + 1];
        }
    }

    /** The inverse of unpackBins. */
    TESSERAN_VECTOR_LOOP void packBins (int points, const float* __restrict bins, float* __restrict packed) noexcept
    {
        for (int j = 0; j < points / 2; ++j)
        {
            const auto mirrored = points - 1 - j;
            packed[2 * j] = bins[4 * j];
            packed[2 * j + 1] = bins[4 * j + 1];
            packed[2 * mirrored] = bins[4 * j + 2];
            packed[2 * mirrored + 1] = -bins[4 * j + 3];
        }

        if (points % 2 != 0)
        {
            const auto middle = points / 2;
            packed[2 * middle] = bins[4 * middle];
            packed[2 * middle + 1] = bins[4 * middle + 1];
        }
    }
}

struct HalfBinFft::Plans
{
    explicit Plans (int points)
    {
        makeFftwPlannerThreadSafe();
        time = fftwf_alloc_complex ((size_t) points);
        frequency = fftwf_alloc_complex ((size_t) points);
        // Estimated plans: measuring would take seconds at every prepare for a few percent of speed.
        forwardPlan = fftwf_plan_dft_1d (points, time, frequency, FFTW_FORWARD, FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_1d (points, frequency, time, FFTW_BACKWARD, FFTW_ESTIMATE);

        // Planning leaves both arrays unwritten, so their pages would be mapped (a page fault each)
        // by the first transform on the audio thread. They are written here, and each plan runs once.
        std::fill_n (&time[0][0], 2 * points, 0.0f);
        std::fill_n (&frequency[0][0], 2 * points, 0.0f);
        fftwf_execute (forwardPlan);
        fftwf_execute (inversePlan);
    }

    ~Plans()
    {
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
        fftwf_free (time);
        fftwf_free (frequency);
    }

    Plans (const Plans&) = delete;
    Plans& operator= (const Plans&) = delete;

    fftwf_complex* time = nullptr;
    fftwf_complex* frequency = nullptr;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

HalfBinFft::HalfBinFft() = default;
HalfBinFft::~HalfBinFft() = default;

void HalfBinFft::setSize (int fftSize)
{
    const auto points = std::max (1, fftSize / 2);
    size = 2 * points;
    plans.reset();
    plans = std::make_unique<Plans> (points);

    // Turning sample m by half a bin (e^(-i pi m / N)) moves every bin to the half-integer grid; the
    // inverse turns back and folds in the 1 / (N / 2) of the unnormalised backward FFT.
    forwardTwiddles.resize ((size_t) points);
    inverseTwiddles.resize ((size_t) points);

    for (int m = 0; m < points; ++m)
    {
        const auto angle = juce::MathConstants<double>::pi * m / size;
        forwardTwiddles[(size_t) m] = { (float) std::cos (angle), (float) -std::sin (angle) };
        inverseTwiddles[(size_t) m] = { (float) (std::cos (angle) / points), (float) (std::sin (angle) / points) };
    }
}

void HalfBinFft::forward (const float* frame, std::complex<float>* bins) noexcept
{
    const auto points = size / 2;
    auto* packed = plans->time;

    // u[m] = (t[m] - i t[m + N/2]) e^(-i pi m / N). Its FFT holds the even bins of the whole spectrum
    // (X[2j] = U[j]); the odd bins kept are mirrors of even ones beyond N / 2 (X[k] = conj X[N-1-k]).
    for (int m = 0; m < points; ++m)
    {
        const auto a = frame[m], b = frame[m + points];
        const auto c = forwardTwiddles[(size_t) m].real(), d = forwardTwiddles[(size_t) m].imag();
        packed[m][0] = a * c + b * d;
        packed[m][1] = a * d - b * c;
    }

    fftwf_execute (plans->forwardPlan);

    // std::complex<float> and fftwf_complex are both two floats, real part first.
    unpackBins (points, reinterpret_cast<const float*> (plans->frequency), reinterpret_cast<float*> (bins));
}

void HalfBinFft::inverse (const std::complex<float>* bins, float* frame) noexcept
{
    const auto points = size / 2;
    packBins (points, reinterpret_cast<const float*> (bins), reinterpret_cast<float*> (plans->frequency));

    fftwf_execute (plans->inversePlan);

    const auto* packed = plans->time;

    for (int m = 0; m < points; ++m)
    {
        const auto re = packed[m][0], im = packed[m][1];
        const auto c = inverseTwiddles[(size_t) m].real(), d = inverseTwiddles[(size_t) m].imag();
        frame[m] = re * c - im * d;
        frame[m + points] = -(re * d + im * c);
    }
}

} // namespace tesseran
