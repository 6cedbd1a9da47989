#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TesseranAudioProcessor;

namespace tesseran::ui
{

/** The editor's right-hand column. For now it paints its background and title; the engine buttons, the
    active engine's controls and the Mix knob join it later. Message thread only. */
class TransformPanel : public juce::Component
{
public:
    explicit TransformPanel (TesseranAudioProcessor& processorToUse);

    void paint (juce::Graphics& g) override;

private:
    TesseranAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransformPanel)
};

} // namespace tesseran::ui
