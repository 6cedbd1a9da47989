#pragma once

#include <juce_core/juce_core.h>

namespace tesseran
{

/** The facts of the running instance that a diagnostic report shows. The processor gathers them
    (gatherDiagnosticFacts, core/processor/DiagnosticFacts.h), so that the report needs nothing from
    the processor itself. */
struct DiagnosticFacts
{
    juce::String hostDescription;         // the framework's description of the host program
    double sampleRate = 0.0;              // the processor's current rate
    int blockSize = 0;                    // the processor's current block size
    float uiScale = 1.0f;
    juce::String activeEngine { "Unknown" }; // current text of global.engine
    juce::String qualityMode { "Unknown" };  // current text of global.quality
    juce::int64 cloudCacheBytes = 0;      // the CLOUD render cache's cachedBytes
    double cloudWorkerProgress = 0.0;     // the CLOUD render cache's progress, 0 .. 1
};

/** The report's text: the fixed header lines, the facts, the export cache's size and the end of the
    current log; every line ended by "\n". */
juce::String buildDiagnosticReport (const DiagnosticFacts& facts);

/** Builds the report and writes it to the destination with "\r\n" line ends, through
    writeFileAtomically, so that a failed write leaves a file already there as it was. On success
    logs "Diagnostic report exported". Failures: "No diagnostic destination was selected", "Could not
    write the diagnostic report", "Could not replace the diagnostic report". Message thread. */
juce::Result writeDiagnosticReport (const juce::File& destination, const DiagnosticFacts& facts);

} // namespace tesseran
