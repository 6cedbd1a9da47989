#include "engine/HalfBinFft.h"

#include "engine/FftwPlanner.h"

#include <fftw3.h>
#include <juce_core/juce_core.h>

#include <cmath>

namespace tesseran
{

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

    const auto* spectrum = plans->frequency;

    for (int j = 0; 2 * j < points; ++j)
        bins[2 * j] = { spectrum[j][0], spectrum[j][1] };

    for (int j = 0; 2 * j + 1 < points; ++j)
        bins[2 * j + 1] = { spectrum[points - 1 - j][0], -spectrum[points - 1 - j][1] };
}

void HalfBinFft::inverse (const std::complex<float>* bins, float* frame) noexcept
{
    const auto points = size / 2;
    auto* spectrum = plans->frequency;

    for (int j = 0; 2 * j < points; ++j)
    {
        spectrum[j][0] = bins[2 * j].real();
        spectrum[j][1] = bins[2 * j].imag();
    }

    for (int j = 0; 2 * j + 1 < points; ++j)
    {
        spectrum[points - 1 - j][0] = bins[2 * j + 1].real();
        spectrum[points - 1 - j][1] = -bins[2 * j + 1].imag();
    }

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
