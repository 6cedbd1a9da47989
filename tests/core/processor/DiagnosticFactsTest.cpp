/*
 * Checks that gatherDiagnosticFacts reads a prepared processor's own state: the host, rate, block
 * size, UI scale, engine and quality choices, and the CLOUD render cache's size and progress. It
 * also checks that buildDiagnosticReport prints those facts as lines of text. The processor is
 * prepared and set first. A CLOUD render is then requested straight into its cache and waited for,
 * and only after that are the facts gathered, so every fact has a settled value.
 */
#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/DiagnosticFacts.h"
#include "support/FixtureFiles.h"
#include "support/Polling.h"
#include "support/ProcessorTestAccess.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSamples.h"

using namespace tesseran;

TEST (DiagnosticFacts, TheProcessorGathersTheReportsFactsFromItself)
{
    test::TemporaryFolder folder;
    // Points XDG_CONFIG_HOME at a temporary folder for the test's lifetime, so configuration
    // looked up through it stays out of the real one.
    const test::ScopedEnvironmentVariable configHome ("XDG_CONFIG_HOME", folder.getFolder().getFullPathName());

    TesseranAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (44100.0, 256);
    processor.prepareToPlay (44100.0, 256);
    processor.setUiScale (1.25f);

    for (const auto& [id, value] : { std::pair { pid::globalEngine, 1.0f }, std::pair { pid::globalQuality, 2.0f } })
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // Parameters take normalised values, so each choice index is converted first: engine 1
        // reads back as ELASTIC and quality 2 as Ultra.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // A finished CLOUD render in the cache: two channels of four-byte samples for every frame.
    auto& cache = ProcessorTestAccess (processor).cloudRenderCache();
    CloudRenderRequest request;
    request.sample = test::makeSampleData (test::makeSine (2, 22050, 44100.0, 220.0), 44100.0, "tone.wav",
                                           juce::String::repeatedString ("d4", 32));
    request.sampleRate = 44100.0;
    request.parameters.cloudStretch = 1.0f;
    cache.requestRender (request);
    // Only a complete View lets the worker's progress be expected at exactly 1.
    ASSERT_TRUE (test::waitUntil ([&] { const auto* view = cache.getCurrentView(); return view != nullptr && view->complete.load(); }));

    const auto facts = gatherDiagnosticFacts (processor);
    EXPECT_EQ (facts.hostDescription, juce::PluginHostType().getHostDescription());
    EXPECT_EQ (facts.sampleRate, 44100.0);
    EXPECT_EQ (facts.blockSize, 256);
    EXPECT_EQ (facts.uiScale, 1.25f);
    EXPECT_EQ (facts.activeEngine, "ELASTIC");
    EXPECT_EQ (facts.qualityMode, "Ultra");
    EXPECT_EQ (facts.cloudCacheBytes, (juce::int64) cache.getCurrentView()->frames * 8);
    EXPECT_GT (facts.cloudCacheBytes, 0);
    EXPECT_EQ (facts.cloudWorkerProgress, 1.0);

    // As the report shows them.
    const auto report = buildDiagnosticReport (facts);
    // The UI scale of 1.25 shows as the percentage 125%.
    for (const auto* line : { "Sample rate: 44100 Hz\n", "Block size: 256 samples\n", "UI scale: 125%\n",
                              "Active engine: ELASTIC\n", "Quality mode: Ultra\n", "CLOUD worker progress: 1\n" })
        EXPECT_TRUE (report.contains (line)) << line;
}
