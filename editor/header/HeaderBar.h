#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/ExternalDragButton.h"
#include "editor/FileDialogs.h"
#include "editor/UsableWavCache.h"
#include "editor/AlertWindows.h"
#include "editor/header/StereoOutputMeter.h"
#include "services/AudioExportManager.h"
#include "services/DiagnosticReport.h"
#include "services/PresetLibrary.h"

#include <functional>
#include <memory>

class TesseranAudioProcessor;

namespace tesseran::ui
{

class RenderSettingsPanel;

/** Where the header puts its controls. */
struct HeaderLayout
{
    juce::Rectangle<int> wordmark;
    juce::Rectangle<int> previous, next, favourite, presetBox, save;
    juce::Rectangle<int> importButton, wav, render, reset, settings, meter;
};

/** The header's layout for a size: the wordmark at the left, the preset browser after it, and a
    right-hand cluster of import, WAV, render, reset and settings with the meter at its end. Controls
    are 36 px high and centred vertically; integer arithmetic, every piece takes at most what is left. */
HeaderLayout computeHeaderLayout (int width, int height) noexcept;

/** The strip across the top of the editor: the wordmark, the preset browser with previous, next,
    favourite and save, the sample import, the manual render with its progress, reset, the settings
    menu, the drag-out WAV button and the output meter.

    It owns the preset library and two export managers, one for the manual renders of the render
    dialog and one that keeps a processed WAV of the current sound ready in the export cache for the
    WAV button. The render settings live in the project state alone, where a host's restore changes
    them too: the render dialog and the drag-out WAV read them there, and only the render dialog
    changes them. A preset or a reset changes the sound, not them. The preset box shows the preset
    the project state came from, as its preset metadata names it, or none. An 83 ms timer feeds the
    meter, shows the render's progress (and announces a render that failed) and, every sixth tick,
    checks the drag-out WAV. Windows, menus and file dialogs it opens close with it. Message thread
    only. */
class HeaderBar : public juce::Component,
                  private juce::Timer
{
public:
    explicit HeaderBar (TesseranAudioProcessor& processorToUse);
    ~HeaderBar() override;

    std::function<void()> onImportSample;
    std::function<void (float)> onUiScaleChanged;
    std::function<void (bool)> onReducedAnimationChanged;

    /** Loads the preset delta rows away from the row last tried (the shown one, or one that failed to
        load, which is thus passed over), wrapping at either end; with no row shown, the next is the
        first and the previous the last. */
    void stepPreset (int delta);

    /** Loads the preset of that row; a failure, also a state the processor refuses, is shown and the
        browser goes back to the loaded one. */
    void loadPresetAt (int index);

    /** Marks or unmarks the current preset as favourite, after the star button was flipped. */
    void toggleFavourite();

    void showSaveDialog();
    void showResetConfirmation();
    void showSettings();

    /** A settings menu choice by item ID (0, nothing chosen, does nothing). */
    void applySettingsChoice (int itemId);

    void exportDiagnosticReport();

    /** Cancels a manual render that runs; otherwise opens the render dialog. */
    void showRenderDialog();

    /** Keeps a processed WAV of the current sound ready in the export cache: a new sound or new
        settings wait for one more check before a render starts; a render that failed is not tried
        again for the same sound until the user drags or clicks the WAV button; a long render (see
        isLongInstantWav) waits for the user's word (requestInstantWav). */
    void prepareInstantWav();

    /** A drag on the WAV button while nothing is ready: tries a failed WAV again, and asks the Long
        Render question first when the WAV would be that long. The drag itself cannot wait for the
        answer, so the WAV then renders on its own and a later drag takes it. */
    void requestInstantWav();

    /** "VANTIL_<engine>_Pattern<two digits>_<today>", the base name of the processed WAV. */
    juce::String makeDefaultExportName() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int timerIntervalMs = 83;
    static constexpr int ticksPerWavCheck = 6;

    /** The longest drag-out WAV rendered without asking, whatever the render settings: the default
        MAX LENGTH of two minutes. The checks run unasked twice a second, on every new sound, from the
        moment a project opens; a longer WAV is rendered only after the user drags and answers the
        Long Render question, so that no project fills the disk unasked. */
    static constexpr double longestUnaskedWavSeconds = ExportSettingsDefaults::maximumSeconds;

    // The settings menu's item IDs.
    static constexpr int firstScaleItemId = 100;
    static constexpr int reducedAnimationItemId = 200;
    static constexpr int clearCloudCacheItemId = 201;
    static constexpr int clearExportCacheItemId = 202;
    static constexpr int exportReportItemId = 203;
    static constexpr int openLogFolderItemId = 204;
    static constexpr int clearLogsItemId = 205;
    static constexpr int aboutItemId = 206;

private:
    friend struct HeaderBarTestAccess;

    void timerCallback() override;
    void followManualRender();
    void reportManualRenderFailure (const juce::String& message);
    void openRenderDialogFromWavButton();

    /** The processed WAV of the sound as it is now: the request, the snapshot, its plan and, when
        the plan is valid, its export-cache key. */
    struct InstantWav
    {
        ExportRequest request;
        ExportSnapshot snapshot;
        ExportPlan plan;
        juce::String key;
    };

    InstantWav planInstantWav();

    void refreshPresetList();
    void showStatePreset();
    void followStatePreset();
    void showCurrentPreset();
    int findPresetRow (const juce::String& presetId) const;
    void handleSaveDialogResult (int result, juce::AlertWindow& window);
    void saveCurrentState (const juce::String& name, const PresetSaveOptions& options);
    void handleResetResult (int result);

    /** Runs apply, which puts a preset's state in place and says whether the processor took it. Every
        preset, the reset's included, carries render settings of its own; the user's stay, read from
        the state right before and written back right after, so a host's restore counts. */
    bool keepingRenderSettings (const std::function<bool()>& apply);

    juce::PopupMenu buildSettingsMenu() const;
    void finishDiagnosticExport (const juce::File& chosen);

    /** Runs proceed at once when the target is the file that the dialog chose (the dialog has asked
        about it already) or does not exist; otherwise asks first whether to replace it. */
    void confirmReplacing (const juce::File& chosen, const juce::File& target, std::function<void()> proceed);

    /** The one question before something that exists is replaced: "<existing> already exists", with
        "Replace" and "Cancel"; proceed runs only on "Replace". */
    void askToReplace (const juce::String& title, const juce::String& existing, std::function<void()> proceed);

    // The render dialog (editor/header/HeaderRenderDialog.cpp).
    ExportRequest readRenderRequest (const RenderSettingsPanel& panel) const;
    void describeRenderPlan (juce::AlertWindow& window, const RenderSettingsPanel& panel);
    void handleRenderDialogResult (const RenderSettingsPanel& panel);
    void chooseRenderDestination (ExportRequest request);
    void confirmLongRender (const juce::File& chosen, ExportRequest request);
    void planManualRender (const juce::File& destination, ExportRequest request);
    void startManualRender (ExportSnapshot snapshot, ExportRequest request);

    /** Whether a render is long enough to ask about first: the whole stretched length (FULL or
        SELECTION) beyond the maximum seconds, which MAX LENGTH would cap it at. */
    static bool isLongRender (const ExportRequest& request, const ExportPlan& plan) noexcept;

    /** Whether a drag-out WAV is long enough to ask about first: any length beyond
        longestUnaskedWavSeconds, and any length but MAX LENGTH's beyond the maximum seconds. A manual
        render's other lengths were confirmed in its dialog; a drag-out's were not. */
    static bool isLongInstantWav (const ExportRequest& request, const ExportPlan& plan) noexcept;

    /** The Long Render question, which names the render by its output length and says how to shorten
        it; proceed runs only on "Continue". */
    void askAboutLongRender (const ExportRequest& request, const ExportPlan& plan, std::function<void()> proceed);

    TesseranAudioProcessor& processor;
    std::unique_ptr<juce::Drawable> wordmark;
    PresetLibrary presetLibrary;
    AudioExportManager renderExportManager;
    AudioExportManager instantExportManager;

    // The drag-out WAV: the key of the last check, of the last file found ready, of the job the
    // instant manager runs, of the sound whose WAV failed (tried again only on the user's word), and
    // of the long WAV the user agreed to render.
    juce::String pendingWavKey, readyWavKey, instantJobKey, failedWavKey, approvedLongWavKey;
    // The check runs twice a second: a finished WAV is opened again only once it changed on the disk.
    UsableWavCache usableWavs;
    int tickCount = 0;
    // Whether the manual render ran at the last look, so that its end is seen once.
    bool manualRenderRunning = false;
    // The settings menu lives on the desktop, not inside the header: it is closed with the header.
    bool settingsMenuOpen = false;

    PresetEntryList presets;
    int currentPresetIndex = -1;     // the row of the preset the state came from; -1 when it has none
    juce::String shownStatePresetId; // the state's preset ID when the box last followed it
    int triedPresetIndex = -1;       // the row last tried, loaded or not; -1 after the list changed
    bool reducedAnimation = false;

    juce::TextButton previousButton, nextButton, favouriteButton, saveButton { "SAVE" };
    juce::ComboBox presetBox;
    StereoOutputMeter meter;
    juce::TextButton importButton { "+" }, renderButton, resetButton, settingsButton { "..." };
    ExternalDragButton wavButton;

    // Last, so that they go first: nothing they call back into outlives them.
    std::unique_ptr<FileDialog> fileChooser;
    AlertWindows alerts { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};

} // namespace tesseran::ui
