#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

// Tests see the folders a library found through this one door.
struct PresetLibraryTestAccess;

namespace tesseran
{

/** One row of the preset browser. */
struct PresetEntry
{
    juce::String id;        // "factory." and a slug, or 32 lower-case hexadecimal digits for a user preset
    juce::String name;
    juce::String author;    // "QUENNEL AUDIO" for the factory presets
    juce::String category;
    juce::File file;        // a user preset's file; empty for a factory preset
    bool factory = false;
    bool favourite = false; // the ID is listed in the favourites file
    bool collectedSample = false; // the preset carries its own copy of the source sample
};

using PresetEntryList = std::vector<PresetEntry>;

/** The extra input of a save. */
struct PresetSaveOptions
{
    juce::String author;
    juce::String category;
    bool collectSample = false;
};

/** The user's presets on disk and the list the preset browser shows: the 120 factory presets, which
    are computed and never stored, followed by the user presets of the preset folder, each marked as
    favourite or not.

    The preset folder is "QUENNEL AUDIO"/"VANTIL"/"Presets" under the application-data folder; it holds
    the preset files ("*.vantilpreset", and the older "*.tesseranpreset"), "favorites.txt" with one
    preset ID a line, and "Collected"/<preset ID>/ with the copies of collected samples. Every file is
    replaced whole through writeFileAtomically, so a crash never leaves half a preset behind.

    The library holds no list: every listing reads the folder and the favourites again. Message thread;
    no lock. Several instances share the folder, and the last writer of a file wins. */
class PresetLibrary
{
public:
    /** Finds the folders. When the preset folder is missing and the one of the earlier product name
        ("TESSERAN" in place of "VANTIL") is there, that one is copied, whole, to the preset folder;
        the old folder stays. The copy is made in a hidden sibling and renamed into place only once it
        is complete, so an interrupted copy is made again by the next library. Creates no folder
        otherwise. */
    PresetLibrary();

    /** The factory list followed by the readable user presets, sorted with comparePresetEntries (the
        factory list alone, in its own order, when there is no preset folder). A file is skipped when
        it is not a regular file, is larger than a state can be, does not hold a `TESSERAN` state with
        a `PRESET_METADATA` child, or names an ID that is empty or holds a control character. */
    PresetEntryList listPresets() const;

    /** Reads a user preset into a state blob to apply. A collected sample's relative path is resolved
        inside the preset folder, and the result becomes the state's `samplePath`. Fails for a factory
        entry, an unreadable or invalid file, and a relative path that could lead outside the folder,
        by its text or through a link on the way. */
    juce::Result loadPreset (const PresetEntry& entry, juce::MemoryBlock& stateToFill) const;

    /** The failure of a preset whose contents are no state to apply ("Preset file is invalid"): a
        file that reads as no state, or a state that the instrument refuses (a newer schema, no
        parameters). */
    static juce::Result invalidPreset();

    /** The file that a save under this name writes: the trimmed name made a legal file name, in the
        preset folder. Empty when the name is blank or there is no preset folder. */
    juce::File userPresetFileFor (const juce::String& name) const;

    /** Saves a state blob as a user preset named by the trimmed name. The file of that name
        (userPresetFileFor) is replaced, and a preset read from it keeps its ID and so its star; a
        new preset gets a new ID. With collectSample the source file is copied to "Collected"/<ID>/
        <its own name> and verified against the source before the state names it. A failure after
        the copy leaves the copy in place. */
    juce::Result saveUserPreset (const juce::String& name, const juce::MemoryBlock& state, const juce::File& sourceSample,
                                 const PresetSaveOptions& options, PresetEntry* savedEntry);

    /** Adds or removes the entry's ID in the favourites file. */
    juce::Result setFavourite (const PresetEntry& entry, bool favourite);

    /** The IDs of the favourites file in file order: lines trimmed, blank lines and later repeats
        dropped. Empty when there is no such file, or when it is larger than any state can be (which
        is logged): it is read through the same bounded reader as the preset files. */
    juce::StringArray readFavourites() const;

    /** Writes the IDs, one a line, each line ended by "\n" (an empty file when there are none). */
    juce::Result writeFavourites (const juce::StringArray& ids);

    //==============================================================================
    // The factory presets (services/FactoryPresets.cpp): computed from a state, never read from a file.

    /** The eight hand-written presets, then the 112 rows of the factory table, in order. */
    static PresetEntryList getFactoryPresets();

    /** The state of a factory preset: the base state (the processor's default state) with the sample
        reference of the current state, the preset's values and its metadata. Fails, leaving the block
        as it was, when either state is not a `TESSERAN` state or the ID is not a factory preset. */
    static juce::Result applyFactoryPreset (const juce::String& presetId, const juce::MemoryBlock& baseState,
                                            const juce::MemoryBlock& currentState, juce::MemoryBlock& stateToFill);

    /** Sets the values that a row of the factory table generates; false, with the state unchanged,
        when the ID is not a row of the table. */
    static bool buildGeneratedFactoryState (juce::ValueTree& state, const juce::String& presetId);

    /** The reverb and delay of the generated rows, from the row's index in its family and a level. */
    static void applySpaceBlock (juce::ValueTree& state, int indexInFamily, float level);

    /** Writes the generated step pattern of a PULSE row into pattern slot 0. */
    static void writeFactoryPattern (juce::ValueTree& state, int indexInFamily);

private:
    friend struct ::PresetLibraryTestAccess;

    juce::File userPresetFolder;
    juce::File favouritesFile;
};

/** Sets every property of the state's `PRESET_METADATA` child from the entry, creating the child as
    the state's last child when it is missing; other properties of the child stay. */
void writePresetMetadata (juce::ValueTree& state, const PresetEntry& entry);

/** The browser's order: factory presets before user presets, then names in natural order ignoring
    case (a name ending in 2 before the same name ending in 10). */
bool comparePresetEntries (const PresetEntry& a, const PresetEntry& b);

} // namespace tesseran
