/*
 * Checks the sample document that a processor holds, using only the processor's own state calls.
 * In the first test, a sample reference whose file is missing is saved and restored into a second
 * processor, which reports that a relink is needed and keeps the path and fingerprint. The same
 * state loads the sample once the file is at that path. The second test checks that the document's
 * timer runs for a processor built with true and not for one built on another thread with false.
 */
#include <gtest/gtest.h>

#include "core/SampleFiles.h"
#include "core/processor/PluginProcessor.h"
#include "support/FixtureFiles.h"
#include "support/Polling.h"

#include <thread>

using namespace tesseran;

TEST (SampleDocumentInProcessor, AMissingSampleSurvivesASaveAndARestore)
{
    test::TemporaryFolder folder;
    // Half a second of a 440 Hz sine at 48 kHz, in one channel, written as the file whose contents
    // give the recorded fingerprint.
    const auto original = test::writeFixtureWav (folder, "a.wav", test::makeSine (1, 24000, 48000.0, 440.0), 48000.0);
    ASSERT_TRUE (original.existsAsFile());

    // The folder "elsewhere" is never created, so this path names no file until the test copies
    // one there.
    const juce::String missingPath = folder.getFile ("elsewhere").getChildFile ("loop.wav").getFullPathName();
    const auto recorded = hashFileContents (original);

    TesseranAudioProcessor first;
    first.getSampleDocument().restoreSampleFromState (missingPath, recorded);

    juce::MemoryBlock saved;
    first.getStateInformation (saved);

    TesseranAudioProcessor second;
    // The blob goes through the framework's raw pointer and size call, as a host would pass it.
    second.setStateInformation (saved.getData(), (int) saved.getSize());

    auto& document = second.getSampleDocument();
    EXPECT_EQ (document.getStatus(), SampleStatus::relinkNeeded);
    EXPECT_EQ (document.getStatusMessage(), "Sample file is missing: " + missingPath);
    EXPECT_EQ (document.getPath(), missingPath);
    EXPECT_EQ (document.getFingerprint(), recorded);

    // Once the file is back where the state says, the same state loads it.
    ASSERT_TRUE (juce::File (missingPath).getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (original.copyFileTo (juce::File (missingPath)));
    // The same saved blob is applied again, unchanged; only the file on disk differs from the
    // first restore.
    second.setStateInformation (saved.getData(), (int) saved.getSize());
    // Loading is not finished when the restore returns, so the status is polled until it leaves
    // loading.
    ASSERT_TRUE (test::waitUntil ([&] { return document.getStatus() != SampleStatus::loading; }));
    EXPECT_EQ (document.getStatus(), SampleStatus::ready) << document.getStatusMessage();
    EXPECT_EQ (document.getFingerprint(), recorded);
}

TEST (SampleDocumentInProcessor, OnlyTheRealtimeProcessorsDocumentRunsItsTimer)
{
    TesseranAudioProcessor realtimeProcessor { true };
    EXPECT_TRUE (realtimeProcessor.getSampleDocument().isTimerRunning());

    std::unique_ptr<TesseranAudioProcessor> offline;
    // The offline processor is built, checked and destroyed on one separate thread, never on the
    // test's own thread.
    std::thread worker ([&]
    {
        offline = std::make_unique<TesseranAudioProcessor> (false);
        EXPECT_FALSE (offline->getSampleDocument().isTimerRunning());
        offline.reset();
    });
    worker.join();
}
