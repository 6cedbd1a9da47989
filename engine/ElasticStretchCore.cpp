#include "engine/ElasticStretchCore.h"

#include "engine/BlockScans.h"
#include "engine/RingSpans.h"
#include "engine/VectorLoops.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tesseran
{

namespace
{
    using Complex = std::complex<float>;

    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // The arithmetic below works on plain float pairs, written out in the order std::complex would take
    // them, so every result keeps its bits: the stall of assembling std::complex temporaries through
    // memory cost more than the arithmetic itself.
    using Bin = detail::SpectralBin;

    // std::complex<float> is laid out as two floats, real part first: the standard lets it be read and
    // written through float pointers.
    inline Bin binAt (const Complex* values, int index) noexcept
    {
        const auto* parts = reinterpret_cast<const float*> (values + index);
        return { parts[0], parts[1] };
    }

    inline void setBin (Complex* values, int index, Bin value) noexcept
    {
        auto* parts = reinterpret_cast<float*> (values + index);
        parts[0] = value.re;
        parts[1] = value.im;
    }

    inline Bin multiply (Bin a, Bin b) noexcept
    {
        return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re };
    }

    /** a x conj (b) */
    inline Bin multiplyConjugate (Bin a, Bin b) noexcept
    {
        return { a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im };
    }

    inline float squaredMagnitude (Bin a) noexcept
    {
        return a.re * a.re + a.im * a.im;
    }

    inline Bin plus (Bin a, Bin b) noexcept { return { a.re + b.re, a.im + b.im }; }
    inline Bin minus (Bin a, Bin b) noexcept { return { a.re - b.re, a.im - b.im }; }
    inline Bin scaled (Bin a, float factor) noexcept { return { a.re * factor, a.im * factor }; }
    inline Bin divided (Bin a, float divisor) noexcept { return { a.re / divisor, a.im / divisor }; }

    /** a + (b - a) x fraction */
    inline float lerp (float a, float b, float fraction) noexcept { return a + (b - a) * fraction; }
    inline Bin lerp (Bin a, Bin b, float fraction) noexcept { return plus (a, scaled (minus (b, a), fraction)); }

    // Silent bands kept on each side of the input spectra, which are read between bands: a read whose
    // band is clamped to them reaches at most two bands past either end.
    constexpr int bandPadding = 2;

    /** A fractional band position split into a band and the fraction towards the next one, for
        reading band values linearly between bands (0 beyond either end). */
    struct BandPosition
    {
        int index = 0;
        float fraction = 0.0f;

        explicit BandPosition (float position) noexcept
        {
            // A floor without the library call: positions stay far inside the int range.
            index = (int) position;
            index -= (float) index > position ? 1 : 0;
            fraction = position - (float) index;
        }

        /** Reads band values stored with bandPadding silent bands on each side. The index is
            clamped to them, which reads the same as taking each side that lies outside the bands as 0. */
        float read (const float* values, int numBands) const noexcept
        {
            const auto first = std::clamp (index, -bandPadding, numBands);
            return lerp (values[first], values[first + 1], fraction);
        }

        Bin read (const Complex* values, int numBands) const noexcept
        {
            const auto first = std::clamp (index, -bandPadding, numBands);
            return lerp (binAt (values, first), binAt (values, first + 1), fraction);
        }
    };

    inline Bin interpolate (const Complex* values, int numBands, float position) noexcept
    {
        return BandPosition (position).read (values, numBands);
    }

    inline int roundHalfAway (double value) noexcept
    {
        return (int) std::lround (value);
    }

    float fractionOfTurn (double cycles) noexcept
    {
        return (float) (cycles - std::floor (cycles));
    }

    // A block's passes over the bands run this many bands at a time, so that a call runs few of them.
    constexpr int bandsPerStage = 1024;

    // What each stage costs, in slots per bandsPerStage bands of the spectrum: a slot is a quarter of
    // the first band pass over bandsPerStage bands. Measured at 96 kHz on music-like material with a
    // transposition (which measures the energies, finds the peaks and maps the frequencies between
    // them) by ElasticStageCosts in bench/ElasticBench.cpp. A transform costs 0.9 of a slot in Draft's
    // and Standard's windows and 1.2 in High's, whose transform is longer and also has the factor 9;
    // they weigh as High's, whose onset they weigh on most (and which meet cold caches there).
    constexpr float transformSlots = 1.2f, synthesisSlots = 1.2f;
    constexpr float measureEnergiesSlots = 1.25f, findPeaksSlots = 1.2f, mapFrequenciesSlots = 2.1f;
    constexpr float predictFromInputSlots = 4.0f, prepareNeighbourTermsSlots = 3.55f, predictFromNeighboursSlots = 5.7f;

    // Without a transposition the energies are only measured (not smoothed for the peaks), and the
    // map is the bands themselves: measured the same way without the transposition.
    constexpr float measureEnergiesUnmappedSlots = 0.5f, plainMapSlots = 0.15f;

    // Only blocks whose steps are read in parts add their terms: 2.95 slots in two parts (the material
    // stretched by 2, as the benchmark plays it), 3.2 in three; more parts (where a sample's rate is
    // under half the session's) cost half as much again.
    constexpr float addDividedStepTermsSlots = 3.2f;

    // The loops over a stage's bands run in vector registers (see VectorLoops.h), gathering the values
    // read between bands. Complex values are float pairs, real part first.

    /** The interval's turn at each read position inside the spectrum (see intervalTurnAt). */
    TESSERAN_VECTOR_LOOP void turnsFromTable (int count, const int* __restrict readBands, const float* __restrict fractions,
                                              const float* __restrict cyclesOfBands, int lastBand, float bandStepCycles,
                                              const float* __restrict table, int tableSize, float* __restrict turnRe,
                                              float* __restrict turnIm) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            auto cycles = cyclesOfBands[std::min (std::max (readBands[i], 0), lastBand)];
            cycles += fractions[i] * bandStepCycles;
            cycles -= (float) (int) cycles;
            const auto scaled = cycles * (float) tableSize;
            const auto index = std::min (tableSize - 1, (int) scaled);
            const auto fraction = scaled - (float) index;
            turnRe[i] = lerp (table[2 * index], table[2 * index + 2], fraction);
            turnIm[i] = lerp (table[2 * index + 1], table[2 * index + 3], fraction);
        }
    }

    /** predictFromInput for one channel's bands, whose read positions are clamped to the padding. */
    TESSERAN_VECTOR_LOOP void predictChannelFromInput (int count, const int* __restrict readBands, const float* __restrict fractions,
                                                       const float* __restrict turnRe, const float* __restrict turnIm,
                                                       const detail::MapPoint* __restrict map, const float* __restrict energies,
                                                       const float* __restrict input, const float* __restrict previous,
                                                       float* __restrict predictionEnergies, float* __restrict predictions,
                                                       float* __restrict output) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto read = readBands[i];
            const auto fraction = fractions[i];
            const auto previousEnergy = predictionEnergies[i];
            const auto bandEnergy = lerp (energies[read], energies[read + 1], fraction) * std::max (0.0f, map[i].freqGrad);
            const Bin in { lerp (input[2 * read], input[2 * read + 2], fraction),
                           lerp (input[2 * read + 1], input[2 * read + 3], fraction) };
            const Bin previousIn { lerp (previous[2 * read], previous[2 * read + 2], fraction),
                                   lerp (previous[2 * read + 1], previous[2 * read + 3], fraction) };
            const auto previousInput = multiply (previousIn, { turnRe[i], turnIm[i] });
            predictionEnergies[i] = bandEnergy;
            predictions[2 * i] = in.re;
            predictions[2 * i + 1] = in.im;
            const auto turned = divided (multiply ({ output[2 * i], output[2 * i + 1] }, multiplyConjugate (in, previousInput)),
                                         std::max (previousEnergy, bandEnergy) + ElasticStretchCore::noiseFloor);
            output[2 * i] = turned.re;
            output[2 * i + 1] = turned.im;
        }
    }

    /** `first` where `mask` is 0, `second` where it is all ones: the bits of one of them. */
    inline float pickBits (float first, float second, std::uint32_t mask) noexcept
    {
        const auto bits = (detail::bitsOf (first) & ~mask) | (detail::bitsOf (second) & mask);
        float picked;
        std::memcpy (&picked, &bits, sizeof (float));
        return picked;
    }

    /** A value of `values` (float pairs) read between bands at a position that BandPosition split,
        the band clamped to the padding. */
    inline Bin readBetween (const float* __restrict values, int band, float fraction) noexcept
    {
        return { lerp (values[2 * band], values[2 * band + 2], fraction), lerp (values[2 * band + 1], values[2 * band + 3], fraction) };
    }

    /** The value at `band` of channel 0's `values` (float pairs) where `mask` is 0, of channel 1's,
        `stride` bands on, where it is all ones: both are loaded and one's bits kept, which needs
        neither a branch nor a gather. */
    inline Bin pickChannel (const float* __restrict values, int stride, int band, std::uint32_t mask) noexcept
    {
        return { pickBits (values[2 * band], values[2 * (band + stride)], mask),
                 pickBits (values[2 * band + 1], values[2 * (band + stride) + 1], mask) };
    }

    /** A band position clamped to the padding, then split. A read at either end gives 0 whatever its
        fraction, and floats clamp in vector registers in two instructions, where the integers of SSE2
        take six. */
    inline BandPosition splitInPadding (float position, int numBands) noexcept
    {
        return BandPosition (std::min (std::max (position, (float) -bandPadding), (float) numBands));
    }

    /** 1 / sqrt (x) for x >= 0 to within 0.2 %, in plain arithmetic the compiler runs in vector
        registers (std::sqrt keeps a loop out of them, as it may set errno): a first guess from the
        bits of x, refined by one Newton step. Enough for a reading's weight, whose phase it does not
        touch. For 0 it gives a large finite value, so that x times it (the square root) is 0. */
    inline float inverseSquareRoot (float x) noexcept
    {
        const auto guessBits = 0x5f375a86u - (detail::bitsOf (x) >> 1);
        float y;
        std::memcpy (&y, &guessBits, sizeof (y));
        return y * (1.5f - 0.5f * x * y * y);
    }

    /** A phase step read over a part of a band's step, turned as many times as the step holds such
        parts (the division), so that it is the step's: t^division / |t|^(division - 1), times
        `scale`. The common divisions, 2 and 3, are turned directly (Division); any other (Division
        0) goes through the bits of `division` up to largestStepDivision, each taken or left by a
        mask, so that the loops over the bands run it in vector registers. */
    template <int Division>
    inline Bin turnedPhaseStep (Bin step, int division, float scale) noexcept
    {
        static_assert (ElasticStretchCore::largestStepDivision == 15, "the division has four bits");
        const auto squared = squaredMagnitude (step);
        const auto inverse = inverseSquareRoot (squared);
        const auto unit = scaled (step, inverse);
        const auto magnitude = squared * inverse;
        const auto unit2 = multiply (unit, unit);
        Bin turned;

        if constexpr (Division == 2)
        {
            turned = unit2;
        }
        else if constexpr (Division == 3)
        {
            turned = multiply (unit2, unit);
        }
        else
        {
            // Written out rather than looped, which would keep the loops over the bands from running
            // in vector registers.
            const auto takeIf = [division] (int bit, Bin product, Bin power)
            {
                const auto mask = 0u - (std::uint32_t) ((division & bit) != 0);
                const auto taken = multiply (product, power);
                return Bin { pickBits (product.re, taken.re, mask), pickBits (product.im, taken.im, mask) };
            };

            const auto unit4 = multiply (unit2, unit2), unit8 = multiply (unit4, unit4);
            turned = takeIf (1, { 1.0f, 0.0f }, unit);
            turned = takeIf (2, turned, unit2);
            turned = takeIf (4, turned, unit4);
            turned = takeIf (8, turned, unit8);
        }

        return scaled (turned, magnitude * scale);
    }

    /** Writes a band's term into a store of float pairs, or adds it to the term there. */
    template <bool adds>
    inline void storeTerm (float* __restrict store, int index, Bin term) noexcept
    {
        if constexpr (adds)
        {
            store[2 * index] += term.re;
            store[2 * index + 1] += term.im;
        }
        else
        {
            store[2 * index] = term.re;
            store[2 * index + 1] = term.im;
        }
    }

    /** prepareNeighbourTerms for bands whose upper neighbours, up to longStep bands up, lie inside the
        spectrum: every term is computed (those of the lowest bands, which have no lower neighbours,
        go unused). `inputs`, `predictions` and `outputs` hold channel 0's values, and channel 1's
        `inputStride`, `predictionStride` and `outputStride` bands on.

        With a Division other than 1, it is addDividedStepTerms instead: the strongest channel is the
        one found before, and each short term gains its phase step read over a division-th of the
        band's step and turned `division` times (see turnedPhaseStep), at 1 / wholeStepWeight of that
        reading's magnitude. */
    template <int Division>
    TESSERAN_VECTOR_LOOP void neighbourTermsOfBands (int count, int longStep, int division, const detail::MapPoint* __restrict map,
                                                     const float* __restrict downSteps, const float* __restrict upSteps,
                                                     const float* __restrict energies0, const float* __restrict energies1,
                                                     const float* __restrict inputs, int inputStride, int numBands,
                                                     const float* __restrict predictions, int predictionStride,
                                                     const float* __restrict outputs, int outputStride,
                                                     int* __restrict maxChannels, float* __restrict down, float* __restrict longDown,
                                                     float* __restrict up, float* __restrict longUp) noexcept
    {
        constexpr auto addsStepParts = Division != 1;
        const auto longStepFactor = (float) longStep;
        const auto part = 1.0f / (float) division;
        constexpr auto partScale = 1.0f / ElasticStretchCore::wholeStepWeight;

        for (int i = 0; i < count; ++i)
        {
            const auto second = addsStepParts ? maxChannels[i] != 0 : energies1[i] > energies0[i];

            if constexpr (! addsStepParts)
                maxChannels[i] = second ? 1 : 0;

            const auto offset = second ? inputStride : 0;
            const auto mask = 0u - (std::uint32_t) second;
            const auto predicted = pickChannel (predictions, predictionStride, i, mask);
            const auto predictedAbove = pickChannel (predictions, predictionStride, i + 1, mask);
            const auto predictedLongAbove = pickChannel (predictions, predictionStride, i + longStep, mask);
            const auto outputAbove = pickChannel (outputs, outputStride, i + 1, mask);
            const auto outputLongAbove = pickChannel (outputs, outputStride, i + longStep, mask);

            auto downStep = downSteps[i], upStep = upSteps[i];

            if constexpr (addsStepParts)
            {
                downStep *= part;
                upStep *= part;
            }

            const auto source = map[i].inputBin;
            const auto below = splitInPadding (source - downStep, numBands);
            const auto longBelow = splitInPadding (source - longStepFactor * downStep, numBands);
            const auto above = splitInPadding (map[i + 1].inputBin - upStep, numBands);
            const auto longAbove = splitInPadding (map[i + longStep].inputBin - longStepFactor * upStep, numBands);

            // The phase step from a neighbour read at a position to the band's own prediction (turned
            // for a part of the step).
            const auto phaseStep = [inputs, offset, division, partScale] (Bin prediction, const BandPosition& position)
            {
                const auto step = multiplyConjugate (prediction, readBetween (inputs, position.index + offset, position.fraction));

                if constexpr (addsStepParts)
                    return turnedPhaseStep<Division> (step, division, partScale);
                else
                    return step;
            };

            const auto downTerm = phaseStep (predicted, below);
            const auto longDownTerm = phaseStep (predicted, longBelow);
            const auto upTerm = multiplyConjugate (outputAbove, phaseStep (predictedAbove, above));
            const auto longUpTerm = multiplyConjugate (outputLongAbove, phaseStep (predictedLongAbove, longAbove));
            storeTerm<addsStepParts> (down, i, downTerm);
            storeTerm<addsStepParts> (up, i, upTerm);

            // The long neighbours lie beyond a steady partial's main lobe at any step, where their
            // readings count for little, so only the short steps are read in parts too (the long
            // terms of the parts are left unstored, and the compiler leaves them out).
            if constexpr (! addsStepParts)
            {
                storeTerm<false> (longDown, i, longDownTerm);
                storeTerm<false> (longUp, i, longUpTerm);
            }
        }
    }

    /** One run of the one-pole smoothing running += (value - running) x slew over `count` values,
        from `first` on by `step`, each replaced by the smoothed value; returns the last one. Four
        values at a time: the running value moves on by four steps at once (each value's share added
        up beside it), so the chain from one value to the next is a quarter as long. Only comparisons
        with the energies read the smoothed values, which differ from one step at a time in the last
        bits only. */
    float smoothRun (float* first, int step, int count, float slew, float running) noexcept
    {
        const auto keep = 1.0f - slew;
        const auto keep2 = keep * keep, keep3 = keep2 * keep, keep4 = keep2 * keep2;
        auto* value = first;
        int i = 0;

        for (; i + 4 <= count; i += 4, value += 4 * step)
        {
            const auto share1 = value[0] * slew;
            const auto share2 = share1 * keep + value[step] * slew;
            const auto share3 = share2 * keep + value[2 * step] * slew;
            const auto share4 = share3 * keep + value[3 * step] * slew;
            value[0] = keep * running + share1;
            value[step] = keep2 * running + share2;
            value[2 * step] = keep3 * running + share3;
            running = keep4 * running + share4;
            value[3 * step] = running;
        }

        for (; i < count; ++i, value += step)
        {
            running += (*value - running) * slew;
            *value = running;
        }

        return running;
    }

    /** Each channel's energy in each band, and their sum (into `sums` and `sumsToSmooth`). */
    TESSERAN_VECTOR_LOOP void measureBothEnergies (int count, const float* __restrict inputs0, const float* __restrict inputs1,
                                                   float* __restrict energies0, float* __restrict energies1,
                                                   float* __restrict sums, float* __restrict sumsToSmooth) noexcept
    {
        for (int band = 0; band < count; ++band)
        {
            const auto energy0 = squaredMagnitude ({ inputs0[2 * band], inputs0[2 * band + 1] });
            const auto energy1 = squaredMagnitude ({ inputs1[2 * band], inputs1[2 * band + 1] });
            energies0[band] = energy0;
            energies1[band] = energy1;

            // Summed from 0 as a running sum over the channels would be.
            const auto sum = 0.0f + energy0 + energy1;
            sums[band] = sum;
            sumsToSmooth[band] = sum;
        }
    }

    /** atan2 (y, x) to within 1.1e-7 of a radian, in plain arithmetic the compiler runs in vector
        registers: atan (t) = t P (t^2) on [0, 1] (P interpolates at Chebyshev nodes), turned into
        the octant. Its sign follows y's, also for a zero y: a zero y with a negative x (or a
        negative zero x) gives pi of y's sign, as std::atan2 does. */
    inline float fastAtan2 (float y, float x) noexcept
    {
        constexpr float pi = juce::MathConstants<float>::pi;
        const auto ax = std::abs (x), ay = std::abs (y);
        const auto larger = std::max (ax, ay), smaller = std::min (ax, ay);
        const auto t = pickBits (0.0f, smaller / larger, 0u - (std::uint32_t) (larger > 0.0f)); // 0 for (0, 0)
        const auto s = t * t;
        auto p = 0.002766283501232013f;

        for (const auto c : { -0.015731249120286894f, 0.0421376235864789f, -0.07456854825805077f, 0.10618370636872568f,
                              -0.14197797794066258f, 0.19991872029106628f, -0.33333036709286157f, 0.9999999817886558f })
            p = p * s + c;

        auto angle = t * p;
        angle = pickBits (angle, 0.5f * pi - angle, 0u - (std::uint32_t) (ay > ax));
        angle = pickBits (angle, pi - angle, 0u - (std::uint32_t) std::signbit (x));
        return std::copysign (angle, y);
    }

    /** Where each peak's partial lies, from the phase it gained over the last interval at the run's
        strongest band beyond that band's own advance, in the channel with more energy there.
        `inputs`, `previousInputs` and `energies` hold channel 0's bands and channel 1's `stride` bands
        on. */
    TESSERAN_VECTOR_LOOP void measurePeakBands (int count, const int* __restrict peakBands, const float* __restrict inputs,
                                                const float* __restrict previousInputs, const float* __restrict energies,
                                                int stride, const float* __restrict rotations, float bandsPerRadian,
                                                float* __restrict measured) noexcept
    {
        for (int p = 0; p < count; ++p)
        {
            const auto band = peakBands[p];
            const auto at = band + (energies[band + stride] > energies[band] ? stride : 0);
            const Bin input { inputs[2 * at], inputs[2 * at + 1] };
            const Bin previous { previousInputs[2 * at], previousInputs[2 * at + 1] };
            const Bin rotation { rotations[2 * band], rotations[2 * band + 1] };
            const auto change = multiplyConjugate (input, multiply (previous, rotation));
            measured[p] = (float) band + fastAtan2 (change.im, change.re) * bandsPerRadian;
        }
    }

    /** The strongest band of each run of bands whose energy lies above its smoothed energy (the
        first of equals), in order; returns how many runs there are. The runs of noise are too short
        and too many for a branch to guess where they end, so the runs are followed band by band in
        integer selections: every band writes the run's strongest band so far to the run's entry, and
        the count moves on after a run, so `strongestBands` needs one entry beyond the last run. The
        energies are not negative, so their bits, read as integers, compare as they do. */
    int strongestBandsOfRuns (const float* energies, const float* smoothed, int count, int* strongestBands) noexcept
    {
        auto runs = 0, strongestBand = 0, inRun = 0;
        std::uint32_t strongestBits = 0;

        for (int band = 0; band < count; ++band)
        {
            // Flags and masks combined with & and |, which (unlike && and ?:) need no branch.
            const auto bandBits = detail::bitsOf (energies[band]);
            const auto above = (int) (energies[band] > smoothed[band]);
            const auto takes = 0u - (std::uint32_t) (above & ((inRun ^ 1) | (int) (bandBits > strongestBits)));
            strongestBand = (int) (((std::uint32_t) band & takes) | ((std::uint32_t) strongestBand & ~takes));
            strongestBits = (bandBits & takes) | (strongestBits & ~takes);
            strongestBands[runs] = strongestBand;
            runs += inRun & (above ^ 1);
            inRun = above;
        }

        return runs + inRun;
    }

    float sumOfSquares (const float* samples, int count) noexcept
    {
        auto sum = 0.0f;

        for (int i = 0; i < count; ++i)
            sum += samples[i] * samples[i];

        return sum;
    }
}

//==============================================================================
ElasticStretchCore::ElasticStretchCore (std::uint32_t seed) : randomEngine (seed) {}

void ElasticStretchCore::configure (int newBlockSamples, int newIntervalSamples)
{
    blockSamples = std::max (2, newBlockSamples);
    intervalSamples = std::min (blockSamples, std::max (1, newIntervalSamples));
    stft.resize (numChannels, blockSamples, intervalSamples);
    bands = stft.getNumBins();

    const auto historySize = juce::nextPowerOfTwo (2 * (blockSamples + intervalSamples + 1));

    for (auto& channel : history)
        channel.assign ((size_t) historySize, 0.0f);

    historyMask = historySize - 1;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        inputFrames[(size_t) channel].assign ((size_t) blockSamples, 0.0f);
        previousFrames[(size_t) channel].assign ((size_t) blockSamples, 0.0f);
    }

    paddedBands = bands + 2 * bandPadding;
    paddedInputs.assign ((size_t) (numChannels * paddedBands), {});
    paddedPrevInputs.assign ((size_t) (numChannels * paddedBands), {});
    paddedInputEnergies.assign ((size_t) (numChannels * paddedBands), 0.0f);
    predictionInputs.assign ((size_t) (numChannels * bands), {});

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& state = channelBands[channel];
        const auto first = (size_t) (channel * paddedBands + bandPadding);
        state.input = paddedInputs.data() + first;
        state.prevInput = paddedPrevInputs.data() + first;
        state.inputEnergy = paddedInputEnergies.data() + first;
        state.predictionEnergy.assign ((size_t) bands, 0.0f);
        state.predictionInput = predictionInputs.data() + channel * bands;
        state.output = stft.getSpectrum (channel);
    }

    // The phase a steady partial at a band's centre advances in one interval.
    intervalRotation.resize ((size_t) bands);

    for (int band = 0; band < bands; ++band)
    {
        const auto angle = twoPi * intervalSamples * (band + 0.5) / stft.getFftSize();
        intervalRotation[(size_t) band] = { (float) std::cos (angle), (float) std::sin (angle) };
    }

    bandTurnCycles.resize ((size_t) bands);

    for (int band = 0; band < bands; ++band)
        bandTurnCycles[(size_t) band] = fractionOfTurn ((double) intervalSamples * (band + 0.5) / stft.getFftSize());

    bandStepCycles = (float) ((double) intervalSamples / stft.getFftSize());
    turnTable.resize ((size_t) turnTableSize + 1);

    for (int i = 0; i <= turnTableSize; ++i)
        turnTable[(size_t) i] = { (float) std::cos (twoPi * i / turnTableSize), (float) std::sin (twoPi * i / turnTableSize) };

    // Where the window's main lobe ends, in bands.
    const auto shape = ElasticStft::kaiserShapeFor (blockSamples, intervalSamples);
    lobeHalfWidthBins = (float) (std::sqrt (1.0 + shape.alpha * shape.alpha / (0.25 * twoPi * twoPi))
                                 * stft.getFftSize() / blockSamples);

    // Runs of bands above their smoothed energy are separated by at least one band. Finding them
    // writes one entry past the last run's.
    peaks.assign ((size_t) (bands / 2 + 1), {});
    peakBands.assign (peaks.size() + 1, 0);
    measuredBands.assign (peaks.size(), 0.0f);
    energy.assign ((size_t) bands, 0.0f);
    smoothedEnergy.assign ((size_t) bands, 0.0f);
    outputMap.assign ((size_t) bands, {});
    neighbourTerms.maxChannel.assign ((size_t) bands, 0);

    for (auto* terms : { &neighbourTerms.down, &neighbourTerms.longDown, &neighbourTerms.up, &neighbourTerms.longUp })
        terms->assign ((size_t) bands, {});

    neighbourTerms.downStep.assign ((size_t) bands, 0.0f);
    neighbourTerms.upStep.assign ((size_t) bands, 0.0f);
    scratch.readBand.assign ((size_t) bandsPerStage, 0);

    for (auto* values : { &scratch.readFraction, &scratch.turnRe, &scratch.turnIm })
        values->assign ((size_t) bandsPerStage, 0.0f);

    longStep = roundHalfAway ((float) stft.getFftSize() / (float) intervalSamples);

    for (int flags = 0; flags < numPlans; ++flags)
        buildStages (plans[(size_t) flags], flags);

    reset();
}

void ElasticStretchCore::buildStages (std::vector<Stage>& plan, int flags) const
{
    plan.clear();
    const auto analysesPrevious = (flags & analysesPreviousFrame) != 0;
    const auto mapsPeaks = (flags & mapsFrequencyPeaks) != 0;
    const auto dividesSteps = (flags & readsStepParts) != 0;

    // Each stage comes after spare slots for the rest of its cost, so that the calls run the stages
    // at an even pace of cost: every call's share of the slots is about as costly, and a stage runs
    // once the calls have paid for it (not in the call that takes its block, which may have paid for
    // little of it yet).
    auto addStage = [&plan] (Stage stage, float slotsPerBandsPerStage, int stageBands)
    {
        const auto cost = juce::roundToInt (slotsPerBandsPerStage * (float) stageBands / (float) bandsPerStage);

        for (int spare = 1; spare < cost; ++spare)
            plan.push_back ({ Stage::spare });

        plan.push_back (stage);
    };

    for (int channel = 0; channel < numChannels; ++channel)
        addStage ({ Stage::analyseInput, channel }, transformSlots, bands);

    // Blocks after a seek or an uneven step transform the previous frame too.
    if (analysesPrevious)
        for (int channel = 0; channel < numChannels; ++channel)
            addStage ({ Stage::analysePrevious, channel }, transformSlots, bands);

    addStage ({ Stage::measureEnergies }, mapsPeaks ? measureEnergiesSlots : measureEnergiesUnmappedSlots, bands);

    if (mapsPeaks)
        addStage ({ Stage::findPeaks }, findPeaksSlots, bands);

    addStage ({ Stage::mapFrequencies }, mapsPeaks ? mapFrequenciesSlots : plainMapSlots, bands);

    // Each pass over the bands completes before the next starts: the re-prediction reads the
    // preliminary prediction of bands above, and the final one of bands below.
    // Only blocks whose steps are read in parts have that pass (and its share of the calls).
    const std::pair<Stage::Kind, float> passes[] = { { Stage::predictFromInput, predictFromInputSlots },
                                                     { Stage::prepareNeighbourTerms, prepareNeighbourTermsSlots },
                                                     { Stage::addDividedStepTerms, addDividedStepTermsSlots },
                                                     { Stage::predictFromNeighbours, predictFromNeighboursSlots } };

    for (const auto& [kind, slots] : passes)
    {
        if (kind == Stage::addDividedStepTerms && ! dividesSteps)
            continue;

        for (int first = 0; first < bands; first += bandsPerStage)
        {
            const auto end = std::min (bands, first + bandsPerStage);
            addStage ({ kind, 0, first, end }, slots, end - first);
        }
    }

    plan.push_back ({ Stage::keepInput });

    for (int channel = 0; channel < numChannels; ++channel)
        addStage ({ Stage::synthesise, channel }, synthesisSlots, bands);
}

void ElasticStretchCore::reset() noexcept
{
    startAfresh();

    // Without a seek the first block has no new input of its own: it reads silence from the history,
    // and the input spectra as they are.
    clearHistory (0, blockSamples + intervalSamples);
    std::fill (paddedInputs.begin(), paddedInputs.end(), Complex());
    std::fill (paddedPrevInputs.begin(), paddedPrevInputs.end(), Complex());
    silenceCounter = 2 * blockSamples;
    silenceFirst = true;
}

void ElasticStretchCore::startAfresh() noexcept
{
    stft.reset();
    historyPosition = 0;
    prevInputOffset = -1;
    pending = {};
    clearBands();
    didSeek = false;
    previousFrameAnalysed = false;
    resumeAsSeek = false;
    soundUntil = 0;
    lastInputHadSound = false;
}

void ElasticStretchCore::clearBands() noexcept
{
    // What a block reads of the block before it: the predictions' energies, and the output spectra,
    // which the short-time transform's reset clears. The input spectra are transformed afresh after
    // a seek (and after a silence, which resumes as one); the predictions' inputs and the input
    // energies are written by every block before it reads them.
    inputIsOutdated = false;

    for (auto& state : channelBands)
        std::fill (state.predictionEnergy.begin(), state.predictionEnergy.end(), 0.0f);
}

void ElasticStretchCore::seek (const float* const* inputs, int inputCount, double playbackRate) noexcept
{
    startAfresh();

    // Whether the kept input holds sound: as in takeBlock, one loud sample settles it, and only input
    // without one needs the sum of squares, whose serial additions over a window cost more than the
    // rest of the seek.
    const auto kept = std::min (std::max (0, inputCount), blockSamples + intervalSamples);
    auto loud = false;
    auto quietEnergy = 0.0f;

    for (int channel = 0; channel < numChannels && ! loud; ++channel)
    {
        const auto* keptInput = inputs[channel] + inputCount - kept;
        const auto peak = peakMagnitude (keptInput, kept);
        loud = peak * peak > noiseFloor;

        if (! loud)
            quietEnergy += sumOfSquares (keptInput, kept);
    }

    // Silent input after a seek takes the bypass at once, as after a reset.
    silenceCounter = loud || quietEnergy >= noiseFloor ? 0 : 2 * blockSamples;
    silenceFirst = true;

    // The history before the kept input reads as silence.
    pushHistory (inputs, inputCount);
    clearHistory (kept, blockSamples + intervalSamples - kept);
    didSeek = true;
    seekTimeFactor = seekTimeFactorFor (playbackRate);

    // The first block's window ends where this input does, and the frame it also transforms, an
    // interval earlier, lies wholly in the history: it is transformed here, so that the first block
    // costs the calls after the seek no more than the blocks after it.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* frame = previousFrames[(size_t) channel].data();
        copyFrame (channel, -blockSamples - intervalSamples, frame);
        stft.analyse (frame, channelBands[channel].prevInput);
    }

    previousFrameAnalysed = true;
}

float ElasticStretchCore::seekTimeFactorFor (double playbackRate) const noexcept
{
    return intervalSamples * playbackRate > 1.0 ? (float) (1.0 / playbackRate) : (float) intervalSamples;
}

void ElasticStretchCore::pushHistory (const float* const* inputs, int inputCount) noexcept
{
    // A block's windows reach back one block and one interval before the input of its call: only
    // that much of the history is ever read.
    const auto kept = std::min (std::max (0, inputCount), blockSamples + intervalSamples);
    const auto first = inputCount - kept;
    previousFrameAnalysed = false;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        forRingSpans (historyMask, historyPosition + first, kept, [this, channel, input = inputs[channel] + first] (int index, int offset, int count)
        {
            std::copy (input + offset, input + offset + count, history[channel].begin() + index);
        });
    }

    historyPosition = (historyPosition + std::max (0, inputCount)) & historyMask;
}

void ElasticStretchCore::clearHistory (int newest, int count) noexcept
{
    // The `count` history samples before the `newest` most recent ones.
    for (auto& channel : history)
    {
        forRingSpans (historyMask, historyPosition - newest - count, count, [&channel] (int index, int, int spanCount)
        {
            std::fill (channel.begin() + index, channel.begin() + index + spanCount, 0.0f);
        });
    }
}

//==============================================================================
void ElasticStretchCore::process (const float* const* inputs, int inputCount, float* const* outputs, int outputCount) noexcept
{
    inputCount = std::max (0, inputCount);
    outputCount = std::max (0, outputCount);

    if (takeSilenceBypass (inputs, inputCount, outputs, outputCount))
        return;

    if (resumeAsSeek && outputCount > 0)
    {
        didSeek = true;
        seekTimeFactor = seekTimeFactorFor ((double) inputCount / outputCount);
        resumeAsSeek = false;
    }

    callInputs = inputs;
    callInputCount = inputCount;
    callOutputCount = outputCount;

    // A block is taken in the call that holds its input and is heard one interval later; until then
    // its stages run a share with every call, and whatever is left when it is due runs at once.
    const auto delay = getOutputDelay();

    for (int i = 0; i < outputCount;)
    {
        if (pending.active && pending.deadline <= i)
            runStages ((int) pendingStages().size());

        if (! pending.active && stft.getNextBlockOffset() < outputCount)
        {
            takeBlock();
            continue;
        }

        const auto end = pending.active ? std::min (outputCount, pending.deadline) : outputCount;

        for (int channel = 0; channel < numChannels; ++channel)
            for (int k = i; k < end; ++k)
                outputs[channel][k] = stft.outputSample (channel, k - delay);

        i = end;
    }

    if (pending.active)
    {
        // The share of the block's stages that the output made since its offset has paid for.
        const auto numStages = (juce::int64) pendingStages().size();
        const auto since = (juce::int64) outputCount - (pending.deadline - delay);
        runStages ((int) (std::min (numStages, (since * numStages + delay - 1) / delay) - pending.stagesDone));
    }

    pushHistory (inputs, inputCount);
    stft.advance (outputCount);
    prevInputOffset -= inputCount;
    pending.deadline -= outputCount;
    soundUntil = std::max (0, soundUntil - outputCount);
}

void ElasticStretchCore::copyPendingOutput (float* const* outputs, int count) const noexcept
{
    // Beyond one window and one interval the ring holds another call's samples.
    const auto available = std::min (count, stft.getWindowSize());

    for (int channel = 0; channel < numChannels; ++channel)
    {
        for (int i = 0; i < available; ++i)
            outputs[channel][i] = stft.outputSample (channel, i - getOutputDelay());

        std::fill (outputs[channel] + std::max (0, available), outputs[channel] + count, 0.0f);
    }
}

bool ElasticStretchCore::takeSilenceBypass (const float* const* inputs, int inputCount, float* const* outputs,
                                           int outputCount) noexcept
{
    auto totalEnergy = 0.0f;

    for (int channel = 0; channel < numChannels; ++channel)
        totalEnergy += sumOfSquares (inputs[channel], inputCount);

    if (totalEnergy >= noiseFloor)
    {
        silenceCounter = 0;
        silenceFirst = true;
        return false;
    }

    // Until every block that saw sound has been heard, silence goes through the transform.
    if (silenceCounter < 2 * blockSamples || soundUntil > 0)
    {
        silenceCounter += inputCount;
        return false;
    }

    if (silenceFirst)
    {
        // Sound that comes back starts without stale phases or stale output.
        silenceFirst = false;
        clearBands();
        stft.reset();
        pending.active = false;
        resumeAsSeek = true;
        lastInputHadSound = false;
    }

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < outputCount; ++i)
            outputs[channel][i] = inputCount > 0 ? inputs[channel][i % inputCount] : 0.0f;

    pushHistory (inputs, inputCount);
    return true;
}

//==============================================================================
void ElasticStretchCore::copyFrame (int channel, int inputOffset, float* frame) noexcept
{
    // The frame's samples before this call's input come from the history ring, the rest from the input.
    const auto* past = history[channel].data();
    const auto fromHistory = std::clamp (-inputOffset, 0, blockSamples);

    forRingSpans (historyMask, historyPosition + inputOffset, fromHistory, [past, frame] (int index, int offset, int count)
    {
        std::copy (past + index, past + index + count, frame + offset);
    });

    if (fromHistory < blockSamples)
    {
        const auto* input = callInputs[channel];
        std::copy (input + inputOffset + fromHistory, input + inputOffset + blockSamples, frame + fromHistory);
    }
}

void ElasticStretchCore::takeBlock() noexcept
{
    // The block's window ends at the input sample that corresponds to its output offset. Its frames
    // are copied now, while this call's input is at hand; the stages transform them later.
    const auto block = stft.takeNextBlock();
    const auto inputOffset = roundHalfAway ((double) block.outputOffset * callInputCount / std::max (1, callOutputCount)) - blockSamples;
    const auto inputInterval = inputOffset - prevInputOffset;
    prevInputOffset = inputOffset;

    pending.newSpectrum = didSeek || inputInterval > 0;

    // prevInput is always exactly one interval before input (the seek has transformed the first
    // block's already).
    pending.analysePrevious = pending.newSpectrum && (didSeek || inputInterval != intervalSamples) && ! previousFrameAnalysed;
    previousFrameAnalysed = false;

    if (pending.newSpectrum)
    {
        // Whether the frame holds sound: its energy (the sum over both channels of every sample's
        // square) above the noise floor. A sum of squares is at least its largest square, so one loud
        // sample settles it; only a frame without one needs the sum itself.
        auto loud = false;
        auto quietEnergy = 0.0f;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* frame = inputFrames[(size_t) channel].data();
            copyFrame (channel, inputOffset, frame);
            loud = loud || anySquareAbove (frame, blockSamples, noiseFloor);

            if (! loud)
                quietEnergy += sumOfSquares (frame, blockSamples);

            if (pending.analysePrevious)
                copyFrame (channel, inputOffset - intervalSamples, previousFrames[(size_t) channel].data());
        }

        lastInputHadSound = loud || quietEnergy > noiseFloor;
    }

    // The output per input samples over the interval is the stretch divided by the resampling.
    const auto timeFactor = didSeek ? seekTimeFactor : (float) intervalSamples / (float) std::max (1, inputInterval);
    pending.stretch = std::max (timeFactor * resampling, minimumStepStretch);
    pending.randomStep = pending.stretch > maximumCleanStretch;
    pending.resampling = resampling;

    // The longest step the block reads, in bands of the input (a random one draws up to it), is also
    // read in as many parts as keep each within the clean step. A block without new input (the first
    // after a reset without a seek) has no step of its own to divide.
    const auto cleanSteps = std::min (pending.stretch / resampling / longestCleanStep, (float) largestStepDivision);
    pending.stepDivision = pending.newSpectrum ? std::max (1, (int) std::ceil (cleanSteps)) : 1;
    pending.freqMultiplier = freqMultiplier;
    pending.plan = (pending.analysePrevious ? analysesPreviousFrame : 0) | (mapsFrequencies() ? mapsFrequencyPeaks : 0)
                 | (pending.stepDivision > 1 ? readsStepParts : 0);
    didSeek = false;

    if (lastInputHadSound)
        soundUntil = std::max (soundUntil, block.outputOffset + blockSamples + getOutputDelay());

    pending.ringPosition = block.ringPosition;
    pending.deadline = block.outputOffset + getOutputDelay();
    pending.stagesDone = 0;
    pending.active = true;
}

void ElasticStretchCore::runStages (int count) noexcept
{
    for (; count > 0 && pending.active; --count)
    {
        const auto& blockStages = pendingStages();
        runStage (blockStages[(size_t) pending.stagesDone]);

        if (++pending.stagesDone == (int) blockStages.size())
            pending.active = false;
    }
}

void ElasticStretchCore::runStage (const Stage& stage) noexcept
{
    auto& state = channelBands[stage.channel];

    switch (stage.kind)
    {
        case Stage::analyseInput:
            if (pending.newSpectrum)
                stft.analyse (inputFrames[(size_t) stage.channel].data(), state.input);
            else if (stage.channel == 0)
                restoreInput();
            break;

        case Stage::analysePrevious:
            if (pending.analysePrevious)
                stft.analyse (previousFrames[(size_t) stage.channel].data(), state.prevInput);
            break;

        case Stage::measureEnergies:
            measureEnergies();
            break;

        case Stage::findPeaks:
            if (mapsFrequencies())
                findPeaks (pending.newSpectrum);
            break;

        case Stage::mapFrequencies:
            mapFrequencies();
            break;

        case Stage::predictFromInput:
            predictFromInput (stage.firstBand, stage.endBand);
            break;

        case Stage::prepareNeighbourTerms:
            prepareNeighbourTerms (stage.firstBand, stage.endBand);
            break;

        case Stage::addDividedStepTerms:
            addDividedStepTerms (stage.firstBand, stage.endBand);
            break;

        case Stage::predictFromNeighbours:
            predictFromNeighbours (stage.firstBand, stage.endBand);
            break;

        case Stage::keepInput:
            if (pending.newSpectrum)
                keepInput();
            break;

        case Stage::synthesise:
            stft.synthesise (stage.channel, pending.ringPosition, state.output);
            break;

        case Stage::spare:
            break;
    }
}

void ElasticStretchCore::keepInput() noexcept
{
    // The input spectra become the previous ones by swapping the two stores (both channels' at once,
    // as the band passes reach channel 1's values from channel 0's): the next block analyses its
    // input over the older spectra, or restores them if it has no new spectrum.
    for (auto& state : channelBands)
        std::swap (state.input, state.prevInput);

    inputIsOutdated = true;
}

void ElasticStretchCore::restoreInput() noexcept
{
    // A block without a new spectrum reads the input as the last one left it, equal to the previous.
    if (! inputIsOutdated)
        return;

    const auto* previous = channelBands[0].prevInput - bandPadding;
    std::copy (previous, previous + numChannels * paddedBands, channelBands[0].input - bandPadding);
    inputIsOutdated = false;
}

ElasticStretchCore::Bin ElasticStretchCore::intervalTurnAt (int band, float bandFraction) const noexcept
{
    // e^(2 pi i interval (position + 0.5) / fftSize): the band's turn (as a fraction of a whole turn)
    // plus the fraction's share of one band's, looked up in a table of one turn.
    auto cycles = band >= 0 && band < bands ? bandTurnCycles[(size_t) band]
                                            : fractionOfTurn ((double) intervalSamples * (band + 0.5) / stft.getFftSize());
    cycles += bandFraction * bandStepCycles;
    cycles -= (float) (int) cycles;
    const auto scaled = cycles * turnTableSize;
    const auto index = std::min (turnTableSize - 1, (int) scaled);
    const auto fraction = scaled - (float) index;
    return lerp (binAt (turnTable.data(), index), binAt (turnTable.data(), index + 1), fraction);
}

bool ElasticStretchCore::mapsFrequencies() const noexcept
{
    return pending.freqMultiplier != 1.0f;
}

void ElasticStretchCore::measureEnergies() noexcept
{
    if (pending.newSpectrum)
        for (auto& state : channelBands)
            rotateByInterval (state.output);

    // The summed energy is smoothed only where the peaks are found (for the frequency map).
    static_assert (numChannels == 2, "the energy is the sum of two channels'");
    measureBothEnergies (bands, reinterpret_cast<const float*> (channelBands[0].input),
                         reinterpret_cast<const float*> (channelBands[1].input), channelBands[0].inputEnergy,
                         channelBands[1].inputEnergy, energy.data(), smoothedEnergy.data());

    if (mapsFrequencies())
        smoothEnergy ((float) stft.getFftSize() / (float) intervalSamples);
}

void ElasticStretchCore::mapFrequencies() noexcept
{
    if (mapsFrequencies())
    {
        updateOutputMap();
        return;
    }

    for (int band = 0; band < bands; ++band)
        outputMap[(size_t) band] = { (float) band, 1.0f };
}

void ElasticStretchCore::findReadPositions (int firstBand, int endBand) noexcept
{
    // Where each band of the range reads the input, as a band (not clamped yet) and a fraction.
    const auto* map = outputMap.data() + firstBand;
    auto* readBands = scratch.readBand.data();
    auto* fractions = scratch.readFraction.data();

    for (int i = 0; i < endBand - firstBand; ++i)
    {
        const BandPosition source (map[i].inputBin);
        readBands[i] = source.index;
        fractions[i] = source.fraction;
    }
}

void ElasticStretchCore::findIntervalTurns (int count) noexcept
{
    // intervalTurnAt for every read position: the turns of bands inside the spectrum in vector
    // registers first, then those of the few positions outside it.
    turnsFromTable (count, scratch.readBand.data(), scratch.readFraction.data(), bandTurnCycles.data(), bands - 1,
                    bandStepCycles, reinterpret_cast<const float*> (turnTable.data()), turnTableSize, scratch.turnRe.data(),
                    scratch.turnIm.data());

    for (int i = 0; i < count; ++i)
    {
        const auto band = scratch.readBand[(size_t) i];

        if (band < 0 || band >= bands)
        {
            const auto turn = intervalTurnAt (band, scratch.readFraction[(size_t) i]);
            scratch.turnRe[(size_t) i] = turn.re;
            scratch.turnIm[(size_t) i] = turn.im;
        }
    }
}

void ElasticStretchCore::predictFromInput (int firstBand, int endBand) noexcept
{
    // The previous output phase advanced by the input's measured phase change over one interval. The
    // interval's turn is applied to the previous frame after it is read between bands: turning the
    // bands first and reading between them would blend phases a turn apart. The bands' read positions
    // and turns are found first, so that the per-channel loop runs in vector registers.
    const auto count = endBand - firstBand;
    findReadPositions (firstBand, endBand);

    if (pending.newSpectrum)
    {
        findIntervalTurns (count);
    }
    else
    {
        std::fill (scratch.turnRe.begin(), scratch.turnRe.begin() + count, 1.0f);
        std::fill (scratch.turnIm.begin(), scratch.turnIm.begin() + count, 0.0f);
    }

    for (int i = 0; i < count; ++i)
        scratch.readBand[(size_t) i] = std::clamp (scratch.readBand[(size_t) i], -bandPadding, bands);

    for (auto& state : channelBands)
        predictChannelFromInput (count, scratch.readBand.data(), scratch.readFraction.data(), scratch.turnRe.data(),
                                 scratch.turnIm.data(), outputMap.data() + firstBand, state.inputEnergy,
                                 reinterpret_cast<const float*> (state.input), reinterpret_cast<const float*> (state.prevInput),
                                 state.predictionEnergy.data() + firstBand,
                                 reinterpret_cast<float*> (state.predictionInput + firstBand),
                                 reinterpret_cast<float*> (state.output + firstBand));
}

void ElasticStretchCore::rotateByInterval (Complex* spectrum) const noexcept
{
    // Plain float arithmetic over the bands, which the compiler can run in vector registers.
    auto* values = reinterpret_cast<float*> (spectrum);
    const auto* turns = reinterpret_cast<const float*> (intervalRotation.data());

    for (int band = 0; band < bands; ++band)
    {
        const auto re = values[2 * band], im = values[2 * band + 1];
        const auto turnRe = turns[2 * band], turnIm = turns[2 * band + 1];
        values[2 * band] = re * turnRe - im * turnIm;
        values[2 * band + 1] = re * turnIm + im * turnRe;
    }
}

float ElasticStretchCore::drawStretch (float stretch) noexcept
{
    // Uniform in [4 - stretch, stretch) from the top 24 bits of one draw.
    const auto fraction = (float) (randomEngine() >> 8) / 16777216.0f;
    const auto low = 2.0f * maximumCleanStretch - stretch;
    return low + fraction * (stretch - low);
}

void ElasticStretchCore::prepareNeighbourTerms (int firstBand, int endBand) noexcept
{
    // Everything of the re-prediction that the bands do not hand on to each other: which channel is
    // the strongest, the neighbours' measured phase steps, and the terms of the upper neighbours,
    // which still hold their preliminary output. The steps are drawn first, in the order the bands
    // take them (a clean stretch steps by its stretch everywhere); then the bands whose upper
    // neighbours all lie inside the spectrum run in vector registers, and the top few one by one.
    const auto stretch = pending.stretch;
    auto* downSteps = neighbourTerms.downStep.data();
    auto* upSteps = neighbourTerms.upStep.data();

    // A step of the stretch in bands of the input, whose rate the resampling sets.
    const auto stepOf = [resamplingFactor = pending.resampling] (float stepStretch) { return stepStretch / resamplingFactor; };

    if (pending.randomStep)
    {
        for (int band = firstBand; band < endBand; ++band)
        {
            downSteps[band] = stepOf (band > 0 ? drawStretch (stretch) : stretch);
            upSteps[band] = stepOf (band < bands - 1 ? drawStretch (stretch) : stretch);
        }
    }
    else
    {
        std::fill (downSteps + firstBand, downSteps + endBand, stepOf (stretch));
        std::fill (upSteps + firstBand, upSteps + endBand, stepOf (stretch));
    }

    neighbourTermsOfRange<1> (firstBand, endBand);
}

void ElasticStretchCore::addDividedStepTerms (int firstBand, int endBand) noexcept
{
    // Steps longer than the clean one are read in parts too (takeBlock divides them): each band's
    // terms gain the phase steps read over a part of its steps and turned once for every part.
    switch (pending.stepDivision)
    {
        case 2:  neighbourTermsOfRange<2> (firstBand, endBand); break;
        case 3:  neighbourTermsOfRange<3> (firstBand, endBand); break;
        default: neighbourTermsOfRange<0> (firstBand, endBand); break;
    }
}

template <int Division>
void ElasticStretchCore::neighbourTermsOfRange (int firstBand, int endBand) noexcept
{
    constexpr auto addsStepParts = Division != 1;
    const auto vectorEnd = std::clamp (bands - longStep, firstBand, endBand);
    const auto division = addsStepParts ? pending.stepDivision : 1;
    static_assert (numChannels == 2, "the strongest channel is chosen from two");

    if (vectorEnd > firstBand)
    {
        const auto count = vectorEnd - firstBand;
        neighbourTermsOfBands<Division> (count, longStep, division, outputMap.data() + firstBand,
                                         neighbourTerms.downStep.data() + firstBand, neighbourTerms.upStep.data() + firstBand,
                                         channelBands[0].predictionEnergy.data() + firstBand,
                                         channelBands[1].predictionEnergy.data() + firstBand,
                                         reinterpret_cast<const float*> (channelBands[0].input), paddedBands, bands,
                                         reinterpret_cast<const float*> (channelBands[0].predictionInput + firstBand),
                                         (int) (channelBands[1].predictionInput - channelBands[0].predictionInput),
                                         reinterpret_cast<const float*> (channelBands[0].output + firstBand),
                                         (int) (channelBands[1].output - channelBands[0].output),
                                         neighbourTerms.maxChannel.data() + firstBand,
                                         reinterpret_cast<float*> (neighbourTerms.down.data() + firstBand),
                                         reinterpret_cast<float*> (neighbourTerms.longDown.data() + firstBand),
                                         reinterpret_cast<float*> (neighbourTerms.up.data() + firstBand),
                                         reinterpret_cast<float*> (neighbourTerms.longUp.data() + firstBand));
    }

    // The top few bands, whose upper neighbours reach past the spectrum, one by one.
    const auto part = 1.0f / (float) division;
    constexpr auto partScale = 1.0f / wholeStepWeight;

    for (int band = vectorEnd; band < endBand; ++band)
    {
        auto maxChannel = 0;

        for (int channel = 1; channel < numChannels; ++channel)
            if (channelBands[channel].predictionEnergy[(size_t) band] > channelBands[maxChannel].predictionEnergy[(size_t) band])
                maxChannel = channel;

        const auto& strongest = channelBands[maxChannel];
        const auto* input = strongest.input;
        const auto* output = strongest.output;
        const auto* predictions = strongest.predictionInput;
        const auto predicted = binAt (predictions, band);
        const auto b = (size_t) band;
        neighbourTerms.maxChannel[b] = maxChannel;

        const auto phaseStep = [input, division, partScale, this] (Bin prediction, float position)
        {
            const auto step = multiplyConjugate (prediction, interpolate (input, bands, position));

            if constexpr (addsStepParts)
                return turnedPhaseStep<Division> (step, division, partScale);
            else
                return step;
        };

        const auto store = [] (std::vector<Complex>& terms, int index, Bin term)
        {
            storeTerm<addsStepParts> (reinterpret_cast<float*> (terms.data()), index, term);
        };

        if (band > 0)
        {
            auto step = neighbourTerms.downStep[b];

            if constexpr (addsStepParts)
                step *= part;

            const auto source = outputMap[b].inputBin;
            store (neighbourTerms.down, band, phaseStep (predicted, source - step));

            if (! addsStepParts && band >= longStep)
                store (neighbourTerms.longDown, band, phaseStep (predicted, source - (float) longStep * step));
        }

        if (band < bands - 1)
        {
            auto step = neighbourTerms.upStep[b];

            if constexpr (addsStepParts)
                step *= part;

            store (neighbourTerms.up, band,
                   multiplyConjugate (binAt (output, band + 1), phaseStep (binAt (predictions, band + 1), outputMap[b + 1].inputBin - step)));

            if (! addsStepParts && band < bands - longStep)
                store (neighbourTerms.longUp, band,
                       multiplyConjugate (binAt (output, band + longStep),
                                          phaseStep (binAt (predictions, band + longStep),
                                                     outputMap[b + (size_t) longStep].inputBin - (float) longStep * step)));
        }
    }
}

void ElasticStretchCore::predictFromNeighbours (int firstBand, int endBand) noexcept
{
    // The bands with all four neighbours run without a check per neighbour; those near either end of
    // the spectrum check which of them they have.
    const auto innerFirst = std::clamp (std::max (1, longStep), firstBand, endBand);
    const auto innerEnd = std::clamp (bands - longStep, innerFirst, endBand);
    predictEdgeBandsFromNeighbours (firstBand, innerFirst);
    predictInnerBandsFromNeighbours (innerFirst, innerEnd);
    predictEdgeBandsFromNeighbours (innerEnd, endBand);
}

void ElasticStretchCore::predictInnerBandsFromNeighbours (int firstBand, int endBand) noexcept
{
    // As predictEdgeBandsFromNeighbours, in the same arithmetic, with the channels picked by index
    // rather than by a branch: which channel is the strongest changes from band to band. Each band
    // waits for the final output of the band below, which is handed on in registers rather than read
    // back from the store: the strongest channel's output there, or the other one's where the
    // strongest channel changes.
    static_assert (numChannels == 2, "the other channel is the one that is not the strongest");
    Complex* outputs[] = { channelBands[0].output, channelBands[1].output };
    const Complex* predictions[] = { channelBands[0].predictionInput, channelBands[1].predictionInput };
    const float* energies[] = { channelBands[0].predictionEnergy.data(), channelBands[1].predictionEnergy.data() };
    const auto* down = neighbourTerms.down.data();
    const auto* longDown = neighbourTerms.longDown.data();
    const auto* up = neighbourTerms.up.data();
    const auto* longUp = neighbourTerms.longUp.data();

    if (firstBand >= endBand)
        return;

    auto previousMaxChannel = neighbourTerms.maxChannel[(size_t) firstBand - 1];
    auto strongestBelow = binAt (outputs[previousMaxChannel], firstBand - 1);
    auto otherBelow = binAt (outputs[1 - previousMaxChannel], firstBand - 1);

    for (int band = firstBand; band < endBand; ++band)
    {
        const auto maxChannel = neighbourTerms.maxChannel[(size_t) band];
        const auto otherChannel = 1 - maxChannel;
        auto* output = outputs[maxChannel];
        const auto predicted = binAt (predictions[maxChannel], band);

        auto below = strongestBelow;

        if (maxChannel != previousMaxChannel)
            below = otherBelow;

        // The sum starts from 0 in the edge bands: 0 + a + b equals a + (b + 0), whose b + 0 (turning
        // a negative zero positive) does not wait for the band below.
        const auto longBelowTerm = plus (multiply (binAt (output, band - longStep), binAt (longDown, band)), Bin {});
        auto phase = plus (multiply (below, binAt (down, band)), longBelowTerm);
        phase = plus (phase, binAt (up, band));
        phase = plus (phase, binAt (longUp, band));
        auto norm = squaredMagnitude (phase);

        if (norm <= noiseFloor)
        {
            phase = predicted;
            norm = squaredMagnitude (phase) + noiseFloor;
        }

        const auto result = scaled (phase, std::sqrt (energies[maxChannel][band] / norm));
        setBin (output, band, result);

        const auto own = binAt (predictions[otherChannel], band);
        auto turned = multiply (result, multiplyConjugate (own, predicted));
        auto turnedNorm = squaredMagnitude (turned);

        if (turnedNorm <= noiseFloor)
        {
            turned = own;
            turnedNorm = squaredMagnitude (turned) + noiseFloor;
        }

        const auto otherResult = scaled (turned, std::sqrt (energies[otherChannel][band] / turnedNorm));
        setBin (outputs[otherChannel], band, otherResult);
        previousMaxChannel = maxChannel;
        strongestBelow = result;
        otherBelow = otherResult;
    }
}

void ElasticStretchCore::predictEdgeBandsFromNeighbours (int firstBand, int endBand) noexcept
{
    for (int band = firstBand; band < endBand; ++band)
    {
        const auto maxChannel = neighbourTerms.maxChannel[(size_t) band];
        const auto& strongest = channelBands[maxChannel];
        const auto* output = strongest.output;
        const auto predicted = binAt (strongest.predictionInput, band);
        Bin phase;

        // Lower neighbours hold their final output already, upper ones the preliminary prediction.
        if (band > 0)
        {
            phase = plus (phase, multiply (binAt (output, band - 1), binAt (neighbourTerms.down.data(), band)));

            if (band >= longStep)
                phase = plus (phase, multiply (binAt (output, band - longStep), binAt (neighbourTerms.longDown.data(), band)));
        }

        if (band < bands - 1)
        {
            phase = plus (phase, binAt (neighbourTerms.up.data(), band));

            if (band < bands - longStep)
                phase = plus (phase, binAt (neighbourTerms.longUp.data(), band));
        }

        // A prediction that cancels out falls back to the input's own phase.
        auto norm = squaredMagnitude (phase);

        if (norm <= noiseFloor)
        {
            phase = predicted;
            norm = squaredMagnitude (phase) + noiseFloor;
        }

        const auto result = scaled (phase, std::sqrt (strongest.predictionEnergy[(size_t) band] / norm));
        setBin (channelBands[maxChannel].output, band, result);

        // The other channel keeps the input's phase difference to the strongest one.
        for (int channel = 0; channel < numChannels; ++channel)
        {
            if (channel == maxChannel)
                continue;

            auto& state = channelBands[channel];
            const auto own = binAt (state.predictionInput, band);
            auto turned = multiply (result, multiplyConjugate (own, predicted));
            auto turnedNorm = squaredMagnitude (turned);

            if (turnedNorm <= noiseFloor)
            {
                turned = own;
                turnedNorm = squaredMagnitude (turned) + noiseFloor;
            }

            setBin (state.output, band, scaled (turned, std::sqrt (state.predictionEnergy[(size_t) band] / turnedNorm)));
        }
    }
}

//==============================================================================
void ElasticStretchCore::smoothEnergy (float smoothingBins) noexcept
{
    // smoothedEnergy holds the summed energy (measureEnergies has run).
    const auto slew = 1.0f / (1.0f + 0.5f * smoothingBins);
    auto running = 0.0f;

    for (int repetition = 0; repetition < 2; ++repetition)
    {
        running = smoothRun (smoothedEnergy.data() + bands - 1, -1, bands, slew, running);
        running = smoothRun (smoothedEnergy.data(), 1, bands, slew, running);
    }
}

void ElasticStretchCore::findPeaks (bool phasesAreFresh) noexcept
{
    // Runs of bands above their smoothed energy (smoothEnergy has run): each run's strongest band, at
    // which fresh phases measure the partial, and otherwise its energy-weighted centre.
    const auto* energies = energy.data();
    const auto* smoothed = smoothedEnergy.data();

    if (phasesAreFresh)
    {
        numPeaks = strongestBandsOfRuns (energies, smoothed, bands, peakBands.data());
    }
    else
    {
        numPeaks = 0;

        for (int band = 0; band < bands; ++band)
        {
            if (! (energies[band] > smoothed[band]))
                continue;

            auto weight = 0.0, weightedBand = 0.0;

            for (; band < bands && energies[band] > smoothed[band]; ++band)
            {
                weight += energies[band];
                weightedBand += (double) energies[band] * band;
            }

            // The band that ends the run lies below its smoothed energy, so the loop skips it.
            peaks[(size_t) numPeaks++].input = (float) (weightedBand / weight);
        }
    }

    // The phase a partial gained over the last interval beyond the band centre's own advance places
    // it within the band exactly; the energy-weighted centre of a run of bands leans towards the
    // nearest band centre by up to a fifth of a band, which an octave up is over ten cents at 100 Hz.
    const auto fftSize = (float) stft.getFftSize();

    if (phasesAreFresh)
    {
        measurePeakBands (numPeaks, peakBands.data(), reinterpret_cast<const float*> (channelBands[0].input),
                          reinterpret_cast<const float*> (channelBands[0].prevInput), channelBands[0].inputEnergy,
                          paddedBands, reinterpret_cast<const float*> (intervalRotation.data()),
                          fftSize / (float) (twoPi * intervalSamples), measuredBands.data());

        for (int p = 0; p < numPeaks; ++p)
            peaks[(size_t) p].input = measuredBands[(size_t) p];
    }

    for (int p = 0; p < numPeaks; ++p)
        peaks[(size_t) p].output = mapFrequency ((peaks[(size_t) p].input + 0.5f) / fftSize) * fftSize - 0.5f;
}

float ElasticStretchCore::mapFrequency (float frequency) const noexcept
{
    if (frequency > freqTonalityLimit)
        return frequency + (pending.freqMultiplier - 1.0f) * freqTonalityLimit;

    return frequency * pending.freqMultiplier;
}

void ElasticStretchCore::mapBetweenPeaks (const Peak& previous, const Peak& next) noexcept
{
    if (! (next.output > previous.output))
        return;

    // Each partial keeps its own offset across its main lobe, so that all the bands that carry it
    // advance at one frequency; the offset moves smoothly from one partial to the next only between
    // their lobes. Moving it across a lobe (as when partials crowd together on the way down) detunes
    // the partial and beats against it.
    const auto previousOffset = previous.input - previous.output;
    const auto nextOffset = next.input - next.output;
    auto from = previous.output + lobeHalfWidthBins;
    auto to = next.output - lobeHalfWidthBins;

    if (! (to > from))
    {
        from = previous.output;
        to = next.output;
    }

    // Between the lobes the source band follows a cubic that meets the lobes' offsets with their slope
    // of 1. Transposing up by more than 3 that cubic would turn back and read a partial a second time
    // at another frequency, so its end slopes are held to three times its mean slope, which keeps it
    // rising.
    const auto span = to - from;
    const auto fromInput = from + previousOffset, toInput = to + nextOffset;
    const auto endSlope = juce::jlimit (0.0f, 1.0f, 3.0f * (toInput - fromInput) / span);
    const auto end = std::min (bands, (int) std::ceil (next.output));
    const auto start = std::max (0, (int) std::ceil (previous.output));

    // The bands up to `from`, those from `to` on and the ones between, each in a loop of its own.
    const auto firstBetween = std::clamp ((int) std::floor (from) + 1, start, std::max (start, end));
    const auto firstAfter = std::clamp ((int) std::ceil (to), firstBetween, std::max (firstBetween, end));
    auto* map = outputMap.data();

    for (int band = start; band < firstBetween; ++band)
        map[band] = { band + previousOffset, 1.0f };

    for (int band = firstBetween; band < firstAfter; ++band)
    {
        const auto t = (band - from) / span;
        const auto t2 = t * t, t3 = t2 * t;
        const auto inputBin = (2.0f * t3 - 3.0f * t2 + 1.0f) * fromInput + (t3 - 2.0f * t2 + t) * span * endSlope
                            + (3.0f * t2 - 2.0f * t3) * toInput + (t3 - t2) * span * endSlope;
        const auto slope = (6.0f * t2 - 6.0f * t) * (fromInput - toInput) / span + (6.0f * t2 - 6.0f * t + 1.0f) * endSlope;
        map[band] = { inputBin, slope };
    }

    for (int band = firstAfter; band < end; ++band)
        map[band] = { band + nextOffset, 1.0f };
}

void ElasticStretchCore::updateOutputMap() noexcept
{
    if (numPeaks == 0)
    {
        for (int band = 0; band < bands; ++band)
            outputMap[(size_t) band] = { (float) band, 1.0f };

        return;
    }

    // Below the first peak and above the last, bands keep the peak's offset; between two peaks the
    // offset moves smoothly from one to the other, and freqGrad is the map's slope.
    const auto& first = peaks.front();
    const auto firstEnd = std::min (bands, (int) std::ceil (first.output));

    for (int band = 0; band < firstEnd; ++band)
        outputMap[(size_t) band] = { band + first.input - first.output, 1.0f };

    for (int p = 0; p + 1 < numPeaks; ++p)
        mapBetweenPeaks (peaks[(size_t) p], peaks[(size_t) p + 1]);

    const auto& last = peaks[(size_t) numPeaks - 1];

    for (int band = std::max (0, (int) last.output); band < bands; ++band)
        outputMap[(size_t) band] = { band + last.input - last.output, 1.0f };
}

} // namespace tesseran
