/*
 * Tests building and writing the diagnostic report. A fixture points `XDG_CONFIG_HOME` and
 * `TMPDIR` into a private temporary folder, so the log and export cache each test creates are the
 * ones the report code reads. `buildDiagnosticReport` turns `DiagnosticFacts` into ordered text
 * lines, ending with a bounded tail of the current log. `writeDiagnosticReport` stores that text
 * with CRLF line ends and returns a `Result`. Successful writes add one "Diagnostic report
 * exported" line to the log, which `exportedLines` counts; failures must leave the old destination
 * and log untouched.
 */
#include <gtest/gtest.h>

#include "services/AudioExportManager.h"
#include "services/DiagnosticReport.h"
#include "services/LogFile.h"
#include "support/FileSizeLimit.h"
#include "support/FixtureFiles.h"
#include "support/ScopedEnvironment.h"

#include <regex>

using namespace tesseran;
using test::ScopedEnvironmentVariable;

namespace
{
    // Logs and the export cache in temporary folders of the test's own.
    class DiagnosticReport : public ::testing::Test
    {
    protected:
        juce::File currentLog() const { return logFolder().getChildFile ("vantil.log"); }

        void makeCurrentLog (const juce::String& text) const
        {
            ASSERT_TRUE (logFolder().createDirectory());
            // Plain 8-bit text without a byte-order header and with "\n" line ends, so the
            // report's tail can be compared character for character.
            ASSERT_TRUE (currentLog().replaceWithText (text, false, false, "\n"));
        }

        // Counts successful exports through the log line each success appends; the two spaces
        // match the gap after the timestamp.
        int exportedLines() const
        {
            juce::StringArray lines;
            lines.addLines (currentLog().loadFileAsString());
            int count = 0;

            for (const auto& line : lines)
                count += line.endsWith ("  Diagnostic report exported") ? 1 : 0;

            return count;
        }

        static juce::MemoryBlock contentsOf (const juce::File& file)
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            return bytes;
        }

        test::TemporaryFolder folder;
        // Members are built in declaration order, so `folder` exists before these variables point
        // into it; they hold for the whole test.
        ScopedEnvironmentVariable configHome { "XDG_CONFIG_HOME", folder.getFile ("config").getFullPathName() };
        ScopedEnvironmentVariable temporaryRoot { "TMPDIR", folder.getFolder().getFullPathName() };
    };

    DiagnosticFacts sampleFacts()
    {
        DiagnosticFacts facts;
        facts.hostDescription = "Test Host";
        facts.sampleRate = 48000.0;
        facts.blockSize = 512;
        facts.uiScale = 1.25f;
        facts.activeEngine = "TAPE";
        facts.qualityMode = "High";
        facts.cloudCacheBytes = 123456789;
        facts.cloudWorkerProgress = 0.5;
        return facts;
    }
} // namespace

TEST_F (DiagnosticReport, ListsTheFactsInOrderThenTheLogsTail)
{
    // A 777-byte file in the export cache is what produces the "Export cache: 777 bytes" line
    // below.
    const auto cacheFile = AudioExportManager::exportCacheFile ("abc", "Render");
    ASSERT_TRUE (cacheFile.replaceWithText (juce::String::repeatedString ("w", 777)));
    makeCurrentLog ("2024-01-01T00:00:00.000Z  first\n2024-01-01T00:00:01.000Z  second\n");

    const auto report = buildDiagnosticReport (sampleFacts());
    juce::StringArray lines;
    lines.addTokens (report, "\n", {});

    // The trailing empty string stands for the text after the final line feed, which `addTokens`
    // returns as an empty token.
    juce::StringArray expected {
        "VANTIL Diagnostic Report",
        "", // the time, checked below
        "Version: 1.0.0",
        "Build: Release",
        "Release channel: Stable",
        "State schema: 3",
        "Operating system: Linux",
        "CPU architecture: x86_64",
        "Host: Test Host",
        "Plugin format: VST3",
        "Sample rate: 48000 Hz",
        "Block size: 512 samples",
        "UI scale: 125%",
        "Active engine: TAPE",
        "Quality mode: High",
        "CLOUD cache: 123456789 bytes",
        "Export cache: 777 bytes",
        "CLOUD worker progress: 0.5",
        "Recent bounded logs:",
        "2024-01-01T00:00:00.000Z  first",
        "2024-01-01T00:00:01.000Z  second",
        "",
    };

    ASSERT_EQ (lines.size(), expected.size()) << report;

    // The time may end in Z or in a ±hh:mm offset, so the check does not depend on the machine's
    // time zone.
    const std::regex generated (R"(Generated: \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2}))");
    EXPECT_TRUE (std::regex_match (lines[1].toStdString(), generated)) << lines[1];

    // The time line is dropped from both lists so the remaining lines can be compared exactly.
    lines.remove (1);
    expected.remove (1);
    EXPECT_EQ (lines, expected);
}

TEST_F (DiagnosticReport, EndsWithTheBoundedTailOrSaysThereIsNone)
{
    auto report = buildDiagnosticReport (sampleFacts());
    // With no log file the tail section holds a placeholder line instead of being empty.
    EXPECT_TRUE (report.endsWith ("Recent bounded logs:\n(no log entries)")) << report;

    juce::String log;

    // Each line is 24 + 2 + 5 + 4 + 1 = 36 characters, so 1000 lines make 36000, more than the
    // 32000-character bound.
    for (int i = 0; i < 1000; ++i)
        log << "2024-01-01T00:00:00.000Z  line " << juce::String (i).paddedLeft ('0', 4) << "\n";

    ASSERT_GT (log.length(), 32000);
    makeCurrentLog (log);
    report = buildDiagnosticReport (sampleFacts());
    // The tail is the last 32000 characters, cut by count, so it may start in the middle of a
    // line.
    EXPECT_TRUE (report.endsWith ("Recent bounded logs:\n" + log.substring (log.length() - 32000)));
}

TEST_F (DiagnosticReport, AWrittenReportReplacesTheFileWithWindowsLineEndsAndIsLogged)
{
    makeCurrentLog ("2024-01-01T00:00:00.000Z  Manual WAV render started\n");
    const auto destination = folder.getFile ("VANTIL-Diagnostic-2024-01-01.txt");
    // The old file is about 24000 bytes, longer than the new report, so leftover bytes would break
    // the `endsWith` check if the write did not truncate.
    ASSERT_TRUE (destination.replaceWithText (juce::String::repeatedString ("an older, longer report\n", 1000)));

    const auto expected = buildDiagnosticReport (sampleFacts());
    ASSERT_TRUE (writeDiagnosticReport (destination, sampleFacts()).wasOk());

    const auto written = destination.loadFileAsString();
    // Once every CRLF pair is removed, any remaining CR or LF was a line end that was not
    // converted.
    EXPECT_FALSE (written.replace ("\r\n", "").containsAnyOf ("\r\n")) << "a lone line feed or carriage return";
    EXPECT_TRUE (written.endsWith ("Manual WAV render started\r\n"));

    // The same lines as the report built just before, but for the time of its making.
    juce::StringArray writtenLines, expectedLines;
    writtenLines.addTokens (written.replace ("\r\n", "\n"), "\n", {});
    expectedLines.addTokens (expected, "\n", {});
    ASSERT_EQ (writtenLines.size(), expectedLines.size());
    writtenLines.remove (1);
    expectedLines.remove (1);
    EXPECT_EQ (writtenLines, expectedLines);

    EXPECT_EQ (exportedLines(), 1);
}

TEST_F (DiagnosticReport, IsWrittenToADestinationOfTheLongestLegalName)
{
    // 251 characters plus ".txt" make a 255-character file name.
    const auto destination = folder.getFile (juce::String::repeatedString ("d", 251) + ".txt");
    ASSERT_TRUE (writeDiagnosticReport (destination, sampleFacts()).wasOk());
    EXPECT_TRUE (destination.loadFileAsString().startsWith ("VANTIL Diagnostic Report\r\n"));
    EXPECT_EQ (exportedLines(), 1);
}

TEST_F (DiagnosticReport, FailuresLeaveTheDestinationAndLogNoSuccess)
{
    EXPECT_EQ (writeDiagnosticReport (juce::File(), sampleFacts()).getErrorMessage(), "No diagnostic destination was selected");

    EXPECT_EQ (writeDiagnosticReport (folder.getFile ("missing/report.txt"), sampleFacts()).getErrorMessage(),
               "Could not write the diagnostic report");

    const auto folderInTheWay = folder.getFile ("report.txt");
    ASSERT_TRUE (folderInTheWay.createDirectory());
    EXPECT_EQ (writeDiagnosticReport (folderInTheWay, sampleFacts()).getErrorMessage(),
               "Could not replace the diagnostic report");
    // The folder at the destination path must survive a failed replace.
    EXPECT_TRUE (folderInTheWay.isDirectory());

    EXPECT_EQ (exportedLines(), 0);
}

TEST_F (DiagnosticReport, AWriteTheDiskRefusesLeavesTheOldReportByteForByte)
{
    // A log long enough that the report outgrows the limit, which the old report does not reach.
    juce::String log;

    // 100 lines of 52 bytes (5200 in all) push the report past the 2048-byte limit, while the
    // 25-byte old report fits under it.
    for (int i = 0; i < 100; ++i)
        log << "2024-01-01T00:00:00.000Z  Manual WAV render started\n";

    makeCurrentLog (log);
    const auto destination = folder.getFile ("report.txt");
    ASSERT_TRUE (destination.replaceWithText ("the report of yesterday\r\n"));
    const auto before = contentsOf (destination);

    const auto exitCode = test::runUnderFileSizeLimit (2048, [&]
    {
        const auto result = writeDiagnosticReport (destination, sampleFacts());
        // Only the write failure, reported with that message, counts as the expected outcome.
        return result.getErrorMessage() == "Could not write the diagnostic report" ? 0 : 1;
    });

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (contentsOf (destination), before);
    EXPECT_EQ (exportedLines(), 0);
    // Counts files only, so the log under the config folder is excluded; a partial file left
    // beside the report would make two.
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "no sibling left";
}
