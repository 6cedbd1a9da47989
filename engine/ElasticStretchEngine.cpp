#include "engine/ElasticStretchEngine.h"

#include "core/FiniteValues.h"
#include "core/SampleData.h"
#include "core/SampleRate.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace tesseran
{

namespace
{
    // The transposition range the frequency map accepts.
    constexpr double smallestFreqMultiplier = 1.0 / 32.0, largestFreqMultiplier = 32.0;

    // ELASTIC's frequency map is a plain scaling: no normalised frequency is above 1.
    constexpr float plainScalingLimit = 1.0f;

    constexpr double smallestRatio = 0.000000001;

    using Cores = std::array<ElasticStretchCore, ElasticStretchEngine::numQualities>;

    /** The cores, their random steps seeded from one draw of the system's entropy. */
    Cores coresSeededFromEntropy()
    {
        std::random_device entropy;
        const auto seed = entropy();
        return { ElasticStretchCore (seed), ElasticStretchCore (seed + 1), ElasticStretchCore (seed + 2) };
    }

}

//==============================================================================
ElasticStretchEngine::ElasticStretchEngine() : cores (coresSeededFromEntropy()) {}

std::array<ElasticStretchEngine::QualitySettings, ElasticStretchEngine::numQualities>
ElasticStretchEngine::settingsFor (double rate) noexcept
{
    // Draft 0.10 s windows every 0.04 s, Standard 0.12 s every 0.03 s, High 0.18 s every 0.045 s.
    // High is computed in single precision, which settles its sizes (7938 and 1984 at 44.1 kHz).
    // A note's priming (the frames that start before it) is spread over its onset delay: 6 ms, and
    // 8 ms for High, whose priming is the largest (four frames of its long window), so that at 96 kHz
    // its short blocks still keep well within their period.
    auto onsetDelay = [rate] (double seconds) { return (int) std::ceil (seconds * rate); };
    return { QualitySettings { (int) (rate * 0.10), (int) (rate * 0.04), onsetDelay (0.006) },
             QualitySettings { (int) (rate * 0.12), (int) (rate * 0.03), onsetDelay (0.006) },
             QualitySettings { (int) ((float) rate * 0.18f), (int) ((float) rate * 0.045f), onsetDelay (0.008) } };
}

void ElasticStretchEngine::prepare (const EngineSpec& spec)
{
    sampleRate = usableSampleRate (spec.sampleRate);
    rampSamples = declickRampSamples (sampleRate);
    fullFadeSamples = fullFadeRamps * rampSamples;
    maxBlockSize = std::max (16, spec.maximumBlockSize);
    qualitySettings = settingsFor (sampleRate);
    auto largestHistory = 0, longestOnsetDelay = 0;

    for (size_t quality = 0; quality < cores.size(); ++quality)
    {
        const auto& settings = qualitySettings[quality];
        cores[quality].configure (settings.blockSamples, settings.intervalSamples);
        largestHistory = std::max (largestHistory, cores[quality].getBlockSamples() + cores[quality].getIntervalSamples());
        longestOnsetDelay = std::max (longestOnsetDelay, settings.onsetDelaySamples);
    }

    // A replaced stream sounds through the new one's onset delay and then its fade.
    tailLength = (int) std::ceil (fullFadeSamples) + longestOnsetDelay + 1;

    for (int channel = 0; channel < ElasticStretchCore::numChannels; ++channel)
    {
        inputBuffers[(size_t) channel].assign ((size_t) (inputBlocksPerOutputBlock * (maxBlockSize + 2)), 0.0f);
        outputBuffers[(size_t) channel].assign ((size_t) maxBlockSize, 0.0f);
        primeBuffers[(size_t) channel].assign ((size_t) largestHistory, 0.0f);

        for (auto& slot : tailSlots)
            slot.audio[(size_t) channel].assign ((size_t) tailLength, 0.0f);
    }

    reset();
}

void ElasticStretchEngine::reset()
{
    for (auto& core : cores)
        core.reset();

    active = releasing = false;
    position = audible = primeTarget = feedStart = 0.0;
    direction = 1;
    noteRatio = 1.0;
    elapsed = 0.0;
    envelope.reset();
    inputFraction = 0.0;
    pendingBeforeFrames = 0;
    primePending = false;
    onsetWait = primeOutputLeft = primeOutputTotal = 0;
    fades.clear();
    inputFades.clear();

    for (auto& slot : tailSlots)
        slot.lastHeard = slot.claimedAt = -2;
}

void ElasticStretchEngine::setSample (const SampleData* newSample)
{
    // Known by its publish number: a new sample may be made at the address of a freed one.
    if (publishNumberOf (newSample) == samplePublishNumber)
        return;

    // The old sound fades out from the synthesis already made for it, which needs nothing of the old
    // sample. Without a new sample nothing more is rendered, so the voice ends here.
    if (active && newSample != nullptr)
        fadeOutMainStream (fullFadeSamples, true);
    else
        endVoice();

    sample = newSample;
    samplePublishNumber = publishNumberOf (newSample);
    primePending = false;

    if (! fades.isSounding())
        endVoice();
}

void ElasticStretchEngine::setParameters (const EngineParameterBlock& newParameters)
{
    parameters = newParameters;
}

void ElasticStretchEngine::setPosition (double normalisedPosition)
{
    const auto region = getPlayRegion();

    if (! region.usable)
        return;

    const auto fraction = clampFinite (normalisedPosition, 0.0, 0.0, 1.0);
    const auto wanted = fraction * (double) sample->audio.getNumSamples();
    const auto target = wanted < region.startFrame ? region.startFrame : std::min (region.endFrame - 1.0, wanted);

    if (active && fades.isMainRunning())
    {
        // The new position fades in as the old one fades out; a note that has not sounded yet just
        // starts at the new position.
        if (fadeOutMainStream (fullFadeSamples, false, onsetDelayOf (coreIndex)))
            fades.fadeIn (fullFadeSamples);

        primePending = true;
    }

    primeTarget = audible = position = target;
}

void ElasticStretchEngine::noteOn (double pitchRatio, float newGain)
{
    // A host may play before it prepares: cores without a window have nothing to play with.
    if (! isPrepared() || sample == nullptr || ! (sample->sampleRate > 0.0) || sample->audio.getNumSamples() < (int) PlayRegion::minimumRegionFrames)
        return;

    const auto region = getPlayRegion();

    if (! region.usable)
        return;

    // A sounding voice is replaced: it fades out (in what its release had left when releasing) while
    // the new note's attack fades it in.
    const auto quality = juce::jlimit (0, numQualities - 1, parameters.elasticQuality);

    if (active)
        fadeOutMainStream (releasing ? rampSamples : fullFadeSamples, false, onsetDelayOf (quality));

    fades.startMain();
    coreIndex = quality;
    direction = parameters.reverse ? -1 : 1;
    primeTarget = audible = position = direction > 0 ? region.startFrame : region.endFrame - 1.0;
    primePending = true;
    noteRatio = clampFinite (pitchRatio, 1.0, 0.05, 16.0);
    envelope.start (clampFinite (newGain, 0.0f, 0.0f, 1.0f));
    elapsed = 0.0;
    inputFraction = 0.0;
    releasing = false;
    active = true;
}

void ElasticStretchEngine::release()
{
    if (active)
        releasing = true;
}

double ElasticStretchEngine::getNormalisedPosition() const
{
    if (sample == nullptr || sample->audio.getNumSamples() <= 0)
        return 0.0;

    return juce::jlimit (0.0, 1.0, audible / (double) sample->audio.getNumSamples());
}

//==============================================================================
void ElasticStretchEngine::process (const RenderRange& range)
{
    if (! active || sample == nullptr || range.buffer == nullptr || range.numSamples <= 0)
        return;

    const auto region = getPlayRegion();

    if (! region.usable && fades.isMainRunning())
        fadeOutMainStream (fullFadeSamples, true);

    const auto ratio = getTimeRatio();

    if (fades.isMainRunning())
    {
        updateCoreSettings();

        if (primePending)
            primeCore (region);
    }

    const Shape shape { std::max ((double) parameters.fadeInMs * 0.001 * sampleRate, rampSamples),
                        std::max ((double) parameters.fadeOutMs * 0.001 * sampleRate, rampSamples),
                        (float) (1.0 / rampSamples) };

    for (int done = 0; done < range.numSamples;)
    {
        auto chunk = std::min (maxBlockSize, range.numSamples - done);
        const auto mainRuns = fades.isMainRunning();

        // Until the note is heard, only the streams that fade out sound while the core is primed.
        if (mainRuns && onsetWait > 0)
        {
            chunk = std::min (chunk, onsetWait);
            onsetWait -= chunk;
            continuePrime (region, ratio);
            renderFadingTails (range, done, chunk);
            done += chunk;
            continue;
        }

        if (mainRuns)
            runCore (chunk, region, ratio);

        if (! renderChunk (range, done, chunk, mainRuns, region, ratio, shape))
            return;

        done += chunk;
    }
}

bool ElasticStretchEngine::renderChunk (const RenderRange& range, int offset, int chunk, bool mainRuns,
                                        const PlayRegion& region, double ratio, const Shape& shape) noexcept
{
    auto* left = range.buffer->getWritePointer (0, range.startSample + offset);
    auto* right = range.buffer->getNumChannels() > 1 ? range.buffer->getWritePointer (1, range.startSample + offset) : nullptr;

    for (int i = 0; i < chunk; ++i)
    {
        if (! followGains (region, ratio, shape))
        {
            endVoice();
            return false;
        }

        auto outLeft = 0.0f, outRight = 0.0f;

        if (mainRuns)
        {
            const auto level = envelope.getOutputGain() * fades.nextMainGain();
            outLeft = level * outputBuffers[0][(size_t) i];
            outRight = level * outputBuffers[1][(size_t) i];
        }

        mixFadingTails (outLeft, outRight);
        left[i] += finiteOr (outLeft, 0.0f);

        if (right != nullptr)
            right[i] += finiteOr (outRight, 0.0f);

        elapsed += 1.0;
        ++clock;

        if (mainRuns && fades.isMainRunning())
            followAudible (region, ratio);

        if (! fades.isSounding())
        {
            endVoice();
            return false;
        }
    }

    return true;
}

bool ElasticStretchEngine::followGains (const PlayRegion& region, double ratio, const Shape& shape) noexcept
{
    auto level = std::min (1.0, elapsed / shape.attackLength);

    // Without a loop the sound fades out as the position being heard nears the region's end.
    if (! region.loopUsable)
    {
        const auto distance = direction > 0 ? region.endFrame - audible : audible - region.startFrame;
        level *= juce::jlimit (0.0, 1.0, std::max (0.0, distance) / std::max (smallestRatio, ratio) / shape.fadeOutLength);
    }

    if (releasing && ! envelope.advanceRelease (shape.step))
        return false;

    envelope.follow ((float) level, shape.step);
    return true;
}

void ElasticStretchEngine::mixFadingTails (float& left, float& right) noexcept
{
    fades.renderFading (envelope.getReleaseGain(), [this, &left, &right] (TailStream& tail, float level)
    {
        auto& slot = tailSlots[(size_t) tail.slot];

        if (tail.position < tailLength)
        {
            left += level * slot.audio[0][(size_t) tail.position];
            right += level * slot.audio[1][(size_t) tail.position];
        }

        ++tail.position;
        slot.lastHeard = clock;
    });
}

void ElasticStretchEngine::followAudible (const PlayRegion& region, double ratio) noexcept
{
    audible += direction * ratio;

    if (region.loopUsable)
    {
        if (direction > 0 ? audible >= region.loopEndFrame : audible < region.loopStartFrame)
            audible = region.wrapIntoLoop (audible);

        return;
    }

    // Past the region's end the core was fed silence while the end faded; once the end is heard and
    // faded, the main stream is over.
    const auto reachedEnd = direction > 0 ? audible >= region.endFrame : audible <= region.startFrame;

    if (reachedEnd && envelope.getOutputGain() <= silentGain)
        fades.endMain ({}, 0.0f, fullFadeSamples);
}

//==============================================================================
void ElasticStretchEngine::updateCoreSettings() noexcept
{
    // The core keeps frequencies in cycles per sample: a source at another rate than the engine's
    // would come out transposed by their ratio, so the map corrects for it. That ratio also feeds the
    // core more or less input than the stretch alone: the core is told it is a resampling.
    const auto pitch = std::pow (2.0, (double) finiteOr (parameters.elasticPitch, 0.0f) / 12.0);
    const auto multiplier = juce::jlimit (smallestFreqMultiplier, largestFreqMultiplier, pitch * noteRatio * getResampling());

    auto& core = currentCore();
    core.setFreqMultiplier ((float) multiplier);
    core.setFreqTonalityLimit (plainScalingLimit);
    core.setResampling ((float) getResampling());
}

void ElasticStretchEngine::primeCore (const PlayRegion& region) noexcept
{
    // The core hears an input frame at the middle of an analysis window that ends half a window later,
    // and sounds it at the middle of a synthesis window, half a window after the block starts. So the
    // input runs (window / 2) x (1 + ratio) frames ahead of what is heard. Blocks that started before the
    // note would reach into its first samples too: they are computed and their output dropped, so the
    // first sample is heard at full overlap. The core's output lags its blocks by its output delay,
    // which the priming plays through as well.
    auto& core = currentCore();
    const auto ratio = getTimeRatio();
    const auto window = core.getBlockSamples();
    const auto interval = core.getIntervalSamples();
    const auto earlierBlocks = (window + interval - 1) / interval - 1;
    const auto lead = (int) std::lround (0.5 * window + ratio * (0.5 * window - earlierBlocks * interval));
    const auto historyCount = window + interval;
    const auto firstIndex = lead - historyCount;
    const auto framesBefore = std::min (lead, 0) - firstIndex;

    feedStart = position = primeTarget;
    inputFades.clear();
    inputFades.startMain();
    inputFraction = 0.0;
    pendingBeforeFrames = 0;

    float* history[] = { primeBuffers[0].data(), primeBuffers[1].data() };

    // Feed stream index j is frame start + j x direction; before the start (j < 0) it is the region's
    // frames that lead up to it (silence before the region), from the start on it is the input feed.
    for (int i = 0; i < framesBefore; ++i)
        for (int channel = 0; channel < ElasticStretchCore::numChannels; ++channel)
            history[channel][i] = readFeedFrame (channel, feedStart + (firstIndex + i) * direction, region);

    float* rest[] = { history[0] + framesBefore, history[1] + framesBefore };
    readInput (rest, historyCount - framesBefore, region);
    pendingBeforeFrames = std::max (0, -lead);

    core.seek (history, historyCount, ratio);
    primeOutputLeft = primeOutputTotal = earlierBlocks * interval + core.getOutputDelay();
    onsetWait = onsetDelayOf (coreIndex);
    audible = primeTarget;
    primePending = false;
}

void ElasticStretchEngine::continuePrime (const PlayRegion& region, double ratio) noexcept
{
    // The priming output spreads evenly over the wait, in the chunks a single call would use: the core
    // spreads each block's work over the output that leads up to it, so each block of the wait runs its
    // share of the priming blocks' work. Once the wait is over, whatever is left runs. The note-on
    // block has also seeked the core (which starts it afresh and transforms the first block's earlier
    // frame), which costs about a third of one core block's work when it meets the core's memory cold,
    // as after other work: it counts as that much priming output, so the note-on block runs that much
    // less of the rest.
    const auto setupOutput = (juce::int64) currentCore().getIntervalSamples() / 3;
    const auto onsetDelay = onsetDelayOf (coreIndex);
    const auto waited = (juce::int64) (onsetDelay - onsetWait);
    const auto share = (primeOutputTotal + setupOutput) * waited / std::max (1, onsetDelay) - setupOutput;
    const auto due = onsetWait > 0 ? (int) std::max ((juce::int64) 0, share) : primeOutputTotal;

    for (auto done = primeOutputTotal - primeOutputLeft; done < due;)
    {
        const auto chunk = std::min (maxBlockSize, due - done);
        runCore (chunk, region, ratio);
        primeOutputLeft -= chunk;
        done += chunk;
    }
}

void ElasticStretchEngine::renderFadingTails (const RenderRange& range, int offset, int chunk) noexcept
{
    auto* left = range.buffer->getWritePointer (0, range.startSample + offset);
    auto* right = range.buffer->getNumChannels() > 1 ? range.buffer->getWritePointer (1, range.startSample + offset) : nullptr;

    for (int i = 0; i < chunk; ++i)
    {
        auto outLeft = 0.0f, outRight = 0.0f;
        mixFadingTails (outLeft, outRight);
        left[i] += finiteOr (outLeft, 0.0f);

        if (right != nullptr)
            right[i] += finiteOr (outRight, 0.0f);

        ++clock;
    }
}

void ElasticStretchEngine::runCore (int numOutput, const PlayRegion& region, double ratio) noexcept
{
    // In chunks of at most one block, so the input fits its buffers; the last chunk's output stays
    // in outputBuffers.
    auto& core = currentCore();
    float* inputs[] = { inputBuffers[0].data(), inputBuffers[1].data() };
    float* outputs[] = { outputBuffers[0].data(), outputBuffers[1].data() };

    for (int done = 0; done < numOutput;)
    {
        const auto chunk = std::min (maxBlockSize, numOutput - done);
        const auto wanted = chunk * ratio + inputFraction;
        auto inputCount = (int) wanted;
        inputFraction = wanted - inputCount;
        inputCount = std::min (inputCount, (int) inputBuffers[0].size());
        readInput (inputs, inputCount, region);
        core.process (inputs, inputCount, outputs, chunk);
        done += chunk;
    }
}

void ElasticStretchEngine::readInput (float* const* destination, int count, const PlayRegion& region) noexcept
{
    // A loop crossfades only with audio the sample holds: a looping head never leaves the sample, so
    // it reads the sample itself, also outside the region.
    const auto crossfade = region.loopUsable ? region.loopCrossfade (sample->audio.getNumSamples(), direction,
                                                                     std::min (fullFadeSamples, 0.5 * region.loopLength()), 1.0)
                                             : PlayRegion::LoopCrossfade {};

    for (int k = 0; k < count; ++k)
    {
        if (pendingBeforeFrames > 0)
        {
            const auto before = feedStart - (double) pendingBeforeFrames * direction;
            --pendingBeforeFrames;

            for (int channel = 0; channel < ElasticStretchCore::numChannels; ++channel)
                destination[channel][k] = readFeedFrame (channel, before, region);

            continue;
        }

        const auto mainGain = inputFades.nextMainGain();
        auto first = mainGain * (region.loopUsable ? readSourceFrame (0, position) : readFeedFrame (0, position, region));
        auto second = mainGain * (region.loopUsable ? readSourceFrame (1, position) : readFeedFrame (1, position, region));

        inputFades.renderFading (1.0f, [this, &first, &second] (ReadHead& head, float level)
        {
            first += level * readSourceFrame (0, head.position);
            second += level * readSourceFrame (1, head.position);
            head.position += head.direction;
        });

        destination[0][k] = first;
        destination[1][k] = second;
        position += direction;

        if (region.loopUsable)
            followLoop (region, crossfade);
    }
}

void ElasticStretchEngine::followLoop (const PlayRegion& region, const PlayRegion::LoopCrossfade& crossfade) noexcept
{
    // The loop repeats exactly once per loop length. A lead-in starts once no more frames of the loop
    // are left than it lasts: the head moves a loop length back, before the loop's start, while the
    // head that played the loop's last frames fades out. A tail starts at the loop's end, where the
    // head that ran past it fades out over the loop's start. `position` is the next frame to read;
    // played backward the loop holds its start frame, not its end frame.
    if (direction > 0 ? position < region.loopEndFrame : position >= region.loopStartFrame)
    {
        const auto framesLeft = direction > 0 ? region.loopEndFrame - position : position - region.loopStartFrame + 1.0;

        if (crossfade.leadIn && framesLeft <= crossfade.frames)
        {
            replaceReadHead (framesLeft);
            position -= direction * region.loopLength();
        }

        return;
    }

    // A head that has just run past the end fades out over a tail; one that a jump left further out,
    // or a loop without audio beside it, wraps plainly.
    const auto framesPast = direction > 0 ? position - region.loopEndFrame : region.loopStartFrame - position;

    if (! crossfade.leadIn && crossfade.frames > 0.0 && framesPast < 1.0)
        replaceReadHead (crossfade.frames);

    position = region.wrapIntoLoop (position);
}

void ElasticStretchEngine::replaceReadHead (double crossfadeFrames) noexcept
{
    inputFades.fadeOut ({ position, direction }, inputFades.getMainGain(), crossfadeFrames);
    inputFades.fadeIn (crossfadeFrames);
}

float ElasticStretchEngine::readFeedFrame (int channel, double framePosition, const PlayRegion& region) const noexcept
{
    // Outside the region the core is fed silence: before the start while priming a note, past the end
    // while its tail plays out.
    if (! (framePosition >= region.startFrame && framePosition < region.endFrame))
        return 0.0f;

    return readSourceFrame (channel, framePosition);
}

float ElasticStretchEngine::readSourceFrame (int channel, double framePosition) const noexcept
{
    const auto numFrames = sample->audio.getNumSamples();
    const auto numChannels = sample->audio.getNumChannels();

    // Also false for NaN.
    if (numChannels <= 0 || ! (framePosition >= 0.0 && framePosition < (double) numFrames))
        return 0.0f;

    const auto value = sample->audio.getSample (std::min (channel, numChannels - 1), (int) framePosition);
    return finiteOr (value, 0.0f);
}

//==============================================================================
bool ElasticStretchEngine::fadeOutMainStream (double fadeSamples, bool endMain, int newStreamDelay) noexcept
{
    const auto level = heardLevel();
    const auto kept = fades.isMainRunning() && ! primePending && level > (float) (1.0 / std::max (1.0, fadeSamples));
    TailStream tail;

    if (kept)
    {
        tail.slot = claimTailSlot();
        auto& slot = tailSlots[(size_t) tail.slot];
        float* audio[] = { slot.audio[0].data(), slot.audio[1].data() };
        currentCore().copyPendingOutput (audio, tailLength);
    }

    // A stream replaced by a new one (a note, a jump) holds its level until the new one is heard.
    if (endMain)
        fades.endMain (tail, kept ? level : 0.0f, fadeSamples);
    else if (kept)
        fades.fadeOut (tail, level, fadeSamples, newStreamDelay);

    return kept;
}

int ElasticStretchEngine::claimTailSlot() noexcept
{
    // A slot is free when no fading stream read it at the last sample and none was put there since:
    // at most maximumFadingTails streams fade at once, and one more slot is always left.
    for (int i = 0; i < (int) tailSlots.size(); ++i)
    {
        auto& slot = tailSlots[(size_t) i];

        if (slot.lastHeard < clock - 1 && slot.claimedAt != clock)
        {
            slot.claimedAt = clock;
            return i;
        }
    }

    return 0;
}

void ElasticStretchEngine::endVoice() noexcept
{
    active = releasing = false;
    primePending = false;
    onsetWait = 0;
    fades.clear();
    inputFades.clear();
}

//==============================================================================
PlayRegion ElasticStretchEngine::getPlayRegion() const noexcept
{
    return PlayRegion::of (sample != nullptr ? sample->audio.getNumSamples() : 0, parameters);
}

double ElasticStretchEngine::getSourceRate() const noexcept
{
    return sample != nullptr && sample->sampleRate > 0.0 ? sample->sampleRate : sampleRate;
}

double ElasticStretchEngine::getResampling() const noexcept
{
    return getSourceRate() / sampleRate;
}

double ElasticStretchEngine::getTimeRatio() const noexcept
{
    return getResampling() / clampFinite ((double) parameters.elasticTime, 1.0, 0.25, 4.0);
}

} // namespace tesseran
