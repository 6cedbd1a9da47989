/*
 * Paints the left column's flat, unhighlighted panel background and its "Source" title. The deck
 * is given the same processor reference as the panel.
 */
#include "editor/SourcePanel.h"

#include "editor/PanelPainters.h"

namespace tesseran::ui
{

SourcePanel::SourcePanel (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse),
      deck (processorToUse)
{
}

void SourcePanel::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds(), false, false);
    paintPanelTitle (g, panelTitleArea (getWidth(), getHeight()), "Source");
}

} // namespace tesseran::ui
