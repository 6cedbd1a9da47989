/*
 * Paints the right-hand column's panel background and its "Transform" title, placed by
 * panelTitleArea from the component's current size.
 */
#include "editor/TransformPanel.h"

#include "editor/PanelPainters.h"

namespace tesseran::ui
{

TransformPanel::TransformPanel (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

void TransformPanel::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds(), false, false);
    paintPanelTitle (g, panelTitleArea (getWidth(), getHeight()), "Transform");
}

} // namespace tesseran::ui
