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
    constexpr double positionGlideSeconds = 0.05;

    constexpr double smallestGrainMs = 5.0, largestGrainMs = 500.0;
    constexpr double smallestDensity = 1.0, largestDensity = 100.0;
    constexpr double largestPitchRandomSemitones = 24.0;
    constexpr double smallestGrainRatio = 1.0 / 32.0, largestGrainRatio = 32.0;
    constexpr double smallestNoteRatio = 0.05, largestNoteRatio = 16.0;

    constexpr double halfPi = juce::MathConstants<double>::halfPi;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    /** Where a looping grain that makes numReads reads, `velocity` frames apart, reads first, and
        whether all of its reads lie inside the sample there.

        A grain that would run across an edge of the sample, where the loop goes on from its other
        end, reads the same place whole loop lengths away instead, where the sample holds all of it:
        the audio beside the loop's other end, as a grain at a loop inside the sample reads, so that
        the grains around the wrap crossfade it. Where the sample holds too little there (less audio
        beyond the loop than the grain reaches, a loop over the whole sample, a sample shorter than
        the grain), the grain stays where it is, at its own time of the loop: moved anywhere else, it
        would sound audio from another time of the loop. A grain inside the sample stays where it is. */
    struct GrainPlace
    {
        double firstRead = 0.0;
        bool inside = true;
    };

    GrainPlace placeInsideSample (double firstRead, double velocity, int numReads, int numFrames, double loopLength) noexcept
    {
        const auto lastRead = firstRead + (numReads - 1) * velocity;
        const auto lowest = std::min (firstRead, lastRead), highest = std::max (firstRead, lastRead);
        const auto frames = (double) numFrames;
        const auto inside = [&] (double shift) { return lowest + shift >= 0.0 && highest + shift < frames; };

        if (inside (0.0))
            return { firstRead, true };

        // Up from below the first frame, or down from beyond the last.
        const auto loopShift = lowest < 0.0 ? std::ceil (-lowest / loopLength) * loopLength
                                            : -(std::floor ((highest - frames) / loopLength) + 1.0) * loopLength;

        if (inside (loopShift))
            return { firstRead + loopShift, true };

        return { firstRead, false };
    }
}

//==============================================================================
void GrainStretchEngine::prepare (const EngineSpec& spec)
{
    sampleRate = usableSampleRate (spec.sampleRate);
    rampSamples = declickRampSamples (sampleRate);

    // No grain is shorter than a chunk, so that a slot changes hands at most once per chunk.
    chunkLength = juce::jlimit (1, largestChunk, (int) (smallestGrainMs * 0.001 * sampleRate));
    reset();
}

void GrainStretchEngine::reset()
{
    clock = 0;
    clearGrains();
    fades.clear();
    active = releasing = spawning = false;
    noteRatio = 1.0;
    smoothedPosition = 0.0;
    envelope.reset();
    restartNote();
}

void GrainStretchEngine::restartNote() noexcept
{
    // A note starts the scan, the first grain and the random sequence from the beginning.
    scanOffset = 0.0;
    elapsed = 0.0;
    spawnCountdown = 0.0;
    randomCounter = 0;
}

void GrainStretchEngine::setSample (const SampleData* newSample)
{
    if (publishNumberOf (newSample) == samplePublishNumber)
        return;

    // The old sample may be freed from now on (and a new one made at its address), so nothing that
    // reads it may sound on.
    sample = newSample;
    samplePublishNumber = publishNumberOf (newSample);
    active = releasing = spawning = false;
    clearGrains();
    fades.clear();
}

void GrainStretchEngine::setParameters (const EngineParameterBlock& newParameters)
{
    parameters = newParameters;
}

void GrainStretchEngine::setPosition (double normalisedPosition)
{
    const auto region = getRegion();

    if (! region.usable)
        return;

    // Moves the scan, not the position setting: a preview jump while the knob stays where it is.
    const auto frame = clampFinite (normalisedPosition, 0.0, 0.0, 1.0) * sample->audio.getNumSamples();
    scanOffset = juce::jlimit (0.0, region.length(), frame - region.startFrame);
}

void GrainStretchEngine::noteOn (double newPitchRatio, float newGain)
{
    if (sample == nullptr || ! (sample->sampleRate > 0.0) || ! getRegion().usable)
        return;

    // The grains of a sounding note fade out under the new one instead of stopping dead.
    if (active)
        fadeOutSoundingGrains();
    else
        fades.clear();

    clearGrains();
    fades.startMain();

    noteRatio = clampFinite (newPitchRatio, 1.0, smallestNoteRatio, largestNoteRatio);
    envelope.start (clampFinite (newGain, 0.0f, 0.0f, 1.0f));
    restartNote();
    smoothedPosition = (double) juce::jlimit (0.0f, 1.0f, parameters.grainPosition);
    firstPass = true;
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

//==============================================================================
void GrainStretchEngine::process (const RenderRange& range)
{
    if (! active || sample == nullptr || range.buffer == nullptr || range.numSamples <= 0)
        return;

    const auto region = getRegion();

    if (! region.usable)
    {
        endVoice();
        return;
    }

    const auto source = viewOf (region);
    auto* left = range.buffer->getWritePointer (0, range.startSample);
    auto* right = range.buffer->getNumChannels() > 1 ? range.buffer->getWritePointer (1, range.startSample) : nullptr;

    for (int done = 0; done < range.numSamples;)
    {
        std::fill (hasEndingGrain.begin(), hasEndingGrain.end(), false);
        const auto plan = planChunk (region, std::min (chunkLength, range.numSamples - done));
        const auto n = plan.numSamples;

        std::fill (noteLeft.begin(), noteLeft.begin() + n, 0.0f);
        std::fill (noteRight.begin(), noteRight.begin() + n, 0.0f);

        // Slot by slot, so that every sample adds its grains in slot order.
        for (size_t slot = 0; slot < grains.size(); ++slot)
        {
            if (hasEndingGrain[slot])
                renderGrain (endingGrains[slot], source, n);

            renderGrain (grains[slot], source, n);
        }

        for (int i = 0; i < n; ++i)
        {
            auto outLeft = outputGains[(size_t) i] * noteLeft[(size_t) i];
            auto outRight = outputGains[(size_t) i] * noteRight[(size_t) i];

            if (fades.isFading())
            {
                const auto now = clock + i;
                fades.renderFading (releaseGains[(size_t) i], [&] (FadingGrains& replaced, float level)
                                    { renderFadingGrains (replaced, level, source, now, outLeft, outRight); });
            }

            left[done + i] += finiteOr (outLeft, 0.0f);

            if (right != nullptr)
                right[done + i] += finiteOr (outRight, 0.0f);
        }

        clock += n;
        done += n;

        if (plan.voiceEnds)
        {
            endVoice();
            return;
        }
    }
}

GrainStretchEngine::ChunkPlan GrainStretchEngine::planChunk (const PlayRegion& region, int numSamples) noexcept
{
    const auto spawnInterval = sampleRate / juce::jlimit (smallestDensity, largestDensity, (double) parameters.grainDensity);
    const auto rateRatio = sample->sampleRate / sampleRate;
    const auto attackLength = std::max ((double) parameters.fadeInMs * 0.001 * sampleRate, rampSamples);
    const auto targetPosition = (double) juce::jlimit (0.0f, 1.0f, parameters.grainPosition);
    const auto positionCoefficient = 1.0 - std::exp (-1.0 / (positionGlideSeconds * sampleRate));
    const auto step = (float) (1.0 / rampSamples);
    const auto regionLength = region.length();

    for (int i = 0; i < numSamples; ++i)
    {
        smoothedPosition += (targetPosition - smoothedPosition) * positionCoefficient;

        // The scan travels through the source at the source's own speed.
        if (! parameters.grainFreeze && ! releasing)
        {
            scanOffset += rateRatio;

            if (parameters.loopEnabled)
            {
                if (scanOffset >= regionLength)
                {
                    scanOffset -= regionLength;
                    firstPass = false;
                }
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
                spawnGrain (region, i);
                spawnCountdown += spawnInterval;
            }
        }

        if (releasing && ! envelope.advanceRelease (step))
            return { i, true };

        const auto outputGain = envelope.follow ((float) std::min (1.0, elapsed / attackLength), step);

        // Without a loop the note ends once the scan has passed the region and the last grain is over,
        // and the grains of a note it replaced have faded.
        if (latestEnd <= clock + i && ! spawning && ! fades.isFading())
            return { i, true };

        outputGains[(size_t) i] = outputGain;
        releaseGains[(size_t) i] = envelope.getReleaseGain();
        elapsed += 1.0;
    }

    return { numSamples, false };
}

void GrainStretchEngine::renderGrain (Grain& grain, const SourceView& source, int numSamples) noexcept
{
    if (! grain.active)
        return;

    const auto chunkEnd = clock + numSamples;
    const auto from = (int) (std::max (grain.startClock, clock) - clock);
    const auto to = (int) (std::min (grain.endClock, chunkEnd) - clock);

    // The running state in locals: the sums are floats like some of the grain's fields, so writing
    // them would otherwise make the compiler reload the grain from memory on every sample.
    auto windowCos = grain.windowCos, windowSin = grain.windowSin, readPosition = grain.readPosition;
    const auto rotationCos = grain.rotationCos, rotationSin = grain.rotationSin, velocity = grain.velocity;
    const auto amplitude = grain.amplitude, panLeft = grain.panLeft, panRight = grain.panRight;

    // Sounds the grain up to runEnd, reading with `readAt`.
    auto i = from;
    const auto sound = [&] (int runEnd, auto&& readAt)
    {
        for (; i < runEnd; ++i)
        {
            // From the age before this sample's step, so that every grain starts at 0.
            const auto weight = (float) (0.5 - 0.5 * windowCos) * amplitude;
            auto readLeft = 0.0f, readRight = 0.0f;
            readAt (readPosition, readLeft, readRight);
            noteLeft[(size_t) i] += readLeft * weight * panLeft;
            noteRight[(size_t) i] += readRight * weight * panRight;

            const auto nextCos = windowCos * rotationCos - windowSin * rotationSin;
            windowSin = windowSin * rotationCos + windowCos * rotationSin;
            windowCos = nextCos;
            readPosition += velocity;
        }
    };

    // A looping grain that runs beyond the sample goes on around the loop, or around the crossfaded
    // loop: in runs that keep one offset between its position and where it reads, so that the inner
    // loop stays as simple.
    while (i < to)
    {
        if (grain.readsCrossfadedLoop && source.hasCrossfadedLoop())
        {
            const auto run = source.crossfadedRunAt (readPosition, velocity);
            const auto passOffset = run.passOffset;

            if (run.fades)
                sound (i + std::min (to - i, run.numReads), [&source, passOffset] (double position, float& l, float& r)
                       { source.readFade (position + passOffset, l, r); });
            else
                sound (i + std::min (to - i, run.numReads), [&source, passOffset] (double position, float& l, float& r)
                       { source.readFrame (position + passOffset, l, r); });
        }
        else
        {
            const auto readOffset = source.readPositionOf (readPosition) - readPosition;
            sound (i + std::min (to - i, source.samplesAtOneOffset (readPosition, velocity)),
                   [&source, readOffset] (double position, float& l, float& r) { source.readFrame (position + readOffset, l, r); });
        }
    }

    grain.windowCos = windowCos;
    grain.windowSin = windowSin;
    grain.readPosition = readPosition;

    if (grain.endClock <= chunkEnd)
        grain.active = false;
}

void GrainStretchEngine::renderFadingGrains (FadingGrains& replaced, float level, const SourceView& source,
                                             juce::int64 now, float& left, float& right) noexcept
{
    // One sample of every replaced grain still sounding; a grain that has run its length drops out.
    auto sumLeft = 0.0f, sumRight = 0.0f;

    for (int g = 0; g < replaced.count;)
    {
        auto& grain = replaced.grains[(size_t) g];

        if (grain.endClock <= now)
        {
            grain = replaced.grains[(size_t) --replaced.count];
            continue;
        }

        const auto weight = (float) (0.5 - 0.5 * grain.windowCos) * grain.amplitude;
        auto readLeft = 0.0f, readRight = 0.0f;
        source.read (grain.readPosition, grain.readsCrossfadedLoop, readLeft, readRight);
        sumLeft += readLeft * weight * grain.panLeft;
        sumRight += readRight * weight * grain.panRight;

        const auto nextCos = grain.windowCos * grain.rotationCos - grain.windowSin * grain.rotationSin;
        grain.windowSin = grain.windowSin * grain.rotationCos + grain.windowCos * grain.rotationSin;
        grain.windowCos = nextCos;
        grain.readPosition += grain.velocity;
        ++g;
    }

    left += level * sumLeft;
    right += level * sumRight;
}

//==============================================================================
PlayRegion GrainStretchEngine::getRegion() const noexcept
{
    return PlayRegion::of (sample != nullptr ? sample->audio.getNumSamples() : 0, parameters);
}

GrainStretchEngine::SourceView GrainStretchEngine::viewOf (const PlayRegion& region) const noexcept
{
    // GRAIN loops its region.
    return { sample->audio.getReadPointer (0),
             sample->audio.getNumChannels() > 1 ? sample->audio.getReadPointer (1) : nullptr,
             sample->audio.getNumSamples(),
             region.startFrame, parameters.loopEnabled ? region.endFrame : region.startFrame };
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

void GrainStretchEngine::spawnGrain (const PlayRegion& region, int chunkOffset) noexcept
{
    // The first slot whose grain has ended by this sample; with all 64 sounding the grain is lost.
    const auto now = clock + chunkOffset;
    const auto free = std::find_if (grains.begin(), grains.end(), [now] (const Grain& grain)
                                    { return ! grain.active || grain.endClock <= now; });

    if (free == grains.end())
        return;

    // A grain that ended earlier in this chunk has not been rendered yet: keep it for the chunk.
    const auto slot = (size_t) (free - grains.begin());

    if (free->active && free->endClock > clock)
    {
        endingGrains[slot] = *free;
        hasEndingGrain[slot] = true;
    }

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

    Grain grain;
    const auto semitones = (2.0 * u2 - 1.0) * juce::jlimit (0.0, largestPitchRandomSemitones, (double) parameters.grainPitchRandom)
                         + (double) parameters.grainPitch;
    const auto ratio = juce::jlimit (smallestGrainRatio, largestGrainRatio, std::pow (2.0, semitones / 12.0) * noteRatio);
    const auto step = ratio * (sample->sampleRate / sampleRate);

    const auto length = juce::jlimit (smallestGrainMs, largestGrainMs, (double) parameters.grainSize) * 0.001 * sampleRate;

    // Overlapping grains add as uncorrelated noise: the level stays put whatever the overlap.
    const auto density = juce::jlimit (smallestDensity, largestDensity, (double) parameters.grainDensity);
    const auto overlap = std::max (1.0, density * length / sampleRate);
    grain.amplitude = (float) (1.0 / std::sqrt (overlap));

    const auto reversed = (double) juce::jlimit (0.0f, 1.0f, parameters.grainReverseProbability) > u3;
    const auto direction = reversed ? -1 : 1;

    // Equal-power pan, centred when the pan randomness is 0.
    const auto angle = ((u4 - 0.5) * (double) juce::jlimit (0.0f, 1.0f, parameters.grainPanRandom) + 0.5) * halfPi;
    grain.panLeft = (float) std::cos (angle);
    grain.panRight = (float) std::sin (angle);

    // The grain's midpoint passes its centre, whichever way it plays. On a note's first pass through
    // the region no grain starts reading before the region's start (or, reversed, after its end),
    // where nothing of the note has played yet: its first grains start at once, from the region's
    // edge, and their windows' rise is the note's attack.
    grain.readPosition = centre - direction * step * length * 0.5;

    if (firstPass && smoothedPosition * regionLength + (parameters.grainFreeze ? 0.0 : scanOffset) >= regionLength)
        firstPass = false;

    if (firstPass || ! parameters.loopEnabled)
        grain.readPosition = direction > 0 ? std::max (grain.readPosition, region.startFrame)
                                           : std::min (grain.readPosition, region.endFrame - 1.0);
    grain.velocity = direction * step;

    // A looping grain that would run across the sample's edge, where the loop jumps, reads the same
    // place of the loop where the sample holds audio on either side, if it has such a place; else it
    // reads the loop with its wrap crossfaded over whatever audio the sample holds beside the loop.
    if (parameters.loopEnabled)
    {
        const auto place = placeInsideSample (grain.readPosition, grain.velocity, (int) std::ceil (length),
                                              sample->audio.getNumSamples(), regionLength);
        grain.readPosition = place.firstRead;
        grain.readsCrossfadedLoop = ! place.inside && viewOf (region).hasCrossfadedLoop();
    }

    grain.rotationCos = std::cos (twoPi / length);
    grain.rotationSin = std::sin (twoPi / length);

    // It sounds until its age reaches its length: ceil (length) samples.
    grain.startClock = now;
    grain.endClock = now + (juce::int64) std::ceil (length);
    grain.active = true;

    *free = grain;
    latestEnd = std::max (latestEnd, grain.endClock);
}

void GrainStretchEngine::fadeOutSoundingGrains() noexcept
{
    // The sounding grains go on as one stream, from the level they are heard at.
    replacedGrains.count = 0;

    for (const auto& grain : grains)
        if (grain.active && grain.endClock > clock)
            replacedGrains.grains[(size_t) replacedGrains.count++] = grain;

    if (replacedGrains.count > 0)
        fades.fadeOut (replacedGrains, envelope.getOutputGain() * fades.getMainGain(), rampSamples);
}

void GrainStretchEngine::clearGrains() noexcept
{
    for (auto& grain : grains)
        grain = Grain {};

    std::fill (hasEndingGrain.begin(), hasEndingGrain.end(), false);
    latestEnd = clock;
}

void GrainStretchEngine::endVoice() noexcept
{
    active = releasing = spawning = false;
    clearGrains();
    fades.clear();
}

} // namespace tesseran
