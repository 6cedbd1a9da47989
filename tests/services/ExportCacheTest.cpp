/*
 * Tests the export cache of AudioExportManager: how a cache key is derived from a snapshot and a
 * request, how a key becomes a file name inside the cache folder under the user's temporary
 * folder, which files count as usable renders, and how the cache is sized, cleared and pruned by
 * age and a size budget. Folder tests use the ExportCache fixture, which points TMPDIR at a fresh
 * temporary folder for each test, so every cache path they touch lies inside it. The last two
 * tests set TMPDIR themselves: once to a plain file, and once to a shared world-writable folder
 * holding a planted link.
 */
#include <gtest/gtest.h>

#include "services/AudioExportManager.h"
#include "services/ExportTestKit.h"
#include "support/FixtureFiles.h"
#include "support/ScopedEnvironment.h"

#include <functional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace tesseran;
using test::ScopedEnvironmentVariable;
using test::makeAgedFile;

namespace
{
    // A juce::int64, so products such as 600 * mebibyte are 64-bit file sizes.
    constexpr juce::int64 mebibyte = 1024 * 1024;
    // Ages in seconds, the unit makeAgedFile and pruneExportCache take.
    constexpr double minute = 60.0, hour = 3600.0, day = 86400.0;

    // Every cache test works in a temporary folder of its own, as the user's temporary folder.
    class ExportCache : public ::testing::Test
    {
    protected:
        // The isAChildOf check only holds while temporaryRoot has redirected TMPDIR, so it shows
        // that the redirection reached the manager. Creating the folder lets a test plant files
        // before calling the manager.
        juce::File cacheFolder() const
        {
            const auto folder = AudioExportManager::exportCacheFolder();
            EXPECT_TRUE (folder.isAChildOf (temporary.getFolder())) << folder.getFullPathName();
            folder.createDirectory();
            return folder;
        }

        // Declared before temporaryRoot, so it is built first and its path can initialise the
        // variable. Members are destroyed in reverse order, so TMPDIR is restored before the
        // folder goes.
        test::TemporaryFolder temporary;
        test::ScopedEnvironmentVariable temporaryRoot { "TMPDIR", temporary.getFolder().getFullPathName() };
    };

    ExportSnapshot goldenSnapshot()
    {
        ExportSnapshot snapshot;
        // The count 18 is exactly the characters of the text, without the terminator. Editing the
        // text without the count, or the reverse, changes the pinned digest below.
        snapshot.state = juce::MemoryBlock ("VANTIL state bytes", 18);
        snapshot.sample = exportkit::makeSample (1, 1000.0, "c0ffee");
        // The processor's rate, which is part of the key (see the "processor rate" case below).
        snapshot.sampleRate = 48000.0;
        return snapshot;
    }
} // namespace

//==============================================================================
TEST (ExportCacheKey, MatchesTheDigestOfItsDocumentedBytes)
{
    // Digests of the byte layouts computed independently (state, fingerprint and a zero byte, the rate,
    // five ints, five doubles, the beats per bar, three flag bytes, three doubles; little-endian).
    EXPECT_EQ (AudioExportManager::exportCacheKey (goldenSnapshot(), ExportRequest()),
               "1748e7f3ddf6a80c0b9dc39d1ba1052469431c880c6322f36b51ec827eb1c6bc");

    // A second pinned layout: no sample is attached, and the state holds each byte value 0 to 255
    // once.
    ExportSnapshot withoutSample;
    // The false flag makes the stream write from the start of the empty block rather than append
    // to it.
    juce::MemoryOutputStream everyByte (withoutSample.state, false);

    for (int i = 0; i < 256; ++i)
        everyByte.writeByte ((char) i);

    // Flushing makes sure every written byte is in the block before it is hashed.
    everyByte.flush();
    withoutSample.sampleRate = 44100.0;

    const auto request = exportkit::requestWithEveryField();
    EXPECT_EQ (AudioExportManager::exportCacheKey (withoutSample, request),
               "861766631973942c4c7a5ae58bd4e0b83d2d5c5d2214e4fef12c89a2cbfd8f0c");
}

// The destination must not enter the key, and every other field must. Each changed copy has to
// produce a key not seen before.
TEST (ExportCacheKey, ChangesWithEverythingButTheDestination)
{
    const auto snapshot = goldenSnapshot();
    const ExportRequest request;
    const auto key = AudioExportManager::exportCacheKey (snapshot, request);

    // Two exports that differ only in where the file goes must share one cache entry.
    auto elsewhere = request;
    elsewhere.destination = juce::File ("/somewhere/else.wav");
    EXPECT_EQ (AudioExportManager::exportCacheKey (snapshot, elsewhere), key);

    struct Case
    {
        const char* name;
        std::function<void (ExportRequest&)> change;
    };

    // Each case changes exactly one field of a default request. If a value happened to equal its
    // default, the key would repeat and the insert check would fail for that case.
    const Case requestChanges[] {
        { "scope", [] (auto& r) { r.scope = 1; } },
        { "bit depth", [] (auto& r) { r.bitDepth = 0; } },
        { "rate source", [] (auto& r) { r.sampleRate = 0; } },
        { "length", [] (auto& r) { r.length = 2; } },
        { "ending", [] (auto& r) { r.ending = 5; } },
        { "seconds", [] (auto& r) { r.seconds = 10.5; } },
        { "bars", [] (auto& r) { r.bars = 8; } },
        { "maximum seconds", [] (auto& r) { r.maximumSeconds = 60; } },
        { "loop cycles", [] (auto& r) { r.loopCycles = 2; } },
        { "tempo", [] (auto& r) { r.bpm = 121; } },
        { "beats per bar", [] (auto& r) { r.beatsPerBar = 3; } },
        { "normalize", [] (auto& r) { r.normalize = true; } },
        { "include tail", [] (auto& r) { r.includeTail = false; } },
        { "automatic tail", [] (auto& r) { r.autoTail = true; } },
        { "tail seconds", [] (auto& r) { r.tailSeconds = 4; } },
        { "maximum tail seconds", [] (auto& r) { r.maximumTailSeconds = 9; } },
        { "fade seconds", [] (auto& r) { r.fadeSeconds = 0.5; } },
    };

    // Seeded with the base key, so a change that leaves the key unchanged shows up as a failed
    // insert.
    std::set<juce::String> keys { key };

    for (const auto& c : requestChanges)
    {
        auto changed = request;
        c.change (changed);
        // insert(...).second is true only when the key was not already in the set.
        EXPECT_TRUE (keys.insert (AudioExportManager::exportCacheKey (snapshot, changed)).second) << c.name;
    }

    // Flips the low bit of each state byte in turn. The 18-byte golden state adds 18 keys, each of
    // which must be new. MemoryBlock copies its bytes, so snapshot itself stays intact.
    for (size_t at = 0; at < snapshot.state.getSize(); ++at)
    {
        auto changed = snapshot;
        static_cast<char*> (changed.state.getData())[at] ^= 1;
        EXPECT_TRUE (keys.insert (AudioExportManager::exportCacheKey (changed, request)).second) << "state byte " << at;
    }

    auto otherSample = snapshot;
    otherSample.sample = exportkit::makeSample (1, 1000.0, "c0ffef");
    EXPECT_TRUE (keys.insert (AudioExportManager::exportCacheKey (otherSample, request)).second) << "fingerprint";

    auto otherRate = snapshot;
    otherRate.sampleRate = 44100.0;
    EXPECT_TRUE (keys.insert (AudioExportManager::exportCacheKey (otherRate, request)).second) << "processor rate";

    // Every key, base or changed, must be 64 lowercase hex characters, the width of a 256-bit
    // digest in hex.
    for (const auto& each : keys)
        EXPECT_TRUE (each.length() == 64 && each.containsOnly ("0123456789abcdef")) << each;
}

//==============================================================================
TEST_F (ExportCache, FilesAreNamedByTheKeyInsideTheCacheFolder)
{
    const juce::String key ("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    const auto folder = AudioExportManager::exportCacheFolder();
    ASSERT_TRUE (folder.isAChildOf (temporary.getFolder()));
    EXPECT_EQ (folder.getFileName(), "ExportCache");
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "VANTIL");

    // The test expects this call to create the folder as a side effect. The name is the base name,
    // an underscore and the key's first 20 characters, so here "0123456789abcdef0123".
    const auto named = AudioExportManager::exportCacheFile (key, "My Song");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (named, folder.getChildFile ("My Song_0123456789abcdef0123.wav"));

    // An empty base name falls back to a fixed prefix.
    EXPECT_EQ (AudioExportManager::exportCacheFile (key, {}).getFileName(), "VANTIL_Render_0123456789abcdef0123.wav");

    // A base name cannot lead out of the folder.
    for (const auto* base : { "../../escape", "a/b\\c:d", "..", "/etc/passwd" })
        EXPECT_EQ (AudioExportManager::exportCacheFile (key, base).getParentDirectory(), folder) << base;

    // Without a key every file is new.
    const auto first = AudioExportManager::exportCacheFile ({}, "Take");
    // With an empty key, each call draws a fresh 32-hex suffix, so two calls for the same base
    // name differ.
    const auto second = AudioExportManager::exportCacheFile ({}, "Take");
    EXPECT_NE (first, second);

    for (const auto& file : { first, second })
    {
        // Cutting after "Take_" leaves only the random suffix.
        const auto suffix = file.getFileNameWithoutExtension().fromFirstOccurrenceOf ("Take_", false, false);
        EXPECT_TRUE (suffix.length() == 32 && suffix.containsOnly ("0123456789abcdef")) << suffix;
    }
}

TEST_F (ExportCache, OnlyARealWavFileWithFramesIsUsable)
{
    const auto& folder = temporary.getFolder();

    const auto header = folder.getChildFile ("header.wav");
    // With zero frames the writer emits only the canonical 44-byte PCM header.
    ASSERT_TRUE (test::writeWavHeaderOnly (header, 2, 48000, 16, 0));
    ASSERT_EQ (header.getSize(), 44);

    const auto headerPromisingFrames = folder.getChildFile ("promise.wav");
    // A header that declares 48000 frames with no data after it. It parses, yet must be refused.
    ASSERT_TRUE (test::writeWavHeaderOnly (headerPromisingFrames, 2, 48000, 16, 48000));

    const auto noFrames = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (test::writeWavFile (noFrames, test::makeSilence (2, 0), 48000.0));
    // The full writer produces more than 44 bytes, so this case is told apart from the bare header
    // by its lack of frames rather than by its size.
    ASSERT_GT (noFrames.getSize(), 44);

    const auto text = folder.getChildFile ("notes.wav");
    // 340 bytes of text (17 characters × 20), enough to pass any size check, behind a .wav name.
    ASSERT_TRUE (text.replaceWithText (juce::String::repeatedString ("not audio at all ", 20)));

    const auto oneFrame = folder.getChildFile ("one.wav");
    // One mono 16-bit frame, the smallest file expected to be usable.
    ASSERT_TRUE (test::writeWavFile (oneFrame, test::makeSine (1, 1, 48000.0, 440.0), 48000.0, 16));

    const auto folderNamedWav = folder.getChildFile ("folder.wav");
    // A directory whose name ends in .wav must not pass as a file.
    ASSERT_TRUE (folderNamedWav.createDirectory());

    struct Case
    {
        const char* name;
        juce::File file;
        bool usable;
    };

    const Case cases[] {
        { "an empty path", juce::File(), false },
        { "a missing file", folder.getChildFile ("missing.wav"), false },
        { "a folder", folderNamedWav, false },
        { "a 44-byte header", header, false },
        { "a header that promises frames it lacks", headerPromisingFrames, false },
        { "a WAV of no frames", noFrames, false },
        { "a text file named .wav", text, false },
        { "a WAV of one frame", oneFrame, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AudioExportManager::isUsableWavFile (c.file), c.usable) << c.name;
}

// Only .wav files directly in the folder are counted: 1000 + 2345 = 3345. c.txt and sub/d.wav are
// left out.
TEST_F (ExportCache, TheSizeCountsTheWavFilesDirectlyInTheFolder)
{
    // The fixture has not yet created the folder, so this checks the missing-folder case.
    EXPECT_EQ (AudioExportManager::exportCacheSize(), 0) << "no folder yet";

    const auto folder = cacheFolder();
    makeAgedFile (folder.getChildFile ("a.wav"), 1000, 0);
    makeAgedFile (folder.getChildFile ("b.wav"), 2345, 0);
    makeAgedFile (folder.getChildFile ("c.txt"), 500, 0);
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    makeAgedFile (folder.getChildFile ("sub/d.wav"), 700, 0);

    EXPECT_EQ (AudioExportManager::exportCacheSize(), 3345);
}

// Clearing must succeed even when there is no folder. With a folder, it removes every file
// directly in it, whatever its extension and including dot-named staging files, and leaves
// subfolders alone.
TEST_F (ExportCache, ClearingDeletesEveryFileAndKeepsTheFolder)
{
    EXPECT_TRUE (AudioExportManager::clearExportCache().wasOk()) << "no folder yet";

    const auto folder = cacheFolder();

    for (const auto* name : { "a.wav", "b.txt", ".staging.render.wav" })
        makeAgedFile (folder.getChildFile (name), 100, 0);

    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    makeAgedFile (folder.getChildFile ("sub/kept.wav"), 100, 0);

    EXPECT_TRUE (AudioExportManager::clearExportCache().wasOk());
    EXPECT_TRUE (folder.isDirectory());
    // findFiles counts only files and does not recurse, so the kept "sub" folder does not count
    // here.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_TRUE (folder.getChildFile ("sub/kept.wav").existsAsFile());
}

// With a 7-day limit, the 8-day file goes and the 6-day file stays. A non-WAV file and a file in a
// subfolder are kept even when older than the limit.
TEST_F (ExportCache, PruningDeletesWavFilesOlderThanTheMaximumAge)
{
    const auto folder = cacheFolder();
    makeAgedFile (folder.getChildFile ("eight-days.wav"), 100, 8 * day);
    makeAgedFile (folder.getChildFile ("six-days.wav"), 100, 6 * day);
    makeAgedFile (folder.getChildFile ("thirty-days.txt"), 100, 30 * day);
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    makeAgedFile (folder.getChildFile ("sub/nine-days.wav"), 100, 9 * day);

    AudioExportManager::pruneExportCache (7 * day);

    EXPECT_FALSE (folder.getChildFile ("eight-days.wav").exists());
    EXPECT_TRUE (folder.getChildFile ("six-days.wav").exists());
    EXPECT_TRUE (folder.getChildFile ("thirty-days.txt").exists());
    EXPECT_TRUE (folder.getChildFile ("sub/nine-days.wav").exists());
}

TEST_F (ExportCache, PruningKeepsTheNewestFilesWithin512MiB)
{
    const auto folder = cacheFolder();

    // Names in another order than the ages, so that only the times can order the walk.
    struct Entry
    {
        const char* name;
        juce::int64 mebibytes;
        double ageSeconds;
        bool kept;
    };

    // The expected walk goes from newest to oldest, summing the sizes of kept files. A file that
    // would push the sum past 512 MiB is deleted and not added, so a smaller, older file after it
    // can still fit, as e.wav does.
    const Entry entries[] {
        { "c.wav", 100, 5 * minute, true },  // young: counts 100
        { "a.wav", 300, 1 * hour, true },    // 400
        { "d.wav", 100, 2 * hour, true },    // 500
        { "b.wav", 300, 3 * hour, false },   // 800 would pass the budget: deleted, not counted
        { "e.wav", 12, 4 * hour, true },     // 512: exactly the budget is kept
        { "f.wav", 1, 5 * hour, false },     // 513
    };

    for (const auto& e : entries)
        makeAgedFile (folder.getChildFile (e.name), e.mebibytes * mebibyte, e.ageSeconds);

    // A 7-day limit is far beyond every age here, so only the size budget decides.
    AudioExportManager::pruneExportCache (7 * day);

    for (const auto& e : entries)
        EXPECT_EQ (folder.getChildFile (e.name).exists(), e.kept) << e.name;
}

TEST_F (ExportCache, PruningNeverDeletesFilesOfTheLastTenMinutes)
{
    const auto folder = cacheFolder();
    // Two young files of 600 MiB, together 1200 MiB, are both kept despite the 512 MiB budget.
    // Because they still count toward the sum, the budget is already passed and the hour-old 1 MiB
    // file is deleted.
    makeAgedFile (folder.getChildFile ("just-written.wav"), 600 * mebibyte, 1 * minute);
    makeAgedFile (folder.getChildFile ("also-young.wav"), 600 * mebibyte, 9 * minute);
    makeAgedFile (folder.getChildFile ("an-hour-old.wav"), 1 * mebibyte, 1 * hour);

    AudioExportManager::pruneExportCache (7 * day);

    EXPECT_TRUE (folder.getChildFile ("just-written.wav").exists());
    EXPECT_TRUE (folder.getChildFile ("also-young.wav").exists());
    EXPECT_FALSE (folder.getChildFile ("an-hour-old.wav").exists());
}

//==============================================================================
TEST (ExportCacheWithoutTemporaryFolder, EveryOperationSkipsOrFailsAndNothingLandsAtTheRoot)
{
    // A temporary folder that is a file gives no user temporary folder at all.
    test::TemporaryFolder temporary;
    // A TMPDIR that names a regular file leaves no usable temporary folder.
    const auto notAFolder = temporary.getFile ("plain-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    const test::ScopedEnvironmentVariable temporaryRoot ("TMPDIR", notAFolder.getFullPathName());
    const auto rootFolder = juce::File ("/VANTIL");
    // Records whether a folder of that name already stood at the root, so the final check only
    // catches one created by the calls below.
    const auto rootFolderExisted = rootFolder.exists();

    EXPECT_EQ (AudioExportManager::exportCacheFolder(), juce::File());
    EXPECT_EQ (AudioExportManager::exportCacheFile ("0123456789abcdef0123456789", "Song"), juce::File());
    EXPECT_EQ (AudioExportManager::exportCacheSize(), 0);
    EXPECT_TRUE (AudioExportManager::clearExportCache().wasOk());
    // A maximum age of 0 would delete every WAV file if pruning found a folder to work on.
    AudioExportManager::pruneExportCache (0.0);

    EXPECT_EQ (rootFolder.exists(), rootFolderExisted);
}

TEST (ExportCacheInASharedTemporaryFolder, ALinkPlantedInPlaceOfTheUsersFolderIsNeverFollowed)
{
    // Another user of a shared temporary folder names the user's own folder after a folder of the
    // user's that holds WAV files: pruning and clearing must not reach them.
    test::TemporaryFolder shared;
    // 01777 is the sticky, world-writable mode of a shared temporary folder.
    ASSERT_EQ (::chmod (shared.getFolder().getFullPathName().toRawUTF8(), 01777), 0);
    const ScopedEnvironmentVariable temporaryRoot ("TMPDIR", shared.getFolder().getFullPathName());

    const auto victim = shared.getFile ("music");
    const auto precious = victim.getChildFile ("VANTIL/ExportCache/old-song.wav");
    ASSERT_TRUE (precious.getParentDirectory().createDirectory());
    makeAgedFile (precious, 1000, 30 * day);
    // Plants a symbolic link named after this user's per-user folder ("vantil-" and the effective
    // user id), pointing at victim. Through it, the cache path would reach precious.
    ASSERT_TRUE (victim.createSymbolicLink (shared.getFile ("vantil-" + juce::String ((juce::int64) ::geteuid())), true));

    // The test expects the manager to refuse the linked folder. Pruning with a 7-day limit would
    // otherwise delete the 30-day-old file behind the link.
    EXPECT_EQ (AudioExportManager::exportCacheFolder(), juce::File());
    AudioExportManager::pruneExportCache (7 * day);
    EXPECT_TRUE (AudioExportManager::clearExportCache().wasOk());
    EXPECT_EQ (AudioExportManager::exportCacheSize(), 0);

    EXPECT_TRUE (precious.existsAsFile());
}
