/*
 * Tests PresetLibrary: saving user presets from a state blob, listing them after the factory
 * presets, loading them with a collected sample path resolved inside the preset folder, keeping
 * the favourites file, and copying the earlier preset folder once. Every test runs in a fixture
 * that points XDG_CONFIG_HOME at a temporary folder, so the library's folders start empty there
 * and vanish afterwards. Disk-full and out-of-memory failures are provoked through
 * runUnderFileSizeLimit and runUnderExtraMemoryLimit, whose lambdas return 0 for the expected
 * outcome. States and preset files are built as ValueTrees and serialised with writeStateTree, the
 * same format the library reads.
 */
#include <gtest/gtest.h>

#include "core/SampleFiles.h"
#include "core/StateBlob.h"
#include "core/StoredValues.h"
#include "services/LogFile.h"
#include "services/PresetLibrary.h"
#include "support/FileSizeLimit.h"
#include "support/FixtureFiles.h"
#include "support/PresetLibraryTestAccess.h"
#include "support/ScopedEnvironment.h"
#include "support/StateStreams.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include <sys/stat.h>

using namespace tesseran;
using test::ScopedEnvironmentVariable;

namespace
{
    // Serialises with writeStateTree, so the bytes are what the library parses as a state.
    juce::MemoryBlock blobOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock blob;
        writeStateTree (tree, blob);
        return blob;
    }

    // The bool from loadFileAsData is ignored: an unreadable file compares as an empty block.
    juce::MemoryBlock contentsOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    juce::ValueTree readBlob (const juce::MemoryBlock& blob)
    {
        return readStateTree (blob);
    }

    // A saved state that names a sample, as the processor writes it.
    juce::ValueTree makeState (float cloudStretch = 10.0f)
    {
        // The state from makeSavedState carries the PARAMETERS and PRESET_METADATA children that
        // later tests compare and rewrite.
        auto state = statekit::makeSavedState ({ { "cloud.stretch", cloudStretch } });
        state.setProperty (ids::samplePath, "/music/source.wav", nullptr);
        state.setProperty (ids::sampleFingerprint, "feed", nullptr);
        return state;
    }

    // A preset file as another instance or an older version might have left it.
    juce::ValueTree makePresetTree (const juce::NamedValueSet& metadata)
    {
        auto state = makeState();
        auto node = state.getChildWithName (ids::PRESET_METADATA);
        // Clearing the metadata first leaves only the given properties, so a case can omit the ID
        // or the name.
        node.removeAllProperties (nullptr);

        for (const auto& property : metadata)
            node.setProperty (property.name, property.value, nullptr);

        return state;
    }

    void writePresetFile (const juce::File& file, const juce::ValueTree& tree)
    {
        // The parent is made first so nested paths such as "Sub/Nested" can be written.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        const auto blob = blobOf (tree);
        ASSERT_TRUE (file.replaceWithData (blob.getData(), blob.getSize()));
    }

    // Drops factory entries but keeps the listing order, so comparisons check how user presets are
    // sorted.
    juce::StringArray userPresetNames (const PresetEntryList& entries)
    {
        juce::StringArray names;

        for (const auto& entry : entries)
            if (! entry.factory)
                names.add (entry.name);

        return names;
    }

    // Returns a pointer into entries, or nullptr when no entry has that ID.
    const PresetEntry* findById (const PresetEntryList& entries, const juce::String& id)
    {
        for (const auto& entry : entries)
            if (entry.id == id)
                return &entry;

        return nullptr;
    }

    // The entry points into the list, so the list must outlive it: a temporary list is refused.
    const PresetEntry* findById (PresetEntryList&&, const juce::String&) = delete;

    // Every file under a folder with its path relative to it, sorted.
    juce::StringArray filesUnder (const juce::File& folder)
    {
        // Files only, searched recursively, without following links; sort (false) is
        // case-sensitive, so expected lists must put upper case before lower case.
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            names.add (file.getRelativePathFrom (folder));

        names.sort (false);
        return names;
    }

    // Every preset test keeps the user's folders in a temporary folder of its own.
    class PresetLibraryTest : public ::testing::Test
    {
    protected:
        // The folder the library uses now; legacyFolder is the earlier one it copies from once.
        juce::File presetFolder() const { return applicationData.getFile ("QUENNEL AUDIO/VANTIL/Presets"); }
        juce::File legacyFolder() const { return applicationData.getFile ("QUENNEL AUDIO/TESSERAN/Presets"); }
        juce::File favourites() const { return presetFolder().getChildFile ("favorites.txt"); }

        // A failed save is reported through EXPECT but still returns the default entry, so the
        // test can go on.
        PresetEntry save (PresetLibrary& library, const juce::String& name, const PresetSaveOptions& options = {},
                          const juce::File& source = {})
        {
            PresetEntry saved;
            const auto result = library.saveUserPreset (name, blobOf (makeState()), source, options, &saved);
            EXPECT_TRUE (result.wasOk()) << name << ": " << result.getErrorMessage();
            return saved;
        }

        /** Writes a user preset whose collected sample lies at the relative path, and loads it. */
        juce::Result loadWithSampleAt (const PresetLibrary& library, const juce::String& relativePath, juce::MemoryBlock& out) const
        {
            // The ID and file are fixed, so each call in a loop overwrites the same preset instead
            // of adding one.
            auto tree = makePresetTree ({ { ids::id, "relative" }, { ids::name, "Relative" } });
            // The absolute path where the preset was saved; a successful load replaces it with the
            // path resolved from the relative one.
            tree.setProperty (ids::samplePath, "/where/it/was/saved/kick.wav", nullptr);
            tree.setProperty (ids::sampleRelativePath, relativePath, nullptr);

            PresetEntry entry;
            entry.id = "relative";
            entry.file = presetFolder().getChildFile ("Relative.vantilpreset");
            writePresetFile (entry.file, tree);
            return library.loadPreset (entry, out);
        }

        // Declared before configHome so the variable can name this folder, and destroyed after it,
        // so the variable is restored before the folder goes.
        test::TemporaryFolder applicationData;
        ScopedEnvironmentVariable configHome { "XDG_CONFIG_HOME", applicationData.getFolder().getFullPathName() };
        test::TemporaryFolder elsewhere; // sources and other folders outside the application data
    };
} // namespace

//==============================================================================
TEST_F (PresetLibraryTest, WithoutAPresetFolderTheListIsTheFactoryListAndNoFolderIsMade)
{
    // Construction alone must create nothing, as the check on the application-data folder below
    // shows.
    const PresetLibrary library;
    EXPECT_EQ (PresetLibraryTestAccess::userPresetFolder (library), presetFolder());
    EXPECT_EQ (PresetLibraryTestAccess::favouritesFile (library), favourites());

    const auto entries = library.listPresets();
    // getFactoryPresets is already in listing order, so with no user presets the two lists match
    // entry by entry.
    const auto factory = PresetLibrary::getFactoryPresets();
    ASSERT_EQ (entries.size(), factory.size());

    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ (entries[i].id, factory[i].id) << i;

    EXPECT_FALSE (applicationData.getFile ("QUENNEL AUDIO").exists());
}

TEST_F (PresetLibraryTest, SavedPresetsListAfterTheFactoryPresetsInNaturalOrderAndLoadBack)
{
    PresetLibrary library;
    // The options are author, category and whether to collect the sample; the name is trimmed of
    // surrounding spaces for both the entry and its file.
    const auto saved = save (library, "  Preset 10 ", { "Someone", "Pads", false });
    save (library, "Preset 2");
    save (library, "beta");
    save (library, "Alpha");

    // A new ID is 32 lowercase hex digits.
    EXPECT_TRUE (std::regex_match (saved.id.toStdString(), std::regex ("[0-9a-f]{32}"))) << saved.id;
    EXPECT_EQ (saved.name, "Preset 10");
    EXPECT_EQ (saved.author, "Someone");
    EXPECT_EQ (saved.category, "Pads");
    EXPECT_EQ (saved.file, presetFolder().getChildFile ("Preset 10.vantilpreset"));
    EXPECT_FALSE (saved.factory || saved.favourite || saved.collectedSample);

    const auto entries = library.listPresets();
    // 120 factory presets plus the 4 saved here.
    ASSERT_EQ (entries.size(), 124u);

    // The factory presets first, now sorted by name too.
    for (size_t i = 0; i < 120; ++i)
        EXPECT_TRUE (entries[i].factory) << i;

    // compareNatural is case-insensitive and compares digit runs by value, which is why "beta"
    // comes before "Preset 2" and "Preset 2" before "Preset 10" below.
    for (size_t i = 1; i < 120; ++i)
        EXPECT_LE (entries[i - 1].name.compareNatural (entries[i].name), 0) << entries[i].name;

    EXPECT_EQ (userPresetNames (entries), juce::StringArray ({ "Alpha", "beta", "Preset 2", "Preset 10" }));

    const auto* listed = findById (entries, saved.id);
    ASSERT_NE (listed, nullptr);
    EXPECT_EQ (listed->file, saved.file);
    EXPECT_EQ (listed->author, "Someone");
    EXPECT_EQ (listed->category, "Pads");

    juce::MemoryBlock loaded;
    ASSERT_TRUE (library.loadPreset (*listed, loaded).wasOk());
    const auto state = readBlob (loaded);
    const auto metadata = state.getChildWithName (ids::PRESET_METADATA);
    EXPECT_EQ (metadata[ids::id].toString(), saved.id);
    EXPECT_EQ (metadata[ids::name].toString(), "Preset 10");
    // The default of true means a missing property fails too: it must be stored and false. The
    // same holds for the next line, and the format version must be stored as 1.
    EXPECT_FALSE (readBoolProperty (metadata, ids::factory, true));
    EXPECT_FALSE (readBoolProperty (metadata, ids::collectedSample, true));
    EXPECT_EQ (readIntProperty (metadata, ids::formatVersion, 0), 1);
    EXPECT_EQ (state[ids::samplePath].toString(), "/music/source.wav");
    EXPECT_EQ (state[ids::sampleFingerprint].toString(), "feed");
    // Empty because this save collected nothing.
    EXPECT_EQ (state[ids::sampleRelativePath].toString(), "");
    EXPECT_TRUE (state.getChildWithName (ids::PARAMETERS).isEquivalentTo (makeState().getChildWithName (ids::PARAMETERS)));

    // Without a relative sample path the file's bytes are what is applied.
    EXPECT_EQ (loaded, contentsOf (saved.file));

    // The same name again replaces the file, which stays the same preset under its ID.
    const auto again = save (library, "Preset 10");
    // Same trimmed name, same file, and the ID read from the old file is kept.
    EXPECT_EQ (again.file, saved.file);
    EXPECT_EQ (again.id, saved.id);
    const auto relisted = library.listPresets();
    EXPECT_EQ (userPresetNames (relisted), juce::StringArray ({ "Alpha", "beta", "Preset 2", "Preset 10" }));
    EXPECT_NE (findById (relisted, saved.id), nullptr);
}

TEST_F (PresetLibraryTest, APresetReplacedUnderItsNameKeepsItsIdAndItsStar)
{
    PresetLibrary library;
    const auto starred = save (library, "Walk Test");
    const auto other = save (library, "Other");
    ASSERT_TRUE (library.setFavourite (starred, true).wasOk());

    // Replaced, also with the name typed with other spaces and collecting its sample this time.
    const auto source = elsewhere.getFile ("walk.wav");
    ASSERT_TRUE (source.replaceWithText ("a sample"));
    PresetEntry replaced;
    // " Walk Test " trims to the starred preset's name, so this replaces it; options are no
    // author, category "Walk", collect the sample.
    ASSERT_TRUE (library.saveUserPreset (" Walk Test ", blobOf (makeState (30.0f)), source, { {}, "Walk", true }, &replaced).wasOk());

    EXPECT_EQ (replaced.id, starred.id);
    EXPECT_TRUE (replaced.favourite);
    EXPECT_EQ (replaced.category, "Walk");

    const auto entries = library.listPresets();
    const auto* listed = findById (entries, starred.id);
    ASSERT_NE (listed, nullptr);
    EXPECT_TRUE (listed->favourite);
    EXPECT_TRUE (listed->collectedSample);
    EXPECT_EQ (listed->category, "Walk");
    // The star is kept by ID, so replacing the file leaves the favourites file holding exactly
    // that one ID.
    EXPECT_EQ (library.readFavourites(), juce::StringArray (starred.id));
    // A collected sample is copied to Collected/<preset ID>/<source file name> under the preset
    // folder.
    EXPECT_TRUE (presetFolder().getChildFile ("Collected/" + starred.id + "/walk.wav").existsAsFile());

    // Another name is another preset; a file of that name that holds no preset is replaced by a new one.
    EXPECT_NE (other.id, starred.id);
    // A file whose contents are no preset has no ID to keep, so saving under its name makes a new
    // one.
    const auto broken = presetFolder().getChildFile ("Broken.vantilpreset");
    ASSERT_TRUE (broken.replaceWithText ("not a preset"));
    const auto fresh = save (library, "Broken");
    EXPECT_TRUE (std::regex_match (fresh.id.toStdString(), std::regex ("[0-9a-f]{32}"))) << fresh.id;
    EXPECT_NE (fresh.id, starred.id);
    EXPECT_NE (fresh.id, other.id);
}

TEST_F (PresetLibraryTest, SavingFailsWithTheReasonAndWritesNoPreset)
{
    const auto state = blobOf (makeState());
    const auto otherRoot = blobOf (juce::ValueTree ("SOMETHING_ELSE"));
    const auto folderSource = elsewhere.getFile ("a folder.wav");
    ASSERT_TRUE (folderSource.createDirectory().wasOk());

    struct Case
    {
        const char* name;
        juce::String presetName;
        juce::MemoryBlock state;
        bool collect;
        juce::File source;
        juce::String message;
    };

    // A folder given as the source is treated as missing, just like a path that does not exist or
    // an empty one.
    const Case cases[] {
        { "a blank name", " \t\n ", state, false, {}, "Preset name cannot be empty" },
        { "no state", "Name", {}, false, {}, "Preset state is invalid" },
        { "bytes that are no state", "Name", juce::MemoryBlock ("garbage", 7), false, {}, "Preset state is invalid" },
        { "a state of another root type", "Name", otherRoot, false, {}, "Preset state is invalid" },
        { "collecting a missing source", "Name", state, true, elsewhere.getFile ("gone.wav"),
          "The source sample cannot be collected because it is missing" },
        { "collecting with no source", "Name", state, true, {}, "The source sample cannot be collected because it is missing" },
        { "collecting a folder", "Name", state, true, folderSource, "The source sample cannot be collected because it is missing" },
    };

    for (const auto& c : cases)
    {
        // A fresh library for each case, so one case's failure cannot affect the next.
        PresetLibrary library;
        PresetEntry saved;
        saved.name = "untouched";
        const auto result = library.saveUserPreset (c.presetName, c.state, c.source, { {}, {}, c.collect }, &saved);
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.name;
        // The entry is written only on success, so every failure leaves it as it was.
        EXPECT_EQ (saved.name, "untouched") << c.name;
        EXPECT_TRUE (presetFolder().findChildFiles (juce::File::findFiles, true, "*.vantilpreset").isEmpty()) << c.name;
    }
}

TEST_F (PresetLibraryTest, SavingFailsWhereThePresetFolderOrFileCannotBe)
{
    const auto state = blobOf (makeState());

    {
        // No application-data folder at all.
        ScopedEnvironmentVariable noConfig ("XDG_CONFIG_HOME", "relative/config");
        ScopedEnvironmentVariable noHome ("HOME", std::nullopt);
        PresetLibrary library;
        EXPECT_EQ (PresetLibraryTestAccess::userPresetFolder (library), juce::File());
        EXPECT_EQ (library.saveUserPreset ("Name", state, {}, {}, nullptr).getErrorMessage(), "Could not create user preset directory");
        EXPECT_EQ (library.setFavourite (PresetLibrary::getFactoryPresets()[0], true).getErrorMessage(),
                   "Could not create user preset directory");
        // Listing still works without a folder: only the 120 factory presets.
        EXPECT_EQ (library.listPresets().size(), 120u);
    }

    // A file where the preset folder should be.
    ASSERT_TRUE (presetFolder().getParentDirectory().createDirectory().wasOk());
    // A plain file stands at the folder's path, so the folder cannot be created; writing
    // favourites reports the same error.
    ASSERT_TRUE (presetFolder().replaceWithText ("not a folder"));
    PresetLibrary blocked;
    EXPECT_EQ (blocked.saveUserPreset ("Name", state, {}, {}, nullptr).getErrorMessage(), "Could not create user preset directory");
    EXPECT_EQ (blocked.writeFavourites ({ "a" }).getErrorMessage(), "Could not create user preset directory");
    // Removed so the next part starts with no folder in the way.
    ASSERT_TRUE (presetFolder().deleteFile());

    // A folder where the preset file should be.
    ASSERT_TRUE (presetFolder().getChildFile ("Name.vantilpreset").createDirectory().wasOk());
    PresetLibrary library;
    // The replacement cannot be moved over a folder, and the folder is left in place.
    EXPECT_EQ (library.saveUserPreset ("Name", state, {}, {}, nullptr).getErrorMessage(), "Could not replace preset file");
    EXPECT_TRUE (presetFolder().getChildFile ("Name.vantilpreset").isDirectory());
}

TEST_F (PresetLibraryTest, ASaveThatTheDiskRefusesLeavesTheOldPresetOfThatName)
{
    PresetLibrary library;
    const auto first = save (library, "Kept");
    const auto before = contentsOf (first.file);
    ASSERT_GT (before.getSize(), 1024u);

    // The new preset names a sample, so its state is longer than the old one, which fits the limit.
    auto longer = makeState();
    // 200 repeats of a 10-character phrase make the new state about 2000 bytes longer than the old
    // file, so it cannot fit under a size limit equal to that file.
    longer.setProperty (ids::samplePath, "/music/" + juce::String::repeatedString ("long name ", 200) + ".wav", nullptr);

    const auto exitCode = test::runUnderFileSizeLimit ((juce::int64) before.getSize(), [&]
    {
        const auto result = library.saveUserPreset ("Kept", blobOf (longer), {}, {}, nullptr);
        // The child reports success only for this exact message; any other outcome gives exit code
        // 1.
        return result.getErrorMessage() == "Could not write temporary preset file" ? 0 : 1;
    });

    EXPECT_EQ (exitCode, 0);
    // The write goes to a temporary file first, so the old preset is untouched when it fails.
    EXPECT_EQ (contentsOf (first.file), before);
    // The failed temporary file is removed: only the old preset remains.
    EXPECT_EQ (filesUnder (presetFolder()), juce::StringArray ("Kept.vantilpreset"));
    const auto entries = library.listPresets();
    EXPECT_NE (findById (entries, first.id), nullptr);
}

TEST_F (PresetLibraryTest, NamesBecomeLegalFileNamesThatFitTheSystem)
{
    PresetLibrary library;

    struct Case
    {
        juce::String name;
        juce::String fileName;
    };

    const auto longName = juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 120); // 360 bytes
    const Case cases[] {
        { "Bass: low/high?", "Bass lowhigh.vantilpreset" },
        { "..", "...vantilpreset" },
        { longName, juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 66) + ".vantilpreset" },
    };

    for (const auto& c : cases)
    {
        const auto saved = save (library, c.name);
        EXPECT_EQ (saved.file, presetFolder().getChildFile (c.fileName)) << c.name;
        EXPECT_TRUE (saved.file.existsAsFile()) << c.name;
        EXPECT_EQ (saved.name, c.name) << "the name stays whole in the preset";
    }
}

TEST_F (PresetLibraryTest, TheListingSkipsWhatIsNotAPreset)
{
    struct Case
    {
        const char* fileName;
        juce::ValueTree tree;
        const char* listedAs; // nullptr: not listed
    };

    // The metadata child removed, so the file has no ID at all.
    const auto withoutMetadata = [] {
        auto tree = makeState();
        tree.removeChild (tree.getChildWithName (ids::PRESET_METADATA), nullptr);
        return tree;
    }();

    // createCopy detaches the tree so renamedRoot can take its properties and children under
    // another root type.
    auto otherRoot = makePresetTree ({ { ids::id, "other-root" }, { ids::name, "Other Root" } });
    otherRoot = otherRoot.createCopy();
    juce::ValueTree renamedRoot ("SOMETHING_ELSE");
    renamedRoot.copyPropertiesAndChildrenFrom (otherRoot, nullptr);

    // A preset with no name is listed under its file name without the extension, and one with the
    // older extension is listed too. A file with an empty or missing ID, or an ID containing a
    // line break or tab, is not listed, nor is another root type, another extension or a file in a
    // subfolder.
    const Case cases[] {
        { "Plain.vantilpreset", makePresetTree ({ { ids::id, "plain" }, { ids::name, "Plain Preset" } }), "Plain Preset" },
        { "Nameless.vantilpreset", makePresetTree ({ { ids::id, "nameless" } }), "Nameless" },
        { "Older.tesseranpreset", makePresetTree ({ { ids::id, "older" }, { ids::name, "Older Preset" } }), "Older Preset" },
        { "Claims Factory.vantilpreset",
          makePresetTree ({ { ids::id, "claims" }, { ids::name, "Claims Factory" }, { ids::factory, true } }), "Claims Factory" },
        { "No Metadata.vantilpreset", withoutMetadata, nullptr },
        { "Empty Id.vantilpreset", makePresetTree ({ { ids::id, "" }, { ids::name, "Empty Id" } }), nullptr },
        { "No Id.vantilpreset", makePresetTree ({ { ids::name, "No Id" } }), nullptr },
        { "Line Feed.vantilpreset", makePresetTree ({ { ids::id, "one\ntwo" }, { ids::name, "Line Feed" } }), nullptr },
        { "Tab.vantilpreset", makePresetTree ({ { ids::id, "one\ttwo" }, { ids::name, "Tab" } }), nullptr },
        { "Next Line.vantilpreset", makePresetTree ({ { ids::id, juce::String::fromUTF8 ("one\xc2\x85two") }, { ids::name, "Next Line" } }), nullptr },
        { "Other Root.vantilpreset", renamedRoot, nullptr },
        { "Wrong Extension.txt", makePresetTree ({ { ids::id, "wrong" }, { ids::name, "Wrong Extension" } }), nullptr },
        { "Sub/Nested.vantilpreset", makePresetTree ({ { ids::id, "nested" }, { ids::name, "Nested" } }), nullptr },
    };

    for (const auto& c : cases)
        writePresetFile (presetFolder().getChildFile (c.fileName), c.tree);

    const PresetLibrary library;
    const auto entries = library.listPresets();
    juce::StringArray expected;

    for (const auto& c : cases)
        if (c.listedAs != nullptr)
            expected.add (c.listedAs);

    // Natural sorting reproduces the listing's order for the expected names.
    expected.sortNatural();
    EXPECT_EQ (userPresetNames (entries), expected);

    const auto* claims = findById (entries, "claims");
    ASSERT_NE (claims, nullptr);
    EXPECT_FALSE (claims->factory) << "a file never makes a factory preset";

    // A file of the older extension loads like any other.
    const auto* older = findById (entries, "older");
    ASSERT_NE (older, nullptr);
    juce::MemoryBlock loaded;
    ASSERT_TRUE (library.loadPreset (*older, loaded).wasOk());
    // A loaded file without a relative sample path is returned byte for byte.
    EXPECT_EQ (loaded, contentsOf (presetFolder().getChildFile ("Older.tesseranpreset")));
}

TEST_F (PresetLibraryTest, LoadingFailsWithTheReason)
{
    PresetLibrary library;
    const auto saved = save (library, "Loaded");
    // Every failing call below must leave this content alone, as the last check confirms.
    juce::MemoryBlock out ("keep", 4);

    // Factory presets have no file to load, whatever the index.
    EXPECT_EQ (library.loadPreset (PresetLibrary::getFactoryPresets()[3], out).getErrorMessage(),
               "Factory presets are created from the current source state");

    auto garbage = saved;
    garbage.file = presetFolder().getChildFile ("Garbage.vantilpreset");
    ASSERT_TRUE (garbage.file.replaceWithText ("this is not a preset"));
    EXPECT_EQ (library.loadPreset (garbage, out).getErrorMessage(), "Preset file is invalid");

    auto empty = saved;
    empty.file = presetFolder().getChildFile ("Empty.vantilpreset");
    // create() leaves a zero-byte file, which reads fine but holds no state.
    ASSERT_TRUE (empty.file.create().wasOk());
    EXPECT_EQ (library.loadPreset (empty, out).getErrorMessage(), "Preset file is invalid");

    auto otherRoot = saved;
    otherRoot.file = presetFolder().getChildFile ("Other.vantilpreset");
    writePresetFile (otherRoot.file, juce::ValueTree ("SOMETHING_ELSE"));
    EXPECT_EQ (library.loadPreset (otherRoot, out).getErrorMessage(), "Preset file is invalid");

    ASSERT_TRUE (saved.file.deleteFile());
    // "Could not read" is for a file that cannot be read at all, a missing one or a folder;
    // "invalid" is for bytes that were read but are no state.
    EXPECT_EQ (library.loadPreset (saved, out).getErrorMessage(), "Could not read preset file");

    auto folder = saved;
    folder.file = presetFolder();
    EXPECT_EQ (library.loadPreset (folder, out).getErrorMessage(), "Could not read preset file");

    EXPECT_EQ (out, juce::MemoryBlock ("keep", 4));
}

TEST_F (PresetLibraryTest, ACollectedSamplePathIsResolvedInsideThePresetFolderOnly)
{
    struct Case
    {
        const char* relativePath;
        const char* resolved; // relative to the preset folder; nullptr: refused
    };

    // Backslashes count as separators, and "." and empty segments are dropped. Any ".." is
    // refused, even one that returns inside, and so are absolute, home-relative, drive-letter and
    // network-share paths and a path naming the folder itself.
    const Case cases[] {
        { "Collected/0123/kick.wav", "Collected/0123/kick.wav" },
        { "Collected\\0123\\kick.wav", "Collected/0123/kick.wav" }, // as written on Windows
        { "./Collected/0123/kick.wav", "Collected/0123/kick.wav" },
        { "Collected//0123/kick.wav", "Collected/0123/kick.wav" },
        { "kick.wav", "kick.wav" },
        { "../kick.wav", nullptr },
        { "..\\kick.wav", nullptr },
        { "Collected/../../../kick.wav", nullptr },
        { "Collected/../Collected/kick.wav", nullptr }, // no step up at all, even one that comes back
        { "Collected/0123/..", nullptr },
        { "..", nullptr },
        { ".", nullptr },
        { "/etc/passwd", nullptr },
        { "\\etc\\passwd", nullptr },
        { "~/kick.wav", nullptr },
        { "~other/kick.wav", nullptr },
        { "C:\\Users\\me\\kick.wav", nullptr },
        { "c:kick.wav", nullptr },
        { "\\\\server\\share\\kick.wav", nullptr },
    };

    PresetLibrary library;

    for (const auto& c : cases)
    {
        juce::MemoryBlock out ("keep", 4);
        const auto result = loadWithSampleAt (library, c.relativePath, out);

        if (c.resolved == nullptr)
        {
            EXPECT_EQ (result.getErrorMessage(), "Collected sample path escapes the preset directory") << c.relativePath;
            EXPECT_EQ (out, juce::MemoryBlock ("keep", 4)) << c.relativePath;
            continue;
        }

        ASSERT_TRUE (result.wasOk()) << c.relativePath << ": " << result.getErrorMessage();
        const auto state = readBlob (out);
        // The stored path becomes the absolute path inside the preset folder, while the relative
        // path is kept as written.
        EXPECT_EQ (state[ids::samplePath].toString(), presetFolder().getChildFile (c.resolved).getFullPathName()) << c.relativePath;
        EXPECT_EQ (state[ids::sampleRelativePath].toString(), c.relativePath);
        // Resolving the sample leaves the full parameter set in the state.
        EXPECT_EQ (readBlob (out).getChildWithName (ids::PARAMETERS).getNumChildren(), numParameters);
    }
}

TEST_F (PresetLibraryTest, ACollectedSamplePathThatALinkLeadsOutOfThePresetFolderIsRefused)
{
    // The path reads as one inside the folder, but a link on the way leads elsewhere: the sample it
    // names is where the link leads, and that must lie inside the folder too.
    const auto outside = test::writeFixtureWav (elsewhere, "secret.wav", test::makeSine (1, 480, 48000.0, 220.0), 48000.0);
    const auto collected = presetFolder().getChildFile ("Collected");
    const auto inside = collected.getChildFile ("0123/kick.wav");
    ASSERT_TRUE (inside.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (test::writeWavFile (inside, test::makeSine (1, 480, 48000.0, 220.0), 48000.0));

    const auto link = [] (const juce::File& target, const juce::File& at)
    {
        // std::filesystem::create_symlink throws if the link cannot be made, which fails the test.
        std::filesystem::create_symlink (target.getFullPathName().toStdString(), at.getFullPathName().toStdString());
    };

    // Links to a system folder, to the outside folder and to a file outside it, then a folder link
    // and a file link that both stay inside.
    link (juce::File ("/etc"), collected.getChildFile ("etc"));
    link (elsewhere.getFolder(), collected.getChildFile ("away"));
    link (outside, collected.getChildFile ("0123/secret.wav"));
    link (collected.getChildFile ("0123"), collected.getChildFile ("same"));
    link (inside, collected.getChildFile ("0123/alias.wav"));

    struct Case
    {
        const char* relativePath;
        bool refused;
    };

    const Case cases[] {
        { "Collected/etc/passwd", true },          // a folder link to /etc
        { "Collected/away/secret.wav", true },     // a folder link out of the preset folder
        { "Collected/away/missing.wav", true },    // there too when the file is gone
        { "Collected/0123/secret.wav", true },     // a file link out of it
        { "Collected/same/kick.wav", false },      // links that stay inside are fine
        { "Collected/0123/alias.wav", false },
    };

    PresetLibrary library;

    for (const auto& c : cases)
    {
        juce::MemoryBlock out ("keep", 4);
        const auto result = loadWithSampleAt (library, c.relativePath, out);

        if (c.refused)
        {
            EXPECT_EQ (result.getErrorMessage(), "Collected sample path escapes the preset directory") << c.relativePath;
            EXPECT_EQ (out, juce::MemoryBlock ("keep", 4)) << c.relativePath;
        }
        else
        {
            EXPECT_TRUE (result.wasOk()) << c.relativePath << ": " << result.getErrorMessage();
        }
    }
}

TEST_F (PresetLibraryTest, CollectingCopiesTheSourceUnderItsOwnNameIntoThePresetsFolder)
{
    struct Case
    {
        const char* sourceName;
        const char* copyName;
    };

    // On this system a backslash is part of a name: the name is never cut at one, but the backslash
    // cannot stand in the stored relative path, which reads it as a separator.
    const Case cases[] { { "kick drum.wav", "kick drum.wav" }, { "one\\two.wav", "one_two.wav" } };

    for (const auto& c : cases)
    {
        const auto source = test::writeFixtureWav (elsewhere, c.sourceName, test::makeSine (2, 4800, 48000.0, 440.0), 48000.0);
        ASSERT_NE (source, juce::File()) << c.sourceName;
        const auto sourceBytes = contentsOf (source);

        PresetLibrary library;
        // The preset is named "With kick drum.wav" and friends, one per source, with collection
        // turned on.
        const auto saved = save (library, juce::String ("With ") + c.sourceName, { {}, "Drums", true }, source);
        ASSERT_TRUE (saved.collectedSample) << c.sourceName;

        const auto copy = presetFolder().getChildFile ("Collected").getChildFile (saved.id).getChildFile (c.copyName);
        EXPECT_TRUE (copy.existsAsFile()) << c.sourceName;
        EXPECT_EQ (contentsOf (copy), sourceBytes) << c.sourceName;
        EXPECT_EQ (contentsOf (source), sourceBytes) << "the source stays as it was";

        juce::MemoryBlock loaded;
        ASSERT_TRUE (library.loadPreset (saved, loaded).wasOk());
        const auto state = readBlob (loaded);
        // The state now points at the copy, not at the source.
        EXPECT_EQ (state[ids::samplePath].toString(), copy.getFullPathName()) << c.sourceName;
        // The fingerprint is recomputed from the source's contents, replacing "feed" from
        // makeState.
        EXPECT_EQ (state[ids::sampleFingerprint].toString(), hashFileContents (source)) << c.sourceName;
        // Stored with forward slashes whatever the host separator, for loading on another system.
        EXPECT_EQ (state[ids::sampleRelativePath].toString(), "Collected/" + saved.id + "/" + c.copyName) << c.sourceName;
        EXPECT_TRUE (readBoolProperty (state.getChildWithName (ids::PRESET_METADATA), ids::collectedSample, false));

        const auto entries = library.listPresets();
        const auto* listed = findById (entries, saved.id);
        ASSERT_NE (listed, nullptr);
        EXPECT_TRUE (listed->collectedSample);
    }
}

TEST_F (PresetLibraryTest, AnIncompleteCopyIsNotCollected)
{
    // A copy that a full disk cuts short.
    const auto large = test::writeFixtureWav (elsewhere, "large.wav", test::makeNoise (2, 48000, 3), 48000.0);
    ASSERT_NE (large, juce::File());
    // Larger than the 65536-byte limit below, so the copy must be cut short.
    ASSERT_GT (large.getSize(), 100000);

    const auto exitCode = test::runUnderFileSizeLimit (65536, [&]
    {
        PresetLibrary library;
        const auto result = library.saveUserPreset ("Large", blobOf (makeState()), large, { {}, {}, true }, nullptr);
        return result.getErrorMessage() == "Could not copy the source sample" ? 0 : 1;
    });

    EXPECT_EQ (exitCode, 0);
    // The cut-short copy and the preset file are both removed, and no empty Collected/<id> folder
    // is left.
    EXPECT_EQ (filesUnder (presetFolder()), juce::StringArray());
    EXPECT_EQ (presetFolder().getChildFile ("Collected").findChildFiles (juce::File::findDirectories, false).size(), 0);

    // A source that reads otherwise than its size says, as a file does while it is still being written.
    const juce::File growing ("/proc/self/stat");

    if (! growing.existsAsFile())
        GTEST_SKIP() << "no /proc on this system";

    PresetLibrary library;
    const auto result = library.saveUserPreset ("Growing", blobOf (makeState()), growing, { {}, {}, true }, nullptr);
    EXPECT_EQ (result.getErrorMessage(), "Could not copy the source sample");
    EXPECT_EQ (filesUnder (presetFolder()), juce::StringArray());
}

TEST_F (PresetLibraryTest, APresetFindsItsCollectedSampleAfterTheFoldersMoved)
{
    const auto source = test::writeFixtureWav (elsewhere, "pad.wav", test::makeSine (1, 4800, 48000.0, 220.0), 48000.0);
    PresetEntry saved;

    {
        PresetLibrary library;
        saved = save (library, "Travelling", { {}, {}, true }, source);
    }

    // The whole application-data folder goes elsewhere (a new machine, a restored backup).
    test::TemporaryFolder moved;
    // Copied and then deleted, so only the moved folder remains; movedConfig is restored before
    // configHome when the scope ends.
    ASSERT_TRUE (applicationData.getFile ("QUENNEL AUDIO").copyDirectoryTo (moved.getFile ("QUENNEL AUDIO")));
    ASSERT_TRUE (applicationData.getFile ("QUENNEL AUDIO").deleteRecursively());
    ScopedEnvironmentVariable movedConfig ("XDG_CONFIG_HOME", moved.getFolder().getFullPathName());

    PresetLibrary library;
    const auto entries = library.listPresets();
    const auto* listed = findById (entries, saved.id);
    ASSERT_NE (listed, nullptr);

    juce::MemoryBlock loaded;
    ASSERT_TRUE (library.loadPreset (*listed, loaded).wasOk());
    const juce::File sample (readBlob (loaded)[ids::samplePath].toString());
    // Only the relative path is used, so the sample is found at its new place.
    EXPECT_EQ (sample, moved.getFile ("QUENNEL AUDIO/VANTIL/Presets/Collected/" + saved.id + "/pad.wav"));
    EXPECT_TRUE (sample.existsAsFile());
}

//==============================================================================
TEST_F (PresetLibraryTest, FavouritesAreReadAsACleanListOfIds)
{
    PresetLibrary library;
    EXPECT_TRUE (library.readFavourites().isEmpty());

    ASSERT_TRUE (presetFolder().createDirectory().wasOk());
    // A null line-ending argument keeps the text's own mix of "\r\n" and "\n".
    ASSERT_TRUE (favourites().replaceWithText ("  b \r\n\r\na\n\nb\n \t \nA\r\nc", false, false, nullptr));
    // Lines are trimmed, blank ones dropped, CRLF handled and the last line kept without a
    // newline; duplicates go with the first kept, and case matters, so "a" and "A" are both IDs.
    EXPECT_EQ (library.readFavourites(), juce::StringArray ({ "b", "a", "A", "c" }));

    ASSERT_TRUE (favourites().replaceWithText (""));
    EXPECT_TRUE (library.readFavourites().isEmpty());
}

TEST_F (PresetLibraryTest, AFavouritesFileLargerThanAnyStateIsIgnoredAndLogged)
{
    // Favourites, then a hole up to one byte beyond the bound: read whole, it would cost that much
    // time and memory at every listing.
    ASSERT_TRUE (presetFolder().createDirectory().wasOk());
    ASSERT_TRUE (favourites().replaceWithText ("abc\n", false, false, "\n"));
    // resize_file pads with zero bytes, so the file claims one byte more than maximumStateBytes
    // without favourites to match.
    std::filesystem::resize_file (favourites().getFullPathName().toStdString(), maximumStateBytes + 1);

    PresetLibrary library;
    EXPECT_TRUE (library.readFavourites().isEmpty());

    const auto log = logFolder().getChildFile ("vantil.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("The favourites file is too large to read and was ignored")) << log;

    // At the bound itself it is still read.
    std::filesystem::resize_file (favourites().getFullPathName().toStdString(), maximumStateBytes);
    // At the bound the file is read, and the zero padding adds no ID.
    EXPECT_EQ (library.readFavourites(), juce::StringArray ("abc"));
}

TEST_F (PresetLibraryTest, FavouritesAreAddedOnceRemovedWhollyAndWrittenSorted)
{
    PresetLibrary library;
    const auto factory = PresetLibrary::getFactoryPresets();
    const auto user = save (library, "Mine");

    ASSERT_TRUE (library.setFavourite (factory[2], true).wasOk());
    // Starring twice stores the ID once.
    ASSERT_TRUE (library.setFavourite (factory[2], true).wasOk());
    EXPECT_EQ (favourites().loadFileAsString(), "factory.elastic-bloom\n");
    ASSERT_TRUE (library.setFavourite (user, true).wasOk());
    ASSERT_TRUE (library.setFavourite (factory[0], true).wasOk());

    // In byte order: the random user ID may sort before, between or after the factory IDs.
    std::vector<std::string> sortedIds { user.id.toStdString(), "factory.elastic-bloom", "factory.init" };
    std::sort (sortedIds.begin(), sortedIds.end());
    juce::StringArray expected;

    for (const auto& id : sortedIds)
        expected.add (id);

    // One ID per line, each ending in a newline, in the byte order std::sort gives std::string.
    EXPECT_EQ (favourites().loadFileAsString(), expected.joinIntoString ("\n") + "\n");

    const auto entries = library.listPresets();

    // The listing marks exactly the entries whose IDs are in the file.
    for (const auto& entry : entries)
        EXPECT_EQ (entry.favourite, expected.contains (entry.id)) << entry.id;

    // Upper case sorts before lower case; a copy written by hand goes with the rest.
    ASSERT_TRUE (favourites().replaceWithText ("b\nB\nfactory.init\nb\n", false, false, "\n"));
    ASSERT_TRUE (library.setFavourite (factory[0], false).wasOk());
    // Unstarring removes every copy of the ID and rewrites the rest deduplicated and sorted, "B"
    // before "b".
    EXPECT_EQ (favourites().loadFileAsString(), "B\nb\n");
    ASSERT_TRUE (favourites().replaceWithText ("factory.init\nfactory.init\n", false, false, "\n"));
    ASSERT_TRUE (library.setFavourite (factory[0], false).wasOk());

    // Removing the last favourite leaves an empty file.
    EXPECT_TRUE (favourites().existsAsFile());
    // The file is kept at zero bytes rather than deleted.
    EXPECT_EQ (favourites().getSize(), 0);

    // An ID that cannot stand on a line of its own is refused, and the file stays.
    ASSERT_TRUE (favourites().replaceWithText ("kept\n", false, false, "\n"));

    for (const auto* id : { "", "two\nlines", "carriage\rreturn", "tab\there" })
    {
        PresetEntry entry;
        entry.id = id;
        // All of these get the same message, and the refusal happens before anything is written.
        EXPECT_EQ (library.setFavourite (entry, true).getErrorMessage(), "Preset ID cannot be empty") << id;
        EXPECT_EQ (favourites().loadFileAsString(), "kept\n");
    }
}

TEST_F (PresetLibraryTest, AFavouritesWriteThatFailsLeavesTheOldFile)
{
    PresetLibrary library;
    ASSERT_TRUE (library.writeFavourites ({ "one", "two" }).wasOk());
    const auto before = contentsOf (favourites());

    PresetEntry longId;
    // 8192 bytes of ID cannot fit under the 4096-byte limit below, so the temporary file fails.
    longId.id = juce::String::repeatedString ("x", 8192);

    const auto exitCode = test::runUnderFileSizeLimit (4096, [&]
    {
        return library.setFavourite (longId, true).getErrorMessage() == "Could not write temporary preset file" ? 0 : 1;
    });

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (contentsOf (favourites()), before);
    // The temporary file is removed and the old favourites file remains the only file.
    EXPECT_EQ (filesUnder (presetFolder()), juce::StringArray ("favorites.txt"));
}

//==============================================================================
TEST_F (PresetLibraryTest, ACorruptCorpusIsListedWithoutTheDamagedFiles)
{
    PresetLibrary library;
    const auto good = save (library, "Good");
    const auto goodBytes = contentsOf (good.file);
    const auto folder = presetFolder();

    const auto write = [&folder] (const juce::String& name, const void* data, size_t size)
    {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (data, size));
    };

    // Every prefix of a good preset but the whole.
    for (const size_t length : { (size_t) 1, (size_t) 7, goodBytes.getSize() / 2, goodBytes.getSize() - 1 })
        write ("Cut " + juce::String ((int) length) + ".vantilpreset", goodBytes.getData(), length);

    // Random bytes, and a good preset with random bytes written over part of it.
    for (int seed = 1; seed <= 20; ++seed)
    {
        juce::Random random (seed);
        // Seeded, so the corpus is the same on every run; the range gives 1 to 4095 bytes, never
        // an empty block.
        juce::MemoryBlock noise ((size_t) random.nextInt ({ 1, 4096 }));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        write ("Noise " + juce::String (seed) + ".tesseranpreset", noise.getData(), noise.getSize());

        auto damaged = goodBytes;
        // The offset leaves room for all 64 overwritten bytes inside the block.
        const auto at = (size_t) random.nextInt ((int) damaged.getSize() - 64);
        random.fillBitsRandomly (static_cast<char*> (damaged.getData()) + at, 64);
        write ("Damaged " + juce::String (seed) + ".vantilpreset", damaged.getData(), damaged.getSize());
    }

    // Counts that promise far more than the file holds, and nesting beyond any state.
    const auto hugeCount = statekit::RawStream().node (ids::TESSERAN.toString().toRawUTF8(), 0).count (1 << 30).block();
    write ("Huge Count.vantilpreset", hugeCount.getData(), hugeCount.getSize());

    statekit::RawStream deep;

    // 10000 nested nodes, each claiming one child.
    for (int level = 0; level < 10000; ++level)
        deep.node ("N", 0).count (1);

    const auto deepBlock = deep.block();
    write ("Deep.vantilpreset", deepBlock.getData(), deepBlock.getSize());
    write ("Empty.vantilpreset", "", 0);

    // A good preset made larger than any state can be (sparse, so it costs no disk).
    const auto oversized = folder.getChildFile ("Oversized.vantilpreset");
    ASSERT_TRUE (oversized.replaceWithData (goodBytes.getData(), goodBytes.getSize()));
    std::filesystem::resize_file (oversized.getFullPathName().toStdString(), maximumStateBytes + 1);

    // Things that are no files to read: a pipe that no one writes into, a device, a folder, a link
    // that leads nowhere.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Pipe.vantilpreset").getFullPathName().toRawUTF8(), 0600), 0);
    // Reading /dev/zero never ends.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("Zero.vantilpreset"), true));
    ASSERT_TRUE (folder.getChildFile ("Folder.vantilpreset").createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("nowhere").createSymbolicLink (folder.getChildFile ("Dangling.vantilpreset"), true));

    const auto entries = library.listPresets();
    EXPECT_EQ (userPresetNames (entries), juce::StringArray ("Good"));

    // Loading them directly fails as well, without waiting on the pipe or reading the device.
    struct Case
    {
        const char* fileName;
        const char* message;
    };

    // Things that cannot be read as files get "Could not read"; readable bytes past the size
    // bound, too deep or with false counts get "invalid".
    const Case cases[] { { "Pipe.vantilpreset", "Could not read preset file" },
                         { "Zero.vantilpreset", "Could not read preset file" },
                         { "Folder.vantilpreset", "Could not read preset file" },
                         { "Dangling.vantilpreset", "Could not read preset file" },
                         { "Oversized.vantilpreset", "Preset file is invalid" },
                         { "Deep.vantilpreset", "Preset file is invalid" },
                         { "Huge Count.vantilpreset", "Preset file is invalid" } };

    for (const auto& c : cases)
    {
        auto entry = good;
        entry.file = folder.getChildFile (c.fileName);
        juce::MemoryBlock out;
        EXPECT_EQ (library.loadPreset (entry, out).getErrorMessage(), c.message) << c.fileName;
    }
}

#if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
TEST_F (PresetLibraryTest, APresetFileFarLargerThanAnyStateIsNeverReadIntoMemory)
{
    // /proc/self/statm reports the process's mapped size.
    if (! juce::File ("/proc/self/statm").existsAsFile())
        GTEST_SKIP() << "the mapped size of a process cannot be read on this system";

    PresetLibrary library;
    const auto good = save (library, "Good");
    const auto goodBytes = contentsOf (good.file);

    // A good preset grown to eight gigabytes (sparse, so it costs no disk): reading it whole would
    // need far more memory than the child below may take.
    auto huge = good;
    huge.file = presetFolder().getChildFile ("Huge.vantilpreset");
    ASSERT_TRUE (huge.file.replaceWithData (goodBytes.getData(), goodBytes.getSize()));
    std::error_code error;
    // The 8 is widened before the shift, since 8 << 30 overflows an int; the hole costs no disk.
    std::filesystem::resize_file (huge.file.getFullPathName().toStdString(), (std::uintmax_t) 8 << 30, error);
    ASSERT_FALSE (error) << error.message();

    // The child may map 1 GiB more, an eighth of the file.
    const auto exitCode = test::runUnderExtraMemoryLimit ((juce::int64) 1 << 30, [&]
    {
        const auto listed = userPresetNames (library.listPresets());
        juce::MemoryBlock out;
        const auto loaded = library.loadPreset (huge, out);
        // Both listing and loading must refuse the file without reading it whole.
        return listed == juce::StringArray ("Good") && loaded.getErrorMessage() == "Preset file is invalid" ? 0 : 1;
    });

    EXPECT_EQ (exitCode, 0) << "124: the child ran out of memory";
}
#endif

//==============================================================================
TEST_F (PresetLibraryTest, TheFolderOfTheEarlierNameIsCopiedOnceWithItsCollectedSamples)
{
    const auto id = juce::String ("0123456789abcdef0123456789abcdef");
    auto tree = makePresetTree ({ { ids::id, id }, { ids::name, "Old Pad" }, { ids::collectedSample, true } });
    // Windows paths from the earlier folder; on load only the relative path counts, resolved in
    // the new folder.
    tree.setProperty (ids::samplePath, "C:\\Users\\me\\AppData\\Roaming\\QUENNEL AUDIO\\TESSERAN\\Presets\\Collected\\" + id + "\\pad.wav", nullptr);
    tree.setProperty (ids::sampleRelativePath, "Collected\\" + id + "\\pad.wav", nullptr);
    writePresetFile (legacyFolder().getChildFile ("Old Pad.tesseranpreset"), tree);

    ASSERT_TRUE (legacyFolder().getChildFile ("favorites.txt").replaceWithText (id + "\n"));
    test::TemporaryFolder collectedSource;
    const auto pad = test::writeFixtureWav (collectedSource, "pad.wav", test::makeSine (2, 9600, 48000.0, 330.0), 48000.0);
    ASSERT_TRUE (legacyFolder().getChildFile ("Collected/" + id).createDirectory().wasOk());
    ASSERT_TRUE (pad.copyFileTo (legacyFolder().getChildFile ("Collected/" + id + "/pad.wav")));
    // A hidden file and an empty folder are copied too.
    ASSERT_TRUE (legacyFolder().getChildFile (".hidden").replaceWithText ("hidden"));
    ASSERT_TRUE (legacyFolder().getChildFile ("Empty Folder").createDirectory().wasOk());

    // A link out of the folder is not followed.
    ASSERT_TRUE (elsewhere.getFile ("outside.txt").replaceWithText ("outside"));
    ASSERT_TRUE (elsewhere.getFolder().createSymbolicLink (legacyFolder().getChildFile ("Link Out"), true));

    const auto legacyFiles = filesUnder (legacyFolder());
    PresetLibrary library;

    // Sorted case-sensitively, so ".hidden" and uppercase names come before "favorites.txt"; the
    // link and what it leads to are absent.
    EXPECT_EQ (filesUnder (presetFolder()), juce::StringArray (".hidden", "Collected/" + id + "/pad.wav", "Old Pad.tesseranpreset", "favorites.txt"));
    EXPECT_TRUE (presetFolder().getChildFile ("Empty Folder").isDirectory());
    EXPECT_FALSE (presetFolder().getChildFile ("Link Out").exists());

    for (const auto& name : filesUnder (presetFolder()))
        EXPECT_EQ (contentsOf (presetFolder().getChildFile (name)), contentsOf (legacyFolder().getChildFile (name))) << name;

    // The old folder stays, and nothing is left beside the new one.
    EXPECT_EQ (filesUnder (legacyFolder()), legacyFiles);
    // Only the new preset folder stands beside it: no staging folder is left behind.
    EXPECT_EQ (presetFolder().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);

    const auto entries = library.listPresets();
    const auto* old = findById (entries, id);
    ASSERT_NE (old, nullptr);
    // The star carries over because favorites.txt was copied with the folder.
    EXPECT_TRUE (old->favourite);
    EXPECT_TRUE (old->collectedSample);

    juce::MemoryBlock loaded;
    ASSERT_TRUE (library.loadPreset (*old, loaded).wasOk());
    const juce::File sample (readBlob (loaded)[ids::samplePath].toString());
    EXPECT_EQ (sample, presetFolder().getChildFile ("Collected/" + id + "/pad.wav"));
    EXPECT_TRUE (sample.existsAsFile());

    // Once there is a preset folder, even an emptied one, nothing is copied again.
    ASSERT_TRUE (presetFolder().deleteRecursively());
    ASSERT_TRUE (presetFolder().createDirectory().wasOk());
    PresetLibrary again;
    // An existing preset folder, even an empty one, stops the copy.
    EXPECT_EQ (filesUnder (presetFolder()), juce::StringArray());
}

TEST_F (PresetLibraryTest, AnInterruptedCopyOfTheEarlierFolderIsMadeAgainNextTime)
{
    writePresetFile (legacyFolder().getChildFile ("Small.tesseranpreset"), makePresetTree ({ { ids::id, "small" }, { ids::name, "Small" } }));
    const auto large = legacyFolder().getChildFile ("Collected/large/large.wav");
    ASSERT_TRUE (large.getParentDirectory().createDirectory().wasOk());
    // Five seconds of noise, well over the 65536-byte limit below, so the copy fails partway.
    ASSERT_TRUE (test::writeWavFile (large, test::makeNoise (2, 48000, 5), 48000.0));

    const auto exitCode = test::runUnderFileSizeLimit (65536, []
    {
        // Constructing the library is what starts the copy.
        PresetLibrary library;
        return 0;
    });

    ASSERT_EQ (exitCode, 0);
    EXPECT_FALSE (presetFolder().exists());
    // The failed copy leaves neither the preset folder nor anything beside it, so the next run
    // sees no folder and copies again.
    EXPECT_EQ (presetFolder().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0);

    PresetLibrary library;
    EXPECT_EQ (filesUnder (presetFolder()), filesUnder (legacyFolder()));
    EXPECT_EQ (contentsOf (presetFolder().getChildFile ("Collected/large/large.wav")), contentsOf (large));
}

TEST_F (PresetLibraryTest, WithoutAnEarlierFolderNothingIsCopiedOrMade)
{
    ASSERT_TRUE (legacyFolder().getParentDirectory().createDirectory().wasOk());
    // A file at the earlier folder's path is not a folder to copy from.
    ASSERT_TRUE (legacyFolder().replaceWithText ("a file, not a folder"));

    PresetLibrary library;
    EXPECT_FALSE (presetFolder().exists());
    // Not even the parent is created when nothing is copied.
    EXPECT_FALSE (presetFolder().getParentDirectory().exists());
}
