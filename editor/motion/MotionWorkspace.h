#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TesseranAudioProcessor;

namespace tesseran::ui
{

/** The panel below the ribbon. For now it paints its background; the lane buttons, the PULSE controls
    and the motion editor join it later. Message thread only. */
class MotionWorkspace : public juce::Component
{
public:
    explicit MotionWorkspace (TesseranAudioProcessor& processorToUse);

    void paint (juce::Graphics& g) override;

private:
    TesseranAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MotionWorkspace)
};

} // namespace tesseran::ui
