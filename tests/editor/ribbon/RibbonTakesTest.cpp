#include <gtest/gtest.h>

#include <cstring>

#include "core/processor/PluginProcessor.h"
#include "core/SampleDocument.h"
#include "core/TransportWords.h"
#include "editor/FileDialogs.h"
#include "editor/ribbon/RibbonTakes.h"
#include "editor/ribbon/SpectralRibbonView.h"
#include "services/PerformanceRecorder.h"
#include "support/FileSizeLimit.h"
#include "support/FixtureFiles.h"
#include "support/NearlyFullVolume.h"
#include "support/PerformanceRecorderTestAccess.h"
#include "support/Polling.h"
#include "support/ProcessorTestAccess.h"
#include "support/ScopedEnvironment.h"
#include "support/SpectralRibbonViewTestAccess.h"
#include "support/WriteInterception.h"
#include "tests/editor/ExternalDragButtonTestAccess.h"
#include "tests/editor/FakeFileDialogs.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/ribbon/RibbonTestKit.h"

using namespace tesseran;
using namespace tesseran::ui;
using namespace tesseran::test::ribbon;
using tesseran::test::pumpMessagesUntil;
using tesseran::test::TemporaryFolder;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockFrames = 512;

    const juce::String ready = juce::String ("TAKE ") + juce::String::charToString ((juce::juce_wchar) 0x2197);
    const juce::String recordGlyph = juce::String::charToString ((juce::juce_wchar) 0x25CF);
    const juce::String stopGlyph = juce::String::charToString ((juce::juce_wchar) 0x25A0);

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** A prepared processor with a sample, its take folder under a temporary folder of the test's
        own, and a ribbon. */
    struct TakeRig
    {
        TakeRig()
        {
            processor.setRateAndBufferSizeDetails (rate, blockFrames);
            processor.prepareToPlay (rate, blockFrames);
            view.setSize (945, 372);
        }

        ~TakeRig()
        {
            if (recorder().getState() == PerformanceRecorderState::recording)
                recorder().stop();

            waitWhileFinalizing();
            processor.releaseResources();
            closeAlerts();
        }

        PerformanceRecorder& recorder() { return processor.getPerformanceRecorder(); }

        void loadSample() { processor.getSampleDocument().adoptSample (makeSample (tesseran::test::makeSine (2, 48000, rate, 220.0), rate)); }

        bool waitWhileFinalizing()
        {
            return pumpMessagesUntil ([this] { return recorder().getState() != PerformanceRecorderState::finalizing; }, 20000);
        }

        /** Records a take of a second of noise through the ribbon's record action and returns it. */
        juce::File recordTake (juce::int64 seed = 1)
        {
            view.keyPressed (juce::KeyPress ('r', 0, 'r'));
            EXPECT_EQ (recorder().getState(), PerformanceRecorderState::recording);
            const auto noise = tesseran::test::makeNoise (2, blockFrames, seed, 0.3f);

            for (int block = 0; block < (int) rate / blockFrames; ++block)
                recorder().pushBlock (noise);

            view.keyPressed (juce::KeyPress ('r', 0, 'r'));
            EXPECT_TRUE (waitWhileFinalizing());
            EXPECT_EQ (recorder().getState(), PerformanceRecorderState::finished);
            return recorder().getLastTakeFile();
        }

        /** Records a take as recordTake does and lets the view adopt it: TAKE is ready with it. */
        juce::File recordReadyTake (juce::int64 seed)
        {
            const auto take = recordTake (seed);
            access.tick();
            EXPECT_EQ (ExternalDragButtonTestAccess::dragState (access.takeButton()), DragFileState::ready);
            return take;
        }

        TemporaryFolder temporary;
        tesseran::test::ScopedEnvironmentVariable temporaryRoot { "TMPDIR", temporary.getFolder().getFullPathName() };
        TesseranAudioProcessor processor { false };
        SpectralRibbonView view { processor };
        SpectralRibbonViewTestAccess access { view };
        ProcessorTestAccess processorAccess { processor };
        PerformanceRecorderTestAccess recorderAccess { processor.getPerformanceRecorder() };
    };

    /** A rig whose TAKE is ready with a first take, for the tests of a disk that refuses the next. */
    struct RibbonTakesOnAFullDisk : ::testing::Test
    {
        void SetUp() override
        {
            if (! tesseran::test::prepareDesktopWindows())
                GTEST_SKIP() << "the warning boxes need a display (run under xvfb-run)";

            rig.loadSample();
            first = rig.recordReadyTake (1);
        }

        TakeRig rig;
        ExternalDragButton& take = rig.access.takeButton();
        juce::TextButton& record = rig.access.recordButton();
        juce::File first;
    };

} // namespace

//==============================================================================
TEST (RibbonTakes, RecordingStartsStopsOrWaitsByTheRecordersState)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the warning boxes need a display (run under xvfb-run)";

    TakeRig rig;
    auto& command = rig.processorAccess.transportCommand();

    // Without a sample: the processor's refusal in a warning box, nothing else.
    rig.access.toggleRecording();
    auto* warning = waitForAlert();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (alertText (*warning), "Record Performance. Load a sample before recording a performance.");
    EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::idle);
    EXPECT_EQ (command.load(), TransportCommand::none);
    closeAlerts();

    // Idle with a sample and the preview stopped: a take starts, and the preview with it.
    rig.loadSample();
    rig.access.toggleRecording();
    EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::recording);
    EXPECT_EQ (command.exchange (0), TransportCommand::play);
    EXPECT_EQ (rig.processor.getTransportState(), TransportState::playing);

    // Recording: the take stops and is finalised; the preview goes on.
    rig.recorder().pushBlock (tesseran::test::makeNoise (2, blockFrames, 3, 0.3f));
    rig.access.toggleRecording();
    EXPECT_NE (rig.recorder().getState(), PerformanceRecorderState::recording);
    ASSERT_TRUE (rig.waitWhileFinalizing());
    EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::finished);
    EXPECT_EQ (command.exchange (0), TransportCommand::none);

    // Finalising: nothing at all, by the button or by R.
    rig.recorderAccess.state() = PerformanceRecorderState::finalizing;
    rig.access.toggleRecording();
    EXPECT_TRUE (rig.view.keyPressed (juce::KeyPress ('R', juce::ModifierKeys::shiftModifier, 'R')));
    EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::finalizing);
    EXPECT_EQ (command.load(), TransportCommand::none);

    // Finished, with the preview paused: a new take, and the preview resumes.
    rig.recorderAccess.state() = PerformanceRecorderState::finished;
    rig.processor.togglePreviewPause();
    ASSERT_EQ (rig.processor.getTransportState(), TransportState::paused);
    command = 0;
    rig.access.toggleRecording();
    EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::recording);
    EXPECT_EQ (command.exchange (0), TransportCommand::resume);

    // Recording while the preview plays leaves the preview alone. Ctrl+R, whose text X11 may deliver
    // as a control character, stops the take by its key code.
    EXPECT_TRUE (rig.view.keyPressed (juce::KeyPress ('r', juce::ModifierKeys::ctrlModifier, (juce::juce_wchar) 0x12)));
    ASSERT_TRUE (rig.waitWhileFinalizing());
    EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::failed);

    // Failed: a new take starts.
    rig.recorder().setError ("No audio reached the performance recorder");
    EXPECT_TRUE (rig.view.keyPressed (juce::KeyPress ('R', juce::ModifierKeys::ctrlModifier, (juce::juce_wchar) 0x12)));
    EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::recording);
    EXPECT_EQ (command.exchange (0), TransportCommand::none);
    rig.access.toggleRecording();
    rig.waitWhileFinalizing();
}

TEST (RibbonTakes, TheRecordAndTakeButtonsFollowTheRecorder)
{
    TakeRig rig;
    rig.loadSample();
    auto& take = rig.access.takeButton();
    auto& record = rig.access.recordButton();

    rig.access.tick();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::none);
    EXPECT_EQ (take.getButtonText(), "TAKE --");
    EXPECT_EQ (take.getTooltip(), "Finish recording first; then drag the take into a DAW or click to save");
    EXPECT_EQ (record.getButtonText(), recordGlyph);

    // Recording: the elapsed time on a red, toggled record button; no take to drag yet.
    rig.access.toggleRecording();
    const auto noise = tesseran::test::makeNoise (2, blockFrames, 4, 0.3f);

    for (int block = 0; block < 2 * (int) rate / blockFrames; ++block)
        rig.recorder().pushBlock (noise);

    tesseran::test::waitUntil ([&] { return rig.recorder().getRecordedSeconds() >= 1.9; });
    rig.access.tick();
    EXPECT_EQ (record.getButtonText(), stopGlyph + " 0:01");
    EXPECT_TRUE (record.getToggleState());
    ASSERT_TRUE (record.isColourSpecified (juce::TextButton::buttonColourId));
    EXPECT_EQ (record.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff7c2634));
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::none);

    // Finalising: "..." on both.
    rig.access.toggleRecording();
    ASSERT_TRUE (rig.waitWhileFinalizing());
    rig.recorderAccess.state() = PerformanceRecorderState::finalizing;
    rig.access.tick();
    EXPECT_EQ (record.getButtonText(), "...");
    EXPECT_FALSE (record.getToggleState());
    EXPECT_FALSE (record.isColourSpecified (juce::TextButton::buttonColourId));
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::preparing);
    EXPECT_EQ (take.getButtonText(), "TAKE ...");

    // Finished: the take is ready to drag.
    rig.recorderAccess.state() = PerformanceRecorderState::finished;
    const auto first = rig.recorder().getLastTakeFile();
    ASSERT_TRUE (first.existsAsFile());
    rig.access.tick();
    EXPECT_EQ (record.getButtonText(), recordGlyph);
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::ready);
    EXPECT_EQ (take.getButtonText(), ready);
    EXPECT_EQ (take.file, first.getFullPathName());
    EXPECT_EQ (rig.access.currentTakeFile(), first);
    EXPECT_EQ (take.getTooltip(), "Recorded 24-bit WAV: drag into a DAW, or click to save");

    // The timer does not reopen the finished take on every tick: a file damaged in place, with its
    // size and time kept, still reads as the take it checked.
    {
        const auto size = first.getSize();
        const auto time = first.getLastModificationTime();
        juce::MemoryBlock original;
        ASSERT_TRUE (first.loadFileAsData (original));
        juce::MemoryBlock damaged (original);
        std::memcpy (damaged.getData(), "JUNK", 4);
        ASSERT_TRUE (first.replaceWithData (damaged.getData(), damaged.getSize()));
        ASSERT_TRUE (first.setLastModificationTime (time));
        ASSERT_EQ (first.getSize(), size);
        rig.access.tick();
        EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::ready);
        ASSERT_TRUE (first.replaceWithData (original.getData(), original.getSize()));
        ASSERT_TRUE (first.setLastModificationTime (time));
    }

    // Blocks the writer refused are counted in the tooltip.
    rig.recorderAccess.failedWrites() = 2;
    rig.access.tick();
    EXPECT_EQ (take.getTooltip(), "Take completed with 2 dropped audio blocks; click to save or record again");

    // A failed take after it shows failed with its error, not the earlier take as ready, though a
    // click still saves that one.
    rig.recorder().setError ("No audio reached the performance recorder");
    rig.access.tick();
    EXPECT_EQ (take.getTooltip(), "No audio reached the performance recorder");
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::failed);
    EXPECT_EQ (take.getButtonText(), "TAKE !");
    EXPECT_EQ (rig.access.currentTakeFile(), first);

    // Idle without a picked take: "--".
    rig.recorderAccess.state() = PerformanceRecorderState::idle;
    rig.access.tick();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::none);
}

TEST (RibbonTakes, ARecordingThatFailsShowsFailedUntilTheNextTakeOrAPick)
{
    TakeRig rig;
    rig.loadSample();
    auto& take = rig.access.takeButton();
    const auto first = rig.recordReadyTake (1);

    // A recording that no audio reached: the recorder fails, and so does the button, at every tick.
    rig.access.toggleRecording();
    ASSERT_EQ (rig.recorder().getState(), PerformanceRecorderState::recording);
    rig.access.tick();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::none);
    rig.access.toggleRecording();
    ASSERT_TRUE (rig.waitWhileFinalizing());
    ASSERT_EQ (rig.recorder().getState(), PerformanceRecorderState::failed);

    for (int tick = 0; tick < 3; ++tick)
        rig.access.tick();

    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::failed);
    EXPECT_EQ (take.getTooltip(), "No audio reached the performance recorder");

    // A take picked from the history is ready again, failure or not...
    const auto listed = PerformanceRecorder::getRecentTakes();
    ASSERT_EQ (listed, juce::Array<juce::File> { first });
    rig.access.openTake (100, listed);
    rig.access.tick();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::ready);
    EXPECT_EQ (take.file, first.getFullPathName());
    EXPECT_EQ (take.getTooltip(), "Recorded 24-bit WAV: drag into a DAW, or click to save");

    // ... until the next recording, which fails again.
    rig.access.toggleRecording();
    rig.access.toggleRecording();
    ASSERT_TRUE (rig.waitWhileFinalizing());
    rig.access.tick();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::failed);

    // A recording that succeeds is ready.
    const auto second = rig.recordTake (2);
    rig.access.tick();
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::ready);
    EXPECT_EQ (take.file, second.getFullPathName());
}

TEST_F (RibbonTakesOnAFullDisk, AStartTheFullDiskRefusesSaysWhyAndKeepsTheTakeReady)
{

    const auto folder = PerformanceRecorder::getTakeCacheFolder();
    {
        const tesseran::test::ScopedWriteInterception fullDisk ([&folder] (const juce::File& file, juce::int64, size_t)
        {
            return file.isAChildOf (folder) ? tesseran::test::WriteOutcome::failNoSpace : tesseran::test::WriteOutcome::proceed;
        });

        rig.view.keyPressed (juce::KeyPress ('r', 0, 'r'));
    }

    auto* warning = waitForAlert();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (alertText (*warning), "Record Performance. Could not write the performance WAV to the disk: No space left on device.");
    closeAlerts();

    // Nothing recorded: the take of before is still the recorder's and the button's, ready to drag.
    EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::finished);
    EXPECT_EQ (rig.recorder().getLastTakeFile(), first);

    for (int tick = 0; tick < 3; ++tick)
        rig.access.tick();

    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::ready);
    EXPECT_EQ (take.file, first.getFullPathName());
    EXPECT_EQ (rig.access.currentTakeFile(), first);
}

TEST_F (RibbonTakesOnAFullDisk, AStartOnANearlyFullDiskIsRefusedAndKeepsTheTakeReady)
{

    for (const auto freeBytes : { 4 * 1024, 196 * 1024 })
    {
        {
            const tesseran::test::ScopedNearlyFullVolume disk (rig.temporary.getFolder(), freeBytes);
            rig.view.keyPressed (juce::KeyPress ('r', 0, 'r'));
        }

        auto* warning = waitForAlert();
        ASSERT_NE (warning, nullptr) << freeBytes;
        EXPECT_EQ (alertText (*warning), "Record Performance. There is not enough free disk space for a performance take.") << freeBytes;
        closeAlerts();

        for (int tick = 0; tick < 3; ++tick)
            rig.access.tick();

        EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::finished) << freeBytes;
        EXPECT_FALSE (record.getToggleState()) << freeBytes;
        EXPECT_EQ (record.getButtonText(), recordGlyph) << freeBytes;
        EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::ready) << freeBytes;
        EXPECT_EQ (take.file, first.getFullPathName()) << freeBytes;
        EXPECT_EQ (PerformanceRecorder::getRecentTakes(), juce::Array<juce::File> { first }) << freeBytes;
    }
}

// The disk fills while a take records: the feed ends the take and the processor's timer stops it,
// both between two looks of the view, so that the record button still shows the take recording.
TEST_F (RibbonTakesOnAFullDisk, ATakeThatFillsTheDiskSaysSoKeepsTheTakeBeforeAndThePressMeantToStopItStartsNoOther)
{
    rig.access.detachFromDocument(); // from here the view looks only when the test ticks it

    const tesseran::test::ScopedNearlyFullVolume disk (rig.temporary.getFolder(), 400 * 1024); // about 1.4 s of a take
    rig.view.keyPressed (juce::KeyPress ('r', 0, 'r'));
    ASSERT_EQ (rig.recorder().getState(), PerformanceRecorderState::recording);
    EXPECT_TRUE (record.getToggleState());

    const auto noise = tesseran::test::makeNoise (2, blockFrames, 5, 0.3f);
    ASSERT_TRUE (tesseran::test::waitUntil ([&]
    {
        rig.recorder().pushBlock (noise);
        return rig.recorderAccess.activeWriter().load() == nullptr;
    }));

    rig.recorder().handleStopRequest();
    ASSERT_TRUE (rig.waitWhileFinalizing());
    ASSERT_EQ (rig.recorder().getState(), PerformanceRecorderState::failed);
    ASSERT_TRUE (record.getToggleState());

    // The press meant to stop the take starts no other: the button shows it stopped, and says why.
    tesseran::test::clickOn (record, { 10.0f, 10.0f });
    EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::failed);
    EXPECT_FALSE (record.getToggleState());
    EXPECT_EQ (record.getButtonText(), recordGlyph);

    auto* warning = waitForAlert();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (alertText (*warning), "Record Performance. The disk is full. Part of the performance take could not be written to the "
                                     "disk; what was written is kept.\n\nRight-click TAKE to find it among the recent takes.");
    closeAlerts();

    // Said once. The take of before stays on TAKE, ready to drag with its own tooltip; the part that
    // was kept is among the recent takes.
    for (int tick = 0; tick < 3; ++tick)
        rig.access.tick();

    EXPECT_TRUE (openAlerts().isEmpty());
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (take), DragFileState::ready);
    EXPECT_EQ (take.file, first.getFullPathName());
    EXPECT_EQ (rig.access.currentTakeFile(), first);
    EXPECT_EQ (take.getTooltip(), "Recorded 24-bit WAV: drag into a DAW, or click to save");

    const auto part = rig.recorder().getLastTakeFile();
    EXPECT_NE (part, first);
    EXPECT_TRUE (PerformanceRecorder::getRecentTakes().contains (part));
}

// A take that reached its limit between two looks of the view: the press meant to stop it starts no
// other, and the take is ready.
TEST (RibbonTakes, APressOnATakeThatEndedByItselfStartsNoOther)
{
    TakeRig rig;
    rig.loadSample();
    rig.access.detachFromDocument(); // the view looks only when the test ticks it
    auto& record = rig.access.recordButton();

    rig.view.keyPressed (juce::KeyPress ('r', 0, 'r'));
    ASSERT_EQ (rig.recorder().getState(), PerformanceRecorderState::recording);
    ASSERT_TRUE (record.getToggleState());

    rig.recorderAccess.sampleLimit() = blockFrames;
    rig.recorder().pushBlock (tesseran::test::makeNoise (2, blockFrames, 6, 0.3f));
    rig.recorder().handleStopRequest();
    ASSERT_TRUE (rig.waitWhileFinalizing());
    ASSERT_EQ (rig.recorder().getState(), PerformanceRecorderState::finished);
    ASSERT_TRUE (record.getToggleState());

    tesseran::test::clickOn (record, { 10.0f, 10.0f });
    EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::finished);
    EXPECT_FALSE (record.getToggleState());
    EXPECT_EQ (ExternalDragButtonTestAccess::dragState (rig.access.takeButton()), DragFileState::ready);
    EXPECT_EQ (rig.access.currentTakeFile(), rig.recorder().getLastTakeFile());

    // The next press starts a take.
    tesseran::test::clickOn (record, { 10.0f, 10.0f });
    EXPECT_EQ (rig.recorder().getState(), PerformanceRecorderState::recording);
    EXPECT_TRUE (record.getToggleState());
}

TEST (RibbonTakes, ATakePickedFromTheHistoryStaysReady)
{
    TakeRig rig;
    rig.loadSample();
    const auto older = rig.recordTake (1);
    // Takes are told apart by their last-write time.
    older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (30));
    const auto newer = rig.recordTake (2);
    ASSERT_NE (older, newer);

    rig.access.tick();
    EXPECT_EQ (rig.access.currentTakeFile(), newer);

    const auto listed = PerformanceRecorder::getRecentTakes();
    ASSERT_EQ (listed.size(), 2);
    ASSERT_EQ (listed[1], older);

    // The menu lists the takes newest first, the current one ticked, and the folder.
    const auto menu = rig.access.takeHistoryMenu (listed);
    juce::PopupMenu::MenuItemIterator items (menu);
    juce::Array<int> ids;
    juce::StringArray texts;
    juce::Array<bool> ticked;

    while (items.next())
    {
        ids.add (items.getItem().itemID);
        texts.add (items.getItem().text);
        ticked.add (items.getItem().isTicked);
    }

    EXPECT_EQ (texts[0], "Recent performance takes");
    EXPECT_EQ (ids[1], 100);
    EXPECT_EQ (ids[2], 101);
    EXPECT_TRUE (ticked[1]);
    EXPECT_FALSE (ticked[2]);
    EXPECT_EQ (texts[2], describeTake (older));
    EXPECT_TRUE (texts[2].endsWith (juce::String (older.getSize() / 1024) + " KB"));
    EXPECT_EQ (ids.getLast(), 10);
    EXPECT_EQ (texts[texts.size() - 1], "Open Take Folder");

    // Picking the older take makes it current and ready, and the ticks keep it so.
    rig.access.openTake (101, listed);
    EXPECT_EQ (rig.access.currentTakeFile(), older);

    for (const auto state : { PerformanceRecorderState::finished, PerformanceRecorderState::idle, PerformanceRecorderState::failed })
    {
        SCOPED_TRACE (state);
        rig.recorderAccess.state() = state;

        for (int tick = 0; tick < 3; ++tick)
            rig.access.tick();

        EXPECT_EQ (ExternalDragButtonTestAccess::dragState (rig.access.takeButton()), DragFileState::ready);
        EXPECT_EQ (rig.access.takeButton().file, older.getFullPathName());
        EXPECT_EQ (rig.access.currentTakeFile(), older);
    }

    // A new take replaces it once.
    rig.recorderAccess.state() = PerformanceRecorderState::idle;
    const auto newest = rig.recordTake (3);
    rig.access.tick();
    EXPECT_EQ (rig.access.currentTakeFile(), newest);

    // Results that name nothing do nothing; an empty history says so.
    rig.access.openTake (105, listed);
    rig.access.openTake (0, listed);
    EXPECT_EQ (rig.access.currentTakeFile(), newest);

    const auto emptyMenu = rig.access.takeHistoryMenu ({});
    juce::PopupMenu::MenuItemIterator none (emptyMenu);
    ASSERT_TRUE (none.next());
    ASSERT_TRUE (none.next());
    EXPECT_EQ (none.getItem().itemID, 1);
    EXPECT_EQ (none.getItem().text, "No completed takes yet");
    EXPECT_FALSE (none.getItem().isEnabled);
}

//==============================================================================
TEST (RibbonTakes, SavingOffersTheTakeUnderItsNameAndCopiesIt)
{
    TemporaryFolder home;
    const tesseran::test::ScopedEnvironmentVariable homeVariable { "HOME", home.getFolder().getFullPathName() };
    TakeRig rig;
    tesseran::test::FakeFileDialogs dialogs;

    // No take: no dialog.
    rig.access.savePerformanceTake();
    EXPECT_EQ (dialogs.opened, 0);

    rig.loadSample();
    const auto take = rig.recordTake();
    rig.access.tick();

    tesseran::test::clickOn (rig.access.takeButton(), { 20.0f, 10.0f });
    ASSERT_EQ (dialogs.opened, 1);
    EXPECT_EQ (dialogs.lastRequest.title, "Save VANTIL performance take");
    EXPECT_EQ (dialogs.lastRequest.wildcard, "*.wav");
    EXPECT_EQ (dialogs.lastRequest.initialLocation.getFileName(), take.getFileName());
    EXPECT_NE (dialogs.lastRequest.flags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_NE (dialogs.lastRequest.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);

    // A home without a Music folder: the dialog starts in the home folder; once there is one, there.
    EXPECT_EQ (dialogs.lastRequest.initialLocation.getParentDirectory(), home.getFolder());
    const auto music = home.getFolder().getChildFile ("Music");
    ASSERT_TRUE (music.createDirectory().wasOk());
    rig.access.savePerformanceTake();
    EXPECT_EQ (dialogs.lastRequest.initialLocation, music.getChildFile (take.getFileName()));

    TemporaryFolder destination;
    const auto chosen = destination.getFile ("My take.wav");
    dialogs.lastHandler ({ chosen });
    EXPECT_EQ (bytesOf (chosen), bytesOf (take));
    EXPECT_TRUE (take.existsAsFile());
    EXPECT_EQ (destination.getNames(), juce::StringArray ("My take.wav"));

    // A cancelled dialog, or an answer after the view has gone, does nothing.
    rig.access.savePerformanceTake();
    dialogs.lastHandler ({});
    EXPECT_EQ (destination.getNames(), juce::StringArray ("My take.wav"));

    const auto openBefore = dialogs.open;

    {
        SpectralRibbonView closing (rig.processor);
        closing.setSize (945, 372);
        SpectralRibbonViewTestAccess (closing).savePerformanceTake();
        ASSERT_EQ (dialogs.open, openBefore + 1);
    }

    EXPECT_EQ (dialogs.open, openBefore);
    dialogs.lastHandler ({ destination.getFile ("Late.wav") });
    EXPECT_EQ (destination.getNames(), juce::StringArray ("My take.wav"));
}

TEST (RibbonTakes, AForcedWavNameReplacesAFileOnlyAfterAsking)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the question box needs a display (run under xvfb-run)";

    TakeRig rig;
    rig.loadSample();
    const auto take = rig.recordTake();
    TemporaryFolder folder;

    // A new name with another extension is saved as ".wav" without a question.
    rig.access.copyTakeTo (folder.getFile ("fresh.mp3"), take);
    EXPECT_TRUE (openAlerts().isEmpty());
    EXPECT_EQ (bytesOf (folder.getFile ("fresh.wav")), bytesOf (take));
    EXPECT_FALSE (folder.getFile ("fresh.mp3").exists());

    // The dialog asked about "keep.mp3", not "keep.wav", which is there: the view asks first.
    const auto keep = folder.getFile ("keep.wav");
    ASSERT_TRUE (keep.replaceWithText ("the user's own file"));
    rig.access.copyTakeTo (folder.getFile ("keep.mp3"), take);
    auto* question = waitForAlert();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (alertText (*question), "Save Performance Take. A file called \"keep.wav\" already exists.\n\nDo you want to replace it?");
    EXPECT_EQ (keep.loadFileAsString(), "the user's own file");

    answerAlert (*question, "Cancel");
    EXPECT_EQ (keep.loadFileAsString(), "the user's own file");

    rig.access.copyTakeTo (folder.getFile ("keep.mp3"), take);
    question = waitForAlert();
    ASSERT_NE (question, nullptr);
    answerAlert (*question, "Replace");
    EXPECT_EQ (bytesOf (keep), bytesOf (take));
    EXPECT_EQ (folder.getNames(), juce::StringArray ({ "fresh.wav", "keep.wav" }));

    // A ".wav" the dialog already asked about is replaced at once.
    ASSERT_TRUE (keep.replaceWithText ("again"));
    rig.access.copyTakeTo (keep, take);
    EXPECT_TRUE (openAlerts().isEmpty());
    EXPECT_EQ (bytesOf (keep), bytesOf (take));
}

TEST (RibbonTakes, AFailedSaveWarnsAndLeavesTheDestinationAsItWas)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the warning boxes need a display (run under xvfb-run)";

    TakeRig rig;
    rig.loadSample();
    const auto take = rig.recordTake();
    TemporaryFolder folder;

    // The rename is refused: the destination's name is a folder, which keeps its contents.
    const auto taken = folder.getFile ("taken.wav");
    ASSERT_TRUE (taken.createDirectory());
    ASSERT_TRUE (taken.getChildFile ("inside.txt").replaceWithText ("kept"));
    rig.access.copyTakeTo (taken, take);
    auto* warning = waitForAlert();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (alertText (*warning), "Save Performance Take. VANTIL could not copy the recorded WAV to that location.");
    EXPECT_EQ (taken.getChildFile ("inside.txt").loadFileAsString(), "kept");
    EXPECT_EQ (folder.getNames(), juce::StringArray ("taken.wav"));
    closeAlerts();

    // A folder that is not there: the same warning, nothing made.
    rig.access.copyTakeTo (folder.getFile ("missing/take.wav"), take);
    warning = waitForAlert();
    ASSERT_NE (warning, nullptr);
    EXPECT_TRUE (alertText (*warning).endsWith ("VANTIL could not copy the recorded WAV to that location."));
    EXPECT_FALSE (folder.getFile ("missing").exists());
    closeAlerts();

    // The take itself never moves.
    EXPECT_TRUE (take.existsAsFile());
}

TEST (RibbonTakes, ACopyTheDiskRefusesLeavesTheOldDestinationByteForByte)
{
    TemporaryFolder folder;
    const auto take = tesseran::test::writeFixtureWav (folder, "take.wav", tesseran::test::makeNoise (2, 48000, 8, 0.5f), rate);
    const auto destination = folder.getFile ("saved.wav");
    ASSERT_TRUE (destination.replaceWithText (juce::String::repeatedString ("old take ", 200)));
    const auto before = bytesOf (destination);

    // The file-size limit stops the copy's write part-way; the old file must stay, alone.
    const auto exitCode = tesseran::test::runUnderFileSizeLimit (16384, [&]
    {
        return copyTakeFile (take, destination).failed() ? 0 : 1;
    });

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (bytesOf (destination), before);
    EXPECT_EQ (folder.getNames(), juce::StringArray ({ "saved.wav", "take.wav" }));

    // The same copy without the limit replaces it whole.
    EXPECT_TRUE (copyTakeFile (take, destination).wasOk());
    EXPECT_EQ (bytesOf (destination), bytesOf (take));
    EXPECT_EQ (folder.getNames(), juce::StringArray ({ "saved.wav", "take.wav" }));

    // A take that cannot be read copies nothing.
    EXPECT_TRUE (copyTakeFile (folder.getFile ("gone.wav"), folder.getFile ("other.wav")).failed());
    EXPECT_FALSE (folder.getFile ("other.wav").exists());
    EXPECT_EQ (takeDestinationFor (folder.getFile ("a.mp3")), folder.getFile ("a.wav"));
    EXPECT_EQ (takeDestinationFor (folder.getFile ("b")), folder.getFile ("b.wav"));
}
