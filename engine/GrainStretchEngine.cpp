#include "engine/GrainStretchEngine.h"

#include "core/FiniteValues.h"
#include "core/SampleData.h"
#include "engine/SampleReader.h"

#include <algorithm>
#include <cmath>

namespace tesseran
{

namespace
{
    constexpr double fallbackSampleRate = 48000.0;
    constexpr double rampSeconds = 0.003;
    constexpr double minimumRampSamples = 16.0;
    constexpr double minimumRegionFrames = 8.0;
    constexpr double positionGlideSeconds = 0.05;

    constexpr double smallestGrainMs = 5.0, largestGrainMs = 500.0;
    constexpr double smallestDensity = 1.0, largestDensity = 100.0;
    constexpr double largestPitchRandomSemitones = 24.0;
    constexpr double smallestGrainRatio = 1.0 / 32.0, largestGrainRatio = 32.0;
    constexpr double smallestNoteRatio = 0.05, largestNoteRatio = 16.0;

    constexpr double halfPi = juce::MathConstants<double>::halfPi;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
}

//==============================================================================
void GrainStretchEngine::prepare (const EngineSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : fallbackSampleRate;
    rampSamples = std::max (minimumRampSamples, rampSeconds * sampleRate);
    reset();
}

void GrainStretchEngine::reset()
{
    clearGrains();
    active = releasing = spawning = false;
    noteRatio = 1.0;
    scanOffset = 0.0;
    smoothedPosition = 0.0;
    gain = 1.0f;
    elapsed = 0.0;
    releaseGain = 1.0f;
    outputGain = 0.0f;
    spawnCountdown = 0.0;
    grainsStarted = 0;
    randomCounter = 0;
}

void GrainStretchEngine::setSample (const SampleData* newSample)
{
    if (newSample == sample)
        return;

    sample = newSample;
    active = false;
    clearGrains();
}

void GrainStretchEngine::setParameters (const EngineParameterBlock& newParameters)
{
    parameters = newParameters;
}

void GrainStretchEngine::setPosition (double normalisedPosition)
{
    const auto region = getRegion();

    if (region.length() < minimumRegionFrames)
        return;

    // Moves the scan, not the position setting: a preview jump while the knob stays where it is.
    const auto frame = clampFinite (normalisedPosition, 0.0, 0.0, 1.0) * sample->audio.getNumSamples();
    scanOffset = juce::jlimit (0.0, region.length(), frame - region.startFrame);
}

void GrainStretchEngine::noteOn (double newPitchRatio, float newGain)
{
    if (sample == nullptr || sample->audio.getNumSamples() < (int) minimumRegionFrames || ! (sample->sampleRate > 0.0)
        || getRegion().length() < minimumRegionFrames)
        return;

    clearGrains();
    noteRatio = clampFinite (newPitchRatio, 1.0, smallestNoteRatio, largestNoteRatio);
    scanOffset = 0.0;
    gain = clampFinite (newGain, 0.0f, 0.0f, 1.0f);
    elapsed = 0.0;
    releaseGain = 1.0f;
    outputGain = 0.0f;
    spawnCountdown = 0.0;
    grainsStarted = 0;
    randomCounter = 0;
    smoothedPosition = (double) juce::jlimit (0.0f, 1.0f, parameters.grainPosition);
    releasing = false;
    spawning = true;
    active = true;
}

void GrainStretchEngine::release()
{
    if (active)
        releasing = true;
}

double GrainStretchEngine::getNormalisedPosition() const
{
    if (sample == nullptr || sample->audio.getNumSamples() < 1)
        return 0.0;

    const auto region = getRegion();
    const auto frame = std::max (1.0, region.length()) * smoothedPosition + region.startFrame
                     + (parameters.grainFreeze ? 0.0 : scanOffset);
    return juce::jlimit (0.0, 1.0, frame / sample->audio.getNumSamples());
}

int GrainStretchEngine::getNumActiveGrains() const noexcept
{
    return (int) std::count_if (grains.begin(), grains.end(), [] (const Grain& grain) { return grain.active; });
}

//==============================================================================
void GrainStretchEngine::process (const RenderRange& range)
{
    if (! active || sample == nullptr || range.buffer == nullptr || range.numSamples <= 0)
        return;

    const auto region = getRegion();

    if (region.length() < minimumRegionFrames)
    {
        endVoice();
        return;
    }

    const auto spawnInterval = sampleRate / juce::jlimit (smallestDensity, largestDensity, (double) parameters.grainDensity);
    const auto rateRatio = sample->sampleRate / sampleRate;
    const auto attackLength = std::max ((double) parameters.fadeInMs * 0.001 * sampleRate, rampSamples);
    const auto targetPosition = (double) juce::jlimit (0.0f, 1.0f, parameters.grainPosition);
    const auto positionCoefficient = 1.0 - std::exp (-1.0 / (positionGlideSeconds * sampleRate));
    const auto step = (float) (1.0 / rampSamples);
    const auto regionLength = region.length();

    const auto numFrames = sample->audio.getNumSamples();
    const auto* sourceLeft = sample->audio.getReadPointer (0);
    const auto* sourceRight = sample->audio.getReadPointer (std::min (1, sample->audio.getNumChannels() - 1));
    auto* left = range.buffer->getWritePointer (0, range.startSample);
    auto* right = range.buffer->getNumChannels() > 1 ? range.buffer->getWritePointer (1, range.startSample) : nullptr;

    for (int i = 0; i < range.numSamples; ++i)
    {
        smoothedPosition += (targetPosition - smoothedPosition) * positionCoefficient;

        // The scan travels through the source at the source's own speed.
        if (! parameters.grainFreeze && ! releasing)
        {
            scanOffset += rateRatio;

            if (parameters.loopEnabled)
            {
                if (scanOffset >= regionLength)
                    scanOffset -= regionLength;
            }
            else if (scanOffset >= regionLength)
            {
                spawning = false;
            }
        }

        if (spawning && ! releasing)
        {
            spawnCountdown -= 1.0;

            if (spawnCountdown <= 0.0)
            {
                spawnGrain (region);
                spawnCountdown += spawnInterval;
            }
        }

        if (releasing)
        {
            releaseGain -= step;

            if (releaseGain <= 0.0f)
            {
                endVoice();
                return;
            }
        }

        const auto target = (float) std::min (1.0, elapsed / attackLength) * releaseGain * gain;
        outputGain += juce::jlimit (-step, step, target - outputGain);

        auto sumLeft = 0.0f, sumRight = 0.0f;
        auto anyGrain = false;

        for (auto& grain : grains)
        {
            if (! grain.active)
                continue;

            anyGrain = true;

            // From the age before this sample's step, so that every grain starts at 0.
            const auto window = (float) (0.5 - 0.5 * grain.windowCos);
            const auto weight = window * grain.amplitude;
            sumLeft += finiteOr (readLinear (sourceLeft, numFrames, grain.readPosition), 0.0f) * weight * grain.panLeft;
            sumRight += finiteOr (readLinear (sourceRight, numFrames, grain.readPosition), 0.0f) * weight * grain.panRight;

            const auto nextCos = grain.windowCos * grain.rotationCos - grain.windowSin * grain.rotationSin;
            grain.windowSin = grain.windowSin * grain.rotationCos + grain.windowCos * grain.rotationSin;
            grain.windowCos = nextCos;
            grain.age += 1.0;
            grain.readPosition += grain.direction * grain.step;

            if (grain.age >= grain.length)
                grain.active = false;
        }

        if (! anyGrain && ! spawning)
        {
            endVoice();
            return;
        }

        left[i] += finiteOr (outputGain * sumLeft, 0.0f);

        if (right != nullptr)
            right[i] += finiteOr (outputGain * sumRight, 0.0f);

        elapsed += 1.0;
    }
}

//==============================================================================
GrainStretchEngine::Region GrainStretchEngine::getRegion() const noexcept
{
    if (sample == nullptr)
        return {};

    const auto frames = (double) sample->audio.getNumSamples();
    return { juce::jlimit (0.0, frames, (double) parameters.start * frames),
             juce::jlimit (0.0, frames, (double) parameters.end * frames) };
}

double GrainStretchEngine::nextRandom() noexcept
{
    // A counter hashed with the seed: every note replays the same values for the same seed.
    const auto counter = randomCounter++;
    auto x = (((juce::uint64) (juce::int64) parameters.grainSeed << 32) ^ counter) * 0x9e3779b1ULL + 0x9e3779b97f4a7c15ULL;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return (double) (x & 0xffffffffULL) / 4294967295.0;
}

void GrainStretchEngine::spawnGrain (const Region& region) noexcept
{
    const auto slot = std::find_if (grains.begin(), grains.end(), [] (const Grain& grain) { return ! grain.active; });

    if (slot == grains.end())
        return;

    const auto u1 = nextRandom(), u2 = nextRandom(), u3 = nextRandom(), u4 = nextRandom();
    const auto regionLength = region.length();

    auto centre = region.startFrame + smoothedPosition * regionLength + (parameters.grainFreeze ? 0.0 : scanOffset)
                + (2.0 * u1 - 1.0) * (double) juce::jlimit (0.0f, 1.0f, parameters.grainSpray) * regionLength * 0.5;

    // Spray and scan together can reach more than one region length past either end.
    if (regionLength > 1.0)
    {
        centre = region.startFrame + std::fmod (centre - region.startFrame, regionLength);

        if (centre < region.startFrame)
            centre += regionLength;
    }

    auto& grain = *slot;
    grain.length = juce::jlimit (smallestGrainMs, largestGrainMs, (double) parameters.grainSize) * 0.001 * sampleRate;

    const auto semitones = (2.0 * u2 - 1.0) * juce::jlimit (0.0, largestPitchRandomSemitones, (double) parameters.grainPitchRandom)
                         + (double) parameters.grainPitch;
    const auto ratio = juce::jlimit (smallestGrainRatio, largestGrainRatio, std::pow (2.0, semitones / 12.0) * noteRatio);
    grain.step = ratio * (sample->sampleRate / sampleRate);

    // Overlapping grains add as uncorrelated noise: the level stays put whatever the overlap.
    const auto density = juce::jlimit (smallestDensity, largestDensity, (double) parameters.grainDensity);
    const auto overlap = std::max (1.0, density * grain.length / sampleRate);
    grain.amplitude = (float) (1.0 / std::sqrt (overlap));

    const auto reversed = (double) juce::jlimit (0.0f, 1.0f, parameters.grainReverseProbability) > u3;
    grain.direction = reversed ? -1 : 1;

    // Equal-power pan, centred when the pan randomness is 0.
    const auto angle = ((u4 - 0.5) * (double) juce::jlimit (0.0f, 1.0f, parameters.grainPanRandom) + 0.5) * halfPi;
    grain.panLeft = (float) std::cos (angle);
    grain.panRight = (float) std::sin (angle);

    // The grain's midpoint passes its centre, whichever way it plays.
    grain.readPosition = centre - grain.direction * grain.step * grain.length * 0.5;
    grain.age = 0.0;
    grain.windowCos = 1.0;
    grain.windowSin = 0.0;
    grain.rotationCos = std::cos (twoPi / grain.length);
    grain.rotationSin = std::sin (twoPi / grain.length);
    grain.active = true;
    ++grainsStarted;
}

void GrainStretchEngine::clearGrains() noexcept
{
    for (auto& grain : grains)
        grain = Grain {};
}

void GrainStretchEngine::endVoice() noexcept
{
    active = releasing = spawning = false;
    clearGrains();
}

} // namespace tesseran
