#pragma once

#include "editor/transform/TransformPanel.h"

/** Reaches the transform panel's buttons, controls and timer, which a person reaches only through the
    window. Tests add what they need here. */
struct TransformPanelTestAccess
{
    explicit TransformPanelTestAccess (tesseran::ui::TransformPanel& p) : panel (p) {}

    int shownEngine() const { return panel.shownEngine; }
    juce::TextButton& engineButton (int index) { return panel.engineButtons[(size_t) index]; }
    const std::vector<std::unique_ptr<juce::Component>>& engineControls (int index) const { return panel.engineControls[(size_t) index]; }
    tesseran::ui::BoundKnob& mixKnob() { return panel.mixKnob; }
    int followIntervalMs() const { return panel.getTimerInterval(); }

    tesseran::ui::TransformPanel& panel;
};
