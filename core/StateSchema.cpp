#include "core/StateSchema.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
    struct PropertyDefault
    {
        juce::Identifier property;
        juce::var value;
    };

    using PropertyDefaults = std::vector<PropertyDefault>;

    // The root's properties that the default tree sets, in this order; `selectedEngine` comes with the
    // first save.
    const PropertyDefaults& rootDefaults()
    {
        static const PropertyDefaults defaults {
            { ids::schemaVersion, currentSchemaVersion }, { ids::pluginVersion, currentPluginVersion },
            { ids::selectedPattern, 1 }, { ids::uiScale, 1.0 }, { ids::samplePath, juce::String() },
            { ids::sampleFingerprint, juce::String() }, { ids::sampleRelativePath, juce::String() },
            { ids::sourceBpmOverride, 0.0 }, { ids::sourceBpmFingerprint, juce::String() }
        };
        return defaults;
    }

    const PropertyDefaults& presetMetadataDefaults()
    {
        static const PropertyDefaults defaults {
            { ids::formatVersion, 1 }, { ids::id, juce::String() }, { ids::name, juce::String() },
            { ids::author, juce::String() }, { ids::category, juce::String() }, { ids::factory, false },
            { ids::collectedSample, false }
        };
        return defaults;
    }

    const PropertyDefaults& exportSettingDefaults()
    {
        static const PropertyDefaults defaults {
            { ids::scope, 0 }, { ids::bitDepth, 1 }, { ids::sampleRate, 1 }, { ids::length, 2 }, { ids::ending, 1 },
            { ids::seconds, 30.0 }, { ids::bars, 8.0 }, { ids::maximumSeconds, 120.0 }, { ids::loopCycles, 1.0 },
            { ids::normalize, false }, { ids::includeTail, true }, { ids::autoTail, true },
            { ids::tailSeconds, 8.0 }, { ids::maximumTailSeconds, 8.0 }, { ids::fadeSeconds, 0.02 }
        };
        return defaults;
    }

    bool isListed (const PropertyDefaults& defaults, const juce::Identifier& property)
    {
        return std::any_of (defaults.begin(), defaults.end(), [&property] (const auto& entry) { return entry.property == property; });
    }

    void setIfMissing (juce::ValueTree& tree, const juce::Identifier& property, const juce::var& value)
    {
        if (! tree.hasProperty (property))
            tree.setProperty (property, value, nullptr);
    }

    void setMissing (juce::ValueTree& tree, const PropertyDefaults& defaults)
    {
        for (const auto& entry : defaults)
            setIfMissing (tree, entry.property, entry.value);
    }

    template <typename Keep>
    void removePropertiesUnless (juce::ValueTree& tree, Keep keep)
    {
        for (int i = tree.getNumProperties(); --i >= 0;)
            if (const auto property = tree.getPropertyName (i); ! keep (property))
                tree.removeProperty (property, nullptr);
    }

    // The children whose whole content their model reads and writes anew on every save.
    bool isModelChild (const juce::Identifier& type)
    {
        return type == ids::PULSE || type == ids::PULSE_PATTERNS || type == ids::MOTION_LANES
            || type == ids::MOD_ROUTES || type == ids::MACRO_MAPS;
    }

    bool isKnownChild (const juce::Identifier& type)
    {
        const auto& types = stateChildTypes();
        return type == ids::PARAMETERS || std::find (types.begin(), types.end(), type) != types.end();
    }
} // namespace

juce::ValueTree createDefaultProjectState()
{
    juce::ValueTree tree { ids::TESSERAN };
    setMissing (tree, rootDefaults());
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
    setMissing (metadata, presetMetadataDefaults());
}

void ensureExportSettings (juce::ValueTree& tree)
{
    ensureStateChildren (tree);
    auto settings = tree.getChildWithName (ids::EXPORT_SETTINGS);
    setMissing (settings, exportSettingDefaults());
}

void dropUnknownState (juce::ValueTree& tree)
{
    removePropertiesUnless (tree, [] (const juce::Identifier& property)
    {
        return property == ids::selectedEngine || isListed (rootDefaults(), property);
    });

    // Only the first child of each type is ever read.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto type = tree.getChild (i).getType();

        if (! isKnownChild (type) || tree.getChildWithName (type) != tree.getChild (i))
            tree.removeChild (i, nullptr);
    }

    for (auto child : tree)
    {
        const auto type = child.getType();

        if (type == ids::PARAMETERS || isModelChild (type))
            continue;

        child.removeAllChildren (nullptr);

        if (type == ids::PRESET_METADATA)
            removePropertiesUnless (child, [] (const juce::Identifier& property) { return isListed (presetMetadataDefaults(), property); });
        else if (type == ids::EXPORT_SETTINGS)
            removePropertiesUnless (child, [] (const juce::Identifier& property) { return isListed (exportSettingDefaults(), property); });
        else
            child.removeAllProperties (nullptr);
    }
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
