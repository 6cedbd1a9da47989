#include "editor/motion/MotionWorkspace.h"

#include "editor/PanelPainters.h"

namespace tesseran::ui
{

MotionWorkspace::MotionWorkspace (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

void MotionWorkspace::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds(), false, false);
}

} // namespace tesseran::ui
