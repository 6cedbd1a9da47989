#include "tests/editor/header/HeaderTestRig.h"

#include "core/ParameterIds.h"
#include "editor/ParameterValues.h"
#include "tests/editor/ExternalDragButtonTestAccess.h"

// The drag-out WAV: the header keeps a processed WAV of the current sound ready in the export cache,
// starting a render only once the sound has stayed the same for one check.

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

TEST (HeaderInstantWav, EveryLengthButMaxLengthIsAskedAboutBeyondTheMaximum)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;
    auto& button = access.wavButton();
    button.setBounds (0, 0, 100, 36);

    // Against a maximum of 0.2 s: ten seconds of target time, four bars, one pass of the half-second
    // tone, and the tone capped at the maximum.
    struct Case
    {
        ExportLength length;
        bool asks;
    };

    for (const auto [length, asks] : { Case { ExportLength::targetSeconds, true }, Case { ExportLength::targetBars, true },
                                       Case { ExportLength::loopCycles, true }, Case { ExportLength::maximumLength, false } })
    {
        SCOPED_TRACE ((int) length);
        storeRenderSettings (processor, (int) length, 10.0, 0.2);
        header.prepareInstantWav();
        header.prepareInstantWav();

        EXPECT_EQ (button.getTooltip().contains ("Long: drag to render it anyway"), asks) << button.getTooltip();
        EXPECT_EQ (ExternalDragButtonTestAccess::dragState (button) == DragFileState::none, asks);

        if (asks)
        {
            tesseran::test::dragOn (button, { 20.0f, 18.0f }, { 12.0f, 0.0f });
            auto* question = waitForAlert ("Long Render");
            ASSERT_NE (question, nullptr);
            answerAlert (*question, 0);
        }
    }

    EXPECT_EQ (access.openWindows(), 0);
}
