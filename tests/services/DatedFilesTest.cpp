/*
 * Tests `listDatedFiles` and the two sort functions. Listing keeps only plain files that sit
 * directly in the folder and match the wildcard, each with its size and modification time in
 * milliseconds. Sorting uses those recorded times, not the files' current times on disk.
 */
#include <gtest/gtest.h>

#include "services/DatedFiles.h"
#include "support/FixtureFiles.h"

using namespace tesseran;
using test::makeAgedFile;

namespace
{
    constexpr double minute = 60.0;

    // Joins the file names with spaces so a whole order can be compared in one expectation.
    juce::String namesInOrder (const std::vector<DatedFile>& files)
    {
        juce::StringArray names;

        for (const auto& dated : files)
            names.add (dated.file.getFileName());

        return names.joinIntoString (" ");
    }
} // namespace

TEST (DatedFiles, ListsTheMatchingFilesOfTheFolderOnlyWithTheirTimeAndSize)
{
    const test::TemporaryFolder folder;
    // `sub.wav` matches the pattern but is a folder, and `inner.wav` lies one level down, so only
    // `a.wav` may be listed; `notes.txt` fails the wildcard.
    makeAgedFile (folder.getFile ("a.wav"), 1000, 5 * minute);
    makeAgedFile (folder.getFile ("notes.txt"), 10, 1 * minute);
    ASSERT_TRUE (folder.getFile ("sub.wav").createDirectory());
    makeAgedFile (folder.getFile ("sub.wav/inner.wav"), 10, 1 * minute);

    const auto listed = listDatedFiles (folder.getFolder(), "*.wav");
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].file, folder.getFile ("a.wav"));
    EXPECT_EQ (listed[0].bytes, 1000);
    EXPECT_EQ (listed[0].modifiedMs, folder.getFile ("a.wav").getLastModificationTime().toMilliseconds());

    // A missing folder and a default-constructed `File` both give an empty list rather than an
    // error.
    EXPECT_TRUE (listDatedFiles (folder.getFile ("absent"), "*.wav").empty());
    EXPECT_TRUE (listDatedFiles (juce::File(), "*.wav").empty());
}

TEST (DatedFiles, SortsByTheTimesReadWhenListedThoughTheFilesChangeSince)
{
    // A file written or touched while a folder is pruned must not change the order half-way through a
    // sort: the sort orders by the times read once, when the folder was listed.
    const test::TemporaryFolder folder;
    // Created with ages of 1, 2, 3 and 4 minutes, so c.wav is the newest and b.wav the oldest at
    // listing time.
    const char* const namesNewestFirst[] { "c.wav", "a.wav", "d.wav", "b.wav" };
    double ageSeconds = 1 * minute;

    for (const auto* name : namesNewestFirst)
    {
        makeAgedFile (folder.getFile (name), 100, ageSeconds);
        ageSeconds += minute;
    }

    // The times are captured here, before the files are retouched.
    auto listed = listDatedFiles (folder.getFolder(), "*.wav");

    // Every file is touched on disk into the opposite order.
    ageSeconds = 10 * minute;

    for (const auto* name : namesNewestFirst)
    {
        // Ages now run 10, 9, 8, 7 minutes in the same name order, which makes c.wav the oldest on
        // disk and b.wav the newest.
        const auto touchedMs = juce::Time::currentTimeMillis() - (juce::int64) (ageSeconds * 1000.0);
        ASSERT_TRUE (folder.getFile (name).setLastModificationTime (juce::Time (touchedMs)));
        ageSeconds -= minute;
    }

    sortNewestFirst (listed);
    // The expected orders follow the listed ages, so a sort that re-read the disk would give the
    // reverse.
    EXPECT_EQ (namesInOrder (listed), "c.wav a.wav d.wav b.wav");
    sortOldestFirst (listed);
    EXPECT_EQ (namesInOrder (listed), "b.wav d.wav a.wav c.wav");
}
