#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "core/StateIds.h"

#include <array>

namespace tesseran
{


/** The ten children that every state root carries, in order (`PARAMETERS` is not among them). */
const std::array<juce::Identifier, 10>& stateChildTypes();

juce::ValueTree createDefaultProjectState();

/** These add what a tree lacks and never replace a value that is there. */
void ensureStateChildren (juce::ValueTree& tree);
void ensurePresetMetadata (juce::ValueTree& tree);
void ensureExportSettings (juce::ValueTree& tree);

/** Drops from a state root what nothing reads, so that a state from outside (a preset file, a host)
    cannot carry data of its own into every later save: root properties and children that are not in
    the schema, later children of a type already there, the content of the children that stay empty,
    and the properties of the preset metadata and render settings that are not theirs. A property of
    the schema is kept only with the schema's type (any finite number for a number) and, as a text,
    within its bound: a name, a path, a 64-character fingerprint. Anything else reads as missing. The
    children of the models are left whole: the models read them and write them anew on every save.
    The `PARAMETERS` child is the processor's to trim. */
void dropUnknownState (juce::ValueTree& tree);

/** Upgrades a tree of schema version 1, 2 or 3 in place to version 3; false for any other version. */
bool migrateStateTree (juce::ValueTree& tree, int version);

/** The schema version stored in a tree as a whole number; -1 when it is missing or not a finite
    whole number (a string, a NaN or an infinity from a damaged blob is never converted to int). */
int readSchemaVersion (const juce::ValueTree& tree);

/** Removes every child of that type. */
void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type);


} // namespace tesseran
