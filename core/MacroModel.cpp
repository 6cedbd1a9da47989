/*
 * Keeps the macro table and moves it to and from the project state. Every change, a state read
 * included, goes through setMaps. setMaps sanitises a copy, then the base class stores it under
 * the lock, publishes the snapshot and sends the change message. writeToState copies the table out
 * under that same lock.
 */
#include "core/MacroModel.h"

#include "core/ModelStateHelpers.h"
#include "core/StateSchema.h"
#include "core/StoredValues.h"

namespace tesseran
{

MacroModel::MacroModel()
    : EditableModel (makeDefaultMacroMapData())
{
}

MacroModel::~MacroModel() = default;

void MacroModel::setMaps (const MacroMapData& newMaps)
{
    auto sanitised = newMaps;
    sanitiseMacroMapData (sanitised);
    edit ([&sanitised] (MacroMapData& maps) { maps = sanitised; });
}

MacroMapData MacroModel::getMaps() const
{
    const juce::ScopedLock sl (lock);
    return data;
}

void MacroModel::readFromState (const juce::ValueTree& state)
{
    const auto stored = state.getChildWithName (ids::MACRO_MAPS);

    // A table that is there replaces the factory mappings completely; entries without a node stay off.
    auto read = stored.getNumChildren() > 0 ? MacroMapData {} : makeDefaultMacroMapData();

    // A missing child reads as an invalid tree with no children, so the loop runs zero times and
    // the factory table stands.
    for (const auto& node : stored)
    {
        if (! node.hasType (macroIds::MAP))
            continue;

        const auto index = readIntProperty (node, macroIds::index, -1);

        // The unsigned cast rejects the default -1 and any index of 32 or more in one comparison;
        // a repeated index overwrites the earlier node's entry.
        if ((unsigned int) index >= (unsigned int) MacroMapData::numEntries)
            continue;

        auto& entry = read.entries[(size_t) index];
        entry.enabled = readBoolProperty (node, macroIds::enabled, false);
        // Only the low byte is kept here, and setMaps then clamps it, so 260 becomes 4 and then 3.
        entry.macro = (std::uint8_t) (readIntProperty (node, macroIds::macro, 0) & 0xff);
        entry.destination = (std::uint8_t) (readIntProperty (node, macroIds::destination, 0) & 0xff);
        entry.amount = readFloatProperty (node, macroIds::amount, 0.0f);
    }

    setMaps (read);
}

void MacroModel::writeToState (juce::ValueTree& state) const
{
    const juce::ScopedLock sl (lock);

    juce::ValueTree stored { ids::MACRO_MAPS };

    for (int i = 0; i < MacroMapData::numEntries; ++i)
    {
        const auto& entry = data.entries[(size_t) i];
        juce::ValueTree node { macroIds::MAP };
        node.setProperty (macroIds::index, i, nullptr);
        node.setProperty (macroIds::enabled, entry.enabled, nullptr);
        node.setProperty (macroIds::macro, (int) entry.macro, nullptr);
        node.setProperty (macroIds::destination, (int) entry.destination, nullptr);
        node.setProperty (macroIds::amount, formatCompactFloat (entry.amount), nullptr);
        stored.appendChild (node, nullptr);
    }

    replaceChildrenOfType (state, stored);
}

} // namespace tesseran
