#pragma once

#include "editor/AlertWindows.h"
#include "editor/header/HeaderBar.h"
#include "editor/header/StereoOutputMeter.h"

#include <algorithm>

// The header's test doors: what the header, its windows and its meter keep that the window does not
// show.
namespace tesseran::ui
{
/** How many of the windows are still open. */
struct AlertWindowsTestAccess
{
    static int numOpen (const AlertWindows& alerts)
    {
        return (int) std::count_if (alerts.windows.begin(), alerts.windows.end(), [] (const auto& open) { return open != nullptr; });
    }
};

/** A channel's displayed level and clip-hold countdown (0 left, 1 right). */
struct StereoOutputMeterTestAccess
{
    static float level (const StereoOutputMeter& meter, int channel) { return meter.channels[channel].level; }
    static int hold (const StereoOutputMeter& meter, int channel) { return meter.channels[channel].hold; }
};

/** Reaches the header's members that the window does not show. */
struct HeaderBarTestAccess
{
    explicit HeaderBarTestAccess (tesseran::ui::HeaderBar& h) : header (h) {}

    void stopTimer() { header.stopTimer(); }
    bool isTimerRunning() const { return header.isTimerRunning(); }
    int getTimerInterval() const { return header.getTimerInterval(); }
    void tick() { header.timerCallback(); }

    auto& renderManager() { return header.renderExportManager; }
    auto& instantManager() { return header.instantExportManager; }
    auto& wavButton() { return header.wavButton; }
    auto& renderButton() { return header.renderButton; }
    auto& favouriteButton() { return header.favouriteButton; }
    auto& previousButton() { return header.previousButton; }
    auto& nextButton() { return header.nextButton; }
    auto& saveButton() { return header.saveButton; }
    auto& presetBox() { return header.presetBox; }
    auto& meter() { return header.meter; }
    const auto& presets() const { return header.presets; }
    int currentPresetIndex() const { return header.currentPresetIndex; }
    const juce::String& pendingWavKey() const { return header.pendingWavKey; }
    const juce::String& readyWavKey() const { return header.readyWavKey; }
    juce::PopupMenu settingsMenu() const { return header.buildSettingsMenu(); }
    int openWindows() const { return AlertWindowsTestAccess::numOpen (header.alerts); }
    bool reducedAnimation() const { return header.reducedAnimation; }

    tesseran::ui::HeaderBar& header;
};
} // namespace tesseran::ui
