#include "tests/editor/header/HeaderTestRig.h"

#include "core/ParameterIds.h"
#include "editor/ParameterValues.h"
#include "editor/PluginEditor.h"
#include "tests/editor/ExternalDragButtonTestAccess.h"

// The drag-out WAV: the header keeps a processed WAV of the current sound ready in the export cache,
// starting a render only once the sound has stayed the same for one check, and a long one only on the
// user's word.

using namespace tesseran;
using namespace tesseran::ui;
using namespace tesseran::test::header;

namespace
{
    const juce::String arrowText = juce::String::fromUTF8 ("WAV \xe2\x86\x97");

    // Half a second of target time without a tail, as the render dialog would leave the render
    // settings: each render takes a moment.
    void useShortRenders (TesseranAudioProcessor& processor)
    {
        auto settings = processor.readExportSettings();
        settings.length = (int) ExportLength::targetSeconds;
        settings.seconds = 0.5;
        settings.includeTail = false;
        processor.writeExportSettings (settings);
    }

    int countLogLines (const IsolatedUserFolders& folders, const juce::String& message)
    {
        juce::StringArray lines;
        lines.addLines (folders.logFile().loadFileAsString());
        int count = 0;

        for (const auto& line : lines)
            if (line.endsWith ("  " + message))
                ++count;

        return count;
    }

    /** Every file in the export cache, a render's hidden staging file included. */
    juce::Array<juce::File> exportCacheFiles()
    {
        const auto folder = AudioExportManager::exportCacheFolder();
        return folder.isDirectory() ? folder.findChildFiles (juce::File::findFiles, false, "*") : juce::Array<juce::File>();
    }

    /** Drags the WAV button, checks the text of the Long Render question that the drag asks and
        answers it: 0 "Cancel", 1 "Continue". */
    void dragAndAnswer (ExternalDragButton& button, const juce::String& text, int answer)
    {
        tesseran::test::dragOn (button, { 20.0f, 18.0f }, { 12.0f, 0.0f });
        auto* question = waitForAlert ("Long Render");
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (alertMessage (*question), text);
        answerAlert (*question, answer);
    }
} // namespace

TEST (HeaderInstantWav, WithoutASampleADragOnlyLooksAndStartsNothing)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();
    auto& button = access.wavButton();
    button.setBounds (0, 0, 100, 36);

    EXPECT_EQ (button.getButtonText(), arrowText);
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::none);

    // A drag while nothing is ready checks at once.
    tesseran::test::dragOn (button, { 20.0f, 18.0f }, { 12.0f, 0.0f });

    EXPECT_EQ (button.getTooltip(), "Load a source sample to prepare a processed WAV.");
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::none);
    EXPECT_EQ (button.getButtonText(), arrowText);
    EXPECT_EQ (access.instantManager().getState(), ExportState::idle);
    EXPECT_TRUE (access.pendingWavKey().isEmpty());
}

TEST (HeaderInstantWav, PreparesTheWavOneCheckAfterTheSoundSettles)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;
    useShortRenders (processor);
    auto& button = access.wavButton();
    auto& manager = access.instantManager();

    // The first check only notes the sound.
    header.prepareInstantWav();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::preparing);
    EXPECT_EQ (button.getButtonText(), "PREPARING WAV");
    EXPECT_EQ (button.getTooltip(), "Processed WAV: 0.5s, 24-bit PCM, 0.1 MB. Drag when ready; click or right-click for settings.");
    EXPECT_EQ (manager.getState(), ExportState::idle);

    // The same sound at the next check: the render starts.
    header.prepareInstantWav();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::progress);
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 1);
    ASSERT_TRUE (waitForJob (manager));
    ASSERT_EQ (manager.getState(), ExportState::finished) << manager.getMessage();

    header.prepareInstantWav();
    const auto file = AudioExportManager::exportCacheFile (access.pendingWavKey(), header.makeDefaultExportName());
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::ready);
    EXPECT_EQ (button.getButtonText(), arrowText);
    EXPECT_EQ (button.file, file.getFullPathName());
    EXPECT_EQ (access.readyWavKey(), access.pendingWavKey());

    EXPECT_EQ (wavFramesAndBits (file), std::make_pair ((juce::int64) 24000, 24));

    // A sound that changes at every check is never rendered; the old WAV shows as outdated.
    for (const auto gain : { -1.0f, -2.0f, -3.0f })
    {
        setParameterWithGesture (processor, pid::globalOutputGain, gain);
        header.prepareInstantWav();
        EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::outdated);
        EXPECT_EQ (button.getButtonText(), "WAV OLD");
        EXPECT_EQ (manager.getState(), ExportState::finished);
    }

    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 1);
}

TEST (HeaderInstantWav, AFailedWavWaitsForTheUserButANewSoundStartsAgain)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;
    useShortRenders (processor);
    auto& button = access.wavButton();
    auto& manager = access.instantManager();
    button.setBounds (0, 0, 100, 36);

    // Sound A cannot be written: a folder stands where its file would go.
    header.prepareInstantWav();
    const auto keyA = access.pendingWavKey();
    ASSERT_TRUE (AudioExportManager::exportCacheFile (keyA, header.makeDefaultExportName()).createDirectory().wasOk());

    header.prepareInstantWav();
    ASSERT_TRUE (waitForJob (manager));
    ASSERT_EQ (manager.getState(), ExportState::failed);

    header.prepareInstantWav();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::failed);
    EXPECT_EQ (button.getButtonText(), "WAV FAILED");

    // Later checks of the same sound do not try again.
    header.prepareInstantWav();
    header.prepareInstantWav();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::failed);
    EXPECT_EQ (manager.getState(), ExportState::failed);
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 1);
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation failed: Could not replace the destination WAV"), 1);

    // Sound B: one check to settle, then its render starts and finishes.
    setParameterWithGesture (processor, pid::globalOutputGain, -4.0f);
    header.prepareInstantWav();
    EXPECT_NE (access.pendingWavKey(), keyA);
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::preparing);

    header.prepareInstantWav();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::progress);
    ASSERT_TRUE (waitForJob (manager));
    header.prepareInstantWav();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::ready);

    // Back to sound A: still failed, until the user drags the button, which tries it again.
    setParameterWithGesture (processor, pid::globalOutputGain, 0.0f);
    header.prepareInstantWav();
    EXPECT_EQ (access.pendingWavKey(), keyA);
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::outdated);
    header.prepareInstantWav();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::failed);
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 2);

    tesseran::test::dragOn (button, { 20.0f, 18.0f }, { 12.0f, 0.0f });
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 3);
    ASSERT_TRUE (waitForJob (manager));
    EXPECT_EQ (manager.getState(), ExportState::failed);
}

TEST (HeaderInstantWav, AWavAsLongAsAManualRenderThatAsksWaitsForTheUsersWord)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;
    auto& button = access.wavButton();
    auto& manager = access.instantManager();
    button.setBounds (0, 0, 100, 36);

    // FULL, half a second of tone against a maximum of 0.2 s: a manual render would ask first.
    storeRenderSettings (processor, (int) ExportLength::stretched, 10.0, 0.2);

    // The checks, which run unasked, neither render it nor ask.
    for (int check = 0; check < 3; ++check)
        header.prepareInstantWav();

    EXPECT_EQ (manager.getState(), ExportState::idle);
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::none);
    EXPECT_EQ (button.getTooltip(), "Processed WAV: 0.5s, 24-bit PCM, 0.1 MB. Long: drag to render it anyway; "
                                    "click or right-click to cap it with MAX LENGTH.");
    EXPECT_EQ (access.openWindows(), 0);

    // A drag asks the manual render's question; "Cancel" renders nothing, now or at later checks.
    tesseran::test::dragOn (button, { 20.0f, 18.0f }, { 12.0f, 0.0f });
    auto* question = waitForLongRenderOfTheTone();
    ASSERT_NE (question, nullptr);
    answerAlert (*question, 0);
    header.prepareInstantWav();
    header.prepareInstantWav();
    EXPECT_EQ (manager.getState(), ExportState::idle);
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 0);

    // "Continue" renders it, and the next drag takes it.
    tesseran::test::dragOn (button, { 20.0f, 18.0f }, { 12.0f, 0.0f });
    question = waitForAlert ("Long Render");
    ASSERT_NE (question, nullptr);
    answerAlert (*question, 1);
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 1);
    ASSERT_TRUE (waitForJob (manager));
    ASSERT_EQ (manager.getState(), ExportState::finished) << manager.getMessage();
    header.prepareInstantWav();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::ready);
    EXPECT_EQ (button.getTooltip(), "Processed WAV: 0.5s, 24-bit PCM, 0.1 MB. Drag when ready; click or right-click for settings.");

    // The word was for that sound: another is asked about again.
    setParameterWithGesture (processor, pid::globalOutputGain, -2.0f);
    header.prepareInstantWav();
    header.prepareInstantWav();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::none);
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 1);
    EXPECT_EQ (access.openWindows(), 0);
}

TEST (HeaderInstantWav, AProjectAskingForFiftyMinutesOpensItsWindowWithoutWritingTheWav)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    ASSERT_TRUE (loadTone (processor, folders.files(), "tone.wav"));

    // The project asks for 3000 s of target time and has MAX raised to 4000 s.
    auto settings = processor.readExportSettings();
    settings.length = (int) ExportLength::targetSeconds;
    settings.seconds = 3000.0;
    settings.maximumSeconds = 4000.0;
    processor.writeExportSettings (settings);

    // The window opens as a host opens it, the header's checks running on its timer.
    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
    auto* header = tesseran::test::findDescendant<HeaderBar> (*editor);
    ASSERT_NE (header, nullptr);
    HeaderBarTestAccess access (*header);
    auto& button = access.wavButton();
    auto& manager = access.instantManager();

    // A render would start at the second check that sees a sound; the first only notes it and shows
    // the WAV as in preparation.
    const auto waitForTheStartingCheck = [&] (const juce::String& soundBefore)
    {
        return tesseran::test::pumpMessagesUntil ([&]
        {
            return access.pendingWavKey().isNotEmpty() && access.pendingWavKey() != soundBefore
                && ExternalDragButtonTestAccess::dragState (button) != DragFileState::preparing;
        }, 20000);
    };

    const juce::String longTooltip ("Processed WAV: 50m 0s, 24-bit PCM, 824.0 MB. Long: drag to render it anyway; "
                                    "click or right-click to shorten it.");

    ASSERT_TRUE (waitForTheStartingCheck ({}));
    EXPECT_EQ (manager.getState(), ExportState::idle);
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::none);
    EXPECT_EQ (button.getTooltip(), longTooltip);
    EXPECT_TRUE (exportCacheFiles().isEmpty()) << exportCacheFiles()[0].getFullPathName();

    // Nor is a changed sound.
    const auto firstSound = access.pendingWavKey();
    setParameterWithGesture (processor, pid::globalOutputGain, -3.0f);
    ASSERT_TRUE (waitForTheStartingCheck (firstSound));
    EXPECT_EQ (manager.getState(), ExportState::idle);
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::none);
    EXPECT_TRUE (exportCacheFiles().isEmpty());

    // A drag asks, naming the length in use; "Cancel" renders nothing, now or at later checks.
    const juce::String question ("The TARGET TIME render is approximately 50m 0s (824.0 MB). "
                                 "Lower the target seconds to shorten it, or continue explicitly.");
    dragAndAnswer (button, question, 0);
    header->prepareInstantWav();
    header->prepareInstantWav();
    EXPECT_EQ (manager.getState(), ExportState::idle);
    EXPECT_TRUE (exportCacheFiles().isEmpty());

    // "Continue" starts the long WAV; closing the window stops it and leaves nothing behind.
    dragAndAnswer (button, question, 1);
    EXPECT_EQ (manager.getState(), ExportState::running) << manager.getMessage();
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 1);
    EXPECT_TRUE (tesseran::test::waitUntil ([] { return ! exportCacheFiles().isEmpty(); }));

    editor.reset();
    EXPECT_TRUE (exportCacheFiles().isEmpty());
}

TEST (HeaderInstantWav, EveryLengthButMaxLengthAsksBeyondTheMaximumAndEveryLengthBeyondTwoMinutes)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;
    auto& button = access.wavButton();
    button.setBounds (0, 0, 100, 36);

    // Each row: the render settings, the CLOUD stretch of the half-second tone (1: TAPE plays it at
    // its own speed) and the question that a drag asks, naming the length as the render dialog does;
    // none where the checks render the WAV unasked.
    struct Case
    {
        int scope, length;
        double maximumSeconds;
        float cloudStretch;
        const char* question;
    };

    // Against a maximum of 0.2 s: 10 s of target time, 8 bars, one pass of the tone, and the tone
    // capped at the maximum. Then with MAX at its six-hour top, each length just beyond two minutes:
    // the whole tone or its region stretched 300 times, 150 s, 80 bars and 300 passes of the tone.
    const Case cases[] {
        { 0, 1, 0.2, 1, "The TARGET TIME render is approximately 10s (2.8 MB). Lower the target seconds to shorten it, or continue explicitly." },
        { 0, 2, 0.2, 1, "The TARGET BARS render is approximately 16s (4.4 MB). Lower the target bars to shorten it, or continue explicitly." },
        { 0, 4, 0.2, 1, "The LOOP CYCLES render is approximately 0.5s (0.1 MB). Lower the loop cycles to shorten it, or continue explicitly." },
        { 0, 3, 0.2, 1, nullptr },
        { 1, 0, 21600, 300, "The full render is approximately 2m 30s (41.2 MB). Use MAX LENGTH to cap it, or continue explicitly." },
        { 0, 0, 21600, 300, "The full render of the SELECTION is approximately 2m 30s (41.2 MB). Use MAX LENGTH to cap it, or continue explicitly." },
        { 0, 1, 21600, 1, "The TARGET TIME render is approximately 2m 30s (41.2 MB). Lower the target seconds to shorten it, or continue explicitly." },
        { 0, 2, 21600, 1, "The TARGET BARS render is approximately 2m 40s (43.9 MB). Lower the target bars to shorten it, or continue explicitly." },
        { 0, 3, 21600, 300, "The MAX LENGTH render is approximately 2m 30s (41.2 MB). Lower the maximum seconds to shorten it, or continue explicitly." },
        { 0, 4, 21600, 1, "The LOOP CYCLES render is approximately 2m 30s (41.2 MB). Lower the loop cycles to shorten it, or continue explicitly." },
    };

    for (const auto& c : cases)
    {
        const auto beyondTwoMinutes = c.maximumSeconds > HeaderBar::longestUnaskedWavSeconds;
        SCOPED_TRACE (juce::String (c.length) + " against " + juce::String (c.maximumSeconds) + " s");
        setParameterWithGesture (processor, pid::globalEngine, c.cloudStretch > 1.0f ? 0.0f : 2.0f);
        setParameterWithGesture (processor, pid::cloudStretch, c.cloudStretch);

        auto settings = processor.readExportSettings();
        settings.scope = c.scope;
        settings.length = c.length;
        settings.seconds = beyondTwoMinutes ? 150.0 : 10.0;
        settings.bars = beyondTwoMinutes ? 80.0 : 8.0;
        settings.loopCycles = beyondTwoMinutes ? 300.0 : 1.0;
        settings.maximumSeconds = c.maximumSeconds;
        settings.includeTail = false;
        processor.writeExportSettings (settings);

        header.prepareInstantWav();
        header.prepareInstantWav();

        const auto asks = c.question != nullptr;
        EXPECT_EQ (button.getTooltip().contains (". Long: drag to render it anyway; click or right-click to "), asks) << button.getTooltip();
        EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button) == DragFileState::none, asks);
        EXPECT_EQ (access.instantManager().getState() == ExportState::running, ! asks);

        if (asks)
        {
            dragAndAnswer (button, c.question, 0);
            EXPECT_NE (access.instantManager().getState(), ExportState::running);
        }
    }

    EXPECT_EQ (access.openWindows(), 0);
}

TEST (HeaderInstantWav, TwoMinutesRenderUnaskedAndALongerWavOnlyOnTheUsersWord)
{
    // A tone at 8 kHz rendered at its own rate in 16 bits: two minutes are a few megabytes.
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    ASSERT_TRUE (loadTone (processor, folders.files(), "tone.wav", 0.5, 8000.0));
    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();
    auto& button = access.wavButton();
    auto& manager = access.instantManager();
    button.setBounds (0, 0, 100, 36);

    const auto storeTargetSeconds = [&processor] (double seconds)
    {
        auto settings = processor.readExportSettings();
        settings.length = (int) ExportLength::targetSeconds;
        settings.seconds = seconds;
        settings.maximumSeconds = 4000.0;
        settings.sampleRate = (int) ExportRateSource::sampleRate;
        settings.bitDepth = (int) ExportBitDepth::pcm16;
        settings.includeTail = false;
        processor.writeExportSettings (settings);
    };

    const auto cachedWav = [&access, &header]
    {
        return AudioExportManager::exportCacheFile (access.pendingWavKey(), header.makeDefaultExportName());
    };

    // Two minutes exactly are rendered without a word.
    storeTargetSeconds (HeaderBar::longestUnaskedWavSeconds);
    header.prepareInstantWav();
    header.prepareInstantWav();
    EXPECT_EQ (access.openWindows(), 0);
    ASSERT_EQ (manager.getState(), ExportState::running);
    ASSERT_TRUE (waitForJob (manager));
    ASSERT_EQ (manager.getState(), ExportState::finished) << manager.getMessage();
    EXPECT_EQ (wavFramesAndBits (cachedWav()), std::make_pair ((juce::int64) 960000, 16));

    // A second more waits for the user's word: the checks render nothing.
    storeTargetSeconds (HeaderBar::longestUnaskedWavSeconds + 1.0);
    header.prepareInstantWav();
    header.prepareInstantWav();
    header.prepareInstantWav();
    EXPECT_EQ (manager.getState(), ExportState::finished);
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::none);
    EXPECT_FALSE (cachedWav().exists());
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 1);

    // A drag asks; "Continue" renders it, and the next drag takes it.
    dragAndAnswer (button, "The TARGET TIME render is approximately 2m 1s (3.7 MB). "
                           "Lower the target seconds to shorten it, or continue explicitly.", 1);
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 2);
    ASSERT_TRUE (waitForJob (manager));
    ASSERT_EQ (manager.getState(), ExportState::finished) << manager.getMessage();
    header.prepareInstantWav();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::ready);
    EXPECT_EQ (wavFramesAndBits (cachedWav()), std::make_pair ((juce::int64) 968000, 16));

    // The word was for that sound: a changed one waits again.
    setParameterWithGesture (processor, pid::globalOutputGain, -2.0f);
    header.prepareInstantWav();
    header.prepareInstantWav();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button), DragFileState::none);
    EXPECT_FALSE (cachedWav().exists());
    EXPECT_EQ (countLogLines (folders, "Instant WAV preparation started"), 2);
}
