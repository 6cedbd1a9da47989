#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/IStretchEngine.h"
#include "engine/ModulationEngine.h"

namespace tesseran
{

/** Turns the block's MIDI, the host transport and the editor's preview commands into calls on one
    engine. Runs on the audio thread. */
class EngineTrigger
{
public:
    explicit EngineTrigger (IStretchEngine& engineToDrive) : engine (engineToDrive) {}

    void prepare (double sampleRate, int blockSize);
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const SourceSnapshot& source,
                  const ModulatedParameters& parameters, const SampleData* sample, int command,
                  double auditionPosition);

    /** Panic: silences the engine and forgets notes, keeping the host state and the sample. */
    void reset();

    /** Forgets everything so that the next block hands the sample to the engine again. */
    void resetForEngineChange();

    IStretchEngine& getEngine() const noexcept { return engine; }

private:
    IStretchEngine& engine;
    bool hostWasPlaying = false;
    bool latched = false;
    int heldNote = -1;
    const SampleData* currentSample = nullptr;
    bool paused = false;
};

} // namespace tesseran
