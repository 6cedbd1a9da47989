#include "engine/TapeStretchEngine.h"

#include "core/FiniteValues.h"
#include "core/SampleData.h"

#include <algorithm>

namespace tesseran
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Wow is one slow wobble of the capstan; flutter is two faster ones. Depths are fractions of the
    // speed at full amount: wow plus or minus 1.2 %, flutter plus or minus 0.5 % in total.
    constexpr double wowHz = 0.8, flutter1Hz = 7.4, flutter2Hz = 23.0;
    constexpr double wowDepth = 0.012, flutter1Depth = 0.0035, flutter2Depth = 0.0015;

    // The tape restarts twice as fast as it stops, and the level fades over the last 2 % of a stop.
    constexpr double restartSpeedUp = 2.0;
    constexpr double stopSilenceFactor = 50.0;

    // Distances are divided by at least this many frames per sample, so a stopped tape divides by no 0.
    constexpr double smallestIncrement = 0.000001;

    constexpr double secondsPerMillisecond = 0.001;
    constexpr double lowestPitchRatio = 0.05, highestPitchRatio = 16.0;

    void advancePhase (double& phase, double increment) noexcept
    {
        phase += increment;

        if (phase > twoPi)
            phase -= twoPi;
    }
}

//==============================================================================
void TapeStretchEngine::prepare (const EngineSpec& spec)
{
    sampleRate = usableSampleRate (spec.sampleRate);
    rampSamples = declickRampSamples (sampleRate);
    speedCoefficient = 1.0 - std::exp (-1.0 / (speedGlideSeconds * sampleRate));
    reset();
}

void TapeStretchEngine::reset()
{
    // The sample pointer stays: a panic silences the voice, and the driver does not hand the same
    // sample over again, so forgetting it here would leave the engine mute until the sample changed.
    parameters = {};
    releasing = false;
    position = 0.0;
    direction = 1;
    pitchRatio = 1.0;
    elapsed = 0.0;
    envelope.reset();
    smoothedSpeed = 1.0;
    stopFactor = 1.0;
    wowPhase = flutterPhase1 = flutterPhase2 = 0.0;
    fades.clear();
}

void TapeStretchEngine::setSample (const SampleData* newSample)
{
    if (publishNumberOf (newSample) == samplePublishNumber)
        return;

    // The old sample may be freed from now on, so nothing that reads it may sound on.
    sample = newSample;
    samplePublishNumber = publishNumberOf (newSample);
    endVoice();
}

void TapeStretchEngine::setParameters (const EngineParameterBlock& newParameters)
{
    parameters = newParameters;
}

void TapeStretchEngine::setPosition (double normalisedPosition)
{
    const auto region = getPlayRegion();

    if (! region.usable)
        return;

    if (fades.isMainRunning())
        replaceMain (declickRamps * rampSamples);

    const auto fraction = clampFinite (normalisedPosition, 0.0, 0.0, 1.0);
    position = fraction * (double) sample->audio.getNumSamples();

    if (position < region.startFrame)
        position = region.startFrame;
    else if (position > region.endFrame - 1.0)
        position = region.endFrame - 1.0;
}

void TapeStretchEngine::noteOn (double newPitchRatio, float newGain)
{
    if (sample == nullptr || ! (sample->sampleRate > 0.0))
        return;

    const auto region = getPlayRegion();

    if (! region.usable)
        return;

    // A retrigger crossfades from the old playhead, and the new voice fades in by its attack too.
    if (fades.isMainRunning())
        replaceMain (declickRamps * rampSamples);
    else
        fades.startMain();

    direction = getWantedDirection();
    position = direction > 0 ? region.startFrame : region.endFrame - 1.0;
    smoothedSpeed = parameters.tapeSpeed;
    pitchRatio = clampFinite (newPitchRatio, 1.0, lowestPitchRatio, highestPitchRatio);
    envelope.start (clampFinite (newGain, 0.0f, 0.0f, 1.0f));
    elapsed = 0.0;
    releasing = false;
}

void TapeStretchEngine::release()
{
    if (fades.isSounding())
        releasing = true;
}

double TapeStretchEngine::getNormalisedPosition() const
{
    if (sample == nullptr || sample->audio.getNumSamples() <= 0)
        return 0.0;

    return juce::jlimit (0.0, 1.0, position / (double) sample->audio.getNumSamples());
}

//==============================================================================
void TapeStretchEngine::process (const RenderRange& range)
{
    if (! fades.isSounding() || sample == nullptr || range.buffer == nullptr || range.numSamples <= 0)
        return;

    const auto region = getPlayRegion();

    if (region.usable)
        followWantedDirection();
    else
        endMain (leavingRegionRamps * rampSamples);

    if (! fades.isSounding())
    {
        endVoice();
        return;
    }

    const auto steps = makeBlockSteps (region);
    auto* left = range.buffer->getWritePointer (0, range.startSample);
    auto* right = range.buffer->getNumChannels() > 1 ? range.buffer->getWritePointer (1, range.startSample) : nullptr;

    for (int i = 0; i < range.numSamples; ++i)
    {
        const auto increment = advanceTape (steps);

        if (! advanceRelease (steps))
        {
            endVoice();
            return;
        }

        auto frame = fades.isMainRunning() ? renderMain (region, steps, increment) : StereoFrame {};
        renderFading (frame, region, steps, increment);

        left[i] += finiteOr (frame.left, 0.0f);

        if (right != nullptr)
            right[i] += finiteOr (frame.right, 0.0f);

        if (fades.isMainRunning())
            moveMain (region, steps, increment);

        if (! fades.isSounding())
        {
            endVoice();
            return;
        }
    }
}

TapeStretchEngine::BlockSteps TapeStretchEngine::makeBlockSteps (const PlayRegion& region) const noexcept
{
    BlockSteps steps;
    steps.quarterLoopFrames = loopCrossfadeFraction * (region.loopEndFrame - region.loopStartFrame);
    steps.loopCrossfadeSamples = declickRamps * rampSamples;
    steps.lastLoopFrame = std::ceil (region.loopEndFrame - 1.0);
    steps.numFrames = sample->audio.getNumSamples();
    steps.rateRatio = sample->sampleRate / sampleRate;
    steps.attackLength = std::max ((double) parameters.fadeInMs * secondsPerMillisecond * sampleRate, rampSamples);
    steps.fadeOutLength = std::max ((double) parameters.fadeOutMs * secondsPerMillisecond * sampleRate, rampSamples);
    steps.stopStep = 1.0 / std::max (1.0, (double) parameters.tapeStopTime * sampleRate);
    steps.startStep = restartSpeedUp * steps.stopStep;
    steps.wowIncrement = twoPi * wowHz / sampleRate;
    steps.flutter1Increment = twoPi * flutter1Hz / sampleRate;
    steps.flutter2Increment = twoPi * flutter2Hz / sampleRate;
    steps.releaseStep = (float) (1.0 / rampSamples);
    steps.wobbles = parameters.tapeWow != 0.0f || parameters.tapeFlutter != 0.0f;
    steps.stereoSource = sample->audio.getNumChannels() > 1;
    return steps;
}

/** Speed glide, tape stop, wow and flutter; returns this sample's increment in frames. */
forcedinline double TapeStretchEngine::advanceTape (const BlockSteps& steps) noexcept
{
    smoothedSpeed += ((double) parameters.tapeSpeed - smoothedSpeed) * speedCoefficient;
    stopFactor = parameters.tapeStop ? std::max (0.0, stopFactor - steps.stopStep)
                                     : std::min (1.0, stopFactor + steps.startStep);

    auto wobble = 0.0;

    if (steps.wobbles)
    {
        const auto wow = (double) parameters.tapeWow, flutter = (double) parameters.tapeFlutter;
        wobble = wow * wowDepth * std::sin (wowPhase)
               + flutter * flutter1Depth * std::sin (flutterPhase1)
               + flutter * flutter2Depth * std::sin (flutterPhase2);
    }

    advancePhase (wowPhase, steps.wowIncrement);
    advancePhase (flutterPhase1, steps.flutter1Increment);
    advancePhase (flutterPhase2, steps.flutter2Increment);

    return juce::jlimit (0.0, maximumIncrementFrames,
                         smoothedSpeed * pitchRatio * steps.rateRatio * stopFactor * (1.0 + wobble));
}

/** False once a release has run its course: every stream of the voice is silent then. */
forcedinline bool TapeStretchEngine::advanceRelease (const BlockSteps& steps) noexcept
{
    return ! releasing || envelope.advanceRelease (steps.releaseStep);
}

forcedinline TapeStretchEngine::StereoFrame TapeStretchEngine::renderMain (const PlayRegion& region, const BlockSteps& steps,
                                                              double increment) noexcept
{
    const auto shape = getEnvelope (region, steps, increment) * std::min (1.0, stopSilenceFactor * stopFactor);
    const auto outputGain = envelope.follow ((float) shape, steps.releaseStep);
    const auto level = outputGain * fades.nextMainGain();
    const auto read = readPlayhead (mainPlayhead(), region, steps, increment);
    return { level * read.left, level * read.right };
}

forcedinline void TapeStretchEngine::renderFading (StereoFrame& frame, const PlayRegion& region, const BlockSteps& steps,
                                                  double increment) noexcept
{
    const auto releaseBound = releasing ? envelope.getReleaseGain() : 1.0f;

    fades.renderFading (releaseBound, [&] (Playhead& playhead, float level)
    {
        const auto read = readPlayhead (playhead, region, steps, increment);
        frame.left += level * read.left;
        frame.right += level * read.right;
        moveFading (playhead, region, steps, increment);
    });
}

forcedinline void TapeStretchEngine::moveFading (Playhead& playhead, const PlayRegion& region, const BlockSteps& steps,
                                                double increment) const noexcept
{
    // A fading playhead goes on round a loop that wraps plainly, as the main one does, so that it
    // fades out with what the looped file holds there. Anywhere else it runs on into the audio
    // beside its loop or past its region, as the main one would have. It wraps as it runs past the
    // loop's end: one that a loop change left beyond the end runs on rather than jump mid-fade.
    const auto wrapFrame = playhead.direction > 0 ? region.loopEndFrame : region.loopStartFrame;
    const auto wasPast = isPast (playhead, wrapFrame);
    playhead.position += playhead.direction * increment;

    if (! wasPast && isPast (playhead, wrapFrame) && wrapsPlainly (region, steps, playhead.direction, increment)
        && ! leavesLoop (region, playhead.direction, increment))
        playhead.position = wrappedBack (playhead, wrapFrame, region.loopLength());
}

forcedinline void TapeStretchEngine::moveMain (const PlayRegion& region, const BlockSteps& steps, double increment) noexcept
{
    elapsed += 1.0;
    position += direction * increment;

    if (region.loopUsable && ! leavesLoop (region, direction, increment))
        followLoop (region, steps, increment);
    else if (hasLeftRegion (region))
        endMain (leavingRegionRamps * rampSamples);
}

forcedinline bool TapeStretchEngine::leavesLoop (const PlayRegion& region, int playDirection, double increment) const noexcept
{
    // A released voice leaves its loop for the rest of its region and fades out there. Where the
    // region ends with the loop, or goes on too little for a release to play out, there is nowhere to
    // leave for: the voice carries on round the loop until its release is over, so that a note-off at
    // a wrap releases over the same ramp as anywhere else.
    if (! releasing)
        return false;

    const auto regionBeyond = playDirection > 0 ? region.endFrame - region.loopEndFrame : region.loopStartFrame - region.startFrame;
    return regionBeyond >= rampSamples * increment;
}

bool TapeStretchEngine::hasLeftRegion (const PlayRegion& region) const noexcept
{
    // A released voice that leaves its loop may still be in a lead-in before the loop, outside the
    // region: it passes through the loop, and only the region's boundary ahead of it ends it.
    if (region.loopUsable)
        return direction > 0 ? position >= region.endFrame : position < region.startFrame;

    return position >= region.endFrame || position < region.startFrame;
}

forcedinline double TapeStretchEngine::getEnvelope (const PlayRegion& region, const BlockSteps& steps, double increment) const noexcept
{
    const auto attack = std::min (1.0, elapsed / steps.attackLength);

    if (region.loopUsable)
        return attack;

    // Without a loop the voice fades out over the last fadeOutLength output samples before the
    // region boundary it moves toward.
    const auto distance = direction > 0 ? region.endFrame - position : position - region.startFrame;
    return attack * juce::jlimit (0.0, 1.0, distance / std::max (smallestIncrement, increment) / steps.fadeOutLength);
}

//==============================================================================
float TapeStretchEngine::readInterpolated (const SampleData& source, int channel, double framePosition) noexcept
{
    const auto numFrames = source.audio.getNumSamples();
    const auto numChannels = source.audio.getNumChannels();

    // Also false for NaN, so a broken position reads silence.
    if (numChannels <= 0 || ! (framePosition >= 0.0 && framePosition < (double) numFrames))
        return 0.0f;

    const auto index = (int) framePosition;
    const auto* data = source.audio.getReadPointer (juce::jlimit (0, numChannels - 1, channel));
    const auto current = data[index];
    const auto next = index + 1 < numFrames ? data[index + 1] : current;
    return current + (float) (framePosition - (double) index) * (next - current);
}

forcedinline TapeStretchEngine::StereoFrame TapeStretchEngine::readPlayhead (const Playhead& playhead, const PlayRegion& region,
                                                                    const BlockSteps& steps, double increment) const noexcept
{
    if (! readsRoundLoop (playhead, region, steps, increment))
        return readFrame (playhead, steps.stereoSource);

    const auto left = readRoundLoop (0, region, playhead.position);
    return { left, steps.stereoSource ? readRoundLoop (1, region, playhead.position) : left };
}

forcedinline bool TapeStretchEngine::readsRoundLoop (const Playhead& playhead, const PlayRegion& region, const BlockSteps& steps,
                                                    double increment) const noexcept
{
    // In the loop's last frame the read's neighbour lies at or past the loop's end. Where the loop
    // wraps plainly it carries on round, as a host loops the file, so the neighbour is the loop's
    // first frame; a seamless loop then stays seamless between frames. Where the wrap crossfades, the
    // playhead it leaves runs on into the audio beyond the end, and the read leans toward that audio.
    return playhead.position >= steps.lastLoopFrame && playhead.position < region.loopEndFrame
           && wrapsPlainly (region, steps, playhead.direction, increment);
}

float TapeStretchEngine::readRoundLoop (int channel, const PlayRegion& region, double framePosition) const noexcept
{
    const auto frame = std::floor (framePosition);
    const auto current = readInterpolated (*sample, channel, frame);
    const auto next = readInterpolated (*sample, channel, frame + 1.0 - region.loopLength());
    return current + (float) (framePosition - frame) * (next - current);
}

forcedinline TapeStretchEngine::StereoFrame TapeStretchEngine::readFrame (const Playhead& playhead, bool stereoSource) const noexcept
{
    const auto left = readHeld (0, playhead.position);
    return { left, stereoSource ? readHeld (1, playhead.position) : left };
}

forcedinline float TapeStretchEngine::readHeld (int channel, double framePosition) const noexcept
{
    // A playhead past the sample's edge (one that fades out after running off it) holds the edge
    // frame instead of dropping to silence, so its level stays smooth. One that fades out in a loop
    // that wraps plainly never gets there: it goes round the loop.
    const auto lastFrame = (double) (sample->audio.getNumSamples() - 1);
    return readInterpolated (*sample, channel, juce::jlimit (0.0, std::max (0.0, lastFrame), framePosition));
}

PlayRegion TapeStretchEngine::getPlayRegion() const noexcept
{
    return PlayRegion::of (sample != nullptr ? sample->audio.getNumSamples() : 0, parameters);
}

int TapeStretchEngine::getWantedDirection() const noexcept
{
    // Reverse on the tape and reverse on the source cancel out.
    return parameters.tapeReverse == parameters.reverse ? 1 : -1;
}

void TapeStretchEngine::followWantedDirection() noexcept
{
    // A direction change takes effect from the same place on the tape, crossfaded.
    const auto wantedDirection = getWantedDirection();

    if (wantedDirection == direction || releasing)
        return;

    if (fades.isMainRunning())
        replaceMain (declickRamps * rampSamples);

    direction = wantedDirection;
}

PlayRegion::LoopCrossfade TapeStretchEngine::getLoopCrossfade (const PlayRegion& region, const BlockSteps& steps, int playDirection,
                                                              double increment) const noexcept
{
    // The crossfade spans a quarter of the loop at most, and at most four ramps of output samples,
    // and only as much as the sample holds beside the loop.
    const auto wantedFrames = std::min (steps.quarterLoopFrames, steps.loopCrossfadeSamples * increment);
    return region.loopCrossfade (steps.numFrames, playDirection, wantedFrames, increment);
}

bool TapeStretchEngine::wrapsPlainly (const PlayRegion& region, const BlockSteps& steps, int playDirection,
                                      double increment) const noexcept
{
    return region.loopUsable && getLoopCrossfade (region, steps, playDirection, increment).frames <= 0.0;
}

forcedinline void TapeStretchEngine::followLoop (const PlayRegion& region, const BlockSteps& steps, double increment) noexcept
{
    const auto crossfade = getLoopCrossfade (region, steps, direction, increment);
    const auto crossfadeSamples = crossfade.frames / std::max (smallestIncrement, increment);

    // A lead-in starts that far before the loop's end, while the stretch it leaves still plays; a
    // tail (or a plain wrap) at the end.
    const auto leadInFrames = crossfade.leadIn ? crossfade.frames : 0.0;
    const auto wrapFrame = direction > 0 ? region.loopEndFrame - leadInFrames : region.loopStartFrame + leadInFrames;

    if (isPast (mainPlayhead(), wrapFrame))
        wrapLoop (region, wrapFrame, crossfadeSamples);
}

bool TapeStretchEngine::isPast (const Playhead& playhead, double wrapFrame) noexcept
{
    // The loop holds its start frame and not its end frame, so played backward it wraps only once it
    // has left its start frame behind.
    return playhead.direction > 0 ? playhead.position >= wrapFrame : playhead.position < wrapFrame;
}

double TapeStretchEngine::wrappedBack (const Playhead& playhead, double wrapFrame, double loopLength) noexcept
{
    // Whole loop lengths, so that the loop's contents and its length stay exact: each pass lasts one
    // loop length, to the frame.
    const auto framesPast = playhead.direction * (playhead.position - wrapFrame);
    const auto loopsBack = playhead.direction > 0 ? 1.0 + std::floor (framesPast / loopLength) : std::ceil (framesPast / loopLength);
    return playhead.position - playhead.direction * loopsBack * loopLength;
}

void TapeStretchEngine::wrapLoop (const PlayRegion& region, double wrapFrame, double crossfadeSamples) noexcept
{
    // The playhead moves back by whole loop lengths. With a crossfade the stretch it leaves fades out
    // while the new place fades in: a lead-in plays what precedes the loop's start while the loop's
    // last stretch fades, a tail lets what follows the loop's end fade out over its start.
    if (crossfadeSamples > 0.0)
        replaceMain (std::max (1.0, crossfadeSamples));

    position = wrappedBack (mainPlayhead(), wrapFrame, region.loopLength());
}

void TapeStretchEngine::replaceMain (double crossfadeSamples) noexcept
{
    // The playhead that was heard fades out from the level it had; a released voice is on its way out,
    // so what it leaves behind fades no slower than its release.
    const auto fadeOutSamples = releasing ? std::min (rampSamples, crossfadeSamples) : crossfadeSamples;
    fades.fadeOut (mainPlayhead(), heardLevel(), fadeOutSamples);
    fades.fadeIn (crossfadeSamples);
}

void TapeStretchEngine::endMain (double fullFadeSamples) noexcept
{
    fades.endMain (mainPlayhead(), heardLevel(), fullFadeSamples);
}

void TapeStretchEngine::endVoice() noexcept
{
    releasing = false;
    fades.clear();
}

} // namespace tesseran
