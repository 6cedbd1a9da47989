#pragma once

#include "engine/HalfBinFft.h"

#include <complex>
#include <vector>

namespace tesseran
{

/** The short-time transform of the ELASTIC stretch core: it turns a frame of `windowSize` input
    samples into `fftSize` / 2 half-integer bins, and turns one spectrum per block back into a
    continuous output stream by windowed overlap-add every `interval` samples.

    The window is a Kaiser window whose shape follows the overlap, normalised so that the squares of
    all windows that overlap any output sample sum to exactly 1: analysing a stream and synthesising
    the unchanged spectra gives the stream back. Each frame is rotated so that the window's centre
    sits at time 0, which keeps the phase of a steady partial independent of the window length.

    Output is addressed relative to the current call of the owner: sample i of the call is final once
    ensureValid (i) has run every block that reaches it; advance moves on to the next call.

    resize allocates and plans: call it only while preparing. Everything else runs on the audio thread
    and allocates nothing. */
class ElasticStft
{
public:
    /** The transform length for a window: the smallest 2 x 2^d x h (h one of 1, 2, 3, 4, 6, 8, 9, 12,
        16, 18, 24, 32) that the rule below reaches, so that fftSize / 2 has only the factors 2 and 3.
        4410 -> 4608, 4800 -> 6144, 7938 -> 8192, 8640 -> 9216. */
    static int transformSizeFor (int windowSize) noexcept;

    /** The Kaiser window's overlap ratio (after the adjustment for small overlaps) and its alpha. */
    struct KaiserShape
    {
        double overlap = 0.0;
        double alpha = 0.0;
    };

    static KaiserShape kaiserShapeFor (int windowSize, int interval) noexcept;

    /** Prepare: sizes everything for `numChannels` channels and plans the transform. */
    void resize (int numChannels, int newWindowSize, int newInterval);

    /** Clears the output and the spectra; the next block is computed at output offset 0. */
    void reset() noexcept;

    /** The first windowSize samples of `frame`, windowed and rotated, to getNumBins() bins. */
    void analyse (const float* frame, std::complex<float>* bins) noexcept;

    /** Computes every block that output sample `outputIndex` needs. For each block `blockStep` is called
        with the block's output offset (relative to the current call) and fills getSpectrum (c) for
        every channel; the spectra are then synthesised and added into the output. */
    template <typename BlockStep>
    void ensureValid (int outputIndex, BlockStep&& blockStep) noexcept
    {
        while (validUntil < outputIndex)
        {
            const auto outputOffset = validUntil + 1;
            blockStep (outputOffset);
            synthesise (outputOffset);
            validUntil += interval;
        }
    }

    /** Output sample `outputIndex` of the current call; final once ensureValid (outputIndex) has run. */
    float outputSample (int channel, int outputIndex) const noexcept
    {
        return ring[(size_t) ((writePosition + channel * channelStride + outputIndex) & ringMask)];
    }

    /** The last output index that is final without computing another block. */
    int getValidUntil() const noexcept { return validUntil; }

    /** Moves on by the number of output samples the call produced. */
    void advance (int numOutputSamples) noexcept;

    std::complex<float>* getSpectrum (int channel) noexcept { return spectra.data() + (size_t) (channel * getNumBins()); }

    int getWindowSize() const noexcept { return windowSize; }
    int getInterval() const noexcept { return interval; }
    int getFftSize() const noexcept { return fft.getSize(); }
    int getNumBins() const noexcept { return fft.getNumBins(); }
    const std::vector<float>& getWindow() const noexcept { return window; }

private:
    void computeWindow();
    void synthesise (int outputOffset) noexcept;

    int channels = 0;
    int channelStride = 0;
    std::vector<float> ring;
    int ringMask = 0;
    int writePosition = 0;
    int windowSize = 0, interval = 0;
    int validUntil = -1;
    std::vector<float> window;
    int rotation = 0;
    std::vector<float> timeBuffer;
    std::vector<std::complex<float>> spectra;
    HalfBinFft fft;
};

} // namespace tesseran
