#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Every identifier of the saved state that more than one module reads: the root, its properties, its
// children and the keys of the export settings and preset metadata. The models name the nodes and
// properties inside their own children next to their readers and writers.

namespace tesseran
{

/** The identifiers of the saved state, shared by every module that reads or writes it. */
namespace ids
{
    // Root type.
    inline const juce::Identifier TESSERAN { "TESSERAN" };

    // Root properties.
    inline const juce::Identifier schemaVersion { "schemaVersion" };
    inline const juce::Identifier pluginVersion { "pluginVersion" };
    inline const juce::Identifier selectedEngine { "selectedEngine" };
    inline const juce::Identifier selectedPattern { "selectedPattern" };
    inline const juce::Identifier uiScale { "uiScale" };
    inline const juce::Identifier samplePath { "samplePath" };
    inline const juce::Identifier sampleFingerprint { "sampleFingerprint" };
    inline const juce::Identifier sampleRelativePath { "sampleRelativePath" };
    inline const juce::Identifier sourceBpmOverride { "sourceBpmOverride" };
    inline const juce::Identifier sourceBpmFingerprint { "sourceBpmFingerprint" };

    // Child types.
    inline const juce::Identifier PARAMETERS { "PARAMETERS" };
    inline const juce::Identifier SOURCE { "SOURCE" };
    inline const juce::Identifier PULSE { "PULSE" };
    inline const juce::Identifier PULSE_PATTERNS { "PULSE_PATTERNS" };
    inline const juce::Identifier MOTION_LANES { "MOTION_LANES" };
    inline const juce::Identifier MOD_ROUTES { "MOD_ROUTES" };
    inline const juce::Identifier MACRO_MAPS { "MACRO_MAPS" };
    inline const juce::Identifier ENGINE_STATE { "ENGINE_STATE" };
    inline const juce::Identifier PRESET_METADATA { "PRESET_METADATA" };
    inline const juce::Identifier UI_STATE { "UI_STATE" };
    inline const juce::Identifier EXPORT_SETTINGS { "EXPORT_SETTINGS" };

    // EXPORT_SETTINGS properties.
    inline const juce::Identifier scope { "scope" };
    inline const juce::Identifier bitDepth { "bitDepth" };
    inline const juce::Identifier sampleRate { "sampleRate" };
    inline const juce::Identifier length { "length" };
    inline const juce::Identifier ending { "ending" };
    inline const juce::Identifier seconds { "seconds" };
    inline const juce::Identifier bars { "bars" };
    inline const juce::Identifier maximumSeconds { "maximumSeconds" };
    inline const juce::Identifier loopCycles { "loopCycles" };
    inline const juce::Identifier normalize { "normalize" };
    inline const juce::Identifier includeTail { "includeTail" };
    inline const juce::Identifier autoTail { "autoTail" };
    inline const juce::Identifier tailSeconds { "tailSeconds" };
    inline const juce::Identifier maximumTailSeconds { "maximumTailSeconds" };
    inline const juce::Identifier fadeSeconds { "fadeSeconds" };

    // PRESET_METADATA properties.
    inline const juce::Identifier formatVersion { "formatVersion" };
    inline const juce::Identifier id { "id" };
    inline const juce::Identifier name { "name" };
    inline const juce::Identifier author { "author" };
    inline const juce::Identifier category { "category" };
    inline const juce::Identifier factory { "factory" };
    inline const juce::Identifier collectedSample { "collectedSample" };
} // namespace ids

/** The schema version written by this build; versions 1 and 2 are upgraded on load. */
constexpr int currentSchemaVersion = 3;
inline const juce::String currentPluginVersion { "1.0.0" };

/** The framework's names for the two properties of a parameter's node in the `PARAMETERS` tree. */
inline const juce::Identifier parameterIdProperty { "id" };
inline const juce::Identifier parameterValueProperty { "value" };

} // namespace tesseran
