#include "editor/ribbon/SpectralRibbonView.h"

#include "core/processor/PluginProcessor.h"
#include "core/SampleDocument.h"
#include "core/TransportWords.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"
#include "editor/UiText.h"
#include "editor/ribbon/RibbonTempo.h"
#include "platform/FileManager.h"
#include "services/PerformanceRecorder.h"

#include <cmath>
#include <utility>

// The ribbon's transport row, keys, takes and tempo badge: the half of the view that drives the
// audition, records performance takes, hands them out and corrects the source tempo.
namespace tesseran::ui
{

namespace
{
    constexpr float keyStepOfVisible = 0.02f;
    constexpr int recentTakeLimit = 5;
    constexpr int firstTakeItem = 100, noTakesItem = 1, openTakeFolderItem = 10;

    const juce::Colour recordingColour { 0xff7c2634 };

    const juce::String readyTakeTooltip ("Recorded 24-bit WAV: drag into a DAW, or click to save");
    const juce::String initialTakeTooltip ("Finish recording first; then drag the take into a DAW or click to save");
    const juce::String recordTitle ("Record Performance");
    const juce::String keptPartHint ("Right-click TAKE to find it among the recent takes.");
} // namespace

void SpectralRibbonView::buildChildren()
{
    const auto setUp = [this] (juce::Button& button, const juce::String& text, const juce::String& title,
                               const juce::String& description, const juce::String& tooltip)
    {
        button.setButtonText (text);
        button.setTitle (title);
        button.setDescription (description);
        button.setTooltip (tooltip);
        button.setWantsKeyboardFocus (true);
        addAndMakeVisible (button);
    };

    setUp (playButton, glyph (0x25B6), "Play sample preview", {}, "Play the sample from the current audition position");
    setUp (pauseButton, glyph (0x2161), "Pause or resume sample preview", {}, "Pause or resume the sample (Space)");
    setUp (stopButton, glyph (0x25A0), "Stop sample preview", {}, "Stop sample preview and return to the Start marker (Home)");
    setUp (panicButton, glyph (0x25A0) + "  !", "Panic: immediately stop all sound", {}, "Immediately silence all voices and effects (Esc)");
    setUp (recordButton, glyph (0x25CF), "Record live performance",
           "Capture the exact processed output while changing knobs to a 24-bit WAV",
           "Record the live VANTIL output while performing controls (R)");

    takeButton.setCompactStyle();
    setUp (takeButton, takeButton.getButtonText(), "Drag or save recorded take",
           "Drag the completed performance WAV into a DAW, or click to save it", initialTakeTooltip);
    takeButton.setDragState (DragFileState::none, 0.0f);

    setUp (bpmButton, {}, "Detected source BPM and recommended PULSE rate", "Open tempo correction controls",
           "Click to correct the detected BPM. The starred PULSE menu item is recommended, not automatic.");
    bpmButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    bpmButton.setColour (juce::TextButton::buttonOnColourId, palette::accent.withAlpha ((juce::uint8) 31));
    bpmButton.setColour (juce::TextButton::textColourOffId, palette::accent.withAlpha ((juce::uint8) 224));

    playButton.onClick = [this] { processor.startPreview(); };
    pauseButton.onClick = [this] { processor.togglePreviewPause(); };
    stopButton.onClick = [this] { processor.stopPreview(); };
    panicButton.onClick = [this] { processor.panicPreview(); };
    recordButton.onClick = [this] { toggleRecording(); };

    takeButton.onClick = [this]
    {
        // A press that dragged the take out is not a click.
        if (! takeButton.dragGestureOccurred())
            savePerformanceTake();
    };
    takeButton.onRightClick = [this] { showTakeHistory(); };
    bpmButton.onClick = [this] { showBpmMenu(); };

    positionLabel.setTitle ("Audition position");
    positionLabel.setJustificationType (juce::Justification::centredRight);
    positionLabel.setFont (makeUiFont (11.0f));
    positionLabel.setColour (juce::Label::textColourId, palette::textMuted);
    addAndMakeVisible (positionLabel);
}

//==============================================================================
bool SpectralRibbonView::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();

    if (plain && key.isKeyCode (juce::KeyPress::spaceKey))
    {
        processor.togglePreviewPause();
        return true;
    }

    if (plain && key.isKeyCode (juce::KeyPress::escapeKey))
    {
        processor.panicPreview();
        return true;
    }

    if (plain && key.isKeyCode (juce::KeyPress::homeKey))
    {
        processor.stopPreview();
        return true;
    }

    // With Ctrl held, X11 may deliver a control character as the text: the key code tells it too.
    const auto character = key.getTextCharacter();
    const auto code = key.getKeyCode();

    if (character == 'r' || character == 'R' || code == 'r' || code == 'R')
    {
        toggleRecording();
        return true;
    }

    if (plain && (key.isKeyCode (juce::KeyPress::leftKey) || key.isKeyCode (juce::KeyPress::rightKey)))
    {
        const auto step = keyStepOfVisible * getVisibleSpan() * (key.isKeyCode (juce::KeyPress::leftKey) ? -1.0f : 1.0f);
        const auto position = processor.getPlaybackPosition();
        processor.playPreviewFrom (juce::jlimit (0.0f, 1.0f, (std::isfinite (position) ? position : 0.0f) + step));
        return true;
    }

    return false;
}

//==============================================================================
void SpectralRibbonView::updateTransportButtons()
{
    const auto state = processor.getTransportState();
    playButton.setToggleState (state == TransportState::playing, juce::dontSendNotification);
    pauseButton.setToggleState (state == TransportState::paused, juce::dontSendNotification);
}

void SpectralRibbonView::updateRecordAndTake()
{
    auto& recorder = processor.getPerformanceRecorder();
    const auto state = recorder.getState();
    const auto lastTake = recorder.getLastTakeFile();

    // The take's outcome is told once it is known, against the last take kept before it.
    if (state == PerformanceRecorderState::recording || state == PerformanceRecorderState::finalizing)
        if (! lastTakeBeforeOutcome.has_value())
            lastTakeBeforeOutcome = lastTake;

    if (state == PerformanceRecorderState::recording)
    {
        recordButton.setButtonText (glyph (0x25A0) + " " + formatElapsed (recorder.getRecordedSeconds()));
        recordButton.setToggleState (true, juce::dontSendNotification);
        recordButton.setColour (juce::TextButton::buttonColourId, recordingColour);
        takeButton.setDragState (DragFileState::none, 0.0f);
        return;
    }

    recordButton.setButtonText (state == PerformanceRecorderState::finalizing ? juce::String ("...") : glyph (0x25CF));
    recordButton.setToggleState (false, juce::dontSendNotification);
    recordButton.removeColour (juce::TextButton::buttonColourId);

    if (state == PerformanceRecorderState::finalizing)
    {
        takeButton.setDragState (DragFileState::preparing, 0.0f);
        return;
    }

    // A take that the disk refused says so in a warning, as a start that the disk refuses does.
    const auto diskRefused = state == PerformanceRecorderState::failed && recorder.diskRefusedLastTake();

    if (const auto before = std::exchange (lastTakeBeforeOutcome, std::nullopt); before.has_value() && diskRefused)
        warnOfDiskRefusal (lastTake != *before);

    // A new finished take replaces the current one exactly once; a take picked from the history
    // stays current until then.
    if (state == PerformanceRecorderState::finished && usableTakes.isUsable (lastTake)
        && lastTake.getFullPathName() != lastSeenTakeFile.getFullPathName())
    {
        lastSeenTakeFile = lastTake;
        currentTakeFile = lastTake;
    }

    // The button follows the recorder: ready after a finished take, failed after a failed one, until
    // the next recording or a take picked from the history. A failed recording must not pass for the
    // take before it, unless a warning has told it: one that the disk refused leaves the take before
    // ready, as a start that the disk refuses does.
    const auto ready = usableTakes.isUsable (currentTakeFile)
                    && (state == PerformanceRecorderState::finished || takePickedFromHistory || diskRefused);

    if (ready)
        takeButton.file = currentTakeFile.getFullPathName();

    if (state == PerformanceRecorderState::finished)
    {
        const auto dropped = recorder.getDroppedBlockCount();
        takeButton.setTooltip (dropped != 0 && currentTakeFile == lastTake
                                   ? "Take completed with " + juce::String (dropped) + " dropped audio blocks; click to save or record again"
                                   : readyTakeTooltip);
        takeButton.setDragState (ready ? DragFileState::ready : DragFileState::none, 0.0f);
    }
    else if (state == PerformanceRecorderState::failed)
    {
        takeButton.setTooltip (ready ? readyTakeTooltip : recorder.getLastError());
        takeButton.setDragState (ready ? DragFileState::ready : DragFileState::failed, 0.0f);
    }
    else
    {
        takeButton.setDragState (ready ? DragFileState::ready : DragFileState::none, 0.0f);
    }
}

void SpectralRibbonView::updateTempoBadge()
{
    const auto sample = processor.getSampleDocument().getSample();
    const SourceTempo tempo { sample != nullptr, processor.getSourceBpmOverride(), processor.getDetectedSourceBpm(),
                              sample != nullptr ? sample->tempoConfidence : 0.0f };
    bpmButton.setButtonText (tempoBadgeText (tempo, getWidth() >= wideRibbonWidth));
}

//==============================================================================
void SpectralRibbonView::toggleRecording()
{
    const auto state = processor.getPerformanceRecorder().getState();

    // The press answers what the button shows: on a take shown recording it is a stop, and it starts
    // no take when that one has ended by itself (at its limit, or refused by the disk) since the
    // button last looked. The button then shows what the recorder is doing.
    if (state == PerformanceRecorderState::recording || recordButton.getToggleState())
    {
        if (state == PerformanceRecorderState::recording)
            processor.stopPerformanceTake();

        updateRecordAndTake();
        return;
    }

    if (state == PerformanceRecorderState::finalizing)
        return;

    const auto started = processor.startPerformanceTake();

    if (started.failed())
    {
        alerts.showWarning (recordTitle, asSentence (started.getErrorMessage()));
        return;
    }

    takePickedFromHistory = false;
    updateRecordAndTake();

    // A take records what is heard, so the preview starts with it (resuming when paused).
    if (processor.getTransportState() != TransportState::playing)
        processor.startPreview();
}

void SpectralRibbonView::warnOfDiskRefusal (bool partKept)
{
    // The recorder's failures are bare phrases (a tooltip shows them as they are); in the box each
    // ends as a sentence, before the hint that follows it.
    const auto failure = asSentence (processor.getPerformanceRecorder().getLastError());
    alerts.showWarning (recordTitle, partKept ? failure + "\n\n" + keptPartHint : failure);
}

void SpectralRibbonView::savePerformanceTake()
{
    const auto take = usableTakes.isUsable (currentTakeFile) ? currentTakeFile
                                                              : processor.getPerformanceRecorder().getLastTakeFile();

    if (! usableTakes.isUsable (take))
        return;

    takeChooser = openFileDialog (*this, performanceTakeDialog (initialFileIn (juce::File::userMusicDirectory, take.getFileName())),
                                  [safeThis = juce::Component::SafePointer<SpectralRibbonView> (this), take] (const juce::Array<juce::File>& chosen)
                                  {
                                      if (safeThis != nullptr && ! chosen.isEmpty())
                                          safeThis->copyTakeTo (chosen.getFirst(), take);
                                  });
}

void SpectralRibbonView::copyTakeTo (const juce::File& chosen, const juce::File& take)
{
    const auto destination = takeDestinationFor (chosen);

    if (destination == juce::File())
        return;

    // The dialog warned about the name the user typed, not about the ".wav" one put in its place.
    if (destination != chosen && destination.exists())
    {
        alerts.askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Save Performance Take",
                            "A file called \"" + destination.getFileName() + "\" already exists.\n\nDo you want to replace it?",
                            "Replace", "Cancel",
                            [safeThis = juce::Component::SafePointer<SpectralRibbonView> (this), take, destination] (int result)
                            {
                                if (safeThis != nullptr && result == 1)
                                    safeThis->writeTakeCopy (take, destination);
                            });
        return;
    }

    writeTakeCopy (take, destination);
}

void SpectralRibbonView::writeTakeCopy (const juce::File& take, const juce::File& destination)
{
    // The take itself stays in the take folder whatever happens here.
    const auto copied = copyTakeFile (take, destination);

    if (copied.failed())
        alerts.showWarning ("Save Performance Take", copied.getErrorMessage());
}

void SpectralRibbonView::showTakeHistory()
{
    const auto takes = PerformanceRecorder::getRecentTakes();

    showMenuFor (buildTakeHistoryMenu (takes), takeButton,
                 [safeThis = juce::Component::SafePointer<SpectralRibbonView> (this), takes] (int result)
                 {
                     if (safeThis != nullptr)
                         safeThis->openTake (result, takes);
                 });
}

juce::PopupMenu SpectralRibbonView::buildTakeHistoryMenu (const juce::Array<juce::File>& takes) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Recent performance takes");

    if (takes.isEmpty())
        menu.addItem (noTakesItem, "No completed takes yet", false, false);

    for (int i = 0; i < juce::jmin (takes.size(), recentTakeLimit); ++i)
        menu.addItem (firstTakeItem + i, describeTake (takes[i]), true,
                      takes[i].getFullPathName() == currentTakeFile.getFullPathName());

    menu.addSeparator();
    menu.addItem (openTakeFolderItem, "Open Take Folder");
    return menu;
}

void SpectralRibbonView::openTake (int result, const juce::Array<juce::File>& listedTakes)
{
    if (result == openTakeFolderItem)
    {
        const auto folder = PerformanceRecorder::getTakeCacheFolder();

        if (! folder.isDirectory())
            return;

        if (const auto opened = openFolderInFileManager (folder); opened.failed())
            alerts.showWarning ("Open Take Folder", opened.getErrorMessage());

        return;
    }

    const auto index = result - firstTakeItem;

    if (index < 0 || index >= juce::jmin (listedTakes.size(), recentTakeLimit))
        return;

    currentTakeFile = listedTakes[index];
    takePickedFromHistory = true;
    takeButton.file = currentTakeFile.getFullPathName();
    takeButton.setTooltip (readyTakeTooltip);
    takeButton.setDragState (DragFileState::ready, 0.0f);
}

//==============================================================================
void SpectralRibbonView::showBpmMenu()
{
    const auto detected = processor.getDetectedSourceBpm();
    const auto overridden = processor.getSourceBpmOverride();
    const auto current = tempoInForce (detected, overridden);

    showMenuFor (buildBpmMenu (detected, overridden), bpmButton,
                 [safeThis = juce::Component::SafePointer<SpectralRibbonView> (this), current] (int result)
                 {
                     if (safeThis != nullptr)
                         safeThis->handleBpmMenuResult (result, current);
                 });
}

void SpectralRibbonView::handleBpmMenuResult (int result, double tempoWhenOpened)
{
    // Halving and doubling start from the tempo in force when the menu opened, so they repeat.
    switch (result)
    {
        case BpmMenuItem::useDetected: processor.setSourceBpmOverride (0.0); break;
        case BpmMenuItem::halfTime:    processor.setSourceBpmOverride (tempoWhenOpened * 0.5); break;
        case BpmMenuItem::doubleTime:  processor.setSourceBpmOverride (tempoWhenOpened * 2.0); break;
        case BpmMenuItem::enterBpm:    showManualBpmDialog (tempoWhenOpened); break;
        default: break;
    }
}

void SpectralRibbonView::showManualBpmDialog (double initialBpm)
{
    auto window = std::make_unique<juce::AlertWindow> ("Correct Source BPM", "Enter the sample's original tempo (30-300 BPM).",
                                                       juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("bpm", initialBpm > 0.0 ? formatFixed (initialBpm, 1) : juce::String ("120.0"), "BPM");
    window->addButton ("Apply", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The result handler runs before the framework deletes the window, and never once the view went.
    const juce::Component::SafePointer<juce::AlertWindow> dialog (window.get());
    alerts.show (std::move (window), [this, dialog] (int result)
    {
        if (result == 1 && dialog != nullptr)
            applyManualBpm (dialog->getTextEditorContents ("bpm"));
    });
}

void SpectralRibbonView::applyManualBpm (const juce::String& typed)
{
    if (const auto bpm = parseManualBpm (typed))
        processor.setSourceBpmOverride (*bpm);
    else
        alerts.showWarning ("Correct Source BPM", "Enter a BPM between 30 and 300.");
}

} // namespace tesseran::ui
