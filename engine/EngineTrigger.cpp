#include "engine/EngineTrigger.h"

#include "core/FiniteValues.h"
#include "core/SampleData.h"
#include "core/TransportWords.h"
#include "engine/ChannelMessage.h"

#include <algorithm>
#include <cmath>

namespace tesseran
{

namespace
{

    constexpr double semitonesPerOctave = 12.0;

    // A Loop-mode loop shorter than this fraction of the sample is empty: the whole region loops.
    constexpr float emptyLoopFraction = 0.0001f;

}

EngineParameterBlock EngineTrigger::parametersForEngine (const EngineParameterBlock& parameters, const SourceSnapshot& source) noexcept
{
    auto block = parameters;

    if (source.triggerMode == loop)
    {
        block.loopEnabled = true;

        if (block.loopEnd - block.loopStart < emptyLoopFraction)
        {
            block.loopStart = block.start;
            block.loopEnd = block.end;
        }
    }

    return block;
}

void EngineTrigger::prepare (double sampleRate, int blockSize)
{
    engine.prepare ({ sampleRate, blockSize });
    pauseStep = (float) (1.0 / declickRampSamples (usableSampleRate (sampleRate)));
    resetForEngineChange();
}

void EngineTrigger::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const SourceSnapshot& source,
                             const ModulatedParameters& parameters, const SampleData* sample, int command,
                             double auditionPosition)
{
    if (! startBlock (buffer, source, parameters, sample))
        return;

    handleCommand (command, auditionPosition, source);

    if (! midi.isEmpty())
        paused = false;

    followHostTransport (source);

    if (paused)
    {
        fadeIntoPause (buffer);
        return;
    }

    renderBetweenEvents (buffer, midi, source);
    fadeOutOfPause (buffer);
}

void EngineTrigger::processLeaving (juce::AudioBuffer<float>& buffer, const SourceSnapshot& source,
                                    const ModulatedParameters& parameters, const SampleData* sample)
{
    if (! startBlock (buffer, source, parameters, sample))
        return;

    if (paused)
    {
        fadeIntoPause (buffer);
        return;
    }

    engine.process ({ &buffer, 0, buffer.getNumSamples() });
    fadeOutOfPause (buffer);
}

bool EngineTrigger::startBlock (juce::AudioBuffer<float>& buffer, const SourceSnapshot& source,
                                const ModulatedParameters& parameters, const SampleData* sample)
{
    buffer.clear();
    followSample (sample);

    if (sample == nullptr)
        return false;

    engine.setParameters (parametersForEngine (parameters, source));
    return true;
}

void EngineTrigger::fadeIntoPause (juce::AudioBuffer<float>& buffer)
{
    // The voice plays on while it fades, then holds its place, silent, until it resumes. No MIDI
    // arrives in such a block: MIDI ends the pause.
    if (heardGain <= 0.0f)
        return;

    const auto stepsLeft = (int) std::lround (heardGain / pauseStep);
    const auto numSamples = std::min (buffer.getNumSamples(), stepsLeft);
    engine.process ({ &buffer, 0, numSamples });
    rampHeardGain (buffer, numSamples, -pauseStep);

    // The last step lands on 0 (the float steps may leave a crumb).
    if (numSamples == stepsLeft)
        heardGain = 0.0f;
}

void EngineTrigger::fadeOutOfPause (juce::AudioBuffer<float>& buffer)
{
    if (heardGain < 1.0f)
        rampHeardGain (buffer, buffer.getNumSamples(), pauseStep);
}

void EngineTrigger::rampHeardGain (juce::AudioBuffer<float>& buffer, int numSamples, float step) noexcept
{
    // The heard gain moves by one step per sample, within 0 .. 1, and every channel follows it.
    const auto numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        heardGain = juce::jlimit (0.0f, 1.0f, heardGain + step);

        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][i] *= heardGain;
    }
}

void EngineTrigger::followSample (const SampleData* sample)
{
    // Known by its publish number: a new sample may be made at the address of a freed one.
    const auto number = publishNumberOf (sample);

    if (number == currentSampleNumber)
        return;

    engine.setSample (sample);
    currentSampleNumber = number;
    latched = false;
    heldNote = -1;
    paused = false;

    // The new sample starts from the transport when the host is already playing, as after an
    // engine change.
    hostWasPlaying = false;
}

void EngineTrigger::handleCommand (int command, double auditionPosition, const SourceSnapshot& source)
{
    switch (command)
    {
        case TransportCommand::play:
            paused = false;
            startRootNote (source);
            break;

        case TransportCommand::pause:
            paused = engine.isActive();
            break;

        case TransportCommand::resume:
            paused = false;
            startRootNoteIfSilent (source);
            break;

        case TransportCommand::playFromPosition:
            paused = false;
            startRootNoteIfSilent (source);
            engine.setPosition (clampUnit (auditionPosition));
            break;

        case TransportCommand::cueAtPosition:
        {
            // A voice that this cue starts has not been heard: it holds silent from its first sample.
            const auto wasSounding = isSounding();
            startRootNoteIfSilent (source);
            engine.setPosition (clampUnit (auditionPosition));
            paused = true;

            if (! wasSounding)
                heardGain = 0.0f;

            break;
        }

        case TransportCommand::stop:
            // A voice that a pause has silenced ends as it is: released, its release would rise again.
            if (paused && heardGain <= 0.0f)
                engine.reset();

            paused = false;
            engine.release();
            break;

        default:
            break;
    }
}

void EngineTrigger::followHostTransport (const SourceSnapshot& source)
{
    if (source.triggerMode == hostTransport)
    {
        if (source.hostPlaying && ! hostWasPlaying)
            startRootNote (source);
        else if (! source.hostPlaying && hostWasPlaying)
            engine.release();
    }

    hostWasPlaying = source.hostPlaying;
}

void EngineTrigger::renderBetweenEvents (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                         const SourceSnapshot& source)
{
    const auto numSamples = buffer.getNumSamples();
    auto done = 0;

    for (const auto event : midi)
    {
        const auto cut = event.samplePosition < 0 ? 0 : std::min (event.samplePosition, numSamples);

        // Events are in time order; an event before the samples already rendered still acts now.
        const auto until = std::max (cut, done);
        engine.process ({ &buffer, done, until - done });
        handleMidiMessage (event.data, event.numBytes, source);
        done = until;
    }

    engine.process ({ &buffer, done, numSamples - done });
}

//==============================================================================
void EngineTrigger::handleMidiMessage (const juce::uint8* data, int numBytes, const SourceSnapshot& source)
{
    if (source.triggerMode == hostTransport)
        return;

    ChannelMessage message;

    if (! message.read (data, numBytes))
        return;

    if (message.isNoteOn())
        handleNoteOn (message.number, message.value, source);
    else if (message.isNoteOff())
        handleNoteOff (message.number, source);
    else if (message.isAllNotesOff())
        handleAllNotesOff();
}

void EngineTrigger::handleNoteOn (int note, int velocity, const SourceSnapshot& source)
{
    if (source.triggerMode == latch)
    {
        // A latched voice that ran off its region by itself has ended: this note starts a new one.
        const auto wasLatched = latched && engine.isActive();
        latched = ! wasLatched;

        if (wasLatched)
        {
            engine.release();
            return;
        }
    }
    else
    {
        heldNote = note;
    }

    startNote (note, (float) velocity / ChannelMessage::largestDataValue, source);
}

void EngineTrigger::handleNoteOff (int note, const SourceSnapshot& source)
{
    if (note != heldNote)
        return;

    heldNote = -1;

    if (source.triggerMode != oneShot && source.triggerMode != latch)
        engine.release();
}

void EngineTrigger::handleAllNotesOff()
{
    heldNote = -1;
    latched = false;
    engine.release();
}

void EngineTrigger::startNote (int note, float velocity, const SourceSnapshot& source)
{
    const auto pitchRatio = std::pow (2.0, (double) (note - source.rootNote) / semitonesPerOctave);
    const auto velocityAmount = juce::jlimit (0.0f, 1.0f, source.velocityAmount);
    const auto gain = 1.0f - (1.0f - juce::jlimit (0.0f, 1.0f, velocity)) * velocityAmount;
    engine.noteOn (pitchRatio, gain);
}

void EngineTrigger::startRootNote (const SourceSnapshot& source)
{
    // Preview and host starts play the sample as it is, at full level whatever the velocity amount.
    startNote (source.rootNote, 1.0f, source);
}

void EngineTrigger::startRootNoteIfSilent (const SourceSnapshot& source)
{
    if (! engine.isActive())
        startRootNote (source);
}

void EngineTrigger::reset()
{
    engine.reset();
    latched = false;
    heldNote = -1;
    paused = false;
    heardGain = 1.0f;
}

void EngineTrigger::resetForEngineChange()
{
    engine.reset();
    forgetNotes();
    currentSampleNumber = 0;
    paused = false;
    heardGain = 1.0f;
}

void EngineTrigger::leaveForEngineChange()
{
    engine.release();
    forgetNotes();
}

void EngineTrigger::forgetNotes() noexcept
{
    hostWasPlaying = false;
    latched = false;
    heldNote = -1;
}

} // namespace tesseran
