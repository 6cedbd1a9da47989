#include "editor/PluginEditor.h"

#include "core/processor/PluginProcessor.h"

TesseranAudioProcessorEditor::TesseranAudioProcessorEditor (TesseranAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (processorToEdit)
{
    setSize (defaultWidth, defaultHeight);
}

void TesseranAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff030711));
}
