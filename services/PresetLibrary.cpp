#include "services/PresetLibrary.h"

#include "core/SampleFiles.h"
#include "core/StateBlob.h"
#include "core/StateIds.h"
#include "core/StoredValues.h"
#include "platform/FileReplacement.h"
#include "platform/UserFolders.h"
#include "services/AtomicFileWrite.h"
#include "services/LogFile.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

namespace tesseran
{

namespace
{
    const juce::String presetExtension { ".vantilpreset" };
    const juce::String legacyPresetExtension { ".tesseranpreset" };
    const juce::String favouritesFileName { "favorites.txt" };
    const juce::String collectedFolderName { "Collected" };

    // A file name holds at most 255 bytes; the stem leaves room for the extension and for the name of
    // the sibling that a write goes through (".<name>.<32 digits>.tmp").
    constexpr int maximumFileStemBytes = 200;

    const FileWriteFailureTexts sampleCopyTexts { "Could not copy the source sample", "Could not copy the source sample" };

    std::filesystem::path pathOf (const juce::File& file)
    {
        return std::filesystem::u8path (file.getFullPathName().toStdString());
    }

    // Only regular files are opened: reading a FIFO or a device node could block the message thread
    // for ever or never reach an end. A symbolic link counts as what it points to.
    bool isRegularFile (const juce::File& file)
    {
        std::error_code error;
        return file != juce::File() && std::filesystem::is_regular_file (pathOf (file), error);
    }

    bool createFolder (const juce::File& folder)
    {
        return folder != juce::File() && folder.createDirectory().wasOk() && folder.isDirectory();
    }

    juce::File presetFolderIn (const juce::File& applicationData, const juce::String& productName)
    {
        if (applicationData == juce::File())
            return {};

        return applicationData.getChildFile ("QUENNEL AUDIO").getChildFile (productName).getChildFile ("Presets");
    }

    //==============================================================================
    // The copy of the folder of the earlier product name.

    bool copyFile (const juce::File& source, const juce::File& target)
    {
        juce::FileInputStream input (source);

        return input.openedOk()
            && writeFileAtomically (target, input).wasOk()
            && ! input.getStatus().failed()
            && target.getSize() == source.getSize();
    }

    // Folders and regular files only: a symbolic link could lead anywhere (the root folder, a loop),
    // and a FIFO or device never ends.
    bool copyFolderContents (const juce::File& from, const juce::File& to)
    {
        if (! createFolder (to))
            return false;

        for (const auto& child : from.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                      juce::File::FollowSymlinks::no))
        {
            if (child.isSymbolicLink())
                continue;

            const auto copy = to.getChildFile (child.getFileName());

            if (child.isDirectory())
            {
                if (! copyFolderContents (child, copy))
                    return false;
            }
            else if (isRegularFile (child) && ! copyFile (child, copy))
            {
                return false;
            }
        }

        return true;
    }

    // The copy grows in a hidden sibling and takes the folder's name only once it is complete, so a
    // copy cut short leaves no preset folder behind, and the next library copies again.
    void copyLegacyFolder (const juce::File& legacyFolder, const juce::File& presetFolder)
    {
        const auto parent = presetFolder.getParentDirectory();

        if (! createFolder (parent))
            return;

        const auto staging = hiddenSiblingOf (presetFolder, presetFolder.getFileName(), ".copying");

        // A folder that another instance made in the meantime is left as it is. (The system's rename
        // could only replace an empty one.)
        if (copyFolderContents (legacyFolder, staging) && ! presetFolder.exists())
        {
            std::error_code error;
            std::filesystem::rename (pathOf (staging), pathOf (presetFolder), error);
        }

        staging.deleteRecursively();
    }

    //==============================================================================
    // Reading preset files.

    enum class FileRead
    {
        ok,
        unreadable,
        tooLarge
    };

    // A preset or the favourites file is read whole only when it is a regular file no larger than any
    // state can be.
    FileRead readBoundedFile (const juce::File& file, juce::MemoryBlock& bytes)
    {
        if (! isRegularFile (file))
            return FileRead::unreadable;

        const auto size = file.getSize();

        if (size > (juce::int64) maximumStateBytes)
            return FileRead::tooLarge;

        juce::FileInputStream stream (file);

        if (! stream.openedOk())
            return FileRead::unreadable;

        bytes.setSize ((size_t) size);

        if (size > 0 && stream.read (bytes.getData(), (int) size) != (int) size)
            return FileRead::unreadable;

        return FileRead::ok;
    }

    juce::ValueTree readPresetState (const juce::MemoryBlock& bytes)
    {
        auto tree = readStateTree (bytes);
        return tree.hasType (ids::TESSERAN) ? tree : juce::ValueTree();
    }

    // An ID goes on a line of the favourites file, so it must be one line: no control character
    // (C0, DEL or C1, which some readers take as a line end).
    bool isUsablePresetId (const juce::String& id)
    {
        if (id.isEmpty())
            return false;

        for (const auto character : id)
            if (character < 0x20 || (character >= 0x7f && character <= 0x9f))
                return false;

        return true;
    }

    std::optional<PresetEntry> readUserEntry (const juce::File& file, const juce::StringArray& favourites)
    {
        juce::MemoryBlock bytes;

        if (readBoundedFile (file, bytes) != FileRead::ok)
            return std::nullopt;

        const auto state = readPresetState (bytes);
        const auto metadata = state.getChildWithName (ids::PRESET_METADATA);

        if (! metadata.isValid())
            return std::nullopt;

        PresetEntry entry;
        entry.id = metadata[ids::id].toString();
        entry.name = metadata.hasProperty (ids::name) ? metadata[ids::name].toString() : file.getFileNameWithoutExtension();
        entry.author = metadata[ids::author].toString();
        entry.category = metadata[ids::category].toString();
        entry.collectedSample = readBoolProperty (metadata, ids::collectedSample, false);
        entry.file = file;
        entry.favourite = favourites.contains (entry.id);

        if (! isUsablePresetId (entry.id))
            return std::nullopt;

        return entry;
    }

    // Where a path really leads once every link on the way is followed; a part that does not exist
    // (yet) is taken as written. Empty when it cannot be worked out.
    juce::File realPathOf (const juce::File& file)
    {
        std::error_code error;
        const auto real = std::filesystem::weakly_canonical (pathOf (file), error);
        return error ? juce::File() : juce::File (juce::String (juce::CharPointer_UTF8 (real.u8string().c_str())));
    }

    // The file a relative sample path names inside the preset folder; an empty File when the path
    // could lead anywhere else: a step up, an absolute path (a Windows drive or share included), a
    // path from the home folder, or a link on the way that leads out of the folder.
    juce::File resolveInsideFolder (const juce::File& folder, const juce::String& relativePath)
    {
        const auto path = relativePath.replaceCharacter ('\\', '/');

        if (folder == juce::File() || path.startsWithChar ('/') || path.startsWithChar ('~'))
            return {};

        if (path.length() >= 2 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':')
            return {};

        if (juce::StringArray::fromTokens (path, "/", "").contains (".."))
            return {};

        const auto resolved = folder.getChildFile (path);

        if (! resolved.isAChildOf (folder))
            return {};

        const auto realFolder = realPathOf (folder), realResolved = realPathOf (resolved);
        return realFolder != juce::File() && realResolved.isAChildOf (realFolder) ? resolved : juce::File();
    }

    //==============================================================================
    // Saving.

    juce::String presetFileName (const juce::String& trimmedName)
    {
        auto stem = juce::File::createLegalFileName (trimmedName);

        while (stem.getNumBytesAsUTF8() > (size_t) maximumFileStemBytes)
            stem = stem.dropLastCharacters (1);

        return stem + presetExtension;
    }

    // The copy must equal the source, byte count and digest, before a preset names it: a copy that a
    // full disk cut short, or a source that changed while it was copied, is removed. Returns the
    // copy's digest, empty on failure.
    juce::String copyVerified (const juce::File& source, const juce::File& target)
    {
        const auto sourceBytes = source.getSize();
        const auto sourceDigest = hashFileContents (source);
        juce::FileInputStream input (source);

        if (sourceDigest.isEmpty() || ! input.openedOk())
            return {};

        if (! writeFileAtomically (target, input, sampleCopyTexts).wasOk())
            return {};

        const auto copyDigest = hashFileContents (target);

        if (input.getStatus().failed() || target.getSize() != sourceBytes || copyDigest != sourceDigest)
        {
            target.deleteFile();
            return {};
        }

        return copyDigest;
    }

    juce::Result collectSample (const juce::File& source, const juce::File& presetFolder, const juce::String& presetId,
                                juce::ValueTree& state)
    {
        if (! isRegularFile (source))
            return juce::Result::fail ("The source sample cannot be collected because it is missing");

        const auto folder = presetFolder.getChildFile (collectedFolderName).getChildFile (presetId);

        if (! createFolder (folder))
            return juce::Result::fail ("Could not create collected-sample directory");

        // The file's own name: a path that is cut at its last backslash is the whole path on a system
        // whose separator is "/", and the "copy" would then overwrite the source itself. A backslash
        // inside the name is made an underscore, since the stored relative path reads backslashes as
        // the separators of presets written on Windows.
        const auto target = folder.getChildFile (source.getFileName().replaceCharacter ('\\', '_'));
        const auto digest = copyVerified (source, target);

        if (digest.isEmpty())
        {
            folder.deleteFile(); // only while it is empty: the folder is this preset's own
            return juce::Result::fail ("Could not copy the source sample");
        }

        state.setProperty (ids::samplePath, target.getFullPathName(), nullptr);
        state.setProperty (ids::sampleFingerprint, digest, nullptr);
        state.setProperty (ids::sampleRelativePath, target.getRelativePathFrom (presetFolder), nullptr);
        return juce::Result::ok();
    }
} // namespace

//==============================================================================
PresetLibrary::PresetLibrary()
{
    const auto applicationData = userApplicationDataFolder();
    userPresetFolder = presetFolderIn (applicationData, "VANTIL");
    favouritesFile = userPresetFolder == juce::File() ? juce::File() : userPresetFolder.getChildFile (favouritesFileName);

    const auto legacyFolder = presetFolderIn (applicationData, "TESSERAN");

    if (userPresetFolder != juce::File() && ! userPresetFolder.exists() && legacyFolder.isDirectory())
        copyLegacyFolder (legacyFolder, userPresetFolder);
}

PresetEntryList PresetLibrary::listPresets() const
{
    auto entries = getFactoryPresets();
    const auto favourites = readFavourites();

    for (auto& entry : entries)
        entry.favourite = favourites.contains (entry.id);

    if (userPresetFolder == juce::File() || ! userPresetFolder.isDirectory())
        return entries;

    for (const auto& extension : { presetExtension, legacyPresetExtension })
        for (const auto& file : userPresetFolder.findChildFiles (juce::File::findFiles, false, "*" + extension))
            if (auto entry = readUserEntry (file, favourites))
                entries.push_back (std::move (*entry));

    // Stable, so that two user presets of one name keep the folder's order.
    std::stable_sort (entries.begin(), entries.end(), comparePresetEntries);
    return entries;
}

juce::Result PresetLibrary::loadPreset (const PresetEntry& entry, juce::MemoryBlock& stateToFill) const
{
    if (entry.factory)
        return juce::Result::fail ("Factory presets are created from the current source state");

    juce::MemoryBlock bytes;
    const auto read = readBoundedFile (entry.file, bytes);

    if (read == FileRead::unreadable)
        return juce::Result::fail ("Could not read preset file");

    auto state = read == FileRead::ok ? readPresetState (bytes) : juce::ValueTree();

    if (! state.isValid())
        return invalidPreset();

    const auto relativePath = state[ids::sampleRelativePath].toString();

    if (relativePath.isEmpty())
    {
        stateToFill = std::move (bytes);
        return juce::Result::ok();
    }

    const auto sample = resolveInsideFolder (userPresetFolder, relativePath);

    if (sample == juce::File())
        return juce::Result::fail ("Collected sample path escapes the preset directory");

    state.setProperty (ids::samplePath, sample.getFullPathName(), nullptr);
    writeStateTree (state, stateToFill);
    return juce::Result::ok();
}

juce::File PresetLibrary::userPresetFileFor (const juce::String& name) const
{
    const auto trimmedName = name.trim();

    if (trimmedName.isEmpty() || userPresetFolder == juce::File())
        return {};

    return userPresetFolder.getChildFile (presetFileName (trimmedName));
}

juce::Result PresetLibrary::saveUserPreset (const juce::String& name, const juce::MemoryBlock& state,
                                            const juce::File& sourceSample, const PresetSaveOptions& options,
                                            PresetEntry* savedEntry)
{
    const auto trimmedName = name.trim();

    if (trimmedName.isEmpty())
        return juce::Result::fail ("Preset name cannot be empty");

    auto tree = readPresetState (state);

    if (! tree.isValid())
        return juce::Result::fail ("Preset state is invalid");

    if (! createFolder (userPresetFolder))
        return juce::Result::fail ("Could not create user preset directory");

    PresetEntry entry;
    entry.file = userPresetFileFor (trimmedName);

    // A preset replaced under its own name stays the same preset: its star, and every saved session
    // that names it as the preset it came from, still find it.
    const auto replaced = readUserEntry (entry.file, readFavourites());
    entry.id = replaced ? replaced->id : juce::Uuid().toString();
    entry.favourite = replaced && replaced->favourite;
    entry.name = trimmedName;
    entry.author = options.author;
    entry.category = options.category;
    entry.collectedSample = options.collectSample;

    if (options.collectSample)
    {
        if (const auto collected = collectSample (sourceSample, userPresetFolder, entry.id, tree); collected.failed())
            return collected;
    }
    else
    {
        tree.setProperty (ids::sampleRelativePath, juce::String(), nullptr);
    }

    writePresetMetadata (tree, entry);

    juce::MemoryBlock bytes;
    writeStateTree (tree, bytes);

    if (const auto written = writeFileAtomically (entry.file, bytes.getData(), bytes.getSize()); written.failed())
        return written;

    if (savedEntry != nullptr)
        *savedEntry = entry;

    return juce::Result::ok();
}

juce::Result PresetLibrary::invalidPreset()
{
    return juce::Result::fail ("Preset file is invalid");
}

//==============================================================================
juce::StringArray PresetLibrary::readFavourites() const
{
    juce::StringArray favourites;
    juce::MemoryBlock bytes;
    const auto read = readBoundedFile (favouritesFile, bytes);

    if (read == FileRead::tooLarge)
        writeLogLine ("The favourites file is too large to read and was ignored");

    if (read != FileRead::ok)
        return favourites;

    std::set<juce::String> seen;
    const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());

    for (const auto& line : juce::StringArray::fromTokens (text, "\n", ""))
    {
        const auto id = line.trim();

        if (id.isNotEmpty() && seen.insert (id).second)
            favourites.add (id);
    }

    return favourites;
}

juce::Result PresetLibrary::writeFavourites (const juce::StringArray& ids)
{
    if (! createFolder (userPresetFolder))
        return juce::Result::fail ("Could not create user preset directory");

    const auto text = ids.isEmpty() ? juce::String() : ids.joinIntoString ("\n") + "\n";
    return writeFileAtomically (favouritesFile, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result PresetLibrary::setFavourite (const PresetEntry& entry, bool favourite)
{
    // An ID that cannot stand on a line of its own is refused like an empty one.
    if (! isUsablePresetId (entry.id))
        return juce::Result::fail ("Preset ID cannot be empty");

    auto favourites = readFavourites();

    if (favourite)
        favourites.addIfNotAlreadyThere (entry.id);
    else
        favourites.removeString (entry.id);

    favourites.sort (false);
    return writeFavourites (favourites);
}

//==============================================================================
void writePresetMetadata (juce::ValueTree& state, const PresetEntry& entry)
{
    auto metadata = state.getChildWithName (ids::PRESET_METADATA);

    if (! metadata.isValid())
    {
        metadata = juce::ValueTree { ids::PRESET_METADATA };
        state.appendChild (metadata, nullptr);
    }

    metadata.setProperty (ids::formatVersion, 1, nullptr);
    metadata.setProperty (ids::id, entry.id, nullptr);
    metadata.setProperty (ids::name, entry.name, nullptr);
    metadata.setProperty (ids::author, entry.author, nullptr);
    metadata.setProperty (ids::category, entry.category, nullptr);
    metadata.setProperty (ids::factory, entry.factory, nullptr);
    metadata.setProperty (ids::collectedSample, entry.collectedSample, nullptr);
}

bool comparePresetEntries (const PresetEntry& a, const PresetEntry& b)
{
    if (a.factory != b.factory)
        return a.factory;

    return a.name.compareNatural (b.name, false) < 0;
}

} // namespace tesseran
