#include <gtest/gtest.h>

#include "services/AtomicFileWrite.h"
#include "support/FileSizeLimit.h"
#include "support/FixtureFiles.h"

using namespace tesseran;

namespace
{
    juce::MemoryBlock patternBytes (size_t numBytes, int seed)
    {
        juce::MemoryBlock bytes (numBytes);
        juce::Random (seed).fillBitsRandomly (bytes.getData(), bytes.getSize());
        return bytes;
    }

    juce::MemoryBlock contentsOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // Nothing but the named files is left in the folder: no sibling survives a write.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (file.getFileName());

        names.sort (false);
        return names;
    }

    const FileWriteFailureTexts reportTexts { "write failed", "replace failed" };
} // namespace

TEST (AtomicFileWrite, WritesAndReplacesWholeFiles)
{
    test::TemporaryFolder folder;
    const auto target = folder.getFile ("preset.bin");

    struct Case
    {
        const char* name;
        size_t numBytes;
    };

    // A new file, then replacements that are larger, smaller, empty and larger than the stream's buffer.
    const Case cases[] { { "new", 1000 }, { "larger", 5000 }, { "smaller", 10 }, { "empty", 0 }, { "beyond the buffer", 300000 } };
    int seed = 1;

    for (const auto& c : cases)
    {
        const auto bytes = patternBytes (c.numBytes, seed++);
        EXPECT_TRUE (writeFileAtomically (target, bytes.getData(), bytes.getSize()).wasOk()) << c.name;
        EXPECT_TRUE (target.existsAsFile()) << c.name;
        EXPECT_EQ (contentsOf (target), bytes) << c.name;
        EXPECT_EQ (namesIn (folder.getFolder()), juce::StringArray ("preset.bin")) << c.name;
    }
}

TEST (AtomicFileWrite, EveryLegalFileNameIsWritten)
{
    // A file name holds up to 255 bytes; the sibling that a write goes through must fit beside a name
    // of any legal length, in characters of one to four bytes.
    test::TemporaryFolder folder;
    const auto bytes = patternBytes (3000, 5);

    const juce::String names[] {
        juce::String::repeatedString ("a", 220),
        juce::String::repeatedString ("a", 255),
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 127) + "x",             // é, two bytes each
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe2\x82\xac"), 85),               // €, three bytes each
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9d\x84\x9e"), 63) + "abc",  // a clef, four bytes each
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (juce::String (name.getNumBytesAsUTF8()) + " bytes: " + name.substring (0, 8));
        const auto target = folder.getFile (name);
        ASSERT_LE (name.getNumBytesAsUTF8(), 255u);

        EXPECT_TRUE (writeFileAtomically (target, bytes.getData(), bytes.getSize(), reportTexts).wasOk());
        EXPECT_EQ (contentsOf (target), bytes);
        EXPECT_EQ (namesIn (folder.getFolder()), juce::StringArray (name));
        target.deleteFile();
    }
}

TEST (AtomicFileWrite, FailuresLeaveTheTargetAsItWasAndSayWhichStepFailed)
{
    test::TemporaryFolder folder;
    const auto bytes = patternBytes (100, 7);

    const auto inMissingFolder = folder.getFile ("missing/preset.bin");
    auto result = writeFileAtomically (inMissingFolder, bytes.getData(), bytes.getSize(), reportTexts);
    EXPECT_EQ (result.getErrorMessage(), "write failed");
    EXPECT_FALSE (inMissingFolder.getParentDirectory().exists());

    // A folder is never replaced by a file, not even an empty one.
    for (const auto* name : { "empty-folder", "full-folder" })
    {
        const auto target = folder.getFile (name);
        ASSERT_TRUE (target.createDirectory());

        if (juce::String (name) == "full-folder")
        {
            ASSERT_TRUE (target.getChildFile ("inside.txt").replaceWithText ("keep"));
        }

        result = writeFileAtomically (target, bytes.getData(), bytes.getSize(), reportTexts);
        EXPECT_EQ (result.getErrorMessage(), "replace failed") << name;
        EXPECT_TRUE (target.isDirectory()) << name;
    }

    EXPECT_TRUE (folder.getFile ("full-folder/inside.txt").existsAsFile());
    EXPECT_EQ (namesIn (folder.getFolder()), juce::StringArray ({ "empty-folder", "full-folder" }));

    EXPECT_EQ (writeFileAtomically (juce::File(), bytes.getData(), bytes.getSize()).getErrorMessage(),
               "Could not write temporary preset file");
}

TEST (AtomicFileWrite, AWriteTheDiskRefusesLeavesTheOldFileByteForByte)
{
    test::TemporaryFolder folder;
    const auto target = folder.getFile ("favorites.txt");
    const auto old = patternBytes (1000, 3);
    ASSERT_TRUE (writeFileAtomically (target, old.getData(), old.getSize()).wasOk());

    constexpr juce::int64 limitBytes = 4096;

    struct Case
    {
        const char* name;
        size_t numBytes;
        bool fits;
    };

    // Within the limit the same write succeeds, so the limit alone is what fails the others: a write
    // cut short in the stream's buffer, one larger than the buffer, and one just over the limit.
    const Case cases[] { { "within the limit", 4096, true }, { "one byte over", 4097, false },
                         { "many times over", 200000, false } };

    for (const auto& c : cases)
    {
        const auto before = contentsOf (target);
        const auto bytes = patternBytes (c.numBytes, 11);

        const auto exitCode = test::runUnderFileSizeLimit (limitBytes, [&]
        {
            const auto result = writeFileAtomically (target, bytes.getData(), bytes.getSize());

            if (c.fits)
                return result.wasOk() ? 0 : 1;

            return result.getErrorMessage() == "Could not write temporary preset file" ? 0 : 1;
        });

        EXPECT_EQ (exitCode, 0) << c.name;
        EXPECT_EQ (contentsOf (target), c.fits ? bytes : before) << c.name;
        EXPECT_EQ (namesIn (folder.getFolder()), juce::StringArray ("favorites.txt")) << c.name;
    }
}

TEST (AtomicFileWrite, CopiesAStreamWholeOrNotAtAll)
{
    test::TemporaryFolder folder;
    const auto target = folder.getFile ("copy.wav");
    const auto old = patternBytes (500, 5);
    ASSERT_TRUE (writeFileAtomically (target, old.getData(), old.getSize()).wasOk());

    for (const size_t numBytes : { (size_t) 0, (size_t) 10, (size_t) 300000 })
    {
        const auto bytes = patternBytes (numBytes, (int) numBytes);
        juce::MemoryInputStream source (bytes, false);
        EXPECT_TRUE (writeFileAtomically (target, source, reportTexts).wasOk()) << numBytes;
        EXPECT_EQ (contentsOf (target), bytes) << numBytes;
        EXPECT_EQ (namesIn (folder.getFolder()), juce::StringArray ("copy.wav")) << numBytes;
    }

    // A copy the disk cuts short fails and leaves the file that was there.
    const auto before = contentsOf (target);
    const auto large = patternBytes (200000, 9);

    const auto exitCode = test::runUnderFileSizeLimit (4096, [&]
    {
        juce::MemoryInputStream source (large, false);
        return writeFileAtomically (target, source, reportTexts).getErrorMessage() == "write failed" ? 0 : 1;
    });

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (contentsOf (target), before);
    EXPECT_EQ (namesIn (folder.getFolder()), juce::StringArray ("copy.wav"));
}
