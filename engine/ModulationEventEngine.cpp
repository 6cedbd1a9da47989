#include "engine/ModulationEventEngine.h"

#include "core/FiniteValues.h"
#include "engine/IStretchEngine.h"
#include "engine/PulseFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tesseran
{

namespace
{
    constexpr int minimumRingSamples = 64;
    constexpr double sixteenthsPerQuarterNote = 4.0;
    constexpr int longestPatternSteps = 64;

    // A block that starts within one sample after a sixteenth boundary fires that step; the host's
    // position carries rounding, so "within" gets this much more.
    constexpr double boundaryToleranceSixteenths = 1.0e-9;

    constexpr double shortestCrossfadeMs = 0.4;
    constexpr double secondsPerMs = 0.001;

    // An unlinked right channel reads this much further back than the left.
    constexpr double unlinkedOffsetSeconds = 0.013;

    constexpr double shortRepeatShortestSeconds = 0.005, shortRepeatRangeSeconds = 0.095;
    constexpr double shortestRepeatSamples = 16.0;
    constexpr double halfRepeatShare = 0.5;
    constexpr double delayTapShortestSeconds = 0.025, delayTapRangeSeconds = 1.975;
    constexpr double longRepeatShortestSeconds = 0.03, longRepeatRangeSeconds = 0.09;

    // The slow-downs start a quarter of the event back; the gradual one's rate falls by twice this
    // share of the amount over the event (to 1 - 0.75 at amount 1).
    constexpr double slowDownStartBackShare = 0.25;
    constexpr double slowDownRateShare = 0.375;

    // A slow-down on an unlinked right channel starts 13 ms later, which for an event shorter than
    // about 52 ms lies ahead of the write position, where the ring holds audio eight seconds old. The
    // read stays at least one sample behind the write position.
    constexpr double nearestSlowDownDistance = 1.0;

    constexpr float outputLimit = 8.0f;

    /** phase modulo period (above 0), in 0 .. period: std::fmod costs several times more, and this runs
        for every heard sample. */
    double wrapPhase (double phase, double period) noexcept
    {
        const auto wrapped = phase - period * std::floor (phase / period);
        return wrapped < period ? wrapped : 0.0;
    }

    using HistoryRead = ModulationEventEngine::HistoryRead;

    /** Where a loop of `loopSamples` that ends at the trigger reads, `phase` samples into the event.
        Over the last `crossfadeSamples` of each pass the audio one loop further back fades in, so
        that the wrap lands on the sound already playing instead of jumping to it. */
    HistoryRead loopRead (double position, double phase, double loopSamples, double crossfadeSamples) noexcept
    {
        const auto wrapped = wrapPhase (phase, loopSamples);
        HistoryRead read;
        read.distance = position + loopSamples - wrapped;

        const auto fadeStart = loopSamples - std::min (crossfadeSamples, 0.5 * loopSamples);

        if (wrapped > fadeStart)
        {
            read.blendDistance = read.distance + loopSamples;
            read.blend = (float) ((wrapped - fadeStart) / (loopSamples - fadeStart));
        }

        return read;
    }

    /** Where the reverse reads: backwards from the sample before the trigger, wrapping by the event
        length (which only an unlinked right channel's head start reaches). After a wrap the pass
        before it goes on backwards and fades out over `crossfadeSamples`. */
    HistoryRead reverseRead (double position, double phase, double lengthSamples, double crossfadeSamples) noexcept
    {
        const auto wrapped = wrapPhase (phase, lengthSamples);
        HistoryRead read;
        read.distance = position + 1.0 + wrapped;

        const auto crossfade = std::min (crossfadeSamples, 0.5 * lengthSamples);

        if (phase >= lengthSamples && wrapped < crossfade)
        {
            read.blendDistance = read.distance + lengthSamples;
            read.blend = (float) (1.0 - wrapped / crossfade);
        }

        return read;
    }

    HistoryRead singleRead (double distance) noexcept
    {
        HistoryRead read;
        read.distance = distance;
        return read;
    }
}

//==============================================================================
void ModulationEventEngine::prepare (double newSampleRate)
{
    sampleRate = usableSampleRate (finiteOr (newSampleRate, 0.0));
    ringLength = std::max (minimumRingSamples, (int) std::ceil (historySeconds * sampleRate));
    // The declick ramp of every engine: a loop's wrap crossfades over it (at most half the loop).
    declickSamples = (int) declickRampSamples (sampleRate);
    history.setSize (2, ringLength);
    reset();
}

void ModulationEventEngine::reset() noexcept
{
    history.forget();
    beatPosition = 0.0;
    slots.fill (EventSlot {});
    anyRunning = false;
    unappliedSamples = 0;
    samplesToNextEnd = std::numeric_limits<int>::max();
    strongest = Strongest {};
    handover = Handover {};
    mixGains = MixGains {};
    heardSlot = -1;
    heardLevel = 0.0f;
    heardRestarted = false;
    hasBlockDepth = false;
    blockDepth = 0.0f;
    hasLastStep = false;
    lastStep = 0;
    delayEvent = 0.0f;
    reverbEvent = 0.0f;
}

double ModulationEventEngine::wrapDistance (double distance, int ringLength) noexcept
{
    if (! std::isfinite (distance))
        return 0.0;

    const auto ring = (double) ringLength;

    if (distance >= 0.0 && distance <= ring - 2.0)
        return distance;

    const auto wrapped = distance - ring * std::floor (distance / ring);
    return juce::jlimit (0.0, ring - 2.0, wrapped);
}

//==============================================================================
void ModulationEventEngine::process (juce::AudioBuffer<float>& buffer, const HostTransportSnapshot& transport,
                                     const ModulationData* modulation, float depth) noexcept
{
    delayEvent = 0.0f;
    reverbEvent = 0.0f;

    if (ringLength < 2)
        return;

    const auto clock = planBlock (transport);
    // The depth moves once per block; it glides over the block from where the last one left it, or
    // a running event would jump to its new level in one sample.
    const auto targetDepth = clampFinite (depth, 0.0f, 0.0f, 1.0f);
    const auto startDepth = hasBlockDepth ? blockDepth : targetDepth;
    const auto numChannels = std::min (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();
    const auto sixteenthsPerSample = clock.quarterNotesPerSample * sixteenthsPerQuarterNote;
    const auto depthStep = numSamples > 0 ? (targetDepth - startDepth) / (float) numSamples : 0.0f;

    // Every block searches afresh: its sends start from 0.
    strongest.steadySamples = 0;

    float* channels[2] {};

    for (int channel = 0; channel < numChannels; ++channel)
        channels[channel] = buffer.getWritePointer (channel);

    // With no event running, handing over or able to start, the block passes as it is: it is only
    // recorded, and the step clock moves on to its last sample.
    if (! anyRunning && handover.remaining == 0 && ! canTrigger (modulation))
    {
        passBlock (channels, numChannels, numSamples, clock);
        finishBlock (numSamples, clock, targetDepth);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto sixteenths = ((double) i * clock.quarterNotesPerSample + clock.startQuarterNotes) * sixteenthsPerQuarterNote;
        const auto step = floorToInt64 (sixteenths);
        const auto stepChanged = hasLastStep ? step != lastStep
                                             : sixteenths - std::floor (sixteenths) < sixteenthsPerSample + boundaryToleranceSixteenths;

        if (stepChanged && modulation != nullptr)
            checkTriggers (*modulation, step, clock.tempo);

        hasLastStep = true;
        lastStep = step;
        record (channels, numChannels, i);

        // While every running event stays on its plateau and the depth holds, the envelopes do not
        // move and the last search still stands.
        if (! anyRunning)
            strongest = Strongest {};
        else if (strongest.steadySamples > 0 && depthStep == 0.0f)
            --strongest.steadySamples;
        else
            findStrongestEvent (juce::jlimit (0.0f, 1.0f, startDepth + depthStep * (float) (i + 1)));

        handOverIfSwitched (strongest.slot, strongest.level);

        // With no audio event heard the sample passes as it is, and the mix costs nothing.
        if (strongest.slot >= 0 || handover.remaining > 0)
            mixSample (channels, numChannels, i, strongest.slot, strongest.level);

        if (anyRunning && ++unappliedSamples >= samplesToNextEnd)
            advanceSlots();

        history.advance();
    }

    finishBlock (numSamples, clock, targetDepth);
}

void ModulationEventEngine::finishBlock (int numSamples, const BlockClock& clock, float targetDepth) noexcept
{
    advanceSlots();

    beatPosition = clock.startQuarterNotes + (double) numSamples * clock.quarterNotesPerSample;

    if (numSamples > 0)
    {
        blockDepth = targetDepth;
        hasBlockDepth = true;
    }
}

bool ModulationEventEngine::canTrigger (const ModulationData* modulation) noexcept
{
    if (modulation == nullptr)
        return false;

    return std::any_of (modulation->events.begin(), modulation->events.end(), [] (const auto& event) { return event.enabled; });
}

void ModulationEventEngine::passBlock (float* const* channels, int numChannels, int numSamples, const BlockClock& clock) noexcept
{
    // What the sample loop leaves behind when no event sounds: nothing heard, and the step of the
    // block's last sample.
    if (numSamples > 0)
    {
        const auto sixteenths = ((double) (numSamples - 1) * clock.quarterNotesPerSample + clock.startQuarterNotes) * sixteenthsPerQuarterNote;
        hasLastStep = true;
        lastStep = floorToInt64 (sixteenths);
        strongest = Strongest {};
        heardSlot = -1;
        heardLevel = 0.0f;
        heardRestarted = false;
    }

    // A mono block is recorded on both sides; a block without channels as silence.
    if (numChannels == 0)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            record (channels, numChannels, i);
            history.advance();
        }

        return;
    }

    const float* sides[2] = { channels[0], numChannels > 1 ? channels[1] : channels[0] };
    history.writeBlock (sides, 2, numSamples);
}

ModulationEventEngine::BlockClock ModulationEventEngine::planBlock (const HostTransportSnapshot& transport) const noexcept
{
    BlockClock clock;
    clock.tempo = std::max (usableTempoBpm (transport), lowestTempoBpm);
    clock.quarterNotesPerSample = clock.tempo / secondsPerMinute / sampleRate;

    // A playing host leads; otherwise, or when its position is not a number, the engine's own clock.
    const auto followHost = transport.hostAnswered && transport.isPlaying && std::isfinite (transport.ppqPosition);
    clock.startQuarterNotes = followHost ? transport.ppqPosition : beatPosition;
    return clock;
}

void ModulationEventEngine::checkTriggers (const ModulationData& modulation, std::int64_t step, double tempo) noexcept
{
    for (int j = 0; j < numSlots; ++j)
    {
        const auto& event = modulation.events[(size_t) j];

        if (! event.enabled)
            continue;

        // Steps before the host's zero use the non-negative remainder.
        const auto patternSteps = (std::int64_t) juce::jlimit (1, longestPatternSteps, event.patternLength);
        auto patternStep = step % patternSteps;

        if (patternStep < 0)
            patternStep += patternSteps;

        if (patternStep != (std::int64_t) event.triggerStep)
            continue;

        const auto key = ((std::uint64_t) event.seed << 32) ^ (std::uint64_t) j ^ (std::uint64_t) step;

        if (event.probability >= hashToUnitFloat (key) && (! slots[(size_t) j].active || event.retrigger))
            triggerEvent (j, event, tempo);
    }
}

void ModulationEventEngine::triggerEvent (int slotIndex, const ModulationEvent& event, double tempo) noexcept
{
    advanceSlots();
    auto& slot = slots[(size_t) slotIndex];

    if (slotIndex == heardSlot)
    {
        restartedSlot = slot;
        heardRestarted = true;
    }

    slot.active = true;
    anyRunning = true;
    strongest.steadySamples = 0;
    slot.type = event.type;
    slot.position = 0;

    const auto lengthSamples = std::round ((double) event.lengthQN * secondsPerMinute / tempo * sampleRate);
    slot.length = (int) juce::jlimit (1.0, (double) (ringLength - 2), finiteOr (lengthSamples, 1.0));

    // The fade is at least one sample even for an event of one sample, whose half is 0: a fade of 0
    // would divide 0 by 0 and sound the event at full level in one sample.
    const auto crossfadeMs = std::max (finiteOr ((double) event.crossfadeMs, shortestCrossfadeMs), shortestCrossfadeMs);
    const auto fadeSamples = std::min (std::round (crossfadeMs * secondsPerMs * sampleRate), (double) slot.length);
    slot.fadeSamples = std::max (1, std::min ((int) fadeSamples, slot.length / 2));
    slot.fadeStep = 1.0f / (float) slot.fadeSamples;

    slot.amount = clampFinite (event.amount, 0.0f, 0.0f, 1.0f);
    slot.stereoLink = event.stereoLink;
    samplesToNextEnd = std::min (samplesToNextEnd, slot.length);
}

void ModulationEventEngine::handOverIfSwitched (int heard, float level) noexcept
{
    // The event heard so far gives way while it still sounds (another is stronger now, or a
    // retrigger restarted it): it goes on being read at the level it had while the mix crossfades
    // from it. An event that reached its end has already faded out.
    const auto gaveWay = heardSlot >= 0
                         && (heardRestarted || (heard != heardSlot && slots[(size_t) heardSlot].active));

    if (gaveWay)
    {
        advanceSlots();
        handover.slot = heardRestarted ? restartedSlot : slots[(size_t) heardSlot];
        handover.wetGain = std::sin (heardLevel * juce::MathConstants<float>::halfPi);
        handover.dryGain = std::cos (heardLevel * juce::MathConstants<float>::halfPi);
        handover.remaining = declickSamples;
    }

    heardRestarted = false;
    heardSlot = heard;
    heardLevel = level;
}

void ModulationEventEngine::mixSample (float* const* channels, int numChannels, int sampleIndex, int heard, float level) noexcept
{
    // The level stands still on every plateau: the equal-power gains are worked out only when it moves.
    if (level != mixGains.level)
    {
        mixGains.level = level;
        mixGains.wet = std::sin (level * juce::MathConstants<float>::halfPi);
        mixGains.dry = std::cos (level * juce::MathConstants<float>::halfPi);
    }

    const auto handing = handover.remaining > 0;
    const auto incomingShare = handing ? (float) (declickSamples - handover.remaining + 1) / (float) declickSamples : 1.0f;
    float wet[2] {}, outgoingWet[2] {};

    if (heard >= 0)
        renderEventFrame (slots[(size_t) heard], positionOf (slots[(size_t) heard]), numChannels, wet);

    if (handing)
        renderEventFrame (handover.slot, handover.slot.position, numChannels, outgoingWet);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto dry = channels[channel][sampleIndex];
        auto out = heard >= 0 ? mixGains.wet * wet[channel] + mixGains.dry * dry : dry;

        if (handing)
        {
            const auto outgoing = handover.wetGain * outgoingWet[channel] + handover.dryGain * dry;
            out = outgoing + (out - outgoing) * incomingShare;
        }

        channels[channel][sampleIndex] = std::isfinite (out) ? juce::jlimit (-outputLimit, outputLimit, out) : 0.0f;
    }

    if (handing)
    {
        ++handover.slot.position;
        --handover.remaining;
    }
}

void ModulationEventEngine::record (float* const* channels, int numChannels, int sampleIndex) noexcept
{
    const auto left = numChannels > 0 ? channels[0][sampleIndex] : 0.0f;
    const auto right = numChannels > 1 ? channels[1][sampleIndex] : left;
    history.write (0, left);
    history.write (1, right);
}

void ModulationEventEngine::findStrongestEvent (float depth) noexcept
{
    strongest = Strongest {};
    strongest.steadySamples = std::numeric_limits<int>::max();

    for (int j = 0; j < numSlots; ++j)
    {
        const auto& slot = slots[(size_t) j];

        if (! slot.active)
            continue;

        // The envelope, in single precision: min (remaining / fade, position / fade, 1), where the
        // nearer end decides; then the depth and the event's amount.
        const auto position = positionOf (slot);
        const auto nearerEnd = std::min (slot.length - position, position);
        const auto onPlateau = nearerEnd >= slot.fadeSamples;
        const auto level = (onPlateau ? 1.0f : (float) nearerEnd * slot.fadeStep) * depth * slot.amount;
        strongest.steadySamples = onPlateau ? std::min (strongest.steadySamples, slot.length - slot.fadeSamples - position) : 0;

        if (slot.type == (std::uint8_t) ModulationEventType::delaySend)
            delayEvent = std::max (delayEvent, level);
        else if (slot.type == (std::uint8_t) ModulationEventType::reverbSend)
            reverbEvent = std::max (reverbEvent, level);
        else if (level > strongest.level) // at equal levels the lower slot stays
        {
            strongest.level = level;
            strongest.slot = j;
        }
    }
}

void ModulationEventEngine::renderEventFrame (const EventSlot& slot, int position, int numChannels, float* wet) const noexcept
{
    // A stereo-linked event reads both channels at the same distances.
    auto read = onRing (readPositions (slot, position, 0));

    for (int channel = 0; channel < numChannels; ++channel)
    {
        if (channel == 1 && ! slot.stereoLink)
            read = onRing (readPositions (slot, position, 1));

        wet[channel] = renderEventSample (read, channel);
    }
}

ModulationEventEngine::HistoryRead ModulationEventEngine::onRing (HistoryRead read) const noexcept
{
    read.distance = wrapDistance (read.distance, ringLength);

    if (read.blend > 0.0f)
        read.blendDistance = wrapDistance (read.blendDistance, ringLength);

    return read;
}

float ModulationEventEngine::renderEventSample (const HistoryRead& read, int channel) const noexcept
{
    auto value = readHistory (channel, read.distance);

    if (read.blend > 0.0f)
        value += (readHistory (channel, read.blendDistance) - value) * read.blend;

    return value;
}

ModulationEventEngine::HistoryRead ModulationEventEngine::readPositions (const EventSlot& slot, int position, int channel) const noexcept
{
    // Distances count back from the write position, which has moved `position` samples on from
    // where the trigger sample was written.
    const auto n = (double) position;
    const auto length = (double) slot.length;
    const auto amount = (double) slot.amount;
    const auto offset = channel == 1 && ! slot.stereoLink ? unlinkedOffsetSeconds * sampleRate : 0.0;
    const auto phase = offset + n;
    const auto crossfade = (double) declickSamples;

    switch ((ModulationEventType) slot.type)
    {
        case ModulationEventType::shortRepeat:
        {
            auto loop = ((1.0 - amount) * shortRepeatRangeSeconds + shortRepeatShortestSeconds) * sampleRate;
            loop = loop < shortestRepeatSamples ? shortestRepeatSamples : std::min (length, loop);
            return loopRead (n, phase, loop, crossfade);
        }

        case ModulationEventType::halfRepeat:
            return loopRead (n, phase, std::max (halfRepeatShare * length, shortestRepeatSamples), crossfade);

        case ModulationEventType::reverse:
            return reverseRead (n, phase, length, crossfade);

        case ModulationEventType::delayTap:
            return singleRead ((delayTapShortestSeconds + delayTapRangeSeconds * amount) * sampleRate - offset);

        case ModulationEventType::hold:
            return singleRead (n + 1.0 + offset);

        case ModulationEventType::tapeStop:
        {
            const auto x = n / std::max (length, 1.0);
            const auto read = -slowDownStartBackShare * length + length * (x - x * x + x * x * x / 3.0) + offset;
            return singleRead (std::max (n - read, nearestSlowDownDistance));
        }

        case ModulationEventType::slowDown:
        {
            const auto x = n / std::max (length, 1.0);
            const auto read = -slowDownStartBackShare * length + n * (1.0 - slowDownRateShare * amount * x) + offset;
            return singleRead (std::max (n - read, nearestSlowDownDistance));
        }

        case ModulationEventType::longRepeat:
            return loopRead (n, phase, ((1.0 - amount) * longRepeatRangeSeconds + longRepeatShortestSeconds) * sampleRate, crossfade);

        case ModulationEventType::delaySend:
        case ModulationEventType::reverbSend:
        default:
            return singleRead (1.0);
    }
}

float ModulationEventEngine::readHistory (int channel, double distance) const noexcept
{
    return history.read (juce::jlimit (0, 1, channel), distance);
}

void ModulationEventEngine::advanceSlots() noexcept
{
    anyRunning = false;
    samplesToNextEnd = std::numeric_limits<int>::max();

    for (auto& slot : slots)
    {
        if (! slot.active)
            continue;

        slot.position += unappliedSamples;
        slot.active = slot.position < slot.length;
        anyRunning = anyRunning || slot.active;

        if (slot.active)
            samplesToNextEnd = std::min (samplesToNextEnd, slot.length - slot.position);
    }

    unappliedSamples = 0;
}

} // namespace tesseran
