#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>

namespace tesseran
{

/** LFO shapes; a stored value of 7 or more never survives sanitising. */
enum class LfoWaveform : std::uint8_t
{
    sine, triangle, sawUp, sawDown, square, sampleAndHold, smoothRandom
};

enum class ModulationSource : std::uint8_t
{
    lfo1, lfo2, lfo3, lfo4,
    pulseGate,        // the gate's most recent gain
    stepLevel,        // first step pattern at the current sixteenth note
    ampLane,          // over one four-beat cycle
    velocity,         // last note-on
    noteNumber,       // last note / 127
    modWheel,         // controller 1 / 127
    smoothRandom,     // one new target per beat
    random,           // one new value per beat
    barPhase,
    macroMelt, macroPulse, macroDrift, macroSpace
};

enum class ModulationDestination : std::uint8_t
{
    outputGain, balance, pitch, time, tapeSpeed, regionPosition, loopPosition,
    cloudWindow, cloudBlur, cloudTexture, grainSize, grainDensity, grainSpray,
    filterCutoff, filterResonance, driveAmount, bitReduction, stereoWidth, delayMix, reverbMix, eventDepth
};

constexpr int numLfoWaveforms = 7;
constexpr int numModulationSources = 17;
constexpr int numModulationDestinations = 21;

/** The defaults are also what a stored node without the property reads as. */
struct LfoSettings
{
    bool enabled = false;
    std::uint8_t waveform = 0;      // LfoWaveform
    bool sync = true;
    float rateHz = 1.0f;            // free-running, 0.001..100
    float periodQN = 1.0f;          // synced cycle in quarter notes, 0.015625..32
    float phase = 0.0f;             // start phase in cycles, 0 inclusive .. 1 exclusive
    bool bipolar = true;
    std::uint32_t seed = 0;
};

struct ModulationRoute
{
    bool enabled = false;
    std::uint8_t source = 0;        // ModulationSource
    std::uint8_t destination = 2;   // ModulationDestination, pitch
    float amount = 0.0f;            // -1..1
    bool bipolar = true;
    float smoothingMs = 20.0f;      // 0.4..2000
};

struct ModulationEvent
{
    bool enabled = false;
    std::uint8_t type = 0;          // 0..9
    std::int32_t triggerStep = 0;   // sixteenth-note step, 0..63 and below patternLength
    std::int32_t patternLength = 16;
    float probability = 1.0f;       // 0..1
    float lengthQN = 0.25f;         // 0.015625..16
    float amount = 1.0f;            // 0..1
    bool retrigger = true;
    float crossfadeMs = 5.0f;       // 0.4..100
    bool stereoLink = true;
    std::uint32_t seed = 0;
};

/** Four LFOs, thirty-two routes and sixteen events; a plain value record without pointers. */
struct ModulationData
{
    static constexpr int numLfos = 4;
    static constexpr int numRoutes = 32;
    static constexpr int numEvents = 16;

    std::array<LfoSettings, numLfos> lfos;
    std::array<ModulationRoute, numRoutes> routes;
    std::array<ModulationEvent, numEvents> events;
};

/** Node types and properties of the modulation children of the project state. */
namespace modulationIds
{
    inline const juce::Identifier LFO { "LFO" };
    inline const juce::Identifier ROUTE { "ROUTE" };
    inline const juce::Identifier EVENTS { "EVENTS" };
    inline const juce::Identifier EVENT { "EVENT" };

    inline const juce::Identifier index { "index" };
    inline const juce::Identifier enabled { "enabled" };
    inline const juce::Identifier waveform { "waveform" };
    inline const juce::Identifier sync { "sync" };
    inline const juce::Identifier rateHz { "rateHz" };
    inline const juce::Identifier periodQN { "periodQN" };
    inline const juce::Identifier phase { "phase" };
    inline const juce::Identifier bipolar { "bipolar" };
    inline const juce::Identifier seed { "seed" };
    inline const juce::Identifier source { "source" };
    inline const juce::Identifier destination { "destination" };
    inline const juce::Identifier amount { "amount" };
    inline const juce::Identifier smoothingMs { "smoothingMs" };
    inline const juce::Identifier type { "type" };
    inline const juce::Identifier triggerStep { "triggerStep" };
    inline const juce::Identifier patternLength { "patternLength" };
    inline const juce::Identifier probability { "probability" };
    inline const juce::Identifier lengthQN { "lengthQN" };
    inline const juce::Identifier retrigger { "retrigger" };
    inline const juce::Identifier crossfadeMs { "crossfadeMs" };
    inline const juce::Identifier stereoLink { "stereoLink" };
} // namespace modulationIds

/** Every LFO, route and event disabled, with the defaults above. */
ModulationData makeDefaultModulationData();

/** Brings every field into its legal range: a float that is not finite first becomes its default,
    then values are clamped, phases wrapped into [0, 1) and event steps wrapped into their pattern. */
void sanitiseModulationData (ModulationData& data);

} // namespace tesseran
