#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TesseranAudioProcessor;

namespace tesseran::ui
{

/** The strip across the top of the editor. For now it paints its background and carries the three
    actions the root wires and the settings choices that reach the root (UI scale, reduced animation);
    the preset browser, render, reset, drag-out and meter join it later. Message thread only. */
class HeaderBar : public juce::Component
{
public:
    explicit HeaderBar (TesseranAudioProcessor& processorToUse);

    std::function<void()> onImportSample;
    std::function<void (float)> onUiScaleChanged;
    std::function<void (bool)> onReducedAnimationChanged;

    /** A settings menu choice by item ID: 100 to 105 store the UI scale 70 %, 75 %, 100 %, 125 %,
        150 % or 200 % and report it; 200 toggles reduced animation. Other IDs do nothing. */
    void applySettingsChoice (int itemId);

    bool isReducedAnimation() const noexcept { return reducedAnimation; }

    void paint (juce::Graphics& g) override;

    static constexpr int firstScaleItemId = 100;
    static constexpr int reducedAnimationItemId = 200;

private:
    TesseranAudioProcessor& processor;
    bool reducedAnimation = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};

} // namespace tesseran::ui
