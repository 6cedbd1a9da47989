/*
 * Tests the half-bin FFT and the elastic STFT built on it. The FFT is checked against a direct sum
 * at half-bin frequencies and for an exact round trip. The STFT is checked for 3-smooth transform
 * sizes, Kaiser shapes that follow the overlap, and squared windows that sum to one at every hop
 * phase. It is also checked for frames rotated about the window centre, and for analysis then
 * synthesis rebuilding the input when driven in uneven pieces.
 */
#include <gtest/gtest.h>

#include "engine/ElasticStft.h"
#include "engine/ElasticStretchEngine.h"
#include "engine/HalfBinFft.h"
#include "support/ElasticTestAccess.h"
#include "support/FixtureFiles.h"

#include <cmath>
#include <complex>
#include <vector>

using namespace tesseran;

TEST (HalfBinFft, ForwardEqualsTheDirectSumAndInverseUndoesIt)
{
    for (const auto size : { 48, 96, 6144 })
    {
        HalfBinFft fft;
        fft.setSize (size);
        // A real frame's half-bin spectrum is conjugate-symmetric, bin N-1-k mirroring bin k, so
        // size / 2 bins hold all of it.
        ASSERT_EQ (fft.getNumBins(), size / 2);

        const auto noise = test::makeNoise (1, size, size);
        const auto* frame = noise.getReadPointer (0);
        std::vector<std::complex<float>> bins ((size_t) size / 2);
        fft.forward (frame, bins.data());

        // The direct sum costs N squared operations, so only the small sizes are compared with it;
        // 6144 is checked by the round trip alone.
        if (size <= 96)
        {
            for (int k = 0; k < size / 2; ++k)
            {
                std::complex<double> direct;

                for (int n = 0; n < size; ++n)
                    direct += (double) frame[n] * std::polar (1.0, -2.0 * 3.141592653589793 * (k + 0.5) * n / size);

                EXPECT_NEAR (bins[(size_t) k].real(), direct.real(), 1.0e-5) << "N " << size << ", bin " << k;
                EXPECT_NEAR (bins[(size_t) k].imag(), direct.imag(), 1.0e-5) << "N " << size << ", bin " << k;
            }
        }

        std::vector<float> back ((size_t) size);
        fft.inverse (bins.data(), back.data());

        for (int n = 0; n < size; ++n)
            ASSERT_NEAR (back[(size_t) n], frame[n], 1.0e-5) << "N " << size << ", sample " << n;
    }
}

TEST (ElasticStft, TransformSizesHaveOnlyTheFactorsTwoAndThree)
{
    // Each expected size is a product of twos and threes, such as 4608 = 512 × 9, though not
    // always the nearest one: 4800 maps to 6144 although 5184 = 64 × 81 lies between. A window of
    // 1 still gets 2.
    for (const auto& [window, expected] : std::vector<std::pair<int, int>> { { 4410, 4608 }, { 4800, 6144 }, { 5760, 6144 },
                                                                             { 7938, 8192 }, { 8640, 9216 }, { 17280, 18432 },
                                                                             { 64, 64 }, { 1, 2 } })
        EXPECT_EQ (ElasticStft::transformSizeFor (window), expected) << "window " << window;

    // Every size that any window up to ten seconds at 48 kHz asks for: 3-smooth and never shorter.
    for (int window = 2; window < 480000; window += 997)
    {
        // Stepping by 997 samples spread windows up to 480000; stripping every factor 2 and 3 must
        // leave 1, or another prime divides the size.
        auto rest = ElasticStft::transformSizeFor (window);
        ASSERT_GE (rest, window);

        while (rest % 2 == 0)
            rest /= 2;

        while (rest % 3 == 0)
            rest /= 3;

        ASSERT_EQ (rest, 1) << "window " << window;
    }
}

TEST (ElasticStft, KaiserShapeFollowsTheOverlap)
{
    // The overlap is not simply window over interval: 5760 / 1440 is 4 but the shape reports about
    // 4.16, and alpha rises with the overlap.
    const auto standard = ElasticStft::kaiserShapeFor (5760, 1440);
    EXPECT_NEAR (standard.overlap, 4.163265, 1.0e-6);
    EXPECT_NEAR (standard.alpha, 5.735618, 1.0e-6);

    const auto draft = ElasticStft::kaiserShapeFor (4800, 1920);
    EXPECT_NEAR (draft.overlap, 2.889463, 1.0e-6);
    EXPECT_NEAR (draft.alpha, 3.275777, 1.0e-6);

    // Overlaps below 2 are raised to 2, where alpha is 0: a plain rectangle before normalising.
    EXPECT_DOUBLE_EQ (ElasticStft::kaiserShapeFor (100, 100).overlap, 2.0);
    EXPECT_DOUBLE_EQ (ElasticStft::kaiserShapeFor (100, 100).alpha, 0.0);
}

TEST (ElasticStft, SquaredWindowsSumToOne)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto preset : ElasticStretchEngine::settingsFor (rate))
        {
            ElasticStft stft;
            stft.resize (2, preset.blockSamples, preset.intervalSamples);
            // The stored window spans the whole FFT size, with zeros past the block.
            const auto& window = ElasticStftTestAccess::window (stft);
            ASSERT_EQ ((int) window.size(), stft.getFftSize());

            // Samples phase, phase + interval and onward are the window values that overlap at one
            // output position. The window is applied at both analysis and synthesis, so their
            // squares must sum to one for overlap-add to keep unit gain.
            for (int phase = 0; phase < preset.intervalSamples; ++phase)
            {
                auto sum = 0.0;

                for (int j = phase; j < preset.blockSamples; j += preset.intervalSamples)
                    sum += (double) window[(size_t) j] * window[(size_t) j];

                ASSERT_NEAR (sum, 1.0, 1.0e-6) << rate << " Hz, window " << preset.blockSamples << ", phase " << phase;
            }

            // The zero padding between the block and the FFT size must add nothing to the frame.
            for (int j = preset.blockSamples; j < stft.getFftSize(); ++j)
                ASSERT_EQ (window[(size_t) j], 0.0f);

            // The window is symmetric and peaks in the middle.
            EXPECT_NEAR (window.front(), window[(size_t) preset.blockSamples - 1], 1.0e-6);
            EXPECT_GT (window[(size_t) preset.blockSamples / 2], window[(size_t) preset.blockSamples / 8]);
        }
    }
}

TEST (ElasticStft, FramesAreRotatedSoThatTheWindowCentreIsTimeZero)
{
    // An impulse d samples after the centre reads as time d: every bin holds the window's value
    // there, turned by -2 pi (k + 0.5) d / N. The centre itself gives the window centre in every bin,
    // and an impulse before the centre (wrapped to the frame's end) reads as a negative time.
    ElasticStft stft;
    stft.resize (1, 5760, 1440);
    const auto size = stft.getFftSize();
    // This is half of the 5760-sample window.
    const auto centre = 2880;

    for (const auto delay : { 0, 10, -10, -2000 })
    {
        std::vector<float> frame (5760, 0.0f);
        // A delay of -2000 puts the impulse at index 880, well before the centre.
        frame[(size_t) (centre + delay)] = 1.0f;
        std::vector<std::complex<float>> bins ((size_t) stft.getNumBins());
        stft.analyse (frame.data(), bins.data());
        // The window multiplies the frame, so every bin's magnitude is the window value where the
        // impulse lies.
        const auto level = (double) ElasticStftTestAccess::window (stft)[(size_t) (centre + delay)];

        for (int k = 0; k < stft.getNumBins(); ++k)
        {
            const auto expected = std::polar (level, -2.0 * 3.141592653589793 * (k + 0.5) * delay / size);
            ASSERT_NEAR (bins[(size_t) k].real(), expected.real(), 1.0e-6) << "delay " << delay << ", bin " << k;
            ASSERT_NEAR (bins[(size_t) k].imag(), expected.imag(), 1.0e-6) << "delay " << delay << ", bin " << k;
        }
    }
}

TEST (ElasticStft, AnalysisThenSynthesisGivesTheInputBack)
{
    for (const auto preset : ElasticStretchEngine::settingsFor (48000.0))
    {
        constexpr int channels = 2;
        ElasticStft stft;
        stft.resize (channels, preset.blockSamples, preset.intervalSamples);
        const auto length = 6 * preset.blockSamples;
        // One extra block of input covers the last analysis, which reads a full window past done
        // plus its output offset.
        const auto input = test::makeNoise (channels, length + preset.blockSamples, 7);

        // Called in uneven pieces, as an owner does; the block at output offset o analyses input
        // o .. o + window, so output sample i reproduces input i once every window reaching it ran.
        std::vector<float> output[channels];
        auto done = 0;

        for (int call = 0; done < length; ++call)
        {
            // Piece sizes run 37, 528, 1019, 1510, 501 and onward, clipped to what remains.
            const auto count = std::min (length - done, 37 + (call * 491) % 1500);

            for (int i = 0; i < count; ++i)
            {
                // Every block due at or before sample i must run first, so that outputSample
                // already holds all its overlap-added windows.
                while (stft.getNextBlockOffset() <= i)
                {
                    const auto block = stft.takeNextBlock();

                    for (int channel = 0; channel < channels; ++channel)
                    {
                        stft.analyse (input.getReadPointer (channel, done + block.outputOffset), stft.getSpectrum (channel));
                        // Each channel's spectrum buffer is filled by analysis and consumed at
                        // once by synthesis into that block's ring position.
                        stft.synthesise (channel, block.ringPosition, stft.getSpectrum (channel));
                    }
                }

                for (int channel = 0; channel < channels; ++channel)
                    output[channel].push_back (stft.outputSample (channel, i));
            }

            // Advancing after the piece moves the following block offsets back by count.
            stft.advance (count);
            done += count;
        }

        for (int channel = 0; channel < channels; ++channel)
        {
            auto worst = 0.0f;

            // The first blockSamples - intervalSamples samples are skipped because not every
            // overlapping window has reached them yet.
            for (int i = preset.blockSamples - preset.intervalSamples; i < length; ++i)
                worst = std::max (worst, std::abs (output[channel][(size_t) i] - input.getSample (channel, i)));

            EXPECT_LT (worst, 1.0e-5f) << "window " << preset.blockSamples << ", channel " << channel;
        }
    }
}
