/*
 * Collects the running processor's facts for a diagnostic report into one DiagnosticFacts value,
 * each field read from its own getter, with the two parameter texts fetched through currentText.
 */
#include "core/processor/DiagnosticFacts.h"

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"

namespace tesseran
{

namespace
{
    // Looks the parameter up by ID in the value tree state and returns its current value as
    // display text.
    juce::String currentText (TesseranAudioProcessor& processor, const char* parameterID)
    {
        if (const auto* parameter = processor.getValueTreeState().getParameter (parameterID))
            return parameter->getCurrentValueAsText();

        // An ID the value tree state does not know gives this text instead of a null dereference.
        return "Unknown";
    }
} // namespace

DiagnosticFacts gatherDiagnosticFacts (TesseranAudioProcessor& processor)
{
    DiagnosticFacts facts;
    facts.hostDescription = juce::PluginHostType().getHostDescription();
    facts.sampleRate = processor.getSampleRate();
    facts.blockSize = processor.getBlockSize();
    facts.uiScale = processor.getUiScale();
    facts.activeEngine = currentText (processor, pid::globalEngine);
    facts.qualityMode = currentText (processor, pid::globalQuality);
    facts.cloudCacheBytes = processor.getCloudRenderCache().getCachedBytes();
    facts.cloudWorkerProgress = processor.getCloudRenderCache().getProgress();
    return facts;
}

} // namespace tesseran
