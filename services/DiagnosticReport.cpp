/*
 * Assembles a plain-text diagnostic report from fixed header lines, the gathered facts, the export
 * cache's size and the tail of the current log. It then stores the report with Windows line ends
 * through an atomic file write and logs the export. The built text keeps bare "\n"; only the
 * writer converts it.
 */
#include "services/DiagnosticReport.h"

#include "core/StateSchema.h"
#include "services/AtomicFileWrite.h"
#include "services/AudioExportManager.h"
#include "services/LogFile.h"

#include <utility>

namespace tesseran
{

namespace
{
    juce::String operatingSystemName()
    {
        using Stats = juce::SystemStats;

        // Any operating system type not in this table reports "Unknown OS".
        static const std::pair<Stats::OperatingSystemType, const char*> names[] {
            { Stats::Win2000, "Windows 2000" },  { Stats::WinXP, "Windows XP" },
            { Stats::WinVista, "Windows Vista" }, { Stats::Windows7, "Windows 7" },
            { Stats::Windows8_0, "Windows 8.0" }, { Stats::Windows8_1, "Windows 8.1" },
            { Stats::Windows10, "Windows 10" },  { Stats::Windows11, "Windows 11" },
            { Stats::Linux, "Linux" },
        };

        const auto type = Stats::getOperatingSystemType();

        for (const auto& [knownType, name] : names)
            if (type == knownType)
                return name;

        return "Unknown OS";
    }

    // Every "\n" that is not already part of a "\r\n" becomes one.
    juce::String withWindowsLineEnds (const juce::String& text)
    {
        // Collapsing existing pairs first keeps them from doubling: "a\r\nb\nc" becomes "a\nb\nc"
        // and then "a\r\nb\r\nc".
        return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    }
} // namespace

juce::String buildDiagnosticReport (const DiagnosticFacts& facts)
{
    juce::String report;
    const auto line = [&report] (const juce::String& text) { report << text << "\n"; };

    line ("VANTIL Diagnostic Report");
    line ("Generated: " + juce::Time::getCurrentTime().toISO8601 (true));
    line ("Version: " + currentPluginVersion);
    line ("Build: Release");
    line ("Release channel: Stable");
    line ("State schema: " + juce::String (currentSchemaVersion));
    line ("Operating system: " + operatingSystemName());
    line ("CPU architecture: x86_64");
    line ("Host: " + facts.hostDescription);
    // The standalone program shares the plug-in's code and reports its format too.
    line ("Plugin format: VST3");
    line ("Sample rate: " + juce::String (facts.sampleRate) + " Hz");
    line ("Block size: " + juce::String (facts.blockSize) + " samples");
    // A scale of 1.25 prints as "125%", rounded to the nearest whole percent.
    line ("UI scale: " + juce::String (juce::roundToInt (facts.uiScale * 100.0f)) + "%");
    line ("Active engine: " + facts.activeEngine);
    line ("Quality mode: " + facts.qualityMode);
    line ("CLOUD cache: " + juce::String (facts.cloudCacheBytes) + " bytes");
    line ("Export cache: " + juce::String (AudioExportManager::exportCacheSize()) + " bytes");
    line ("CLOUD worker progress: " + juce::String (facts.cloudWorkerProgress));
    line ("Recent bounded logs:");

    // The log tail follows the "Recent bounded logs:" heading directly, with no separator line.
    return report + readRecentLogTail();
}

juce::Result writeDiagnosticReport (const juce::File& destination, const DiagnosticFacts& facts)
{
    // A destination that was never chosen has an empty path and is refused before any text is
    // built.
    if (destination.getFullPathName().isEmpty())
        return juce::Result::fail ("No diagnostic destination was selected");

    static const FileWriteFailureTexts texts { "Could not write the diagnostic report",
                                               "Could not replace the diagnostic report" };

    // The text stays alive until the write returns, so its raw UTF-8 pointer stays valid.
    const auto text = withWindowsLineEnds (buildDiagnosticReport (facts));
    const auto written = writeFileAtomically (destination, text.toRawUTF8(), text.getNumBytesAsUTF8(), texts);

    if (written.failed())
        return written;

    // Logged only after a successful write.
    writeLogLine ("Diagnostic report exported");
    return juce::Result::ok();
}

} // namespace tesseran
