#include "core/StateSchema.h"

#include "core/ExportSettingsDefaults.h"

#include <cmath>

namespace tesseran
{

const std::array<juce::Identifier, 10>& stateChildTypes()
{
    static const std::array<juce::Identifier, 10> types {
        ids::SOURCE, ids::PULSE, ids::PULSE_PATTERNS, ids::MOTION_LANES, ids::MOD_ROUTES,
        ids::MACRO_MAPS, ids::ENGINE_STATE, ids::PRESET_METADATA, ids::UI_STATE, ids::EXPORT_SETTINGS
    };
    return types;
}

namespace
{
    void setIfMissing (juce::ValueTree& tree, const juce::Identifier& property, const juce::var& value)
    {
        if (! tree.hasProperty (property))
            tree.setProperty (property, value, nullptr);
    }
}

juce::ValueTree createDefaultProjectState()
{
    juce::ValueTree tree { ids::TESSERAN };
    tree.setProperty (ids::schemaVersion, currentSchemaVersion, nullptr);
    tree.setProperty (ids::pluginVersion, currentPluginVersion, nullptr);
    tree.setProperty (ids::selectedPattern, 1, nullptr);
    tree.setProperty (ids::uiScale, 1.0, nullptr);
    tree.setProperty (ids::samplePath, juce::String(), nullptr);
    tree.setProperty (ids::sampleFingerprint, juce::String(), nullptr);
    tree.setProperty (ids::sampleRelativePath, juce::String(), nullptr);
    tree.setProperty (ids::sourceBpmOverride, 0.0, nullptr);
    tree.setProperty (ids::sourceBpmFingerprint, juce::String(), nullptr);
    ensurePresetMetadata (tree);
    ensureExportSettings (tree);
    return tree;
}

void ensureStateChildren (juce::ValueTree& tree)
{
    for (const auto& type : stateChildTypes())
        if (! tree.getChildWithName (type).isValid())
            tree.appendChild (juce::ValueTree { type }, nullptr);
}

void ensurePresetMetadata (juce::ValueTree& tree)
{
    ensureStateChildren (tree);
    auto metadata = tree.getChildWithName (ids::PRESET_METADATA);
    setIfMissing (metadata, ids::formatVersion, 1);
    setIfMissing (metadata, ids::id, juce::String());
    setIfMissing (metadata, ids::name, juce::String());
    setIfMissing (metadata, ids::author, juce::String());
    setIfMissing (metadata, ids::category, juce::String());
    setIfMissing (metadata, ids::factory, false);
    setIfMissing (metadata, ids::collectedSample, false);
}

void ensureExportSettings (juce::ValueTree& tree)
{
    ensureStateChildren (tree);
    auto settings = tree.getChildWithName (ids::EXPORT_SETTINGS);
    using Defaults = ExportSettingsDefaults;
    setIfMissing (settings, ids::scope, Defaults::scope);
    setIfMissing (settings, ids::bitDepth, Defaults::bitDepth);
    setIfMissing (settings, ids::sampleRate, Defaults::sampleRate);
    setIfMissing (settings, ids::length, Defaults::length);
    setIfMissing (settings, ids::ending, Defaults::ending);
    setIfMissing (settings, ids::seconds, Defaults::seconds);
    setIfMissing (settings, ids::bars, Defaults::bars);
    setIfMissing (settings, ids::maximumSeconds, Defaults::maximumSeconds);
    setIfMissing (settings, ids::loopCycles, Defaults::loopCycles);
    setIfMissing (settings, ids::normalize, Defaults::normalize);
    setIfMissing (settings, ids::includeTail, Defaults::includeTail);
    setIfMissing (settings, ids::autoTail, Defaults::autoTail);
    setIfMissing (settings, ids::tailSeconds, Defaults::tailSeconds);
    setIfMissing (settings, ids::maximumTailSeconds, Defaults::maximumTailSeconds);
    setIfMissing (settings, ids::fadeSeconds, Defaults::fadeSeconds);
}

bool migrateStateTree (juce::ValueTree& tree, int version)
{
    switch (version)
    {
        case 1:
            setIfMissing (tree, ids::sampleRelativePath, juce::String());
            ensurePresetMetadata (tree);
            ensureExportSettings (tree);
            break;
        case 2:
            ensureExportSettings (tree);
            break;
        case 3:
            break;
        default:
            return false;
    }

    tree.setProperty (ids::schemaVersion, currentSchemaVersion, nullptr);
    return true;
}

int readSchemaVersion (const juce::ValueTree& tree)
{
    constexpr int unreadableVersion = -1;
    const auto& value = tree[ids::schemaVersion];

    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        const auto number = (double) value;

        if (std::isfinite (number) && number == std::floor (number) && std::abs (number) <= 1.0e6)
            return (int) number;
    }

    return unreadableVersion;
}

void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type)
{
    for (auto child = tree.getChildWithName (type); child.isValid(); child = tree.getChildWithName (type))
        tree.removeChild (child, nullptr);
}

} // namespace tesseran
