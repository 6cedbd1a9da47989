#include "engine/CloudCachePlayer.h"

#include "core/FiniteValues.h"
#include "core/SampleData.h"
#include "engine/WorkBuffer.h"

#include <algorithm>
#include <cmath>

namespace tesseran
{

namespace
{
    constexpr int smallestScratchSamples = 16;
    constexpr double unpitchedTolerance = 0.0001;
    constexpr double smallestPitchRatio = 0.05, largestPitchRatio = 16.0;

    juce::int64 idOf (const CloudRenderCache::View* view) noexcept
    {
        return view != nullptr ? view->id : 0;
    }

    // Frames of the View that are ready to read; the render thread publishes them with release.
    int renderedFramesOf (const CloudRenderCache::View* view) noexcept
    {
        return view != nullptr ? view->renderedFrames.load (std::memory_order_acquire) : 0;
    }
}

//==============================================================================
void CloudCachePlayer::prepare (const EngineSpec& spec)
{
    sampleRate = usableSampleRate (spec.sampleRate);
    rampSamples = declickRampSamples (sampleRate);

    sizeWorkBuffer (scratch, 2, std::max (smallestScratchSamples, spec.maximumBlockSize));

    liveEngine.prepare (spec);
    reset();
}

void CloudCachePlayer::reset()
{
    liveEngine.reset();
    cache.setViewsInUse (0, 0);
    active = releasing = pitched = false;
    live = true;
    detached = false;
    elapsed = 0.0;
    envelope.reset();
    currentView = incomingView = nullptr;
    crossfadeRemaining = 0;
    priming = false;
    primeRemaining = 0;
    attackDone = false;
    liveWeight = 1.0f;
    liveWeightStep = 0.0f;
    fades.clear();
}

void CloudCachePlayer::setSample (const SampleData* newSample)
{
    if (publishNumberOf (newSample) == samplePublishNumber)
        return;

    // Nothing that read the old sample may sound on: the Views of it go too.
    sample = newSample;
    samplePublishNumber = publishNumberOf (newSample);
    liveEngine.setSample (newSample);
    active = false;
    currentView = incomingView = nullptr;
    crossfadeRemaining = 0;
    priming = false;
    fades.clear();
}

void CloudCachePlayer::setParameters (const EngineParameterBlock& newParameters)
{
    parameters = newParameters;
    liveEngine.setParameters (newParameters);
}

void CloudCachePlayer::setPosition (double normalisedPosition)
{
    const auto fraction = clampUnit (normalisedPosition);

    if (! active)
    {
        liveEngine.setPosition (fraction);
        return;
    }

    // A jump leaves the timeline that every View follows: the rest of the note plays live.
    detached = true;

    if (live && incomingView == nullptr)
    {
        liveEngine.setPosition (fraction);
        return;
    }

    // What the Views give now fades out over one ramp; the live engine takes over at the target.
    const auto heardLiveWeight = live ? liveWeight * (1.0f - crossfadeWeight (0)) : 0.0f;
    fadeOutViews (rampSamples);
    currentView = incomingView = nullptr;
    crossfadeRemaining = 0;

    if (live && ! priming)
    {
        liveEngine.setPosition (fraction);
        liveWeight = heardLiveWeight;
    }
    else
    {
        startLiveAt (fraction * getNumSampleFrames());
        liveWeight = 1.0f; // a restarted CLOUD voice rises from silence by itself
    }

    liveWeightStep = (float) (1.0 / rampSamples);
    priming = false;
    live = true;
}

void CloudCachePlayer::noteOn (double pitchRatio, float newGain)
{
    if (sample == nullptr || ! (sample->sampleRate > 0.0) || ! PlayRegion::of (getNumSampleFrames(), parameters).usable)
        return;

    // A sounding note fades out: a View's part here, the live engine's part inside that engine.
    const auto wasActive = active;

    if (wasActive && (! live || incomingView != nullptr))
        fadeOutViews (rampSamples);

    noteRatio = clampFinite (pitchRatio, 1.0, smallestPitchRatio, largestPitchRatio);
    pitched = std::abs (noteRatio - 1.0) > unpitchedTolerance;
    elapsed = 0.0;
    releasing = false;
    currentView = incomingView = nullptr;
    crossfadeRemaining = 0;
    priming = false;
    primeRemaining = 0;
    live = true;
    detached = false;
    liveWeight = 1.0f;
    liveWeightStep = 0.0f;

    // From silence the player fades the note in; over a sounding note its gain carries on.
    attackDone = wasActive;
    const auto noteGain = clampFinite (newGain, 0.0f, 0.0f, 1.0f);

    if (wasActive)
        envelope.takeOver (noteGain);
    else
        envelope.start (noteGain);

    // The note gain is applied here, never inside the live engine.
    liveEngine.noteOn (pitchRatio, 1.0f);
    active = liveEngine.isActive() || fades.isFading();
}

void CloudCachePlayer::release()
{
    if (active)
        releasing = true;
}

double CloudCachePlayer::getNormalisedPosition() const
{
    const auto frames = getNumSampleFrames();

    if (frames <= 0)
        return 0.0;

    if (live || ! active)
        return liveEngine.getNormalisedPosition();

    return juce::jlimit (0.0, 1.0, estimateReadPosition (elapsed) / frames);
}

double CloudCachePlayer::estimateReadPosition (double outputSamples) const noexcept
{
    if (sample == nullptr || ! (sample->sampleRate > 0.0))
        return 0.0;

    const auto region = PlayRegion::of (getNumSampleFrames(), parameters);
    const auto direction = parameters.reverse == parameters.cloudReverse ? 1.0 : -1.0;
    const auto start = direction > 0.0 ? region.startFrame : region.endFrame - 1.0;

    if (parameters.cloudFreeze)
        return start;

    // As the engine moves: in the source's own time, spread over the stretch.
    const auto sourceFramesPerSample = sample->sampleRate / sampleRate / std::max (1.0, (double) parameters.cloudStretch);
    auto position = start + direction * outputSamples * sourceFramesPerSample;

    if (region.loopUsable)
    {
        const auto loopLength = region.loopLength();

        if (direction > 0.0 && position >= region.loopEndFrame)
            position = region.loopStartFrame + std::fmod (position - region.loopStartFrame, loopLength);
        else if (direction < 0.0 && position <= region.loopStartFrame)
            position = region.loopEndFrame - std::fmod (region.loopStartFrame - position, loopLength);
    }

    return juce::jlimit (0.0, (double) getNumSampleFrames(), position);
}

//==============================================================================
void CloudCachePlayer::process (const RenderRange& range)
{
    if (! active)
    {
        cache.setViewsInUse (0, 0);
        return;
    }

    if (sample == nullptr || range.buffer == nullptr || range.numSamples <= 0)
        return;

    if (! pitched && ! detached)
    {
        adoptNewView (range.numSamples);
        prepareHandBack (range.numSamples);
    }

    cache.setViewsInUse (idOf (currentView), idOf (incomingView));

    auto* left = range.buffer->getWritePointer (0, range.startSample);
    auto* right = range.buffer->getNumChannels() > 1 ? range.buffer->getWritePointer (1, range.startSample) : nullptr;

    // In pieces of the scratch buffer's size, so that a block longer than prepared cannot overflow it.
    for (int done = 0; done < range.numSamples;)
    {
        const auto chunk = std::min (scratch.getNumSamples(), range.numSamples - done);

        if (! renderChunk (left + done, right != nullptr ? right + done : nullptr, chunk))
            return;

        done += chunk;
    }
}

bool CloudCachePlayer::renderChunk (float* left, float* right, int numSamples) noexcept
{
    if (priming && primeRemaining <= 0)
        finishHandBack();

    const auto liveWasActive = liveEngine.isActive();
    runLiveEngine (numSamples);

    // A live engine that ends inside this chunk has faded itself out in it: the chunk is played, and
    // the note ends after it.
    const auto liveEnded = live && ! liveEngine.isActive();

    if (live && ! liveWasActive && incomingView == nullptr && ! fades.isFading())
    {
        endNote();
        return false;
    }

    const auto step = (float) (1.0 / rampSamples);
    const auto start = (juce::int64) elapsed;
    auto currentRendered = renderedFramesOf (currentView);

    for (int i = 0; i < numSamples; ++i)
    {
        StereoSample note;

        if (! readNoteSample (i, start + i, currentRendered, note) || (releasing && ! envelope.advanceRelease (step)))
        {
            endNote();
            return false;
        }

        // Only the declick ramp: the note's own fade-in is inside the Views and the live engine.
        const auto attack = attackDone ? 1.0f : (float) std::min (1.0, ((double) i + elapsed) / rampSamples);
        const auto outputGain = envelope.follow (attack, step);
        liveWeight = std::min (1.0f, liveWeight + liveWeightStep);

        StereoSample out { outputGain * note.left, outputGain * note.right };

        fades.renderFading (envelope.getReleaseGain(), [&out] (FadingView& faded, float level)
        {
            faded.mixNext (level, out.left, out.right);
        });

        left[i] += finiteOr (out.left, 0.0f);

        if (right != nullptr)
            right[i] += finiteOr (out.right, 0.0f);
    }

    elapsed += numSamples;

    if (liveEnded && incomingView == nullptr && ! fades.isFading())
        endNote();

    return active;
}

void CloudCachePlayer::runLiveEngine (int numSamples) noexcept
{
    // The live engine plays into the scratch buffer while it is heard, or unheard while it primes
    // for a hand-back.
    if (! live && ! priming)
        return;

    scratch.clear (0, numSamples);

    if (liveEngine.isActive())
        liveEngine.process ({ &scratch, 0, numSamples });

    if (priming)
        primeRemaining -= numSamples;
}

bool CloudCachePlayer::readNoteSample (int chunkIndex, juce::int64 index, int& currentRendered, StereoSample& note) noexcept
{
    if (live)
    {
        note = { scratch.getSample (0, chunkIndex) * liveWeight, scratch.getSample (1, chunkIndex) * liveWeight };
    }
    else if (currentView != nullptr)
    {
        if (index >= currentRendered && currentView->endsNote.load (std::memory_order_acquire))
        {
            // The View holds the note to its end, where the voice has faded out by itself: the note
            // is over once nothing fades out any more.
            if (! fades.isFading())
                return false;
        }
        else
        {
            const auto held = std::min (index, (juce::int64) currentRendered - 1);
            note = { readViewSample (*currentView, 0, held), readViewSample (*currentView, 1, held) };
        }
    }

    crossfadeIntoIncomingView (index, currentRendered, note);
    return true;
}

void CloudCachePlayer::crossfadeIntoIncomingView (juce::int64 index, int& currentRendered, StereoSample& note) noexcept
{
    // Onto a newer View: both hold the same note, so a straight crossfade keeps the level.
    if (incomingView == nullptr || crossfadeRemaining <= 0)
        return;

    const auto weight = crossfadeWeight (0);
    note = { readViewSample (*incomingView, 0, index) * weight + note.left * (1.0f - weight),
             readViewSample (*incomingView, 1, index) * weight + note.right * (1.0f - weight) };

    if (--crossfadeRemaining > 0)
        return;

    currentView = incomingView;
    incomingView = nullptr;
    currentRendered = renderedFramesOf (currentView);

    // From now on the live engine costs nothing.
    if (live)
    {
        live = false;
        liveEngine.reset();
    }
}

//==============================================================================
void CloudCachePlayer::adoptNewView (int numSamples) noexcept
{
    // A View of this note that holds it well beyond this block. One that arrives while a crossfade
    // runs waits for it to finish, so that no View is cut off halfway.
    const auto* view = cache.getCurrentView();

    if (view == nullptr || view == currentView || incomingView != nullptr)
        return;

    if (view->renderedFrames.load (std::memory_order_acquire) <= numSamples + elapsed + crossfadeSamples || ! holdsThisNote (*view))
        return;

    incomingView = view;
    crossfadeRemaining = crossfadeSamples;

    // A hand-back that was getting ready is not needed any more.
    if (priming)
    {
        priming = false;
        liveEngine.reset();
    }
}

bool CloudCachePlayer::holdsThisNote (const View& view) const noexcept
{
    // Rendered from this very sample (a new one may have come since the cache was last asked, or be
    // made with the same contents) and from the settings this player's engine plays, as the trigger
    // driver hands them over: modulated, under the trigger mode's loop rule.
    return sample != nullptr && view.sampleNumber == samplePublishNumber
        && view.key == CloudRenderRequest::computeKey (*sample, parameters, sampleRate);
}

void CloudCachePlayer::prepareHandBack (int numSamples) noexcept
{
    // Playback nears what the View holds (its 30 s, or a render that stopped): the live engine
    // starts at the note's place and runs unheard until its overlap-add has filled, then it is
    // crossfaded in. A View in which the voice ended plays to its end instead.
    if (live || priming || currentView == nullptr || incomingView != nullptr
        || currentView->endsNote.load (std::memory_order_acquire))
        return;

    const auto primeSamples = CloudStretchEngine::fftSizeForWindow (parameters.cloudWindow) + (int) std::ceil (rampSamples);
    const auto rendered = currentView->renderedFrames.load (std::memory_order_acquire);

    if (numSamples + elapsed + primeSamples + crossfadeSamples < rendered)
        return;

    startLiveAt (estimateReadPosition (elapsed));
    priming = true;
    primeRemaining = primeSamples;
}

void CloudCachePlayer::startLiveAt (double framePosition) noexcept
{
    // The note has sounded for `elapsed` already: its fade-in is behind it.
    liveEngine.noteOn (noteRatio, 1.0f);
    liveEngine.continueNoteFrom (elapsed);

    if (getNumSampleFrames() > 0)
        liveEngine.setPosition (framePosition / getNumSampleFrames());
}

void CloudCachePlayer::finishHandBack() noexcept
{
    fadeOutViews (crossfadeSamples);
    currentView = nullptr;
    priming = false;
    live = true;
    liveWeight = 0.0f;
    liveWeightStep = 1.0f / (float) crossfadeSamples;
}

void CloudCachePlayer::fadeOutViews (double fullFadeSamples) noexcept
{
    // The part of the sound that comes from Views, copied as far as the fade can last and as far as
    // the Views hold, so that the fade ends before what was rendered does.
    const auto start = (juce::int64) elapsed;
    auto available = (juce::int64) crossfadeSamples;

    if (! live && currentView != nullptr)
        available = std::min (available, (juce::int64) currentView->renderedFrames.load (std::memory_order_acquire) - start);

    if (incomingView != nullptr)
        available = std::min (available, (juce::int64) incomingView->renderedFrames.load (std::memory_order_acquire) - start);

    const auto fadeSamples = std::min ((double) available, std::ceil (fullFadeSamples));

    if (fadeSamples < 1.0)
        return;

    leftView.startCopy ((int) fadeSamples);

    for (int j = 0; j < leftView.length; ++j)
    {
        const auto index = start + j;
        const auto weight = crossfadeWeight (j);
        auto viewLeft = 0.0f, viewRight = 0.0f;

        if (! live && currentView != nullptr)
        {
            viewLeft = readViewSample (*currentView, 0, index) * (1.0f - weight);
            viewRight = readViewSample (*currentView, 1, index) * (1.0f - weight);
        }

        if (incomingView != nullptr)
        {
            viewLeft += readViewSample (*incomingView, 0, index) * weight;
            viewRight += readViewSample (*incomingView, 1, index) * weight;
        }

        leftView.left[(size_t) j] = viewLeft;
        leftView.right[(size_t) j] = viewRight;
    }

    fades.fadeOut (leftView, envelope.getOutputGain(), fadeSamples);
}

float CloudCachePlayer::crossfadeWeight (int samplesAhead) const noexcept
{
    // The incoming View's share at a sample of the crossfade toward it: 0 at its first sample.
    if (incomingView == nullptr)
        return 0.0f;

    const auto remaining = crossfadeRemaining - samplesAhead;
    return remaining > 0 ? 1.0f - (float) remaining / (float) crossfadeSamples : 1.0f;
}

void CloudCachePlayer::endNote() noexcept
{
    active = releasing = false;
    liveEngine.reset();
    fades.clear();
    currentView = incomingView = nullptr;
    crossfadeRemaining = 0;
    priming = false;
    live = true;
    cache.setViewsInUse (0, 0);
}

float CloudCachePlayer::readViewSample (const View& view, int channel, juce::int64 index) const noexcept
{
    if (index < 0 || index >= view.frames)
        return 0.0f;

    return finiteOr (view.buffer.getSample (channel, (int) index), 0.0f);
}

int CloudCachePlayer::getNumSampleFrames() const noexcept
{
    return sample != nullptr ? sample->audio.getNumSamples() : 0;
}

} // namespace tesseran
