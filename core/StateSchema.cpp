#include "core/StateSchema.h"

#include "core/ExportSettingsDefaults.h"
#include "core/StoredValues.h"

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

    // The longest texts the schema keeps, so that nothing a loaded state carries can make every later
    // save large. A fingerprint is a SHA-256 digest in hexadecimal digits. A path is at most what the
    // systems' file calls take (4096 bytes on Linux). Every other text is a name (a preset's name,
    // author, category or ID, the plug-in's version, the engine's name): a line that a person types
    // or the system makes, far shorter than this.
    constexpr int fingerprintCharacters = 64;
    constexpr size_t maximumPathBytes = 4096;
    constexpr int maximumNameCharacters = 1024;

    bool holdsAtMostCharacters (const juce::String& text, int maximum)
    {
        // Counts no further than the bound, however long the text.
        return text.getCharPointer().lengthUpTo ((size_t) maximum + 1) <= (size_t) maximum;
    }

    bool fitsTextBound (const juce::Identifier& property, const juce::String& text)
    {
        if (property == ids::samplePath || property == ids::sampleRelativePath)
            return text.getNumBytesAsUTF8() <= maximumPathBytes;

        if (property == ids::sampleFingerprint || property == ids::sourceBpmFingerprint)
            return holdsAtMostCharacters (text, fingerprintCharacters);

        return holdsAtMostCharacters (text, maximumNameCharacters);
    }

    /** A stored value is kept when it has the type of the schema's value (for a number, any finite
        number) and a text fits its property's bound. */
    bool isKeptValue (const juce::Identifier& property, const juce::var& value, const juce::var& schemaValue)
    {
        if (schemaValue.isBool())
            return value.isBool();

        if (schemaValue.isString())
            return value.isString() && fitsTextBound (property, value.toString());

        return isFiniteNumber (value);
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

void dropUnknownState (juce::ValueTree& tree)
{
    // The schema's properties, with their types, are those its default tree holds, and
    // `selectedEngine`, a text that the first save adds.
    auto defaults = createDefaultProjectState();
    defaults.setProperty (ids::selectedEngine, juce::String(), nullptr);

    const auto keepOnly = [] (juce::ValueTree& node, const juce::ValueTree& schema)
    {
        for (int i = node.getNumProperties(); --i >= 0;)
        {
            const auto property = node.getPropertyName (i);
            const auto* schemaValue = schema.getPropertyPointer (property);

            if (schemaValue == nullptr || ! isKeptValue (property, node[property], *schemaValue))
                node.removeProperty (property, nullptr);
        }
    };

    keepOnly (tree, defaults);

    // Only the first child of each type is ever read.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto type = tree.getChild (i).getType();

        if ((type != ids::PARAMETERS && ! defaults.getChildWithName (type).isValid())
            || tree.getChildWithName (type) != tree.getChild (i))
            tree.removeChild (i, nullptr);
    }

    // The models' children are read and written anew on every save by their models; the preset
    // metadata and the render settings keep their own properties; the other children stay empty.
    const auto isModelChild = [] (const juce::Identifier& type)
    {
        return type == ids::PULSE || type == ids::PULSE_PATTERNS || type == ids::MOTION_LANES
            || type == ids::MOD_ROUTES || type == ids::MACRO_MAPS;
    };

    for (auto child : tree)
    {
        const auto type = child.getType();

        if (type == ids::PARAMETERS || isModelChild (type))
            continue;

        child.removeAllChildren (nullptr);
        keepOnly (child, defaults.getChildWithName (type));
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
