#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TesseranAudioProcessor;

namespace tesseran::ui
{

/** The bottom band of the editor. For now it paints its background; the four macro modules and the four
    effect modules join it later. Message thread only. */
class PerformanceStrip : public juce::Component
{
public:
    explicit PerformanceStrip (TesseranAudioProcessor& processorToUse);

    void paint (juce::Graphics& g) override;

private:
    TesseranAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformanceStrip)
};

} // namespace tesseran::ui
