#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <vector>

namespace tesseran
{

/** The transform of a real frame of 2^order points, computed by a juce::dsp::FFT (over FFTW) of half
    the size on the frame's even and odd samples taken as one complex signal.

    Why not the framework's own real-only transforms: over FFTW they run in place, and FFTW's in-place
    real plans allocate a scratch buffer on every call, which the audio thread must never do. Its
    out-of-place complex plans allocate nothing.

    The constructor makes the plan and every table (message or preparing thread); forward and inverse
    allocate nothing and may run on the audio thread. One object serves one thread at a time. */
class RealFft
{
public:
    explicit RealFft (int order);

    int getSize() const noexcept { return size; }

    /** bins[2k], bins[2k + 1] = real and imaginary part of bin k, for k = 0 .. size / 2 (size + 2
        floats). `input` holds size floats and may be the same memory as `bins`. */
    void forward (const float* input, float* bins) noexcept;

    /** The inverse of forward, scaled by 1 / size: reads bins 0 .. size / 2 (the imaginary parts of
        the first and last are ignored) and writes size floats. `bins` and `output` may be the same
        memory. */
    void inverse (const float* bins, float* output) noexcept;

private:
    using Complex = std::complex<float>;

    int size;
    int halfSize;
    juce::dsp::FFT halfSizeFft;
    std::vector<Complex> twiddles; // e^(-2 pi i k / size), k = 0 .. halfSize
    std::vector<Complex> work;
};

} // namespace tesseran
