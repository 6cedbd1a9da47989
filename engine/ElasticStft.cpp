#include "engine/ElasticStft.h"

#include "engine/RingSpans.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace tesseran
{

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    // The modified Bessel function of order 0 as its power series, summed while the terms matter.
    constexpr double besselTermLimit = 0.0001;

    double besselI0 (double y) noexcept
    {
        const auto half = y / 2.0;
        auto sum = 0.0, term = 1.0;

        for (int k = 1; term > besselTermLimit; ++k)
        {
            sum += term;
            const auto factor = half / k;
            term *= factor * factor;
        }

        return sum;
    }
}

//==============================================================================
int ElasticStft::transformSizeFor (int windowSize) noexcept
{
    // Halve until below 32, then round up to a 3-smooth value: every transform length has the
    // factors 2 and 3 only, and wastes at most an eighth over the window.
    constexpr int smoothValues[] = { 1, 2, 3, 4, 6, 8, 9, 12, 16, 18, 24, 32 };

    auto half = (std::max (1, windowSize) + 1) / 2;
    auto doublings = 0;

    while (half >= 32)
    {
        half = (half + 1) / 2;
        ++doublings;
    }

    const auto smooth = *std::lower_bound (std::begin (smoothValues), std::end (smoothValues), half);
    return 2 * (1 << doublings) * smooth;
}

ElasticStft::KaiserShape ElasticStft::kaiserShapeFor (int windowSize, int interval) noexcept
{
    // Small overlaps get a wider main lobe, so that the normalised windows stay smooth.
    auto overlap = (double) windowSize / std::max (1, interval);
    overlap += 8.0 / ((overlap + 3.0) * (overlap + 3.0)) + 0.25 * std::max (0.0, 3.0 - overlap);
    overlap = std::max (2.0, overlap);
    return { overlap, pi * std::sqrt (overlap * overlap / 4.0 - 1.0) };
}

//==============================================================================
void ElasticStft::resize (int numChannels, int newWindowSize, int newInterval)
{
    channels = std::max (1, numChannels);
    windowSize = std::max (1, newWindowSize);
    interval = std::max (1, std::min (newInterval, windowSize));
    // A block reaches one window ahead and clears the interval after it; the owner still reads up to
    // one interval behind the newest block.
    channelStride = windowSize + 2 * interval;
    ring.assign ((size_t) juce::nextPowerOfTwo (channels * channelStride), 0.0f);
    ringMask = (int) ring.size() - 1;
    writePosition = 0;
    fft.setSize (transformSizeFor (windowSize));
    validUntil = -1;
    computeWindow();
    timeBuffer.assign ((size_t) getFftSize(), 0.0f);
    spectra.assign ((size_t) (channels * getNumBins()), {});
}

void ElasticStft::reset() noexcept
{
    // The next blocks add into the ring from output 0 on, each clearing the interval beyond its
    // window before it adds, and output is read from one interval back: only the samples from one
    // interval before 0 to one window after it can be read or added into before a block clears them.
    for (int channel = 0; channel < channels; ++channel)
        clearRing (writePosition + channel * channelStride - interval, interval + windowSize);

    std::fill (spectra.begin(), spectra.end(), std::complex<float>());
    validUntil = -1;
}

void ElasticStft::computeWindow()
{
    const auto shape = kaiserShapeFor (windowSize, interval);
    window.assign ((size_t) getFftSize(), 0.0f);
    std::vector<double> values ((size_t) windowSize);
    const auto scale = 1.0 / besselI0 (shape.alpha);

    for (int j = 0; j < windowSize; ++j)
    {
        const auto x = (2.0 * j + 1.0) / windowSize - 1.0;
        values[(size_t) j] = besselI0 (shape.alpha * std::sqrt (std::max (0.0, 1.0 - x * x))) * scale;
    }

    // Every output sample is covered by the windows of one phase p (samples p, p + I, p + 2I, ...):
    // dividing them by the root of their summed squares makes analysis and synthesis sum to 1.
    for (int phase = 0; phase < interval; ++phase)
    {
        auto sumOfSquares = 0.0;

        for (int j = phase; j < windowSize; j += interval)
            sumOfSquares += values[(size_t) j] * values[(size_t) j];

        const auto norm = sumOfSquares > 0.0 ? 1.0 / std::sqrt (sumOfSquares) : 0.0;

        for (int j = phase; j < windowSize; j += interval)
            window[(size_t) j] = (float) (values[(size_t) j] * norm);
    }

    rotation = windowSize / 2;
}

//==============================================================================
void ElasticStft::analyse (const float* frame, std::complex<float>* bins) noexcept
{
    const auto size = getFftSize();

    // The frame fills both ends of the buffer; the samples between them are 0.
    std::fill (timeBuffer.begin() + (windowSize - rotation), timeBuffer.begin() + (size - rotation), 0.0f);

    // The half before the centre wraps to the end of the frame, negated: with half-integer bins a
    // circular shift by N samples turns every bin by half a turn.
    for (int j = 0; j < rotation; ++j)
        timeBuffer[(size_t) (j + size - rotation)] = -frame[j] * window[(size_t) j];

    for (int j = rotation; j < windowSize; ++j)
        timeBuffer[(size_t) (j - rotation)] = frame[j] * window[(size_t) j];

    fft.forward (timeBuffer.data(), bins);
}

ElasticStft::Block ElasticStft::takeNextBlock() noexcept
{
    const auto outputOffset = validUntil + 1;
    validUntil += interval;
    return { outputOffset, (writePosition + outputOffset) & ringMask };
}

void ElasticStft::synthesise (int channel, int ringPosition, const std::complex<float>* spectrum) noexcept
{
    const auto size = getFftSize();
    const auto base = ringPosition + channel * channelStride;

    // The samples this block is the first to reach still hold output of an earlier call.
    clearRing (base + windowSize, interval);

    fft.inverse (spectrum, timeBuffer.data());

    forRingSpans (ringMask, base, rotation, [this, size] (int ringIndex, int first, int count)
    {
        auto* out = ring.data() + ringIndex;
        const auto* in = timeBuffer.data() + first + size - rotation;
        const auto* gains = window.data() + first;

        for (int j = 0; j < count; ++j)
            out[j] -= in[j] * gains[j];
    });

    forRingSpans (ringMask, base + rotation, windowSize - rotation, [this] (int ringIndex, int first, int count)
    {
        auto* out = ring.data() + ringIndex;
        const auto* in = timeBuffer.data() + first;
        const auto* gains = window.data() + rotation + first;

        for (int j = 0; j < count; ++j)
            out[j] += in[j] * gains[j];
    });
}

void ElasticStft::clearRing (int start, int count) noexcept
{
    forRingSpans (ringMask, start, count, [this] (int ringIndex, int, int spanCount)
    {
        std::fill (ring.begin() + ringIndex, ring.begin() + ringIndex + spanCount, 0.0f);
    });
}

void ElasticStft::advance (int numOutputSamples) noexcept
{
    writePosition = (writePosition + numOutputSamples) & ringMask;
    validUntil -= numOutputSamples;
}

} // namespace tesseran
