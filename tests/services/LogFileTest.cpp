/*
 * Tests the log service: how messages are redacted, the stamped lines that writeLogLine appends,
 * rotation, expiry of old logs, the tail reader, clearing, and opening the folder. The fixture
 * points XDG_CONFIG_HOME at a temporary folder, so logFolder() resolves to VANTIL/Logs inside it.
 * makeLog plants logs with chosen text and ages before each call under test. A last test unsets
 * XDG_CONFIG_HOME and HOME, then checks that every entry point does nothing and creates no
 * /VANTIL.
 */
#include <gtest/gtest.h>

#include "services/LogFile.h"
#include "support/FixtureFiles.h"
#include "support/ScopedEnvironment.h"

#include <regex>

using namespace tesseran;
using test::ScopedEnvironmentVariable;

namespace
{
    // Seconds per day, used to backdate planted logs; 14 * day + 60 is one minute past the expiry
    // age.
    constexpr double day = 86400.0;

    // Every log test keeps its logs in a temporary folder of its own, as the application-data folder.
    class LogFile : public ::testing::Test
    {
    protected:
        juce::File logs() const
        {
            const auto folder = logFolder();
            // Checked on every use, so a test whose logs would resolve outside the temporary
            // folder fails instead of touching real logs.
            EXPECT_EQ (folder, applicationData.getFile ("VANTIL/Logs"));
            return folder;
        }

        juce::File log (const char* name) const { return logs().getChildFile (name); }

        void makeLog (const char* name, const juce::String& text, double ageSeconds = 0.0) const
        {
            const auto file = log (name);
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));

            // An age of zero keeps the modification time the write just gave the file.
            if (ageSeconds > 0.0)
            {
                // Backdates by whole milliseconds: 15 * day is 1296000 s, so 1296000000 ms are
                // subtracted from now.
                const auto writtenMs = juce::Time::currentTimeMillis() - (juce::int64) (ageSeconds * 1000.0);
                ASSERT_TRUE (file.setLastModificationTime (juce::Time (writtenMs)));
            }
        }

        test::TemporaryFolder applicationData;
        // Declared after applicationData because members initialize in declaration order, so the
        // folder exists before its path is read.
        ScopedEnvironmentVariable configHome { "XDG_CONFIG_HOME", applicationData.getFolder().getFullPathName() };
    };

    // The text of n bytes: lines of 63 'a' and a line feed.
    juce::String logBytes (int numBytes)
    {
        const auto line = juce::String::repeatedString ("a", 63) + "\n";
        // Whole 64-byte lines, then the remainder: 262145 gives 4096 lines and one extra "a", and
        // 32000 gives exactly 500 lines.
        return juce::String::repeatedString (line, numBytes / 64) + line.substring (0, numBytes % 64);
    }
} // namespace

TEST (LogRedaction, KeepsOneLineWithoutPathsAndAtMost512Characters)
{
    // 601 characters, so redaction must shrink it to its marker before the 512 cut; otherwise the
    // tail would be lost.
    const auto longPath = "/" + juce::String::repeatedString ("a", 600);

    struct Case
    {
        const char* name;
        juce::String message, logged;
    };

    const Case cases[] {
        { "a Windows path between two words", "Loaded C:\\Samples\\kick.wav now", "Loaded [path redacted] now" },
        { "a quoted path with spaces, quotes included", "Saved \"C:\\My Samples\\a b.wav\" ok", "Saved [path redacted] ok" },
        { "a quoted run without a slash stays", "named \"My Song\" here", "named \"My Song\" here" },
        { "a fraction and a web address", "ratio 3/4 at https://example.com done", "ratio [path redacted] at [path redacted] done" },
        { "a Unix path", "/home/user/take.wav", "[path redacted]" },
        { "an unclosed quote takes the rest", "say \"C:\\x y z", "say [path redacted]" },
        { "line breaks become spaces", "first line\r\nsecond\rthird\nfourth", "first line  second third fourth" },
        { "double spaces stay", "a  b   c", "a  b   c" },
        { "surrounding white space goes", "  padded \n", "padded" },
        { "600 characters are cut to 512", juce::String::repeatedString ("x", 600), juce::String::repeatedString ("x", 512) },
        { "the cut comes after the redaction", longPath + " tail", "[path redacted] tail" },
        { "nothing", {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (redactForLog (c.message), c.logged) << c.name;
}

TEST_F (LogFile, LinesCarryTheLocalTimeAndTheRedactedMessage)
{
    writeLogLine ("Manual WAV render started");
    writeLogLine ("Instant WAV preparation failed: C:\\cache\\x.wav\r\nmissing");

    const auto text = log ("vantil.log").loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\r'));

    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    ASSERT_EQ (lines.size(), 3) << text; // two lines and the empty rest after the last line feed
    EXPECT_TRUE (lines[2].isEmpty());

    // A local timestamp with milliseconds, then Z or an offset, two spaces, and the message, which
    // group 2 captures.
    const std::regex stamped (R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2})  (.*))");
    // Each of \r and \n became one space, so the CRLF leaves two spaces before "missing".
    const juce::String messages[] { "Manual WAV render started", "Instant WAV preparation failed: [path redacted]  missing" };

    for (int i = 0; i < 2; ++i)
    {
        std::smatch match;
        const auto line = lines[i].toStdString();
        ASSERT_TRUE (std::regex_match (line, match, stamped)) << line;
        EXPECT_EQ (juce::String (match[2].str()), messages[i]);
    }
}

TEST_F (LogFile, RotatesOnlyAboveAQuarterMebibyte)
{
    // Exactly 256 KiB, the largest size that still takes a line without rotating.
    makeLog ("vantil.log", logBytes (262144));
    ASSERT_EQ (log ("vantil.log").getSize(), 262144);

    writeLogLine ("at the limit");
    EXPECT_FALSE (log ("vantil.2.log").exists());
    EXPECT_GT (log ("vantil.log").getSize(), 262144);
    EXPECT_TRUE (log ("vantil.log").loadFileAsString().startsWith (logBytes (262144)));

    const auto current = logBytes (262145);
    makeLog ("vantil.log", current);
    makeLog ("vantil.2.log", "second\n");
    makeLog ("vantil.3.log", "third\n");

    // One byte over the limit: the current log shifts to .2, and the old .2 shifts to .3;
    // numbering starts at 2.
    writeLogLine ("one byte over");
    EXPECT_EQ (log ("vantil.2.log").loadFileAsString(), current);
    EXPECT_EQ (log ("vantil.3.log").loadFileAsString(), "second\n");
    EXPECT_TRUE (log ("vantil.log").loadFileAsString().endsWith ("  one byte over\n"));
    // After rotation the current log holds only the new line.
    EXPECT_LT (log ("vantil.log").getSize(), 100);
    EXPECT_FALSE (log ("vantil.1.log").exists());
}

TEST_F (LogFile, LogsUntouchedForFourteenDaysGoAtTheNextLine)
{
    makeLog ("vantil.log", "old current\n", 15 * day);
    makeLog ("vantil.2.log", "recent copy\n", 13 * day);
    // One minute over fourteen days counts as expired, while the 13-day copy stays.
    makeLog ("vantil.3.log", "old copy\n", 14 * day + 60);
    // Any *.log in the folder is subject to expiry; files of other kinds, like notes.txt, are not.
    makeLog ("someone-else.log", "foreign\n", 20 * day);
    makeLog ("notes.txt", "not a log\n", 30 * day);

    writeLogLine ("after a long pause");

    EXPECT_FALSE (log ("vantil.log").loadFileAsString().contains ("old current"));
    EXPECT_TRUE (log ("vantil.log").loadFileAsString().endsWith ("  after a long pause\n"));
    EXPECT_TRUE (log ("vantil.2.log").exists());
    EXPECT_FALSE (log ("vantil.3.log").exists());
    EXPECT_FALSE (log ("someone-else.log").exists());
    EXPECT_TRUE (log ("notes.txt").exists());
}

TEST_F (LogFile, TheTailIsTheLast32000CharactersOfTheCurrentLog)
{
    // A missing log and an empty log read differently: a placeholder text versus an empty string.
    EXPECT_EQ (readRecentLogTail(), "(no log entries)");

    makeLog ("vantil.log", {});
    EXPECT_EQ (readRecentLogTail(), "");

    struct Case
    {
        const char* name;
        juce::String text;
    };

    // Characters of two and three bytes in a file far larger than the window that the tail reads.
    const auto multiByteLine = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac\xc3\xa9\xc3\xa9")), 16) + "\n";
    // Each line is 49 characters but 113 bytes, so 1500 lines hold 73500 characters in 169500
    // bytes. The tail must be counted in characters, not bytes.
    const auto multiByte = juce::String::repeatedString (multiByteLine, 1500);

    const Case cases[] {
        { "short", "one line\n" },
        { "exactly 32000", logBytes (32000) },
        { "40000", logBytes (40000) },
        { "multi-byte, large", multiByte },
    };

    for (const auto& c : cases)
    {
        makeLog ("vantil.log", c.text);
        // The last 32000 characters, or the whole text when it is shorter.
        const auto expected = c.text.length() > 32000 ? c.text.substring (c.text.length() - 32000) : c.text;
        EXPECT_EQ (readRecentLogTail(), expected) << c.name;
    }
}

TEST_F (LogFile, ClearingDeletesEveryLogAndNothingElse)
{
    // Clearing succeeds even before any log folder exists.
    EXPECT_TRUE (clearLogs().wasOk()) << "no folder yet";

    makeLog ("vantil.log", "a\n");
    makeLog ("vantil.2.log", "b\n");
    makeLog ("someone-else.log", "c\n");
    makeLog ("notes.txt", "d\n");

    EXPECT_TRUE (clearLogs().wasOk());
    EXPECT_EQ (logs().getNumberOfChildFiles (juce::File::findFiles, "*.log"), 0);
    EXPECT_TRUE (log ("notes.txt").exists());
    EXPECT_EQ (readRecentLogTail(), "(no log entries)");
}

TEST_F (LogFile, OpeningTheFolderMakesItAndReportsAMissingFileManager)
{
    test::TemporaryFolder emptyBin;
    // With PATH set to an empty folder, no file-manager program can be found, but the folder is
    // still created first.
    const ScopedEnvironmentVariable path ("PATH", emptyBin.getFolder().getFullPathName());

    EXPECT_EQ (openLogFolder().getErrorMessage(), "Could not open the folder in the file manager");
    EXPECT_TRUE (logs().isDirectory());
}

TEST (LogFileWithoutApplicationData, NothingIsWrittenAndNothingLandsAtTheRoot)
{
    const ScopedEnvironmentVariable configHome ("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnvironmentVariable home ("HOME", std::nullopt);
    const auto rootFolder = juce::File ("/VANTIL");
    // Recorded so that a /VANTIL already on the machine does not fail the final check.
    const auto rootFolderExisted = rootFolder.exists();

    // Without either variable there is no application-data folder, so every call below has nowhere
    // to go.
    EXPECT_EQ (logFolder(), juce::File());
    writeLogLine ("nowhere to go");
    EXPECT_EQ (readRecentLogTail(), "(no log entries)");
    EXPECT_TRUE (clearLogs().wasOk());
    EXPECT_TRUE (openLogFolder().failed());

    EXPECT_EQ (rootFolder.exists(), rootFolderExisted);
}
