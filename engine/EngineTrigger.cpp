#include "engine/EngineTrigger.h"

#include "core/FiniteValues.h"
#include "core/SampleData.h"
#include "core/TransportWords.h"

#include <algorithm>
#include <cmath>

namespace tesseran
{

namespace
{
    constexpr int allSoundOffController = 120, allNotesOffController = 123;
    constexpr int largestHandledMessageBytes = 3;

    double clampAuditionPosition (double position) noexcept
    {
        return clampFinite (position, 0.0, 0.0, 1.0);
    }
}

void EngineTrigger::prepare (double sampleRate, int blockSize)
{
    engine.prepare ({ sampleRate, blockSize });
    resetForEngineChange();
}

void EngineTrigger::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const SourceSnapshot& source,
                             const ModulatedParameters& parameters, const SampleData* sample, int command,
                             double auditionPosition)
{
    buffer.clear();

    // Known by its publish number: a new sample may be made at the address of a freed one.
    if (publishNumberOf (sample) != currentSampleNumber)
    {
        engine.setSample (sample);
        currentSample = sample;
        currentSampleNumber = publishNumberOf (sample);
        latched = false;
        heldNote = -1;
        paused = false;
    }

    if (sample == nullptr)
        return;

    EngineParameterBlock block = parameters;

    if (source.triggerMode == loop)
    {
        block.loopEnabled = true;

        if (block.loopEnd - block.loopStart < 0.0001f)
        {
            block.loopStart = block.start;
            block.loopEnd = block.end;
        }
    }

    engine.setParameters (block);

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

            if (! engine.isActive())
                startRootNote (source);

            break;

        case TransportCommand::playFromPosition:
            paused = false;

            if (! engine.isActive())
                startRootNote (source);

            engine.setPosition (clampAuditionPosition (auditionPosition));
            break;

        case TransportCommand::cueAtPosition:
            if (! engine.isActive())
                startRootNote (source);

            engine.setPosition (clampAuditionPosition (auditionPosition));
            paused = true;
            break;

        case TransportCommand::stop:
            paused = false;
            engine.release();
            break;

        default:
            break;
    }

    if (! midi.isEmpty())
        paused = false;

    if (source.triggerMode == hostTransport)
    {
        if (source.hostPlaying && ! hostWasPlaying)
            startRootNote (source);
        else if (! source.hostPlaying && hostWasPlaying)
            engine.release();
    }

    hostWasPlaying = source.hostPlaying;

    if (paused)
        return;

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

void EngineTrigger::handleMidiMessage (const juce::uint8* data, int numBytes, const SourceSnapshot& source)
{
    if (source.triggerMode == hostTransport)
        return;

    // Only three-byte channel messages matter here; longer ones are SysEx and shorter ones carry no
    // note or controller.
    if (data == nullptr || numBytes != largestHandledMessageBytes)
        return;

    const auto kind = data[0] & 0xf0;
    const auto number = (int) (data[1] & 0x7f);
    const auto value = (int) (data[2] & 0x7f);

    if (kind == 0x90 && value > 0)
    {
        if (source.triggerMode == latch)
        {
            const auto wasLatched = latched;
            latched = ! latched;

            if (wasLatched)
            {
                engine.release();
                return;
            }
        }
        else
        {
            heldNote = number;
        }

        startNote (number, (float) value / 127.0f, source);
        return;
    }

    if (kind == 0x80 || kind == 0x90)
    {
        if (number == heldNote)
        {
            heldNote = -1;

            if (source.triggerMode != oneShot && source.triggerMode != latch)
                engine.release();
        }

        return;
    }

    if (kind == 0xb0 && (number == allNotesOffController || number == allSoundOffController))
    {
        heldNote = -1;
        latched = false;
        engine.release();
    }
}

void EngineTrigger::startNote (int note, float velocity, const SourceSnapshot& source)
{
    const auto pitchRatio = std::pow (2.0, (double) (note - source.rootNote) / 12.0);
    const auto velocityAmount = juce::jlimit (0.0f, 1.0f, source.velocityAmount);
    const auto gain = 1.0f - (1.0f - juce::jlimit (0.0f, 1.0f, velocity)) * velocityAmount;
    engine.noteOn (pitchRatio, gain);
}

void EngineTrigger::startRootNote (const SourceSnapshot& source)
{
    // Preview and host starts play the sample as it is, at full level whatever the velocity amount.
    startNote (source.rootNote, 1.0f, source);
}

void EngineTrigger::reset()
{
    engine.reset();
    latched = false;
    heldNote = -1;
    paused = false;
}

void EngineTrigger::resetForEngineChange()
{
    engine.reset();
    hostWasPlaying = false;
    latched = false;
    heldNote = -1;
    currentSample = nullptr;
    currentSampleNumber = 0;
    paused = false;
}

} // namespace tesseran
