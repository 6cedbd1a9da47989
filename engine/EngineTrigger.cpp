#include "engine/EngineTrigger.h"

namespace tesseran
{

void EngineTrigger::prepare (double sampleRate, int blockSize)
{
    engine.prepare ({ sampleRate, blockSize });
    resetForEngineChange();
}

void EngineTrigger::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&, const SourceSnapshot&,
                             const ModulatedParameters& parameters, const SampleData* sample, int, double)
{
    buffer.clear();

    if (sample != currentSample)
    {
        engine.setSample (sample);
        currentSample = sample;
        latched = false;
        heldNote = -1;
        paused = false;
    }

    if (sample == nullptr)
        return;

    engine.setParameters (parameters);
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
    paused = false;
}

} // namespace tesseran
