#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/IStretchEngine.h"
#include "engine/ModulationEngine.h"

#include <cstdint>

namespace tesseran
{

/** Turns the block's MIDI, the host transport and the editor's preview commands into calls on one
    engine, and lets the engine render the block piecewise between MIDI events so that every event
    takes effect at its own sample. One driver per engine, bound for life.

    Everything but prepare runs on the audio thread and allocates nothing: MIDI is read from each
    event's raw bytes, never through a juce::MidiMessage. */
class EngineTrigger
{
public:
    /** Values of `global.triggerMode`. */
    enum TriggerMode
    {
        midiTrigger = 0,
        hostTransport = 1,
        oneShot = 2,
        loop = 3,
        gate = 4,
        latch = 5
    };

    explicit EngineTrigger (IStretchEngine& engineToDrive) : engine (engineToDrive) {}

    /** Prepares the engine and forgets everything, as after an engine change. */
    void prepare (double sampleRate, int blockSize);

    /** Audio thread: renders one block. `command` is the editor's transport command taken for this
        block (0 for none); `auditionPosition` is its preview position as a fraction of the sample. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const SourceSnapshot& source,
                  const ModulatedParameters& parameters, const SampleData* sample, int command,
                  double auditionPosition);

    /** Audio thread: one MIDI event given by its bytes. Events longer than three bytes (SysEx) and
        everything but notes and the all-notes-off and all-sound-off controllers are ignored. */
    void handleMidiMessage (const juce::uint8* data, int numBytes, const SourceSnapshot& source);

    /** Audio thread: starts the engine's voice at a MIDI note with a velocity of 0..1. */
    void startNote (int note, float velocity, const SourceSnapshot& source);

    /** Panic: silences the engine and forgets notes, keeping the host state and the sample. */
    void reset();

    /** Forgets everything so that the next block hands the sample to the engine again. */
    void resetForEngineChange();

    /** The engine changed: this driver's voice fades out by its own release while the new engine
        plays (see processLeaving). Notes, the latch and the host's play state are forgotten, so that
        the driver starts afresh if its engine is chosen again. */
    void leaveForEngineChange();

    /** True while the engine's voice can still be heard: it sounds and no pause has silenced it. */
    bool isSounding() const noexcept { return engine.isActive() && heardGain > 0.0f; }

    /** Audio thread: one block of a voice that an engine change left fading out (after
        leaveForEngineChange). The engine renders on under the block's settings; MIDI, commands and
        the host transport are for the new engine alone. */
    void processLeaving (juce::AudioBuffer<float>& buffer, const SourceSnapshot& source,
                         const ModulatedParameters& parameters, const SampleData* sample);

    IStretchEngine& getEngine() const noexcept { return engine; }

    /** The settings an engine plays under the source's trigger mode: Loop mode forces the loop on,
        and loops the whole region when the loop points are empty. Any thread; the CLOUD render
        request is built by the same rule, so that its View holds what the engine plays. */
    static EngineParameterBlock parametersForEngine (const EngineParameterBlock& parameters, const SourceSnapshot& source) noexcept;

private:
    // Steps of one block, in the order process takes them.
    bool startBlock (juce::AudioBuffer<float>& buffer, const SourceSnapshot& source, const ModulatedParameters& parameters,
                     const SampleData* sample);
    void followSample (const SampleData* sample);
    void handleCommand (int command, double auditionPosition, const SourceSnapshot& source);
    void followHostTransport (const SourceSnapshot& source);
    void renderBetweenEvents (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const SourceSnapshot& source);
    void fadeIntoPause (juce::AudioBuffer<float>& buffer);
    void fadeOutOfPause (juce::AudioBuffer<float>& buffer);
    void rampHeardGain (juce::AudioBuffer<float>& buffer, int numSamples, float step) noexcept;
    void forgetNotes() noexcept;

    void handleNoteOn (int note, int velocity, const SourceSnapshot& source);
    void handleNoteOff (int note, const SourceSnapshot& source);
    void handleAllNotesOff();
    void startRootNote (const SourceSnapshot& source);
    void startRootNoteIfSilent (const SourceSnapshot& source);

    IStretchEngine& engine;
    bool hostWasPlaying = false;
    bool latched = false;
    int heldNote = -1;
    std::uint64_t currentSampleNumber = 0; // publish number of the sample last handed to the engine
    bool paused = false;

    // A pause fades the voice out over one declick ramp, and a resume fades it back in: the gain at
    // which the engine's voice is heard, and its step per sample.
    float heardGain = 1.0f;
    float pauseStep = (float) (1.0 / declickRampSamples (fallbackSampleRate));
};

} // namespace tesseran
