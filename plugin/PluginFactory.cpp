#include "core/processor/PluginProcessor.h"
#include "editor/PluginEditor.h"

// The top of the house: the one place that knows both the processor and its window. The processor's
// floor never includes the editor, so the processor asks for its window through this definition.

juce::AudioProcessorEditor* TesseranAudioProcessor::createEditor()
{
    return new TesseranAudioProcessorEditor (*this);
}

// The framework's wrappers (VST3 and standalone) create every host-facing instance through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TesseranAudioProcessor (true);
}
