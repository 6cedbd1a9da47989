/*
 * Drives the manual WAV render through the header as a user would: the settings panel on its own,
 * then the render dialog opened by the header, its live summary, the stored settings, the
 * destination dialog answered by the fake file dialogs, the long-render and replace questions, and
 * the render's outcome. Most tests build a HeaderRig whose timer is stopped, so a test calls
 * access.tick() itself wherever the header should notice a finished, failed or cancelled job.
 * Alerts are found by title among the modal components, answered through answerAlert, and awaited
 * by pumping messages because their results travel through the message loop. Render outcomes are
 * checked on the render export manager's state, on the written WAV and on the log file in the
 * isolated user folders.
 */
#include "tests/editor/header/HeaderTestRig.h"

#include "core/ParameterIds.h"
#include "core/StateBlob.h"
#include "core/StateIds.h"
#include "editor/header/RenderSettingsPanel.h"
#include "editor/ParameterValues.h"
#include "support/Polling.h"
#include "tests/services/ExportTestKit.h"

// The manual render as the user meets it: the render dialog's settings and summary, the destination,
// the question before a very long render or before replacing a file, and the render's end.

using namespace tesseran;
using namespace tesseran::ui;
using namespace tesseran::test::header;
using tesseran::test::pumpMessagesUntil;

namespace
{
    // Finds the combo box with that accessible title anywhere below the panel; the expectation
    // names the title in the failure message, so a renamed control points straight at itself.
    juce::ComboBox& combo (juce::Component& panel, const juce::String& title)
    {
        auto* found = findTitled<juce::ComboBox> (panel, title);
        EXPECT_NE (found, nullptr) << title;
        return *found;
    }

    // The same lookup for a text field, by its accessible title.
    juce::TextEditor& field (juce::Component& panel, const juce::String& title)
    {
        auto* found = findTitled<juce::TextEditor> (panel, title);
        EXPECT_NE (found, nullptr) << title;
        return *found;
    }

    /** The header's render dialog, once open, with its panel. */
    struct OpenRenderDialog
    {
        // Both stay null when the dialog does not show, so callers assert on them before use.
        juce::AlertWindow* window = nullptr;
        RenderSettingsPanel* panel = nullptr;
    };

    // Asks the header for the dialog and waits for the alert titled "Render WAV"; the settings
    // panel is then searched among the window's descendants.
    OpenRenderDialog openRenderDialog (HeaderBar& header)
    {
        header.showRenderDialog();
        OpenRenderDialog dialog;
        dialog.window = waitForAlert ("Render WAV");

        if (dialog.window != nullptr)
            dialog.panel = tesseran::test::findDescendant<RenderSettingsPanel> (*dialog.window);

        return dialog;
    }

    /** Confirms the dialog and answers the destination dialog with that file. */
    void renderTo (HeaderBar& header, tesseran::test::FakeFileDialogs& dialogs, const juce::File& chosen)
    {
        // Counts the file dialogs opened so far, so the check after confirming proves that
        // confirming opened exactly one destination dialog.
        const auto opened = dialogs.opened;
        auto dialog = openRenderDialog (header);
        ASSERT_NE (dialog.window, nullptr);
        // Result 1 is the confirming button; the ASSERTs return only from this helper, so callers
        // still check the manager's state afterwards.
        answerAlert (*dialog.window, 1);
        ASSERT_EQ (dialogs.opened, opened + 1);
        dialogs.answer ({ chosen });
    }
} // namespace

//==============================================================================
TEST (RenderSettingsPanel, ShowsARequestAndWritesItBack)
{
    // A requested scope and length, the text the length combo shows for them, and the scope the
    // panel writes back.
    struct Case
    {
        const char* name;
        int scope, length;
        juce::String shown;
        int writtenScope;
    };

    // Each row's length is the index into FULL, SELECTION, TARGET TIME, TARGET BARS, MAX LENGTH,
    // LOOP CYCLES; FULL is length 0 with scope 1, and any length outside 0 to 4 shows SELECTION.
    const Case cases[] {
        { "whole stretched sample", 1, 0, "FULL", 1 },
        { "stretched region", 0, 0, "SELECTION", 0 },
        { "target time", 0, 1, "TARGET TIME", 0 },
        { "target bars of the whole sample", 1, 2, "TARGET BARS", 0 },
        { "maximum length", 0, 3, "MAX LENGTH", 0 },
        { "loop cycles", 0, 4, "LOOP CYCLES", 0 },
        { "a length outside the list", 0, 9, "SELECTION", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ExportRequest request;
        request.scope = c.scope;
        request.length = c.length;

        RenderSettingsPanel panel (request);
        EXPECT_EQ (combo (panel, "Output length").getText(), c.shown);

        // Writing into an empty request shows what the panel itself sets; TARGET BARS of the whole
        // sample comes back with scope 0, so only FULL writes scope 1.
        const auto written = panel.fillExportRequest (ExportRequest {});
        EXPECT_EQ (written.scope, c.writtenScope);
        // The length comes back unchanged when it lies in 0 to 4, else as 0: for 9, jlimit gives
        // 4, which differs from 9, so 0 is expected.
        EXPECT_EQ (written.length, juce::jlimit (0, 4, c.length) == c.length ? c.length : 0);
    }

    // Every other field, and the three the panel does not show.
    auto request = exportkit::requestWithEveryField();
    // The field shows two decimals, so 12.345 appears as "12.35" and, since the panel writes back
    // what its field holds, returns as 12.35.
    request.seconds = 12.345; // shown rounded

    RenderSettingsPanel panel (request);
    EXPECT_EQ (panel.getWidth(), 680);
    EXPECT_EQ (panel.getHeight(), 250);
    EXPECT_EQ (panel.getTitle(), "Render settings");
    EXPECT_EQ (field (panel, "Target seconds").getText(), "12.35");
    EXPECT_EQ (field (panel, "Custom fade seconds").getText(), "1.500");
    EXPECT_EQ (combo (panel, "WAV format").getText(), "32-bit float");
    EXPECT_EQ (combo (panel, "Sample rate").getText(), "Source sample rate");
    EXPECT_EQ (combo (panel, "Ending").getText(), "Finish Bar");
    EXPECT_EQ (combo (panel, "Normalize").getText(), "On");
    EXPECT_EQ (combo (panel, "Effect tail").getText(), "Exclude");
    EXPECT_EQ (combo (panel, "Tail mode").getText(), "Auto");
    EXPECT_EQ (combo (panel, "Ending").getDescription(), "Ending for the rendered WAV");

    ExportRequest base;
    // The panel has no field for the destination, BPM or beats per bar, so these must pass through
    // fillExportRequest from the base untouched.
    base.destination = juce::File ("/renders/kept.wav"); // only carried through, never written
    base.bpm = 97;
    base.beatsPerBar = 7;
    const auto written = panel.fillExportRequest (base);

    EXPECT_EQ (written.destination, base.destination);
    EXPECT_EQ (written.bpm, 97);
    EXPECT_EQ (written.beatsPerBar, 7);
    // The format shown as "32-bit float" is written as bit depth 2, and "Source sample rate" as 0.
    EXPECT_EQ (written.bitDepth, 2);
    EXPECT_EQ (written.sampleRate, 0);
    // The written seconds come from the field's rounded text, not from the 12.345 the panel was
    // built with.
    EXPECT_DOUBLE_EQ (written.seconds, 12.35);
    EXPECT_EQ (written.bars, 3);
    EXPECT_EQ (written.maximumSeconds, 600);
    EXPECT_EQ (written.loopCycles, 7);
    EXPECT_EQ (written.ending, 5);
    EXPECT_EQ (written.fadeSeconds, 1.5);
    EXPECT_TRUE (written.normalize);
    EXPECT_FALSE (written.includeTail);
    EXPECT_TRUE (written.autoTail);
    EXPECT_EQ (written.tailSeconds, 2.5);
    EXPECT_EQ (written.maximumTailSeconds, 30);

    // FULL writes the whole sample; nothing chosen is the stretched region.
    combo (panel, "Output length").setSelectedItemIndex (0, juce::dontSendNotification);
    // Item index 0 is FULL, which writes the whole-sample scope.
    EXPECT_EQ (panel.fillExportRequest (base).scope, 1);
    // Id 0 clears the selection; with nothing chosen the panel falls back to the stretched region,
    // scope 0 and length 0.
    combo (panel, "Output length").setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (panel.fillExportRequest (base).scope, 0);
    EXPECT_EQ (panel.fillExportRequest (base).length, 0);
}

// The seconds field keeps digits and points only, at most ten characters, and its value is the
// leading number of what it holds.
TEST (RenderSettingsPanel, FieldsTakeTenDigitsOrPointsAndReadTheLeadingNumber)
{
    RenderSettingsPanel panel (ExportRequest {});
    auto& seconds = field (panel, "Target seconds");

    struct Case
    {
        const char* typed;
        juce::String shown;
        double value;
    };

    // "12a-3.5" drops the letter and minus sign to "123.5"; fifteen digits are cut to ten; "1.5.2"
    // stays as typed but reads as 1.5; a lone "-" is refused and the empty field reads 0; a lone
    // "." reads 0.
    const Case cases[] {
        { "12a-3.5", "123.5", 123.5 },
        { "123456789012345", "1234567890", 1234567890.0 },
        { "1.5.2", "1.5.2", 1.5 },
        { "-", "", 0.0 },
        { ".", ".", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Clearing without notification, then typing at the caret, runs each case through the
        // field's input filter as keystrokes would.
        seconds.setText ({}, false);
        seconds.insertTextAtCaret (c.typed);
        EXPECT_EQ (seconds.getText(), c.shown);
        EXPECT_EQ (panel.fillExportRequest (ExportRequest {}).seconds, c.value);
    }

    // Fourteen labels, in two columns of seven rows every 36 px.
    panel.setSize (680, 250);
    EXPECT_EQ (seconds.getBounds(), juce::Rectangle<int> (134, 38, 200, 28));
    EXPECT_EQ (combo (panel, "Tail mode").getBounds(), juce::Rectangle<int> (474, 146, 200, 28));
    int labels = 0;

    for (auto* child : panel.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            ++labels;
            EXPECT_EQ (label->getWidth(), 124);
            // Starting both flags true means a label that forgot to turn off its clicks fails the
            // check.
            bool clicks = true, childClicks = true;
            label->getInterceptsMouseClicks (clicks, childClicks);
            EXPECT_FALSE (clicks) << label->getText();
        }

    EXPECT_EQ (labels, 14);
}

//==============================================================================
TEST (RenderDialog, ItsSummaryFollowsTheSettingsAsTheyChange)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    // The bindings follow the order of HeaderRig's members, so a reordered rig breaks every test
    // that unpacks it.
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;

    // The stored settings of a fresh state: eight bars at 120 BPM with the automatic tail.
    auto dialog = openRenderDialog (header);
    ASSERT_NE (dialog.panel, nullptr);
    // A fresh state stores eight bars at 120 BPM with the automatic tail, so the final export is
    // 16 s plus a 0.1 s tail over a half-second source.
    EXPECT_EQ (alertMessage (*dialog.window), "Source: 0.5s\nFull processed: 0.5s\nFinal export: 16s (tail 0.1s)\nEstimated size: 4.4 MB");
    // The dialog offers two buttons, the confirm and the cancel answers used throughout as results
    // 1 and 0.
    EXPECT_EQ (dialog.window->getNumButtons(), 2);

    // Index 2 is TARGET TIME; the synchronous notification makes the summary follow before the
    // next line reads it.
    combo (*dialog.panel, "Output length").setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (alertMessage (*dialog.window), "Source: 0.5s\nFull processed: 0.5s\nFinal export: 30s (tail 0.1s)\nEstimated size: 8.3 MB");
    combo (*dialog.panel, "Effect tail").setSelectedItemIndex (0, juce::sendNotificationSync);
    // With the tail excluded the tail reads 0.0s and the estimate drops from 8.3 to 8.2 MB, the
    // 0.1 s of tail alone.
    EXPECT_EQ (alertMessage (*dialog.window), "Source: 0.5s\nFull processed: 0.5s\nFinal export: 30s (tail 0.0s)\nEstimated size: 8.2 MB");

    // Every keystroke counts.
    auto& seconds = field (*dialog.panel, "Target seconds");
    seconds.setText ({}, false);
    seconds.insertTextAtCaret ("2");
    // Text edits reach the summary through the message loop, so each keystroke is awaited: "2"
    // reads as 2.0s, and "5" after it makes 25s.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return alertMessage (*dialog.window).contains ("Final export: 2.0s (tail 0.0s)"); }));
    seconds.insertTextAtCaret ("5");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return alertMessage (*dialog.window).contains ("Final export: 25s (tail 0.0s)"); }));

    // MAX LENGTH below the stretched length says that it cuts.
    field (*dialog.panel, "Maximum seconds").setText ("0.2", false);
    combo (*dialog.panel, "Output length").setSelectedItemIndex (4, juce::sendNotificationSync);
    EXPECT_EQ (alertMessage (*dialog.window),
               "Source: 0.5s\nFull processed: 0.5s\nFinal export: 0.2s (tail 0.0s)\nEstimated size: 0.1 MB\nMAX LENGTH cap will be applied.");

    // Cancel stores nothing.
    answerAlert (*dialog.window, 0);
    // The dialog had moved to TARGET TIME, but cancelling leaves the stored length at 2, the fresh
    // state's TARGET BARS.
    EXPECT_EQ (processor.readExportSettings().length, 2);
}

TEST (RenderDialog, ConfirmingStoresTheSettingsAndRendersWhereChosen)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;

    auto dialog = openRenderDialog (header);
    ASSERT_NE (dialog.panel, nullptr);
    combo (*dialog.panel, "Output length").setSelectedItemIndex (2, juce::sendNotificationSync);
    // Typed 0 is below the stored range, so confirming stores the clamped 0.01 instead, as checked
    // below.
    field (*dialog.panel, "Target seconds").setText ("0", false);
    combo (*dialog.panel, "Effect tail").setSelectedItemIndex (0, juce::sendNotificationSync);
    answerAlert (*dialog.window, 1);

    // Stored before the destination is asked for, held in the stored range.
    EXPECT_EQ (processor.readExportSettings().length, 1);
    EXPECT_EQ (processor.readExportSettings().seconds, 0.01);
    ASSERT_EQ (dialogs.opened, 1);
    EXPECT_EQ (dialogs.lastRequest.title, "Render processed audio");
    EXPECT_EQ (dialogs.lastRequest.wildcard, "*.wav");
    EXPECT_EQ (dialogs.lastRequest.initialLocation.getFileName(), "VANTIL Render.wav");
    // There is no Music folder in the test's home: the home folder stands in.
    EXPECT_EQ (dialogs.lastRequest.initialLocation.getParentDirectory(), folders.homeFolder());

    // Cancelling the destination renders nothing and keeps the settings.
    dialogs.answer ({});
    // An empty answer means the destination was cancelled: the manager never leaves idle.
    EXPECT_EQ (access.renderManager().getState(), ExportState::idle);

    // The next dialog starts from what is stored, clamped values included.
    dialog = openRenderDialog (header);
    ASSERT_NE (dialog.panel, nullptr);
    // The reopened dialog shows the clamped value, proving it reads the stored settings rather
    // than what was last typed.
    EXPECT_EQ (field (*dialog.panel, "Target seconds").getText(), "0.01");
    field (*dialog.panel, "Target seconds").setText ("0.25", false);
    answerAlert (*dialog.window, 1);

    // A name typed without ".wav" gets it; the render writes 24-bit audio of the planned length.
    dialogs.answer ({ folders.files().getFile ("take one") });
    const auto written = folders.files().getFile ("take one.wav");
    ASSERT_TRUE (waitForJob (access.renderManager()));
    ASSERT_EQ (access.renderManager().getState(), ExportState::finished) << access.renderManager().getMessage();

    // 0.25 s of target time at the tone's 48 kHz is 12000 frames; 24 bits is the default format,
    // since this test never changed it.
    EXPECT_EQ (wavFramesAndBits (written), std::make_pair ((juce::int64) 12000, 24));

    // A finished render needs no word.
    access.tick();
    EXPECT_EQ (access.openWindows(), 0);
    EXPECT_EQ (access.renderButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x86\x93"));
    EXPECT_TRUE (folders.logFile().loadFileAsString().contains ("  Manual WAV render started\n"));
}

TEST (RenderDialog, AVeryLongFullRenderAsksFirstAndMaxLengthNever)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;

    // FULL of half a second against a maximum of 0.2 s.
    storeRenderSettings (processor, 0, 10.0, 0.2);
    renderTo (header, dialogs, folders.files().getFile ("long.wav"));

    auto* question = waitForLongRenderOfTheTone();
    ASSERT_NE (question, nullptr);
    answerAlert (*question, 0);
    EXPECT_EQ (access.renderManager().getState(), ExportState::idle);
    // Declining renders nothing and leaves the stored scope at the whole sample.
    EXPECT_EQ (processor.readExportSettings().scope, 1);

    renderTo (header, dialogs, folders.files().getFile ("long.wav"));
    question = waitForAlert ("Long Render");
    ASSERT_NE (question, nullptr);
    answerAlert (*question, 1);
    ASSERT_TRUE (waitForJob (access.renderManager()));
    EXPECT_EQ (access.renderManager().getState(), ExportState::finished);
    EXPECT_TRUE (AudioExportManager::isUsableWavFile (folders.files().getFile ("long.wav")));

    // MAX LENGTH never asks.
    storeRenderSettings (processor, 3, 10.0, 0.2);
    renderTo (header, dialogs, folders.files().getFile ("capped.wav"));
    // Posted messages are delivered first so that a question, had one been raised, would already
    // be showing when its absence is checked.
    ASSERT_TRUE (tesseran::test::deliverPostedMessages());
    EXPECT_EQ (findAlert ("Long Render"), nullptr);
    ASSERT_TRUE (waitForJob (access.renderManager()));
    EXPECT_EQ (access.renderManager().getState(), ExportState::finished);
}

TEST (RenderDialog, ANameThatOnlyTheExtensionMakesExistingIsNotReplacedWithoutAsking)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;
    // Length 1 is TARGET TIME; a quarter second keeps the render short and far under the 120 s
    // maximum.
    storeRenderSettings (processor, 1, 0.25, 120.0);

    const auto mix = folders.files().getFile ("mix.wav");
    ASSERT_TRUE (mix.replaceWithText ("the user's own mix"));

    // The chosen "mix" does not exist, so the file dialog had nothing to confirm; only after the
    // header adds ".wav" does it meet the user's file, hence the header asks.
    renderTo (header, dialogs, folders.files().getFile ("mix"));
    auto* question = waitForAlert ("Replace File");
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (alertMessage (*question), "\"mix.wav\" already exists.\n\nDo you want to replace it?");
    answerAlert (*question, 0);
    EXPECT_EQ (access.renderManager().getState(), ExportState::idle);
    // Declining keeps the user's file byte for byte and starts no render.
    EXPECT_EQ (mix.loadFileAsString(), "the user's own mix");

    renderTo (header, dialogs, folders.files().getFile ("mix"));
    question = waitForAlert ("Replace File");
    ASSERT_NE (question, nullptr);
    answerAlert (*question, 1);
    ASSERT_TRUE (waitForJob (access.renderManager()));
    EXPECT_TRUE (AudioExportManager::isUsableWavFile (mix));

    // The name exactly as chosen was asked about by the dialog itself: no second question.
    renderTo (header, dialogs, mix);
    ASSERT_TRUE (tesseran::test::deliverPostedMessages());
    EXPECT_EQ (findAlert ("Replace File"), nullptr);
    ASSERT_TRUE (waitForJob (access.renderManager()));
    EXPECT_EQ (access.renderManager().getState(), ExportState::finished);
}

TEST (RenderDialog, AFailedRenderIsAnnouncedAndACancelledOneIsNot)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;
    storeRenderSettings (processor, 1, 0.25, 120.0);

    // A destination whose parent folder is a file.
    const auto notAFolder = folders.files().getFile ("notes.txt");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file"));
    // The parent of the destination is a plain file, so the manager reports the folder as not
    // writable and the job ends failed.
    renderTo (header, dialogs, notAFolder.getChildFile ("mix.wav"));
    ASSERT_TRUE (waitForJob (access.renderManager()));
    ASSERT_EQ (access.renderManager().getState(), ExportState::failed);

    // The failure is announced on the tick that sees it, in an alert titled "Render" carrying the
    // manager's message verbatim.
    access.tick();
    auto* warning = waitForAlert ("Render");
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (alertMessage (*warning), access.renderManager().getMessage());
    EXPECT_EQ (alertMessage (*warning), "The destination folder cannot be written");
    answerAlert (*warning, 0);

    // Said once, and logged, so that the diagnostic report knows it too.
    access.tick();
    EXPECT_EQ (access.openWindows(), 0);
    const auto log = folders.logFile().loadFileAsString();
    // The first and last positions of the line match only when it is logged at most once; the
    // contains check below proves it is there at all.
    EXPECT_EQ (log.indexOf ("  Manual WAV render failed: The destination folder cannot be written\n"),
               log.lastIndexOf ("  Manual WAV render failed: The destination folder cannot be written\n"));
    EXPECT_TRUE (log.contains ("  Manual WAV render failed: The destination folder cannot be written\n")) << log;

    // A long render cancelled with the render button: no word.
    storeRenderSettings (processor, 1, 600.0, 120.0);
    renderTo (header, dialogs, folders.files().getFile ("long.wav"));
    ASSERT_EQ (access.renderManager().getState(), ExportState::running);
    access.tick();
    // While a job runs, the render button's text starts with a different symbol, the one that
    // offers cancelling.
    EXPECT_TRUE (access.renderButton().getButtonText().startsWith (juce::String::fromUTF8 ("\xc3\x97")));

    // Clicking the render button during a job cancels it synchronously, so the state is checked
    // straight after.
    tesseran::test::clickOn (access.renderButton(), { 5.0f, 5.0f });
    EXPECT_EQ (access.renderManager().getState(), ExportState::cancelled);
    access.tick();
    EXPECT_EQ (access.openWindows(), 0);
    EXPECT_EQ (access.renderButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x86\x93"));

    // A render the manager refuses to start is logged as well: there is nothing to render without a
    // sample.
    processor.getSampleDocument().clear();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return processor.getSampleDocument().getSample() == nullptr; }));
    renderTo (header, dialogs, folders.files().getFile ("nothing.wav"));
    // A refused start is announced without a tick, and its log line carries exactly the alert's
    // message.
    warning = waitForAlert ("Render");
    ASSERT_NE (warning, nullptr);
    EXPECT_TRUE (folders.logFile().loadFileAsString().contains ("  Manual WAV render failed: " + alertMessage (*warning) + "\n"));
}

TEST (RenderDialog, TheWavButtonOpensTheDialogOrCancelsARenderAsTheRenderButtonDoes)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;
    auto& wav = access.wavButton();
    // The button needs bounds so the simulated clicks at (20, 18) land inside it.
    wav.setBounds (0, 0, 100, 36);

    // With no render running, a click and a right click open the dialog.
    tesseran::test::clickOn (wav, { 20.0f, 18.0f });
    auto* dialog = waitForAlert ("Render WAV");
    ASSERT_NE (dialog, nullptr);
    answerAlert (*dialog, 0);

    tesseran::test::clickOn (wav, { 20.0f, 18.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    dialog = waitForAlert ("Render WAV");
    ASSERT_NE (dialog, nullptr);
    answerAlert (*dialog, 0);

    // While a render runs, a click or a right click cancels it and opens nothing; the next opens the
    // dialog again.
    const auto destination = folders.files().getFile ("long.wav");

    // A plain click and a right click are each run through the same cancel-then-reopen sequence.
    for (const auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) })
    {
        SCOPED_TRACE (mods.isRightButtonDown() ? "right click" : "click");
        storeRenderSettings (processor, 1, 600.0, 120.0);
        renderTo (header, dialogs, destination);
        ASSERT_EQ (access.renderManager().getState(), ExportState::running);

        tesseran::test::clickOn (wav, { 20.0f, 18.0f }, mods);
        // Delivering posted messages first ensures a click that wrongly opened the dialog would
        // show up in the window count.
        ASSERT_TRUE (tesseran::test::deliverPostedMessages());
        EXPECT_EQ (access.renderManager().getState(), ExportState::cancelled);
        EXPECT_EQ (access.openWindows(), 0);
        access.tick();
        EXPECT_EQ (access.renderButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x86\x93"));
        // A cancelled render leaves no file at the destination, so the same destination serves
        // both passes.
        EXPECT_FALSE (destination.exists());

        tesseran::test::clickOn (wav, { 20.0f, 18.0f }, mods);
        dialog = waitForAlert ("Render WAV");
        ASSERT_NE (dialog, nullptr);
        answerAlert (*dialog, 0);
    }
}

// This header is built without a loaded tone, since only the settings are rendered here, never
// audio.
TEST (RenderDialog, PresetsAndAFailedLoadLeaveTheUsersRenderSettings)
{
    IsolatedUserFolders folders;
    tesseran::test::FakeFileDialogs dialogs;
    TesseranAudioProcessor processor (false);

    // A user preset that cannot be read any more.
    PresetEntry broken;
    {
        PresetLibrary library;
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        // The preset is saved from the current state and broken later, after the header has listed
        // it, so its row exists but its load fails.
        ASSERT_TRUE (library.saveUserPreset ("Broken", state, {}, {}, &broken).wasOk());
    }

    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();

    // The user's choice: 16-bit at the source's rate, twelve seconds of target time.
    auto dialog = openRenderDialog (header);
    ASSERT_NE (dialog.panel, nullptr);
    combo (*dialog.panel, "Output length").setSelectedItemIndex (2, juce::sendNotificationSync);
    field (*dialog.panel, "Target seconds").setText ("12", false);
    combo (*dialog.panel, "WAV format").setSelectedItemIndex (0, juce::sendNotificationSync);
    combo (*dialog.panel, "Sample rate").setSelectedItemIndex (0, juce::sendNotificationSync);
    answerAlert (*dialog.window, 1);
    // The destination is cancelled; the choices stay stored because confirming already wrote them.
    dialogs.answer ({});

    const auto expectUsersSettings = [&] (const char* after)
    {
        SCOPED_TRACE (after);

        // In the project state, which a saved session keeps...
        const auto stored = processor.readExportSettings();
        EXPECT_EQ (stored.length, 1);
        EXPECT_EQ (stored.seconds, 12.0);
        // "16-bit PCM" is item 0 of the format combo and is stored as bit depth 0; the source rate
        // is stored as 0.
        EXPECT_EQ (stored.bitDepth, 0);
        EXPECT_EQ (stored.sampleRate, 0);

        // ... and in the dialog.
        auto again = openRenderDialog (header);
        ASSERT_NE (again.panel, nullptr);
        EXPECT_EQ (combo (*again.panel, "Output length").getText(), "TARGET TIME");
        // The reopened field shows two decimals, so the stored 12 reads "12.00".
        EXPECT_EQ (field (*again.panel, "Target seconds").getText(), "12.00");
        EXPECT_EQ (combo (*again.panel, "WAV format").getText(), "16-bit PCM");
        EXPECT_EQ (combo (*again.panel, "Sample rate").getText(), "Source sample rate");
        answerAlert (*again.window, 0);
    };

    // A preset with render settings of its own: eight bars, 24-bit at the host's rate.
    int eightBars = -1, brokenRow = -1;

    for (size_t index = 0; index < access.presets().size(); ++index)
    {
        if (access.presets()[index].id == "factory.drag-ready-eight-bars")
            eightBars = (int) index;

        if (access.presets()[index].id == broken.id)
            brokenRow = (int) index;
    }

    ASSERT_GE (eightBars, 0);
    ASSERT_GE (brokenRow, 0);
    // Loading the factory preset by its row must change the current preset without touching the
    // render settings.
    header.loadPresetAt (eightBars);
    ASSERT_EQ (access.currentPresetIndex(), eightBars);
    expectUsersSettings ("a factory preset");

    // A failed load.
    ASSERT_TRUE (broken.file.replaceWithText ("not a preset"));
    header.loadPresetAt (brokenRow);
    auto* warning = waitForAlert ("Preset");
    ASSERT_NE (warning, nullptr);
    answerAlert (*warning, 0);
    expectUsersSettings ("a failed load");

    // Reset.
    header.showResetConfirmation();
    auto* question = waitForAlert ("Reset VANTIL");
    ASSERT_NE (question, nullptr);
    answerAlert (*question, 1);
    expectUsersSettings ("a reset");
}

TEST (RenderDialog, AHostsRestoreWhileTheWindowIsOpenIsWhatTheNextPresetKeeps)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;

    // With the window open, the host restores a session whose render settings differ (an A/B compare,
    // an undo, a project reloaded into the instance): 16-bit, half a second of target time.
    juce::MemoryBlock session;
    processor.getStateInformation (session);
    // The saved session is edited as a state tree, changing only the export settings child, then
    // written back as a session blob.
    auto tree = readStateTree (session);
    auto settings = tree.getChildWithName (ids::EXPORT_SETTINGS);
    settings.setProperty (ids::length, (int) ExportLength::targetSeconds, nullptr);
    settings.setProperty (ids::seconds, 0.5, nullptr);
    settings.setProperty (ids::bitDepth, (int) ExportBitDepth::pcm16, nullptr);
    settings.setProperty (ids::includeTail, false, nullptr);
    writeStateTree (tree, session);
    // Restoring while the header exists is the case tested: the header must read the restored
    // settings rather than hold copies of its own.
    processor.setStateInformation (session.getData(), (int) session.getSize());

    const auto expectRestoredSettings = [&] (const char* after)
    {
        SCOPED_TRACE (after);
        const auto stored = processor.readExportSettings();
        EXPECT_EQ (stored.length, (int) ExportLength::targetSeconds);
        EXPECT_EQ (stored.seconds, 0.5);
        EXPECT_EQ (stored.bitDepth, (int) ExportBitDepth::pcm16);

        // The dialog and the drag-out WAV read them where they are.
        auto dialog = openRenderDialog (header);
        ASSERT_NE (dialog.panel, nullptr);
        EXPECT_EQ (field (*dialog.panel, "Target seconds").getText(), "0.50");
        EXPECT_EQ (combo (*dialog.panel, "WAV format").getText(), "16-bit PCM");
        answerAlert (*dialog.window, 0);

        // The drag-out WAV reads the same stored settings, which its tooltip shows as length and
        // format.
        header.prepareInstantWav();
        EXPECT_TRUE (access.wavButton().getTooltip().startsWith ("Processed WAV: 0.5s, 16-bit PCM,")) << access.wavButton().getTooltip();
    };

    expectRestoredSettings ("the restore");

    // ">": a preset with render settings of its own, applied over the restored state.
    tesseran::test::clickOn (access.nextButton(), { 10.0f, 10.0f });
    ASSERT_GE (access.currentPresetIndex(), 0);
    expectRestoredSettings ("the next preset");

    // And the state a host saves now keeps them.
    juce::MemoryBlock saved;
    // A state saved now must carry the restored values in its export settings child.
    processor.getStateInformation (saved);
    const auto savedSettings = readStateTree (saved).getChildWithName (ids::EXPORT_SETTINGS);
    EXPECT_EQ ((int) savedSettings[ids::length], (int) ExportLength::targetSeconds);
    EXPECT_EQ ((double) savedSettings[ids::seconds], 0.5);
    EXPECT_EQ ((int) savedSettings[ids::bitDepth], (int) ExportBitDepth::pcm16);
}

TEST (RenderDialog, ClosingTheWindowDuringARenderCancelsItAndSaysWhy)
{
    IsolatedUserFolders folders;
    tesseran::test::FakeFileDialogs dialogs;
    TesseranAudioProcessor processor (false);
    ASSERT_TRUE (loadTone (processor, folders.files(), "tone.wav"));
    const auto destination = folders.files().getFile ("closing.wav");

    {
        // The header lives in this scope only, so its destruction mid-render is what closes the
        // window.
        HeaderBar header (processor);
        HeaderBarTestAccess access (header);
        access.stopTimer();
        storeRenderSettings (processor, 1, 600.0, 120.0);
        renderTo (header, dialogs, destination);
        ASSERT_EQ (access.renderManager().getState(), ExportState::running);
    }

    // Destroying the header cancels the running render and logs why.
    EXPECT_TRUE (folders.logFile().loadFileAsString().contains ("  Manual WAV render cancelled because the window closed\n"));
    EXPECT_FALSE (destination.exists());
    // Only the tone written by loadTone remains, so the cancelled render left no partial file in
    // the folder.
    EXPECT_EQ (folders.files().getFolder().findChildFiles (juce::File::findFiles, false, "*.wav").size(), 1); // the tone
}
