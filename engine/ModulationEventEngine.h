#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/ModulationData.h"
#include "core/SampleRate.h"
#include "engine/CircularLine.h"

#include <array>
#include <cstdint>
#include <limits>

// Tests read the engine's clock, slots and history through this one door.
struct ModulationEventEngineTestAccess;

namespace tesseran
{

/** What a modulation event does with the recent sound; the values are the stored event types. */
enum class ModulationEventType : std::uint8_t
{
    shortRepeat,    // loops the last 5 ms (amount 1) to 100 ms (amount 0) before the trigger
    halfRepeat,     // loops the half event length before the trigger
    reverse,        // plays backwards from the trigger
    delayTap,       // a tap 25 ms (amount 0) to 2 s (amount 1) behind the live input
    hold,           // holds the sample before the trigger
    tapeStop,       // starts a quarter of the event back and slows to a stop
    slowDown,       // starts a quarter of the event back and slows gradually
    longRepeat,     // loops the last 30 ms (amount 1) to 120 ms (amount 0) before the trigger
    delaySend,      // opens the effects rack's delay instead of touching the audio
    reverbSend      // opens the effects rack's reverb instead of touching the audio
};

/** The sixteen modulation events on a sixteenth-note grid. The engine keeps the last eight seconds
    of its input in a stereo history; an event that fires crossfades the live sound toward a re-read
    of that history (repeats, reverse, a delay tap, a hold, slow-downs) for its length, with an
    equal-power mix in which only the strongest running event is heard. Nothing jumps: a loop
    crossfades each wrap into its next pass, and when the heard event gives way (a stronger one, a
    retrigger) the mix crossfades from it, both over the 3 ms declick ramp. The two send types raise the
    effects rack's delay and reverb instead. Whether an event fires on its step is a hash of its seed,
    its index and the step, so renders repeat exactly.

    prepare allocates the history and runs where the host prepares the processor. process and reset
    run on the audio thread: nothing allocates, locks or waits, and reset forgets the whole history
    in constant time (the panic path calls it inside a block). */
class ModulationEventEngine
{
public:
    static constexpr int numSlots = ModulationData::numEvents;
    static constexpr double historySeconds = 8.0;

    /** One running event; slot j belongs to event j. */
    struct EventSlot
    {
        bool active = false;
        std::uint8_t type = 0;      // ModulationEventType
        int length = 0;             // samples
        int position = 0;           // samples played so far
        int fadeSamples = 1;        // crossfade in and out, at least 1
        float fadeStep = 1.0f;      // 1 / fadeSamples
        float amount = 0.0f;        // 0..1, taken at the trigger
        bool stereoLink = true;     // false: the right channel reads 13 ms further back
    };

    /** Where an event reads the history: a distance behind the write position, and near a loop's
        wrap a second distance crossfaded in by `blend`. */
    struct HistoryRead
    {
        double distance = 0.0;
        double blendDistance = 0.0;
        float blend = 0.0f;
    };

    ModulationEventEngine() = default;

    /** A rate that is not above 0 counts as 48000 Hz. Sizes the history to max(64, ceil(8 s)) samples
        (reallocating only when the size changes), then resets. */
    void prepare (double newSampleRate);

    /** Forgets the history, stops every event and restarts the engine's own clock. */
    void reset() noexcept;

    /** Runs the events over the buffer in place (channels 0 and 1; a mono buffer's one channel also
        feeds the history's right side). `modulation` may be null: then nothing fires. `depth` scales
        every event's envelope; it glides over the block from the previous block's depth. Before
        prepare the audio passes untouched. */
    void process (juce::AudioBuffer<float>& buffer, const HostTransportSnapshot& transport,
                  const ModulationData* modulation, float depth) noexcept;

    /** The strongest envelope of a running delay-send or reverb-send event in the last block, 0..1. */
    float getDelayEvent() const noexcept { return delayEvent; }
    float getReverbEvent() const noexcept { return reverbEvent; }

    /** A read distance behind the write position brought onto the ring: wrapped by the ring length
        and held at 0 .. ringLength - 2, so that the later of the two interpolated samples is never
        past the ring's end. A distance that is not a number reads the newest sample. */
    static double wrapDistance (double distance, int ringLength) noexcept;

private:
    friend struct ::ModulationEventEngineTestAccess;

    /** The event heard until another took over or it restarted, read on for a short crossfade. */
    struct Handover
    {
        EventSlot slot;
        float wetGain = 0.0f, dryGain = 1.0f; // its mix when it gave way
        int remaining = 0;
    };

    /** The heard event (the strongest audio event, -1 none) and its level, and for how many samples
        after this one they stand unchanged. */
    struct Strongest
    {
        int slot = -1;
        float level = 0.0f;
        int steadySamples = 0;
    };

    /** The equal-power gains of the heard event's level. */
    struct MixGains
    {
        float level = 0.0f;
        float wet = 0.0f, dry = 1.0f;
    };

    /** What stays fixed over one block's samples. */
    struct BlockClock
    {
        double tempo = fallbackTempoBpm;
        double quarterNotesPerSample = 0.0;
        double startQuarterNotes = 0.0;
    };

    BlockClock planBlock (const HostTransportSnapshot& transport) const noexcept;
    static bool canTrigger (const ModulationData* modulation) noexcept;
    void passBlock (float* const* channels, int numChannels, int numSamples, const BlockClock& clock) noexcept;
    void finishBlock (int numSamples, const BlockClock& clock, float targetDepth) noexcept;
    void checkTriggers (const ModulationData& modulation, std::int64_t step, double tempo) noexcept;
    void triggerEvent (int slotIndex, const ModulationEvent& event, double tempo) noexcept;
    void record (float* const* channels, int numChannels, int sampleIndex) noexcept;
    void findStrongestEvent (float depth) noexcept;
    void handOverIfSwitched (int heard, float level) noexcept;
    void mixSample (float* const* channels, int numChannels, int sampleIndex, int heard, float level) noexcept;
    void renderEventFrame (const EventSlot& slot, int position, int numChannels, float* wet) const noexcept;
    forcedinline HistoryRead onRing (HistoryRead read) const noexcept;
    forcedinline float renderEventSample (const HistoryRead& read, int channel) const noexcept;
    HistoryRead readPositions (const EventSlot& slot, int position, int channel) const noexcept;
    float readHistory (int channel, double distance) const noexcept;
    /** Moves every running slot on by the samples not yet applied and stops those that reached their
        end. The slots are not visited on every sample: only at the next end, a trigger, a handover and
        the end of a block. */
    void advanceSlots() noexcept;
    int positionOf (const EventSlot& slot) const noexcept { return slot.position + unappliedSamples; }

    double sampleRate = fallbackSampleRate;
    double beatPosition = 0.0;
    CircularLine history;
    int ringLength = 0;
    int declickSamples = 144;
    std::array<EventSlot, numSlots> slots {};
    bool anyRunning = false;        // some slot is active: without one the slots are not visited
    int unappliedSamples = 0;       // samples the running slots have moved on without being visited
    int samplesToNextEnd = std::numeric_limits<int>::max(); // from the last visit until the first running slot ends
    Strongest strongest;
    Handover handover;
    MixGains mixGains;
    int heardSlot = -1;             // the event heard at the previous sample, -1 none
    float heardLevel = 0.0f;        // its envelope there
    EventSlot restartedSlot;        // the heard event as it was when a retrigger restarted it
    bool heardRestarted = false;
    bool hasBlockDepth = false;     // false until the first block after a reset
    float blockDepth = 0.0f;        // the depth the last block ended at
    bool hasLastStep = false;
    std::int64_t lastStep = 0;
    float delayEvent = 0.0f;
    float reverbEvent = 0.0f;
};

} // namespace tesseran
