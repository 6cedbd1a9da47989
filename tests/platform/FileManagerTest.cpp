#include <gtest/gtest.h>

#include "platform/FileManager.h"
#include "support/FixtureFiles.h"
#include "support/ScopedEnvironment.h"

using namespace tesseran;
using test::ScopedEnvironmentVariable;

namespace
{
    // A stand-in opener on a PATH of its own: it writes its argument count and arguments, one per
    // line, to the file named by OPENER_RECORD, and ends with the given code.
    class FakeOpener
    {
    public:
        explicit FakeOpener (int exitCode)
        {
            const auto program = bin.getChildFile ("xdg-open");
            bin.createDirectory();
            program.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$OPENER_RECORD\"\nexit "
                                         + juce::String (exitCode) + "\n",
                                     false, false, "\n");
            program.setExecutePermission (true);
        }

        juce::StringArray recordedArguments() const
        {
            juce::StringArray lines;
            lines.addLines (record.loadFileAsString());
            lines.removeEmptyStrings (false);
            return lines;
        }

        test::TemporaryFolder temporary;
        const juce::File bin = temporary.getFile ("bin");
        const juce::File record = temporary.getFile ("record.txt");
        const ScopedEnvironmentVariable path { "PATH", bin.getFullPathName() };
        const ScopedEnvironmentVariable recordVariable { "OPENER_RECORD", record.getFullPathName() };
    };

    const juce::String failureText { "Could not open the folder in the file manager" };

    // The stand-in ends at once; the long wait only keeps a loaded machine from outlasting the
    // verdict, and is never waited out.
    constexpr int generousVerdictWaitMs = 120000;
} // namespace

TEST (FileManager, TheFolderReachesTheOpenerAsOneArgumentThatNoShellReads)
{
    FakeOpener opener (0);

    // Spaces, quotes and shell syntax stay part of the name.
    const auto folder = opener.temporary.getFile ("Logs and 'notes' \"here\"; $(touch injected) `touch injected`");
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_TRUE (openFolderInFileManager (folder, generousVerdictWaitMs).wasOk());
    EXPECT_EQ (opener.recordedArguments(), juce::StringArray (juce::String ("1"), folder.getFullPathName()));
    EXPECT_FALSE (opener.temporary.getFile ("injected").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected").exists());
}

TEST (FileManager, FailuresAreReported)
{
    {
        FakeOpener opener (4); // the opener's "the action failed"
        const auto result = openFolderInFileManager (opener.temporary.getFolder(), generousVerdictWaitMs);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), failureText);
        EXPECT_TRUE (opener.record.existsAsFile()) << "the opener ran";
    }

    {
        test::TemporaryFolder emptyBin;
        const ScopedEnvironmentVariable path ("PATH", emptyBin.getFolder().getFullPathName());
        const auto result = openFolderInFileManager (emptyBin.getFolder());
        EXPECT_EQ (result.getErrorMessage(), failureText) << "no opener installed";
    }

    EXPECT_EQ (openFolderInFileManager (juce::File()).getErrorMessage(), failureText);
}
