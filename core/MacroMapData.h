#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>

namespace tesseran
{

/** The four macro knobs, in the order of their parameters. */
enum class Macro : std::uint8_t
{
    melt, pulse, drift, space
};

/** The sixteen fixed macro destinations, in the order of the macro mixer's outputs. */
enum class MacroDestination : std::uint8_t
{
    cloudBlur, cloudWindow, transientBlend, filterCutoff, reverbDamping, gateDepth, stepDepth, eventDepth,
    grainPosition, pitch, grainSpray, tapeWow, tapeFlutter, delayMix, reverbMix, stereoWidth
};

constexpr int numMacros = 4;
constexpr int numMacroDestinations = 16;

/** One mapping: a macro sends a signed amount to one destination. */
struct MacroMapEntry
{
    bool enabled = false;
    std::uint8_t macro = 0;         // Macro
    std::uint8_t destination = 0;   // MacroDestination
    float amount = 0.0f;            // -1..1
};

struct MacroMapData
{
    static constexpr int numEntries = 32;

    // Default-constructed entries are disabled and all zero.
    std::array<MacroMapEntry, numEntries> entries;
};

/** Node types and properties of the MACRO_MAPS child of the project state. */
namespace macroIds
{
    inline const juce::Identifier MAP { "MAP" };
    inline const juce::Identifier index { "index" };
    inline const juce::Identifier enabled { "enabled" };
    inline const juce::Identifier macro { "macro" };
    inline const juce::Identifier destination { "destination" };
    inline const juce::Identifier amount { "amount" };
} // namespace macroIds

/** The factory mappings: seventeen enabled entries, the rest disabled. */
MacroMapData makeDefaultMacroMapData();

/** Clamps macro and destination to their last values; an amount that is not finite becomes 0, any
    other is clamped to -1..1. */
void sanitiseMacroMapData (MacroMapData& data);

} // namespace tesseran
