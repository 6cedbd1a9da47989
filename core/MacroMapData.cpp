/*
 * Builds the factory macro table and brings any macro table into range. The factory list names
 * each mapping by its enums and is copied into the first seventeen of the thirty-two entries, so
 * the remaining entries keep their disabled, all-zero defaults. Sanitising touches every entry,
 * enabled or not.
 */
#include "core/MacroMapData.h"

#include "core/ModelStateHelpers.h"

#include <algorithm>

namespace tesseran
{

MacroMapData makeDefaultMacroMapData()
{
    struct Mapping
    {
        Macro macro;
        MacroDestination destination;
        float amount;
    };

    static constexpr Mapping factory[] {
        { Macro::melt, MacroDestination::cloudBlur, 0.7f },
        { Macro::melt, MacroDestination::cloudWindow, 0.35f },
        { Macro::melt, MacroDestination::transientBlend, -0.5f },
        { Macro::melt, MacroDestination::filterCutoff, -0.6f },
        { Macro::melt, MacroDestination::reverbDamping, 0.3f },
        { Macro::pulse, MacroDestination::gateDepth, 0.8f },
        { Macro::pulse, MacroDestination::stepDepth, 0.6f },
        { Macro::pulse, MacroDestination::eventDepth, 0.5f },
        { Macro::drift, MacroDestination::grainPosition, 0.2f },
        { Macro::drift, MacroDestination::pitch, 0.1f },
        { Macro::drift, MacroDestination::grainSpray, 0.7f },
        { Macro::drift, MacroDestination::tapeWow, 0.6f },
        { Macro::drift, MacroDestination::tapeFlutter, 0.25f },
        { Macro::space, MacroDestination::delayMix, 0.65f },
        { Macro::space, MacroDestination::reverbMix, 0.75f },
        { Macro::space, MacroDestination::stereoWidth, 0.6f },
        { Macro::space, MacroDestination::reverbDamping, 0.35f },
    };

    MacroMapData data;

    // The factory list must stay no longer than numEntries, because the loop indexes entries
    // without a bound check.
    for (size_t i = 0; i < std::size (factory); ++i)
        data.entries[i] = { true, (std::uint8_t) factory[i].macro, (std::uint8_t) factory[i].destination, factory[i].amount };

    return data;
}

void sanitiseMacroMapData (MacroMapData& data)
{
    for (auto& entry : data.entries)
    {
        // Only an upper clamp is needed because the field is unsigned; a stored macro of 200
        // becomes 3.
        entry.macro = (std::uint8_t) std::min ((int) entry.macro, numMacros - 1);
        entry.destination = (std::uint8_t) std::min ((int) entry.destination, numMacroDestinations - 1);
        entry.amount = clampFinite (entry.amount, 0.0f, -1.0f, 1.0f);
    }
}

} // namespace tesseran
