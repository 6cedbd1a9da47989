#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/ModulationData.h"
#include "core/PulseMotionData.h"
#include "core/SampleRate.h"

#include <array>
#include <cstdint>

// Tests read the engine's clock, MIDI values and destinations through this one door.
struct ModulationEngineTestAccess;

namespace tesseran
{

/** The block's engine settings after modulation routes and motion lanes, with the extras for the
    output stage (gain offset, balance), the event engine (depth) and the effect settings. */
struct ModulatedParameters : EngineParameterBlock
{
    float outputGainOffsetDb = 0.0f;
    float balance = 0.0f;       // -1..1
    float eventDepth = 0.0f;    // 0..1

    // cutoffMod .. reverbMixMod from the routes; delayEvent and reverbEvent stay 0 here: the processor
    // fills them from the event engine.
    EffectModulation effectModulation;
};

/** Block-rate modulation: four LFOs, MIDI values, the PULSE gate and steps, the motion lanes,
    random and bar-phase sources and the four macros drive 21 destinations through up to 32 routes.
    Every source is read once per block; every destination glides toward its target with a
    one-pole smoothing whose coefficient follows the block length.

    prepare and reset run on the thread that prepares or releases the processor; process runs on the
    audio thread and allocates, locks and waits for nothing. */
class ModulationEngine
{
public:
    static constexpr int numDestinations = numModulationDestinations;
    static constexpr int numMacros = 4;

    void prepare (double newSampleRate);

    /** Clock, MIDI values and destinations back to their start. */
    void reset();

    /** Fills `out` from the block's engine settings with the routes and lanes applied. Either
        snapshot may be null; macroValues holds the four raw macro values (null reads as 0). */
    void process (ModulatedParameters& out, const ModulationData* modulation, const PulseMotionData* pulse,
                  const HostTransportSnapshot& transport, const juce::MidiBuffer& midi, const EngineParameterBlock& block,
                  float gateGain, const float* macroValues, int numSamples);

private:
    friend struct ::ModulationEngineTestAccess;

    /** What the sources of one block read besides the engine's own state. */
    struct BlockSources
    {
        const ModulationData* modulation = nullptr;
        const PulseMotionData* pulse = nullptr;
        const HostTransportSnapshot* transport = nullptr;
        double beats = 0.0;             // quarter notes: the host's position or the engine's own clock
        double quarterNotesPerBar = 4.0;
        float gateGain = 1.0f;
        std::array<float, numMacros> macros {};
    };

    using DestinationValues = std::array<float, numDestinations>;

    void readMidi (const juce::MidiBuffer& midi) noexcept;
    BlockSources describeBlock (const ModulationData* modulation, const PulseMotionData* pulse,
                                const HostTransportSnapshot& transport, float gateGain, const float* macroValues) const noexcept;
    float evaluateSource (int source, const BlockSources& sources) const noexcept;
    float evaluateLfo (int index, const BlockSources& sources) const noexcept;
    void sumRoutes (const BlockSources& sources, DestinationValues& sums, DestinationValues& smoothingMs) const noexcept;
    static void addMotionLanes (const BlockSources& sources, DestinationValues& sums) noexcept;
    void smoothDestinations (const DestinationValues& sums, const DestinationValues& smoothingMs, int numSamples) noexcept;
    void applyRoutes (ModulatedParameters& out) const noexcept;
    void advanceClock (int numSamples) noexcept;

    double sampleRate = fallbackSampleRate;
    double clockSeconds = 0.0;
    float velocity = 0.0f;
    float note = 60.0f / 127.0f;
    float modWheel = 0.0f;
    DestinationValues destinations {};
};

/** One modulation LFO shape (0 sine, 1 triangle, 2 saw up, 3 saw down, 4 square, 5 sample and hold,
    6 smooth random; any other value is the sine) at phase p in cycles, 0..1. The random shapes draw
    from the cycle index and seedHash. */
float modulationLfoShapeValue (int shape, double phase, std::int64_t cycle, std::uint32_t seedHash) noexcept;

/** A lane read as -1..1: its level 0.5 reads 0. */
float bipolarLaneValue (const MotionLane& lane, float x) noexcept;

} // namespace tesseran
