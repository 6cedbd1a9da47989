#include "editor/strip/PerformanceStrip.h"

#include "editor/PanelPainters.h"

namespace tesseran::ui
{

PerformanceStrip::PerformanceStrip (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

void PerformanceStrip::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds(), false, false);
}

} // namespace tesseran::ui
