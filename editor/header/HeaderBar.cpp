/*
 * Runs the editor's top bar: preset browsing, favouriting and saving, sample import, manual
 * render, reset, a settings menu, a level meter and a drag button for a WAV prepared in the
 * background. One timer drives the changing parts. Every tick it feeds the meter and follows the
 * manual render; every ticksPerWavCheck ticks it follows the state's preset and plans the instant
 * WAV again, which moves through pending, ready, failed, job and approved keys. Dialog and menu
 * callbacks capture a SafePointer to the header, and the destructor stops the timer and closes
 * dialogs first. computeHeaderLayout serves both paint and resized.
 */
#include "editor/header/HeaderBar.h"

#include "core/ParameterIds.h"
#include "core/processor/DiagnosticFacts.h"
#include "core/processor/OfflineRender.h"
#include "core/processor/PluginProcessor.h"
#include "core/StateIds.h"
#include "editor/header/RenderSettingsPanel.h"
#include "editor/LayoutSlicers.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"
#include "editor/StyleProperties.h"
#include "editor/UiText.h"
#include "resources/Wordmark.h"
#include "services/LogFile.h"

#include <array>
#include <cmath>
#include <utility>

namespace tesseran::ui
{

namespace
{
    // The render button shows the first glyph when idle. While a manual render runs it shows the
    // second glyph followed by the percentage done.
    const juce::String renderGlyph = glyph (0x2193), cancelGlyph = glyph (0x00d7);

    // Each scale's menu item ID is firstScaleItemId plus its index here, and applySettingsChoice
    // maps IDs back the same way.
    constexpr std::array<float, 6> settingsMenuScales { 0.7f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
    // A menu scale is ticked when the stored scale lies within this distance of it; a stored scale
    // between two menu values ticks none.
    constexpr float scaleTickTolerance = 0.01f;

    // Layout: 18 px margins, controls 36 high; the wordmark's zone and the right-hand cluster.
    constexpr int margin = 18, controlHeight = 36, wordmarkZoneWidth = 190;
    // The logo slot is 13% of the width, held between 145 and 190. At width 1536 that is 19968 /
    // 100 = 199, clamped to 190; at 1000 it is 130, raised to 145.
    constexpr int minimumLogoWidth = 145, maximumLogoWidth = 190, logoPercent = 13;
    // The right-hand cluster takes 42% of what the logo leaves, held between 368 and 430 but never
    // more than is left.
    constexpr int clusterPercent = 42, minimumClusterWidth = 368, maximumClusterWidth = 430;
    constexpr int arrowWidth = 34, arrowGap = 5, favouriteGap = 6, favouriteWidth = 36, browserGap = 12;
    // The preset box takes what the row still has after the arrows and star, less
    // presetBoxReserve, held between 150 and 520.
    constexpr int presetBoxReserve = 76, minimumPresetBoxWidth = 150, maximumPresetBoxWidth = 520, saveGap = 10, saveWidth = 64;
    // The meter narrows from 110 to 76 pixels on a header narrower than 1280.
    constexpr int meterTop = 11, meterHeight = 14, wideMeterWidth = 110, narrowMeterWidth = 76, wideMeterFromWidth = 1280;
    constexpr int clusterEndReserve = 10, clusterGap = 8, importWidth = 38, renderWidth = 38, resetWidth = 38, settingsWidth = 42;
    // The WAV button narrows from 100 to 76 pixels on a header narrower than 1180.
    constexpr int wideWavWidth = 100, narrowWavWidth = 76, wideWavFromWidth = 1180;

    const juce::String firstWavTooltip ("Preparing an 8-bar 24-bit WAV. Drag when ready; click or right-click for export settings.");
    const juce::String noSampleWavTooltip ("Load a source sample to prepare a processed WAV.");
    // This text is appended right after the byte size in the WAV tooltip, which is why it starts
    // with a full stop.
    const juce::String readyWavAdvice (". Drag when ready; click or right-click for settings.");

    // The end of the tooltip of a WAV that waits for the user's word: the render settings shorten it,
    // the stretched length with MAX LENGTH.
    juce::String longWavAdvice (const ExportRequest& request)
    {
        return juce::String (". Long: drag to render it anyway; click or right-click to ")
               + (request.lengthMode() == ExportLength::stretched ? "cap it with MAX LENGTH." : "shorten it.");
    }

    int logoWidthFor (int width) noexcept
    {
        return juce::jlimit (minimumLogoWidth, maximumLogoWidth, width * logoPercent / 100);
    }

    // The local date in year-month-day form, used in the default export and report file names.
    juce::String todayText()
    {
        return juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    }

    // When the state has no parameter with that ID, the fallback text stands in its place.
    juce::String currentValueText (TesseranAudioProcessor& processor, const char* parameterID, const juce::String& fallback)
    {
        if (auto* parameter = processor.getValueTreeState().getParameter (parameterID))
            return parameter->getCurrentValueAsText();

        return fallback;
    }

    // Each described control also takes keyboard focus, so it can be reached without the mouse.
    void describeControl (juce::Component& control, const juce::String& title, const juce::String& description)
    {
        control.setTitle (title);
        control.setDescription (description);
        control.setWantsKeyboardFocus (true);
    }

    // An empty text keeps the text the button already has; the WAV button's text comes from the
    // constructor. Symbol buttons get both the symbol and the quiet style.
    void describeButton (juce::TextButton& button, const juce::String& text, const juce::String& title,
                         const juce::String& description, const juce::String& tooltip, bool symbol)
    {
        if (text.isNotEmpty())
            button.setButtonText (text);

        describeControl (button, title, description);
        button.setTooltip (tooltip);

        if (symbol)
        {
            style::set (button, style::symbolButton);
            style::set (button, style::quietButton);
        }
    }
} // namespace

//==============================================================================
HeaderLayout computeHeaderLayout (int width, int height) noexcept
{
    HeaderLayout layout;
    // Controls are centred vertically: at height 72, y = (72 − 36) / 2 = 18.
    const auto y = (height - controlHeight) / 2;
    const auto innerWidth = juce::jmax (width - 2 * margin, 0);
    // The logo slot never exceeds the inner width; what it leaves is split between the preset row
    // and the cluster.
    const auto logoWidth = juce::jmin (innerWidth, logoWidthFor (width));
    auto remaining = innerWidth - logoWidth;

    // The wordmark box starts at the margin. It is the logo width less both margins, so at width
    // 1536 and height 72 it is 154 × 36.
    layout.wordmark = { margin, margin, juce::jmax (juce::jmin (width, logoWidthFor (width)) - 2 * margin, 0),
                        juce::jmax (height - 2 * margin, 0) };

    // At width 1536, the inner width is 1500 and 1310 remains after the logo; 42% of that is 550,
    // clamped to 430, which leaves 880 for the preset row.
    const auto clusterWidth = juce::jmin (remaining, juce::jlimit (minimumClusterWidth, maximumClusterWidth,
                                                                   remaining * clusterPercent / 100));
    const auto clusterEnd = width - margin;
    remaining -= clusterWidth;

    // The preset row starts right after the logo slot and gets the width that the cluster leaves.
    HorizontalSlicer left (margin + logoWidth, remaining);
    layout.previous = left.take (arrowWidth, y, controlHeight);
    left.skip (arrowGap);
    layout.next = left.take (arrowWidth, y, controlHeight);
    left.skip (favouriteGap);
    layout.favourite = left.take (favouriteWidth, y, controlHeight);
    left.skip (browserGap);
    layout.presetBox = left.take (juce::jlimit (minimumPresetBoxWidth, maximumPresetBoxWidth, left.getRemaining() - presetBoxReserve),
                                  y, controlHeight);
    left.skip (saveGap);
    layout.save = left.take (saveWidth, y, controlHeight);

    // The meter sits at the cluster's right end, 11 pixels below the controls' top, and is never
    // wider than the cluster.
    const auto meterWidth = juce::jmin (clusterWidth, width >= wideMeterFromWidth ? wideMeterWidth : narrowMeterWidth);
    layout.meter = { clusterEnd - meterWidth, y + meterTop, meterWidth, meterHeight };

    const auto rest = clusterWidth - meterWidth;
    // The buttons fill the cluster to the left of the meter, keeping up to 10 pixels free before
    // it. At 1536 that is 430 − 110 = 320, less 10, giving 310.
    HorizontalSlicer right (clusterEnd - clusterWidth, rest - juce::jmin (rest, clusterEndReserve));
    layout.importButton = right.take (importWidth, y, controlHeight);
    right.skip (clusterGap);
    layout.wav = right.take (width >= wideWavFromWidth ? wideWavWidth : narrowWavWidth, y, controlHeight);
    right.skip (clusterGap);
    layout.render = right.take (renderWidth, y, controlHeight);
    right.skip (clusterGap);
    layout.reset = right.take (resetWidth, y, controlHeight);
    right.skip (clusterGap);
    layout.settings = right.take (settingsWidth, y, controlHeight);
    return layout;
}

//==============================================================================
HeaderBar::HeaderBar (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse),
      renderExportManager (createOfflineProcessorRenderer),
      instantExportManager (createOfflineProcessorRenderer),
      wavButton ("WAV " + glyph (0x2197))
{
    // A wordmark that fails to parse leaves wordmark null, and paint then draws none.
    if (const auto svg = juce::parseXML (resources::wordmarkSvg))
        wordmark = juce::Drawable::createFromSVG (*svg);

    // The star toggles its own state on a click, so toggleFavourite reads the wanted state from
    // the button itself.
    favouriteButton.setClickingTogglesState (true);

    describeButton (previousButton, glyph (0x2039), "Previous preset", "Load the previous preset", "Previous preset", true);
    describeButton (nextButton, glyph (0x203a), "Next preset", "Load the next preset", "Next preset", true);
    describeButton (favouriteButton, glyph (0x2606), "Favorite preset", "Add or remove this preset from favorites",
                    "Favorite preset", true);
    describeButton (saveButton, {}, "Save preset", "Save the current VANTIL state as a preset", "Save preset", false);
    describeControl (presetBox, "Preset browser", "Choose a factory or user preset");
    describeButton (importButton, {}, "Import sample", "Load or replace the source audio", "Import audio sample", true);
    describeButton (renderButton, renderGlyph, "Render audio", "Open manual render or cancel the active render",
                    "Render audio to a WAV file", true);
    describeButton (resetButton, glyph (0x21ba), "Reset transformation", "Reset processing while keeping the loaded sample",
                    "Reset transformation; keep sample", true);
    describeButton (settingsButton, {}, "Settings", "Open VANTIL settings and diagnostics", "Settings and diagnostics", true);
    describeButton (wavButton, {}, "Drag processed WAV", "Drag the prepared processed WAV into a compatible DAW",
                    firstWavTooltip, false);

    previousButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (1); };
    favouriteButton.onClick = [this] { toggleFavourite(); };
    saveButton.onClick = [this] { showSaveDialog(); };
    // This runs for a user's choice and for stepPreset's synchronous selection. The check skips a
    // selection of -1, which means nothing is selected; refreshPresetList and showCurrentPreset
    // change the box without notification, so they load nothing.
    presetBox.onChange = [this]
    {
        const auto index = presetBox.getSelectedItemIndex();

        if (index >= 0 && index < (int) presets.size())
            loadPresetAt (index);
    };
    importButton.onClick = [this] { if (onImportSample) onImportSample(); };
    renderButton.onClick = [this] { showRenderDialog(); };
    resetButton.onClick = [this] { showResetConfirmation(); };
    settingsButton.onClick = [this] { showSettings(); };

    // A click that ended a drag is no click; a failed WAV is tried again on the user's word.
    wavButton.onClick = [this]
    {
        if (! wavButton.dragGestureOccurred())
            openRenderDialogFromWavButton();
    };
    wavButton.onRightClick = [this] { openRenderDialogFromWavButton(); };
    wavButton.onNotReady = [this] { requestInstantWav(); };

    for (auto* control : std::initializer_list<juce::Component*> { &previousButton, &nextButton, &favouriteButton, &saveButton,
                                                                    &presetBox, &meter, &importButton, &renderButton,
                                                                    &resetButton, &settingsButton, &wavButton })
        addAndMakeVisible (control);

    // Fills the box and selects the preset that the current state names, before the first tick.
    refreshPresetList();
    // Each tick feeds the meter and the render button; the slower checks run every
    // ticksPerWavCheck ticks.
    startTimer (timerIntervalMs);
}

HeaderBar::~HeaderBar()
{
    // Stopped first, so no tick reaches members while the header is torn down.
    stopTimer();
    // Closing the alerts expires their handlers, so no answer reaches a header that is going.
    alerts.closeAll();
    fileChooser.reset();

    // Only one menu can be open at a time, and while the header goes it is the settings menu.
    if (settingsMenuOpen)
        juce::PopupMenu::dismissAllActiveMenus();

    // The render manager cancels the job when it goes and leaves no partial file behind.
    if (renderExportManager.getState() == ExportState::running)
        writeLogLine ("Manual WAV render cancelled because the window closed");
}

//==============================================================================
void HeaderBar::timerCallback()
{
    // Each tick shows the highest peak since the one before.
    const auto peaks = processor.takeOutputPeaks();
    meter.setLevels (peaks.left, peaks.right);

    followManualRender();

    // The preset and WAV checks run only on every ticksPerWavCheck-th tick; tickCount then starts
    // again from zero.
    if (++tickCount >= ticksPerWavCheck)
    {
        tickCount = 0;
        followStatePreset();
        prepareInstantWav();
    }
}

void HeaderBar::followManualRender()
{
    const auto state = renderExportManager.getState();
    const auto running = state == ExportState::running;

    // While a render runs, its progress shows as a whole percentage: a progress of 0.425 shows 43,
    // since 42.5 rounds away from zero.
    renderButton.setButtonText (running ? cancelGlyph + juce::String (roundHalfAwayFromZero (renderExportManager.getProgress() * 100.0))
                                        : renderGlyph);

    // A render that fails (a full disk, a folder that cannot be written) must not pass for done; a
    // finished render and one the user cancelled need no word.
    if (manualRenderRunning && state == ExportState::failed)
        reportManualRenderFailure (renderExportManager.getMessage());

    // Keeping this tick's running state means a failure is reported only on the first tick that
    // sees a render which was running end in failure, so it is reported once.
    manualRenderRunning = running;
}

void HeaderBar::reportManualRenderFailure (const juce::String& message)
{
    writeLogLine ("Manual WAV render failed: " + message);
    alerts.showWarning ("Render", message);
}

void HeaderBar::openRenderDialogFromWavButton()
{
    // Clearing the failed key lets the next check start the WAV again instead of showing the
    // failure.
    failedWavKey.clear();

    // As the render button does: while a manual render runs, the click cancels it.
    showRenderDialog();
}

//==============================================================================
HeaderBar::InstantWav HeaderBar::planInstantWav()
{
    InstantWav wav;
    // The stored export settings take the host's current tempo before planning.
    wav.request = withHostTempo (processor.readExportSettings(), processor.getTransportSnapshot());
    wav.snapshot = processor.createExportSnapshot();
    wav.plan = AudioExportManager::planExport (wav.snapshot, wav.request);

    // Only a valid plan gets a cache key computed.
    if (wav.plan.valid)
        wav.key = AudioExportManager::exportCacheKey (wav.snapshot, wav.request);

    return wav;
}

void HeaderBar::requestInstantWav()
{
    failedWavKey.clear();
    const auto wav = planInstantWav();

    // A long WAV asks once per key. After approval, approvedLongWavKey lets prepareInstantWav
    // render it; a new sound or new settings give a new key and ask again.
    if (wav.plan.valid && isLongInstantWav (wav.request, wav.plan) && wav.key != approvedLongWavKey)
    {
        // The question may be answered after the header is gone, so the handler holds a
        // SafePointer.
        const juce::Component::SafePointer<HeaderBar> header (this);

        askAboutLongRender (wav.request, wav.plan, [header, key = wav.key]
        {
            if (header == nullptr)
                return;

            header->approvedLongWavKey = key;
            header->prepareInstantWav();
        });
        return;
    }

    prepareInstantWav();
}

void HeaderBar::prepareInstantWav()
{
    auto [request, snapshot, plan, key] = planInstantWav();

    // Without a valid plan (the tooltip says a source sample is missing), any running job is
    // cancelled and the button shows nothing to drag.
    if (! plan.valid)
    {
        if (instantExportManager.getState() == ExportState::running)
            instantExportManager.cancel();

        wavButton.setDragState (DragFileState::none, 0.0f);
        wavButton.setTooltip (noSampleWavTooltip);
        pendingWavKey.clear();
        return;
    }

    // A long WAV that the user has not approved for this key gets the long advice and is never
    // started below.
    const auto waitsForTheUser = isLongInstantWav (request, plan) && key != approvedLongWavKey;
    wavButton.setTooltip ("Processed WAV: " + formatDuration (plan.totalSeconds) + ", " + RenderSettingsPanel::wavFormatName (request)
                          + ", " + formatByteSize (plan.estimatedBytes) + (waitsForTheUser ? longWavAdvice (request) : readyWavAdvice));

    // A new sound or new settings: nothing renders until a later check sees the same key, so that a
    // sound still being shaped is not rendered over and over.
    if (key != pendingWavKey)
    {
        pendingWavKey = key;

        if (instantExportManager.getState() == ExportState::running)
            instantExportManager.cancel();

        // Shows outdated when a WAV for an earlier key is still there to drag, and preparing
        // otherwise. For example, if one check sees key B first, B becomes pending and nothing
        // starts; the next check that still sees B goes on below.
        wavButton.setDragState (readyWavKey.isNotEmpty() ? DragFileState::outdated : DragFileState::preparing, 0.0f);
        return;
    }

    // The failure of the last job belongs to its key alone; it is noted once.
    if (instantExportManager.getState() == ExportState::failed && instantJobKey.isNotEmpty())
    {
        // std::exchange empties instantJobKey, so later checks do not log the same failure again.
        failedWavKey = std::exchange (instantJobKey, {});
        writeLogLine ("Instant WAV preparation failed: " + instantExportManager.getMessage());
    }

    // The cache file is named from the key and the default export name, so a finished job is found
    // again on the disk.
    const auto file = AudioExportManager::exportCacheFile (key, makeDefaultExportName());

    // A usable file on the disk wins over any job state; usableWavs reopens it only once it has
    // changed.
    if (usableWavs.isUsable (file))
    {
        readyWavKey = key;
        wavButton.file = file.getFullPathName();
        wavButton.setDragState (DragFileState::ready, 0.0f);
        return;
    }

    if (instantExportManager.getState() == ExportState::running)
    {
        wavButton.setDragState (DragFileState::progress, instantExportManager.getProgress());
        return;
    }

    // A key that failed waits for a click, a right-click or a not-ready drag, each of which clears
    // failedWavKey, instead of being retried on every check.
    if (key == failedWavKey)
    {
        wavButton.setDragState (DragFileState::failed, 0.0f);
        return;
    }

    // As long as a manual render that asks first: nothing is written until the user says so.
    if (waitsForTheUser)
    {
        wavButton.setDragState (DragFileState::none, 0.0f);
        return;
    }

    // The job writes straight to the cache file, so once it is done a later check finds it through
    // isUsable.
    request.destination = file;
    const auto started = instantExportManager.start (std::move (snapshot), std::move (request));

    if (started.failed())
    {
        failedWavKey = key;
        wavButton.setDragState (DragFileState::failed, 0.0f);
        writeLogLine ("Instant WAV preparation failed: " + started.getErrorMessage());
        return;
    }

    // instantJobKey ties a later failed state to this key.
    instantJobKey = key;
    wavButton.setDragState (DragFileState::progress, 0.0f);
    writeLogLine ("Instant WAV preparation started");
}

juce::String HeaderBar::makeDefaultExportName() const
{
    const auto engine = currentValueText (processor, pid::globalEngine, "Sound");
    // Pattern 1 stands when the state has no pulse pattern parameter.
    auto pattern = 1;

    if (processor.getValueTreeState().getParameter (pid::pulsePattern) != nullptr)
        pattern = roundHalfAwayFromZero (getParameterValue (processor, pid::pulsePattern));

    // Pattern 3 gives "_Pattern03_", followed by today's date.
    return "VANTIL_" + engine + "_Pattern" + juce::String (pattern).paddedLeft ('0', 2) + "_" + todayText();
}

//==============================================================================
void HeaderBar::refreshPresetList()
{
    presets = presetLibrary.listPresets();
    presetBox.clear (juce::dontSendNotification);

    // Item IDs are the row plus 1, because a ComboBox ID of 0 means no selection;
    // showCurrentPreset and stepPreset depend on that offset.
    for (size_t index = 0; index < presets.size(); ++index)
        presetBox.addItem ((presets[index].factory ? "Factory / " : "User / ") + presets[index].name, (int) index + 1);

    // A save (here or in another instance) can move every row, so a step goes on from the shown one
    // again.
    showStatePreset();
}

void HeaderBar::showStatePreset()
{
    // The preset is known by the ID that the state's preset metadata names: a state that came from no
    // preset, or from one that is no longer listed, shows none. A step goes on from it.
    shownStatePresetId = processor.readPresetId();
    // Resetting triedPresetIndex makes the next step start from the shown row.
    triedPresetIndex = -1;
    // This is -1 when the ID is empty or not in the list.
    currentPresetIndex = findPresetRow (shownStatePresetId);
    showCurrentPreset();
}

void HeaderBar::followStatePreset()
{
    // A host that restores a session while the window is open (an A/B compare, an undo) brings the
    // preset its state came from.
    if (processor.readPresetId() != shownStatePresetId)
        showStatePreset();
}

void HeaderBar::showCurrentPreset()
{
    const auto inList = currentPresetIndex >= 0 && currentPresetIndex < (int) presets.size();

    // ID 0 clears the box's selection.
    presetBox.setSelectedId (inList ? currentPresetIndex + 1 : 0, juce::dontSendNotification);
    favouriteButton.setToggleState (inList && presets[(size_t) currentPresetIndex].favourite, juce::dontSendNotification);
}

int HeaderBar::findPresetRow (const juce::String& presetId) const
{
    if (presetId.isEmpty())
        return -1;

    for (size_t index = 0; index < presets.size(); ++index)
        if (presets[index].id == presetId)
            return (int) index;

    return -1;
}

void HeaderBar::stepPreset (int delta)
{
    const auto rows = (int) presets.size();

    if (rows == 0)
        return;

    // A step moves on from the row last tried, loaded or not, so that a preset that fails to load is
    // passed over rather than tried again; with no row shown, the next is the first and the previous
    // the last.
    const auto tried = triedPresetIndex >= 0 && triedPresetIndex < rows ? triedPresetIndex : currentPresetIndex;
    // With no row shown, a step forward starts from the last row so that it wraps to the first,
    // and a step back starts from row 0 so that it wraps to the last.
    const auto from = tried >= 0 ? tried : (delta > 0 ? rows - 1 : 0);
    // C++ keeps the sign of %, hence the added rows: with 5 rows, wrap(-1) = (−1 + 5) % 5 = 4.
    const auto wrap = [rows] (int row) { return (row % rows + rows) % rows; };
    auto target = wrap (from + delta);

    // Back from a row that failed onto the loaded one, which the box shows: selecting it again would
    // change nothing, so the step goes on past it, as the box suggests.
    if (target == currentPresetIndex && from != currentPresetIndex)
        target = wrap (target + delta);

    // The synchronous notification runs the box's onChange at once, which loads the target row.
    presetBox.setSelectedId (target + 1, juce::sendNotificationSync);
}

void HeaderBar::loadPresetAt (int index)
{
    if (index < 0 || index >= (int) presets.size())
        return;

    // Recorded before loading, so that even a failure moves the next step past this row.
    triedPresetIndex = index;
    const auto row = presets[(size_t) index];
    juce::MemoryBlock current, state;
    processor.getStateInformation (current);

    // A factory preset is built from the default state with the current state passed in; a user
    // preset is read from its row by the library.
    auto loaded = row.factory ? PresetLibrary::applyFactoryPreset (row.id, processor.getDefaultState(), current, state)
                              : presetLibrary.loadPreset (row, state);

    // A state the processor refuses (a newer schema, no parameters) changed nothing: to the user it is
    // a broken preset like any other.
    const auto apply = [this, &state] { return processor.applyPresetState (state.getData(), (int) state.getSize()); };

    // keepingRenderSettings applies the state and then writes back the render settings read just
    // before it.
    if (loaded.wasOk() && ! keepingRenderSettings (apply))
        loaded = PresetLibrary::invalidPreset();

    if (loaded.failed())
    {
        alerts.showWarning ("Preset", loaded.getErrorMessage());
        // The box shows what is loaded, not the row that failed.
        showCurrentPreset();
        return;
    }

    // Only a successful load moves the shown row and records the new state's preset ID, so
    // followStatePreset does not select it again.
    currentPresetIndex = index;
    shownStatePresetId = processor.readPresetId();
    showCurrentPreset();
}

void HeaderBar::toggleFavourite()
{
    if (currentPresetIndex >= 0 && currentPresetIndex < (int) presets.size())
    {
        // The button has already toggled, so its state is the one wanted; if storing it fails, the
        // button flips back.
        const auto favourite = favouriteButton.getToggleState();

        if (presetLibrary.setFavourite (presets[(size_t) currentPresetIndex], favourite).failed())
            favouriteButton.setToggleState (! favourite, juce::dontSendNotification);
    }

    // Refreshed whether or not the store succeeded, so the rows and the star show what the library
    // holds.
    refreshPresetList();
}

//==============================================================================
void HeaderBar::showSaveDialog()
{
    auto window = std::make_unique<juce::AlertWindow> ("Save Preset As", "Store the complete VANTIL state.",
                                                       juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", "My Preset", "Name");
    window->addTextEditor ("category", "User", "Category");
    window->addComboBox ("sampleMode", { "Reference sample", "Collect sample" }, "Source");
    // Save returns 1 and Cancel 0; handleSaveDialogResult acts on 1 only.
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    const juce::Component::SafePointer<HeaderBar> header (this);
    // The handler needs the dialog's fields, so it checks that both the header and the dialog
    // still exist.
    const juce::Component::SafePointer<juce::AlertWindow> dialog (window.get());

    alerts.show (std::move (window), [header, dialog] (int result)
    {
        if (header != nullptr && dialog != nullptr)
            header->handleSaveDialogResult (result, *dialog);
    });
}

void HeaderBar::handleSaveDialogResult (int result, juce::AlertWindow& window)
{
    if (result != 1)
        return;

    // Read now: the window goes when it is dismissed.
    const auto name = window.getTextEditorContents ("name");
    PresetSaveOptions options;
    options.category = window.getTextEditorContents ("category");

    // The second source choice sets collectSample.
    if (auto* sampleMode = window.getComboBoxComponent ("sampleMode"))
        options.collectSample = sampleMode->getSelectedItemIndex() == 1;

    // This is the user preset file that the library would write for this name; only an existing
    // one leads to a question.
    const auto target = presetLibrary.userPresetFileFor (name);

    if (! target.exists())
    {
        saveCurrentState (name, options);
        return;
    }

    // The dialog offers the same name every time: a second save must not lose the first unasked.
    auto shownName = name.trim();

    // The question uses the listed name of the user preset already at that file, when there is
    // one.
    for (const auto& row : presets)
        if (! row.factory && row.file == target)
            shownName = row.name;

    const juce::Component::SafePointer<HeaderBar> header (this);

    // name and options are captured by value, because the dialog may be gone when the user
    // answers.
    askToReplace ("Replace Preset", "A preset named \"" + shownName + "\"", [header, name, options]
    {
        if (header != nullptr)
            header->saveCurrentState (name, options);
    });
}

void HeaderBar::saveCurrentState (const juce::String& name, const PresetSaveOptions& options)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    const auto samplePath = processor.getSampleDocument().getPath();
    // A relative or empty sample path passes an empty File as the sample source.
    const auto source = juce::File::isAbsolutePath (samplePath) ? juce::File (samplePath) : juce::File();

    PresetEntry saved;
    const auto written = presetLibrary.saveUserPreset (name, state, source, options, &saved);

    // On success the state is marked as coming from the saved preset.
    if (written.failed())
        alerts.showWarning ("Save Preset", written.getErrorMessage());
    else
        processor.writePresetMetadata (saved); // the state now is that preset, also in a saved session

    // Refreshed after either outcome, so the new row is listed and selected through the state's
    // preset ID.
    refreshPresetList();
}

//==============================================================================
void HeaderBar::showResetConfirmation()
{
    const juce::Component::SafePointer<HeaderBar> header (this);

    alerts.askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Reset VANTIL",
                        "Reset engines, source settings, effects, PULSE, motion and macros?\n\n"
                        "The loaded sample, the render settings and the window scale will stay in place.",
                        "Reset", "Cancel", [header] (int result)
                        {
                            if (header != nullptr)
                                header->handleResetResult (result);
                        });
}

void HeaderBar::handleResetResult (int result)
{
    // Cancel returns 0.
    if (result == 0)
        return;

    juce::MemoryBlock current, state;
    processor.getStateInformation (current);
    // Read before the state is replaced and written back after it.
    const auto scale = processor.getUiScale();

    // The reset state is the factory preset with ID "factory.init", built from the default and
    // current states.
    const auto made = PresetLibrary::applyFactoryPreset ("factory.init", processor.getDefaultState(), current, state);

    if (made.failed())
    {
        alerts.showWarning ("Reset VANTIL", made.getErrorMessage());
        return;
    }

    // A plain restore: no tempo override kept and no audition resumed. The window keeps its scale and
    // the render dialog its settings; the box shows the preset the state now comes from.
    processor.panicPreview();
    // setStateInformation gives no result, so the lambda reports success and the render settings
    // are always written back.
    keepingRenderSettings ([this, &state]
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        return true;
    });
    processor.setUiScale (scale);
    // The box then shows the preset the new state names, and the WAV is planned at once instead of
    // on the next check.
    showStatePreset();
    prepareInstantWav();
}

// When apply fails, the settings read before it are not written back.
bool HeaderBar::keepingRenderSettings (const std::function<bool()>& apply)
{
    const auto settings = processor.readExportSettings();

    if (! apply())
        return false;

    processor.writeExportSettings (settings);
    return true;
}

//==============================================================================
juce::PopupMenu HeaderBar::buildSettingsMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("UI scale");

    const auto storedScale = processor.getUiScale();

    for (size_t index = 0; index < settingsMenuScales.size(); ++index)
    {
        const auto scale = settingsMenuScales[index];
        // The label is the scale as a whole percentage, for example 1.25 gives "125%".
        menu.addItem (firstScaleItemId + (int) index, juce::String ((int) (scale * 100.0f)) + "%", true,
                      std::abs (storedScale - scale) < scaleTickTolerance);
    }

    menu.addSeparator();
    menu.addItem (reducedAnimationItemId, "Reduced animation", true, reducedAnimation);
    menu.addSectionHeader ("Storage and support");
    // Enabled only while the cloud cache holds some bytes.
    menu.addItem (clearCloudCacheItemId, "Clear CLOUD cache", processor.getCloudRenderCache().getCachedBytes() > 0, false);

    const auto exportCacheBytes = AudioExportManager::exportCacheSize();
    // Enabled only while the export cache holds some bytes; the label shows their size.
    menu.addItem (clearExportCacheItemId, "Clear Export Cache (" + formatByteSize (exportCacheBytes) + ")", exportCacheBytes > 0, false);
    menu.addItem (exportReportItemId, "Export Diagnostic Report...");
    menu.addItem (openLogFolderItemId, "Open Log Folder");
    menu.addItem (clearLogsItemId, "Clear Logs");
    menu.addSeparator();
    menu.addItem (aboutItemId, "About VANTIL " + currentPluginVersion);
    return menu;
}

void HeaderBar::showSettings()
{
    const juce::Component::SafePointer<HeaderBar> header (this);

    // Stays true until the menu's callback runs; the destructor uses it to dismiss a menu that is
    // still open.
    settingsMenuOpen = true;
    showMenuFor (buildSettingsMenu(), settingsButton, [header] (int itemId)
    {
        if (header == nullptr)
            return;

        header->settingsMenuOpen = false;
        header->applySettingsChoice (itemId);
    });
}

void HeaderBar::applySettingsChoice (int itemId)
{
    // Scale items map back to settingsMenuScales by subtracting firstScaleItemId; other IDs go to
    // the switch.
    const auto scaleIndex = itemId - firstScaleItemId;

    if (scaleIndex >= 0 && scaleIndex < (int) settingsMenuScales.size())
    {
        const auto scale = settingsMenuScales[(size_t) scaleIndex];
        // Stored in the processor first, then passed to onUiScaleChanged when that is set.
        processor.setUiScale (scale);

        if (onUiScaleChanged)
            onUiScaleChanged (scale);

        return;
    }

    switch (itemId)
    {
        case reducedAnimationItemId:
            // The flag is kept here and is the one ticked in the next menu.
            reducedAnimation = ! reducedAnimation;

            if (onReducedAnimationChanged)
                onReducedAnimationChanged (reducedAnimation);

            break;

        case clearCloudCacheItemId:
            processor.clearCloudRenderCache();
            break;

        case clearExportCacheItemId:
        {
            const auto cleared = AudioExportManager::clearExportCache();

            if (cleared.failed())
                alerts.showWarning ("Export Cache", cleared.getErrorMessage());

            // The next check prepares the WAV again, also one that failed before.
            readyWavKey.clear();
            pendingWavKey.clear();
            failedWavKey.clear();
            break;
        }

        case exportReportItemId:
            exportDiagnosticReport();
            break;

        case openLogFolderItemId:
            openLogFolder();
            break;

        case clearLogsItemId:
        {
            const auto cleared = clearLogs();

            if (cleared.failed())
                alerts.showWarning ("Logs", cleared.getErrorMessage());

            break;
        }

        default:
            break;
    }
}

//==============================================================================
void HeaderBar::exportDiagnosticReport()
{
    // The suggested file lies in the desktop folder, with today's date in its name and a .txt
    // extension.
    const auto initialFile = initialFileIn (juce::File::userDesktopDirectory, "VANTIL-Diagnostic-" + todayText() + ".txt");
    const juce::Component::SafePointer<HeaderBar> header (this);

    // The chooser is kept in fileChooser until it is replaced or the header goes.
    fileChooser = openFileDialog (*this, diagnosticReportDialog (initialFile), [header] (const juce::Array<juce::File>& chosen)
    {
        if (header != nullptr)
            header->finishDiagnosticExport (chosen.getFirst());
    });
}

void HeaderBar::finishDiagnosticExport (const juce::File& chosen)
{
    // An empty array gives a default File, whose path is empty; nothing is written then.
    if (chosen.getFullPathName().isEmpty())
        return;

    // Any other extension is replaced by .txt, so the file written may differ from the one chosen.
    const auto destination = chosen.withFileExtension ("txt");
    const juce::Component::SafePointer<HeaderBar> header (this);

    confirmReplacing (chosen, destination, [header, destination]
    {
        if (header == nullptr)
            return;

        const auto written = writeDiagnosticReport (destination, gatherDiagnosticFacts (header->processor));

        if (written.failed())
            header->alerts.showWarning ("Diagnostics", written.getErrorMessage());
    });
}

void HeaderBar::confirmReplacing (const juce::File& chosen, const juce::File& target, std::function<void()> proceed)
{
    // No question is asked when the target is the chosen file itself or does not exist yet; only a
    // renamed target that would overwrite another file asks first.
    if (target == chosen || ! target.exists())
    {
        proceed();
        return;
    }

    askToReplace ("Replace File", "\"" + target.getFileName() + "\"", std::move (proceed));
}

void HeaderBar::askToReplace (const juce::String& title, const juce::String& existing, std::function<void()> proceed)
{
    alerts.askOkCancel (juce::MessageBoxIconType::WarningIcon, title,
                        existing + " already exists.\n\nDo you want to replace it?",
                        "Replace", "Cancel", [proceed = std::move (proceed)] (int result)
                        {
                            // Any nonzero result, which is the Replace button, goes ahead.
                            if (result != 0)
                                proceed();
                        });
}

//==============================================================================
void HeaderBar::paint (juce::Graphics& g)
{
    const auto width = getWidth(), height = getHeight();

    // A vertical gradient runs from a slightly brightened header colour at the top to the backdrop
    // at the bottom.
    g.setGradientFill (juce::ColourGradient::vertical (palette::headerBackground.brighter (0.025f), 0.0f,
                                                       palette::backdrop, (float) height));
    g.fillAll();

    // A faint accent tint sits behind the wordmark zone, at most 190 pixels wide.
    g.setColour (palette::accent.withAlpha ((juce::uint8) 6));
    g.fillRect (0, 0, juce::jmin (width, wordmarkZoneWidth), height);

    // A one-pixel outline runs along the bottom edge, skipped when the header has no width.
    if (width > 0)
    {
        g.setColour (palette::outline.withAlpha ((juce::uint8) 61));
        g.fillRect (0, height - 1, width, 1);
    }

    // The wordmark is centred in the layout's box and is only ever shrunk, never enlarged.
    if (wordmark != nullptr)
        wordmark->drawWithin (g, computeHeaderLayout (width, height).wordmark.toFloat(),
                              juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
}

void HeaderBar::resized()
{
    // The same layout as paint uses, so the wordmark and the controls agree.
    const auto layout = computeHeaderLayout (getWidth(), getHeight());
    previousButton.setBounds (layout.previous);
    nextButton.setBounds (layout.next);
    favouriteButton.setBounds (layout.favourite);
    presetBox.setBounds (layout.presetBox);
    saveButton.setBounds (layout.save);
    importButton.setBounds (layout.importButton);
    wavButton.setBounds (layout.wav);
    renderButton.setBounds (layout.render);
    resetButton.setBounds (layout.reset);
    settingsButton.setBounds (layout.settings);
    meter.setBounds (layout.meter);
}

} // namespace tesseran::ui
