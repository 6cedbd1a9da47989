#include "core/PluginProcessor.h"

// The framework's wrappers (VST3 and standalone) create every host-facing instance through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TesseranAudioProcessor (true);
}
