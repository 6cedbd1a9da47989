#pragma once

#include <complex>
#include <memory>
#include <vector>

namespace tesseran
{

/** The real transform of the ELASTIC short-time spectra. Its bins lie at half-integer frequencies:
    bin k of an N-sample frame sits at (k + 0.5) / N cycles per sample, so the N / 2 bins kept are the
    whole spectrum (the other half mirrors them as complex conjugates) and no bin sits at 0 or at the
    Nyquist frequency.

        forward:  X[k] = sum over n of t[n] e^(-2 pi i (k + 0.5) n / N),   k = 0 .. N/2 - 1
        inverse:  the real frame t whose forward transform is X (the exact inverse of forward)

    Both run as one FFTW single-precision complex transform of N / 2 points (frame samples n and
    n + N/2 packed as one complex value, turned by half a bin), so N / 2 may have the prime factors
    2 and 3.

    setSize plans the transforms, allocates and writes everything the transforms use (so that no page
    of it is first touched on the audio thread): call it only while preparing. forward and inverse run
    on the audio thread; they allocate, lock and wait for nothing. */
class HalfBinFft
{
public:
    HalfBinFft();
    ~HalfBinFft();

    HalfBinFft (const HalfBinFft&) = delete;
    HalfBinFft& operator= (const HalfBinFft&) = delete;

    /** Plans for frames of `fftSize` samples (even, at least 2). */
    void setSize (int fftSize);

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2; }

    /** `frame` holds getSize() samples; `bins` receives getNumBins() values. */
    void forward (const float* frame, std::complex<float>* bins) noexcept;

    /** `bins` holds getNumBins() values; `frame` receives getSize() samples. */
    void inverse (const std::complex<float>* bins, float* frame) noexcept;

private:
    struct Plans;

    int size = 0;
    std::unique_ptr<Plans> plans;
    std::vector<std::complex<float>> forwardTwiddles, inverseTwiddles;
};

} // namespace tesseran
