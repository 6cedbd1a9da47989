#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TesseranAudioProcessor;

/** The plug-in window. */
class TesseranAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TesseranAudioProcessorEditor (TesseranAudioProcessor& processorToEdit);

    void paint (juce::Graphics& g) override;

    static constexpr int defaultWidth = 1536;
    static constexpr int defaultHeight = 960;

private:
    TesseranAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TesseranAudioProcessorEditor)
};
