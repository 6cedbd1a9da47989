#pragma once

#include "engine/HalfBinFft.h"

#include <complex>
#include <vector>

struct ElasticStftTestAccess;

namespace tesseran
{

/** The short-time transform of the ELASTIC stretch core: it turns a frame of `windowSize` input
    samples into `fftSize` / 2 half-integer bins, and turns one spectrum per block back into a
    continuous output stream by windowed overlap-add every `interval` samples.

    The window is a Kaiser window whose shape follows the overlap, normalised so that the squares of
    all windows that overlap any output sample sum to exactly 1: analysing a stream and synthesising
    the unchanged spectra gives the stream back. Each frame is rotated so that the window's centre
    sits at time 0, which keeps the phase of a steady partial independent of the window length.

    Output is addressed relative to the current call of the owner. The owner takes the blocks one
    after another (each an interval after the last) and synthesises each block's spectra whenever its
    work is done: a taken block keeps its place in the output ring while the calls move on. The ring
    keeps one interval more than the windows need, so that the owner may hear its output up to one
    interval after the blocks are taken; advance moves on to the next call.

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

    /** Clears the output and the spectra; the next block is computed at output offset 0. (Only the
        output that can be read before the blocks after it clear it: the interval before 0 and the
        window from it.) */
    void reset() noexcept;

    /** The first windowSize samples of `frame`, windowed and rotated, to getNumBins() bins. */
    void analyse (const float* frame, std::complex<float>* bins) noexcept;

    /** A block of the transform: its output offset relative to the call that took it, and where its
        synthesis lands in the output ring. */
    struct Block
    {
        int outputOffset = 0;
        int ringPosition = 0;
    };

    /** The output offset of the next block, relative to the current call. */
    int getNextBlockOffset() const noexcept { return validUntil + 1; }

    /** Takes the next block; the one after it starts an interval later. */
    Block takeNextBlock() noexcept;

    /** Synthesises one channel's spectrum of a taken block and adds it into the output, from the
        block's ring position over one window. Blocks are synthesised in the order they were taken. */
    void synthesise (int channel, int ringPosition, const std::complex<float>* spectrum) noexcept;

    /** Output sample `outputIndex` of the current call (negative: of earlier calls, up to one interval
        back); final once every block taken at or before it has been synthesised. */
    float outputSample (int channel, int outputIndex) const noexcept
    {
        return ring[(size_t) ((writePosition + channel * channelStride + outputIndex) & ringMask)];
    }

    /** Moves on by the number of output samples the call produced. */
    void advance (int numOutputSamples) noexcept;

    std::complex<float>* getSpectrum (int channel) noexcept { return spectra.data() + (size_t) (channel * getNumBins()); }

    int getWindowSize() const noexcept { return windowSize; }
    int getFftSize() const noexcept { return fft.getSize(); }
    int getNumBins() const noexcept { return fft.getNumBins(); }

private:
    friend struct ::ElasticStftTestAccess;

    void computeWindow();
    /** Clears ring samples start .. start + count - 1, wrapped. */
    void clearRing (int start, int count) noexcept;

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
