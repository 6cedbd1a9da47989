#pragma once

#include "editor/source/SourceDeckComponent.h"
#include "editor/source/SourcePanel.h"
#include "tests/support/BoundControlsTestAccess.h"

/** Reaches the source deck's and panel's buttons, rows, the deck's last painted region and its open
    file chooser, which a person reaches only through the window. Tests add what they need here. */
struct SourceTestAccess
{
    using Deck = SourceDeckComponent;
    using Panel = tesseran::ui::SourcePanel;

    static juce::TextButton& importButton (Deck& deck) { return deck.importButton; }
    static juce::TextButton& relinkButton (Deck& deck) { return deck.relinkButton; }
    static juce::TextButton& clearButton (Deck& deck) { return deck.clearButton; }
    static const SourceDeckRegion& drawnRegion (const Deck& deck) { return deck.drawnRegion; }
    static bool isChoosingFile (const Deck& deck) { return deck.fileChooser != nullptr; }

    /** Start, End, Loop A, Loop B, Fade In, Fade Out, Root. */
    static tesseran::ui::ParameterRow& row (Panel& panel, int index) { return *panel.rows[(size_t) index]; }
    static juce::Slider& rowSlider (Panel& panel, int index) { return BoundControlsTestAccess::slider (row (panel, index)); }
    static tesseran::ui::BoundToggle& loopToggle (Panel& panel) { return panel.loopToggle; }
    static tesseran::ui::BoundToggle& reverseToggle (Panel& panel) { return panel.reverseToggle; }
    static juce::TextButton& zoomOutButton (Panel& panel) { return panel.zoomOutButton; }
    static juce::TextButton& zoomInButton (Panel& panel) { return panel.zoomInButton; }
    static juce::TextButton& fitButton (Panel& panel) { return panel.fitButton; }
};
