#include "engine/CloudStretchEngine.h"

#include "core/FiniteValues.h"
#include "core/SampleData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tesseran
{

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // Four Hann windows overlapping by 75 %, applied at analysis and again at synthesis, sum to 1.5.
    constexpr float overlapAddGain = 0.6666667f;

    // Every note starts the same two random sequences, so the same note renders the same sound.
    constexpr juce::uint64 noteSeedA = 0x9e3779b97f4a7c15ULL, noteSeedB = 0xc2b2ae3d27d4eb4fULL;

    // Transpositions beyond three octaves either way only pile every bin on the edges.
    constexpr double smallestSpectralRatio = 0.125, largestSpectralRatio = 8.0;
    constexpr double unpitchedTolerance = 0.000001;

    // Blur 1 averages 3 % of the spectrum on each side of a bin.
    constexpr double blurSpreadFraction = 0.03;

    // A tilt never moves a bin by more than 16 times (24 dB) either way.
    constexpr float smallestTiltGain = 0.0625f, largestTiltGain = 16.0f;
    constexpr float flatTilt = 0.001f;

    // A phase setting at or below this uses the random walk alone and skips the source's own phases.
    constexpr float randomPhaseOnly = 0.001f;

    constexpr double smallestPitchRatio = 0.05, largestPitchRatio = 16.0;

    /** Sine and cosine of an angle within about -4 .. 4 radians (the phases here stay within -pi ..
        pi): folded onto a quarter turn either side of 0, then odd and even Taylor polynomials whose
        first dropped terms are below 1e-7 there. Plain enough for the compiler to vectorise, where
        the library's sincosf is a call per bin. */
    inline void sinCos (float angle, float& sine, float& cosine) noexcept
    {
        // The fold is arithmetic on 0 or 1 rather than a choice: the compiler may not compute
        // floating point speculatively, and a loop without branches is what it can vectorise.
        constexpr auto halfPi = juce::MathConstants<float>::halfPi;
        const auto above = (float) (angle > halfPi), below = (float) (angle < -halfPi);
        const auto folded = angle + above * (pi - 2.0f * angle) + below * (-pi - 2.0f * angle);
        const auto cosineSign = 1.0f - 2.0f * (above + below);
        const auto y2 = folded * folded;

        sine = folded * (1.0f + y2 * (-1.0f / 6.0f + y2 * (1.0f / 120.0f + y2 * (-1.0f / 5040.0f
                     + y2 * (1.0f / 362880.0f + y2 * (-1.0f / 39916800.0f))))));
        cosine = cosineSign * (1.0f + y2 * (-0.5f + y2 * (1.0f / 24.0f + y2 * (-1.0f / 720.0f + y2 * (1.0f / 40320.0f
                             + y2 * (-1.0f / 3628800.0f + y2 * (1.0f / 479001600.0f)))))));
    }
}

//==============================================================================
void CloudStretchEngine::prepare (const EngineSpec& spec)
{
    sampleRate = usableSampleRate (spec.sampleRate);
    rampSamples = declickRampSamples (sampleRate);

    for (int i = 0; i < numOrders; ++i)
    {
        const auto order = smallestFftOrder + i;
        const auto size = 1 << order;

        if (ffts[(size_t) i] == nullptr)
            ffts[(size_t) i] = std::make_unique<RealFft> (order);

        auto& window = windows[(size_t) i];
        window.resize ((size_t) size);

        // Periodic, so that four windows a quarter apart overlap to a constant.
        for (int j = 0; j < size; ++j)
            window[(size_t) j] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * j / size));
    }

    for (auto& channel : channels)
    {
        channel.fftBuffer.assign (largestSize + 2, 0.0f);
        channel.analysisFrame.assign (largestSize, 0.0f);
        channel.overlapAccumulator.assign (largestSize, 0.0f);
        channel.outputQueue.assign (largestHop, 0.0f);
        channel.phaseAccumulator.assign (largestHalf + 1, 0.0f);
    }

    for (auto* spectrum : { &magnitudes, &scratchMagnitudes, &phaseIncrementsA, &phaseIncrementsB, &tiltGains, &blendedPhases })
        spectrum->assign (largestHalf + 1, 0.0f);

    tiltGainsHalf = 0;
    reset();
}

void CloudStretchEngine::reset()
{
    // Safe before prepare: the realtime processor never prepares its live CLOUD engine, yet panics and
    // engine changes reset it with the others.
    active = releasing = false;
    pitchRatio = 1.0;
    position = 0.0;
    direction = 1;
    elapsed = 0.0;
    envelope.reset();
    queueCount = queueIndex = 0;
    fades.clear();
    clearVoiceBuffers();
}

void CloudStretchEngine::setSample (const SampleData* newSample)
{
    if (publishNumberOf (newSample) == samplePublishNumber)
        return;

    // The old sample may be freed from now on (and a new one made at its address), so nothing that
    // reads it may sound on.
    sample = newSample;
    samplePublishNumber = publishNumberOf (newSample);
    active = releasing = false;
    queueCount = 0;
    fades.clear();
}

void CloudStretchEngine::setParameters (const EngineParameterBlock& newParameters)
{
    parameters = newParameters;
}

void CloudStretchEngine::setPosition (double normalisedPosition)
{
    if (sample == nullptr)
        return;

    // The region is not enforced here: the next frame reads from wherever the position lands, and a
    // position past the region's end releases the voice there.
    position = clampFinite (normalisedPosition, 0.0, 0.0, 1.0) * getNumSampleFrames();
}

void CloudStretchEngine::noteOn (double newPitchRatio, float newGain)
{
    if (! isPrepared() || sample == nullptr || ! (sample->sampleRate > 0.0))
        return;

    const auto region = PlayRegion::of (getNumSampleFrames(), parameters);

    if (! region.usable)
        return;

    if (active)
        fadeOutSoundingNote();

    fades.startMain();

    // Reverse on the cloud and reverse on the source cancel out.
    direction = parameters.reverse == parameters.cloudReverse ? 1 : -1;
    position = direction > 0 ? region.startFrame : region.endFrame - 1.0;
    pitchRatio = clampFinite (newPitchRatio, 1.0, smallestPitchRatio, largestPitchRatio);
    envelope.start (clampFinite (newGain, 0.0f, 0.0f, 1.0f));
    elapsed = 0.0;
    releasing = false;

    // The window size is fixed for the whole note: changing it mid-note would break the overlap-add.
    fftOrder = fftOrderForWindow (parameters.cloudWindow);
    randomStateA = noteSeedA;
    randomStateB = noteSeedB;
    queueCount = queueIndex = 0;
    clearVoiceBuffers();
    active = true;
}

void CloudStretchEngine::release()
{
    if (active)
        releasing = true;
}

double CloudStretchEngine::getNormalisedPosition() const
{
    const auto frames = getNumSampleFrames();

    if (frames <= 0)
        return 0.0;

    return juce::jlimit (0.0, 1.0, position / frames);
}

//==============================================================================
void CloudStretchEngine::process (const RenderRange& range)
{
    if (! active || sample == nullptr || range.buffer == nullptr || range.numSamples <= 0)
        return;

    if (getNumSampleFrames() < (int) PlayRegion::minimumRegionFrames || ! isPrepared())
    {
        endVoice();
        return;
    }

    const auto attackLength = std::max ((double) parameters.fadeInMs * 0.001 * sampleRate, rampSamples);
    const auto step = (float) (1.0 / rampSamples);

    auto* left = range.buffer->getWritePointer (0, range.startSample);
    auto* right = range.buffer->getNumChannels() > 1 ? range.buffer->getWritePointer (1, range.startSample) : nullptr;
    const auto* queueLeft = channels[0].outputQueue.data();
    const auto* queueRight = channels[1].outputQueue.data();

    for (int i = 0; i < range.numSamples; ++i)
    {
        if (queueCount <= 0)
            renderNextFrame();

        if (releasing && ! envelope.advanceRelease (step))
        {
            endVoice();
            return;
        }

        const auto outputGain = envelope.follow ((float) std::min (1.0, elapsed / attackLength), step);
        auto outLeft = outputGain * queueLeft[queueIndex];
        auto outRight = outputGain * queueRight[queueIndex];

        // Earlier notes fading out, never above the release.
        fades.renderFading (envelope.getReleaseGain(), [&outLeft, &outRight] (FadingOutput& replaced, float level)
        {
            replaced.mixNext (level, outLeft, outRight);
        });

        left[i] += finiteOr (outLeft, 0.0f);

        if (right != nullptr)
            right[i] += finiteOr (outRight, 0.0f);

        ++queueIndex;
        --queueCount;
        elapsed += 1.0;
    }
}

//==============================================================================
int CloudStretchEngine::fftOrderForWindow (float window) noexcept
{
    // lround takes halves away from zero: 0.5 gives order 12 and 0.875 gives 14.
    const auto steps = std::lround ((double) clampFinite (window, 0.5f, 0.0f, 1.0f) * 4.0);
    return smallestFftOrder + (int) juce::jlimit (0L, (long) (numOrders - 1), steps);
}

float CloudStretchEngine::nextRandom (juce::uint64& state) noexcept
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const auto scrambled = state * 0x2545f4914f6cdd1dULL;
    return (float) ((double) (scrambled >> 32) * (1.0 / 4294967296.0));
}

int CloudStretchEngine::getNumSampleFrames() const noexcept
{
    return sample != nullptr ? sample->audio.getNumSamples() : 0;
}

void CloudStretchEngine::renderNextFrame() noexcept
{
    const auto size = 1 << fftOrder;
    const auto hop = size / 4;
    const auto half = size / 2;

    const auto spectralRatio = juce::jlimit (smallestSpectralRatio, largestSpectralRatio,
                                             std::pow (2.0, (double) parameters.cloudFinePitch / 1200.0 + (double) parameters.cloudPitch / 12.0)
                                                 * pitchRatio * (sample->sampleRate / sampleRate));
    fillRandomIncrements (half);

    const auto tiltAmount = juce::jlimit (-1.0f, 1.0f, parameters.cloudHarmonicTilt);
    const auto numSourceChannels = sample->audio.getNumChannels();
    float* shaped = nullptr;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto sourceChannel = std::min (channel, numSourceChannels - 1);

        // A mono source gives both channels the same frame and the same shaped magnitudes; only the
        // phases differ, so the analysis is copied instead of done twice.
        if (channel > 0 && sourceChannel == 0)
        {
            std::memcpy (channels[1].analysisFrame.data(), channels[0].analysisFrame.data(), sizeof (float) * (size_t) size);
        }
        else
        {
            analyse (channel, sourceChannel, size);
            shaped = shiftPitch (magnitudes.data(), scratchMagnitudes.data(), half, spectralRatio);
            shaped = blur (shaped, shaped == magnitudes.data() ? scratchMagnitudes.data() : magnitudes.data(), half);

            if (std::abs (tiltAmount) > flatTilt)
                tilt (shaped, half, tiltAmount);

            if (channel == 0 && numSourceChannels < 2)
                std::memcpy (channels[1].fftBuffer.data(), channels[0].fftBuffer.data(), sizeof (float) * (size_t) (size + 2));
        }

        resynthesise (channel, shaped, size);
    }

    advanceReadPosition (hop);
    queueIndex = 0;
    queueCount = hop;
}

void CloudStretchEngine::fillRandomIncrements (int half) noexcept
{
    // Texture 0.5 walks every phase by up to half a turn per frame, texture 1 by up to a whole turn.
    const auto spread = pi * 2.0f * juce::jlimit (0.0f, 1.0f, parameters.cloudTexture);

    for (int k = 0; k <= half; ++k)
        phaseIncrementsA[(size_t) k] = (2.0f * nextRandom (randomStateA) - 1.0f) * spread;

    for (int k = 0; k <= half; ++k)
        phaseIncrementsB[(size_t) k] = (2.0f * nextRandom (randomStateB) - 1.0f) * spread;
}

void CloudStretchEngine::analyse (int channel, int sourceChannel, int size) noexcept
{
    auto& state = channels[(size_t) channel];
    const auto* window = windows[(size_t) (fftOrder - smallestFftOrder)].data();
    const auto* source = sample->audio.getReadPointer (sourceChannel);
    const auto frames = (juce::int64) getNumSampleFrames();
    auto* frame = state.analysisFrame.data();

    // The frame is centred on the read position; reads outside the sample are silence.
    const auto first = (juce::int64) position - size / 2;
    const auto from = (int) juce::jlimit ((juce::int64) 0, (juce::int64) size, -first);
    const auto to = (int) juce::jlimit ((juce::int64) 0, (juce::int64) size, frames - first);

    std::fill (frame, frame + from, 0.0f);

    for (int j = from; j < to; ++j)
        frame[j] = finiteOr (source[first + j], 0.0f) * window[j];

    std::fill (frame + std::max (from, to), frame + size, 0.0f);

    auto* bins = state.fftBuffer.data();
    ffts[(size_t) (fftOrder - smallestFftOrder)]->forward (frame, bins);

    const auto half = size / 2;

    for (int k = 0; k <= half; ++k)
    {
        const auto re = bins[2 * k], im = bins[2 * k + 1];
        magnitudes[(size_t) k] = finiteOr (std::sqrt (re * re + im * im), 0.0f);
    }
}

float* CloudStretchEngine::shiftPitch (float* source, float* scratch, int half, double ratio) const noexcept
{
    if (std::abs (ratio - 1.0) <= unpitchedTolerance)
        return source;

    // Bin k moves to bin k x ratio; bins that land on DC, the top or beyond are dropped, and several
    // bins may pile up on one.
    std::fill (scratch, scratch + half + 1, 0.0f);

    for (int k = 1; k < half; ++k)
    {
        const auto target = std::lround (k * ratio);

        if (target > 0 && target < half)
            scratch[target] += source[k];
    }

    return scratch;
}

float* CloudStretchEngine::blur (float* source, float* scratch, int half) const noexcept
{
    const auto amount = (double) juce::jlimit (0.0f, 1.0f, parameters.cloudBlur);
    const auto radius = (int) (amount * amount * half * blurSpreadFraction);

    if (radius <= 0)
        return source;

    // A box filter over the clipped neighbourhood k - radius .. k + radius, by a running sum.
    double sum = 0.0;

    for (int k = 0; k <= std::min (half, radius); ++k)
        sum += source[k];

    for (int k = 0; k <= half; ++k)
    {
        const auto low = std::max (0, k - radius), high = std::min (half, k + radius);
        scratch[k] = (float) (sum / (high - low + 1));

        if (k + radius + 1 <= half)
            sum += source[k + radius + 1];

        if (k - radius >= 0)
            sum -= source[k - radius];
    }

    return scratch;
}

void CloudStretchEngine::tilt (float* spectrum, int half, float amount) noexcept
{
    if (tiltGainsHalf != half || tiltGainsAmount != amount)
    {
        // Pivot at a quarter of the sample rate (bin half / 2): bins above it rise for a positive
        // tilt, bins below it fall, and the other way round for a negative one.
        const auto pivot = (double) (half / 2);

        for (int k = 1; k <= half; ++k)
            tiltGains[(size_t) k] = juce::jlimit (smallestTiltGain, largestTiltGain,
                                                  (float) std::pow (k / pivot, 2.0 * amount));

        tiltGainsHalf = half;
        tiltGainsAmount = amount;
    }

    for (int k = 1; k <= half; ++k)
        spectrum[k] *= tiltGains[(size_t) k];
}

void CloudStretchEngine::resynthesise (int channel, const float* shaped, int size) noexcept
{
    auto& state = channels[(size_t) channel];
    const auto half = size / 2;
    const auto hop = size / 4;
    const auto coherence = juce::jlimit (0.0f, 1.0f, parameters.cloudStereoCoherence);
    const auto sourcePhase = juce::jlimit (0.0f, 1.0f, parameters.cloudPhase);
    const auto blendsSourcePhase = sourcePhase > randomPhaseOnly;
    auto* bins = state.fftBuffer.data();
    auto* phases = state.phaseAccumulator.data();

    // The right channel walks partly on its own: coherence 1 gives it the left channel's phases, and
    // the left channel always has coherence 1 (0 x B + 1 x A is exactly A).
    const auto linked = channel == 0 ? 1.0f : coherence;
    const auto* incrementsA = phaseIncrementsA.data();
    const auto* incrementsB = phaseIncrementsB.data();

    for (int k = 1; k < half; ++k)
    {
        const auto walked = phases[k] + ((1.0f - linked) * incrementsB[k] + linked * incrementsA[k]);
        const auto turnsOver = (float) ((walked > pi ? 1 : 0) - (walked < -pi ? 1 : 0));
        phases[k] = walked - turnsOver * twoPi;
    }

    // The source's own phases pull the walk toward them; they are read before the bins are rewritten.
    const float* outputPhases = phases;

    if (blendsSourcePhase)
    {
        for (int k = 1; k < half; ++k)
            blendedPhases[(size_t) k] = std::atan2 (bins[2 * k + 1], bins[2 * k]) * sourcePhase + (1.0f - sourcePhase) * phases[k];

        outputPhases = blendedPhases.data();
    }

    for (int k = 1; k < half; ++k)
    {
        float sine, cosine;
        sinCos (outputPhases[k], sine, cosine);
        bins[2 * k] = shaped[k] * cosine;
        bins[2 * k + 1] = shaped[k] * sine;
    }

    bins[0] = shaped[0];
    bins[1] = 0.0f;
    bins[2 * half] = shaped[half];
    bins[2 * half + 1] = 0.0f;
    ffts[(size_t) (fftOrder - smallestFftOrder)]->inverse (bins, bins);

    // The transient blend mixes the windowed source frame back in, windowed a second time like the
    // resynthesis, so that attacks keep their shape.
    const auto blend = juce::jlimit (0.0f, 1.0f, parameters.cloudTransientBlend);
    const auto* window = windows[(size_t) (fftOrder - smallestFftOrder)].data();
    const auto* frame = state.analysisFrame.data();
    auto* accumulator = state.overlapAccumulator.data();

    for (int j = 0; j < size; ++j)
        accumulator[j] += finiteOr (((1.0f - blend) * bins[j] + blend * frame[j]) * window[j] * overlapAddGain, 0.0f);

    std::memcpy (state.outputQueue.data(), accumulator, sizeof (float) * (size_t) hop);
    std::memmove (accumulator, accumulator + hop, sizeof (float) * (size_t) (size - hop));
    std::fill (accumulator + size - hop, accumulator + size, 0.0f);
}

void CloudStretchEngine::advanceReadPosition (int hop) noexcept
{
    // The read position moves in the source's own time: hop output samples last hop / rate seconds,
    // which hold hop x source rate / rate source frames, spread over the stretch.
    if (! parameters.cloudFreeze)
        position += (double) hop * (sample->sampleRate / sampleRate) / std::max (1.0, (double) parameters.cloudStretch) * direction;

    const auto region = PlayRegion::of (getNumSampleFrames(), parameters);

    if (region.loopUsable)
    {
        if (direction > 0 && position >= region.loopEndFrame)
            position -= region.loopLength();
        else if (direction < 0 && position <= region.loopStartFrame)
            position += region.loopLength();

        return;
    }

    // Without a loop the cloud fades out over one ramp once it leaves the region.
    if ((direction > 0 && position >= region.endFrame) || (direction < 0 && position <= region.startFrame))
        releasing = true;
}

void CloudStretchEngine::clearVoiceBuffers() noexcept
{
    for (auto& channel : channels)
    {
        std::fill (channel.overlapAccumulator.begin(), channel.overlapAccumulator.end(), 0.0f);
        std::fill (channel.phaseAccumulator.begin(), channel.phaseAccumulator.end(), 0.0f);
    }
}

void CloudStretchEngine::fadeOutSoundingNote() noexcept
{
    // A fade from the heard level falls by 1 / ramp per sample, so one ramp of output is all it needs.
    replacedOutput.startCopy ((int) std::ceil (rampSamples));

    for (int j = 0; j < replacedOutput.length; ++j)
    {
        replacedOutput.left[(size_t) j] = readOutputAhead (channels[0], j);
        replacedOutput.right[(size_t) j] = readOutputAhead (channels[1], j);
    }

    fades.fadeOut (replacedOutput, envelope.getOutputGain() * fades.getMainGain(), rampSamples);
}

float CloudStretchEngine::readOutputAhead (const ChannelState& state, int offset) const noexcept
{
    // The rest of the finished hop, then the overlap-add of the frames already rendered: without
    // the frames that never come, it dies away under the window's own slope.
    if (offset < queueCount)
        return state.outputQueue[(size_t) (queueIndex + offset)];

    const auto ahead = offset - queueCount;
    const auto size = 1 << fftOrder;
    return ahead < size - size / 4 ? state.overlapAccumulator[(size_t) ahead] : 0.0f;
}

void CloudStretchEngine::endVoice() noexcept
{
    active = releasing = false;
    fades.clear();
}

} // namespace tesseran
