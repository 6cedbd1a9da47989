#include "core/StateSchema.h"

#include "core/ParameterIds.h"
#include "core/StateBlob.h"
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

    void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type)
    {
        for (auto child = tree.getChildWithName (type); child.isValid(); child = tree.getChildWithName (type))
            tree.removeChild (child, nullptr);
    }

    // The version as a whole number; -1 when it is missing or not a finite whole number (a string, a
    // NaN or an infinity from a damaged blob is never converted to int).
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

    // A value that is not a finite number would reach the parameter as NaN or be clamped from infinity
    // to an end of its range; it is dropped instead and the parameter takes its default.
    void resetNonFiniteParameterValues (juce::ValueTree& parameterTree, juce::AudioProcessorValueTreeState& parameters)
    {
        for (auto node : parameterTree)
        {
            float value = 0.0f;

            if (! node.hasProperty (parameterValueProperty) || readFiniteFloat (node[parameterValueProperty], value))
                continue;

            if (auto* parameter = parameters.getParameter (node[parameterIdProperty].toString()))
                node.setProperty (parameterValueProperty, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
            else
                node.removeProperty (parameterValueProperty, nullptr);
        }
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
    setIfMissing (settings, ids::scope, 0);
    setIfMissing (settings, ids::bitDepth, 1);
    setIfMissing (settings, ids::sampleRate, 1);
    setIfMissing (settings, ids::length, 2);
    setIfMissing (settings, ids::ending, 1);
    setIfMissing (settings, ids::seconds, 30.0);
    setIfMissing (settings, ids::bars, 8.0);
    setIfMissing (settings, ids::maximumSeconds, 120.0);
    setIfMissing (settings, ids::loopCycles, 1.0);
    setIfMissing (settings, ids::normalize, false);
    setIfMissing (settings, ids::includeTail, true);
    setIfMissing (settings, ids::autoTail, true);
    setIfMissing (settings, ids::tailSeconds, 8.0);
    setIfMissing (settings, ids::maximumTailSeconds, 8.0);
    setIfMissing (settings, ids::fadeSeconds, 0.02);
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

juce::ValueTree buildStateTree (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& projectState)
{
    auto out = projectState.createCopy();

    if (! out.isValid() || out.getType() != ids::TESSERAN)
        out = createDefaultProjectState();

    out.setProperty (ids::schemaVersion, currentSchemaVersion, nullptr);
    out.setProperty (ids::pluginVersion, currentPluginVersion, nullptr);

    if (auto* engine = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (pid::globalEngine)))
        out.setProperty (ids::selectedEngine, engine->getCurrentChoiceName(), nullptr);

    ensurePresetMetadata (out);
    ensureExportSettings (out);

    removeChildrenOfType (out, ids::PARAMETERS);

    // copyState takes the parameter tree's own lock and flushes the current values into it first.
    out.appendChild (parameters.copyState(), nullptr);
    return out;
}

bool applyStateTree (juce::ValueTree tree, juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& projectState)
{
    if (! tree.isValid() || tree.getType() != ids::TESSERAN)
        return false;

    const auto version = readSchemaVersion (tree);

    if (version < 1 || version > currentSchemaVersion)
        return false;

    // Work on a copy: the caller's tree stays as it was, also when it is rejected below.
    auto out = tree.createCopy();

    if (! migrateStateTree (out, version))
        return false;

    auto parameterTree = out.getChildWithName (ids::PARAMETERS);

    if (! parameterTree.isValid())
        return false;

    removeChildrenOfType (out, ids::PARAMETERS);
    resetNonFiniteParameterValues (parameterTree, parameters);

    // replaceState takes the parameter tree's own lock; the parameters follow the new tree.
    parameters.replaceState (parameterTree);

    ensurePresetMetadata (out);
    ensureExportSettings (out);
    projectState = out;
    return true;
}

} // namespace tesseran
