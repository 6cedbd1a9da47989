#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/BoundControls.h"

#include <array>
#include <memory>
#include <vector>

class TesseranAudioProcessor;
struct TransformPanelTestAccess;

namespace tesseran::ui
{

/** Where the transform panel puts its engine buttons and the active engine's controls. */
struct TransformLayout
{
    std::array<juce::Rectangle<int>, 4> buttons;
    std::vector<juce::Rectangle<int>> items;
};

/** The transform panel's layout for a size and its items in order (true for a knob, false for a
    choice or toggle): four buttons under the title, then two columns of rows at least 54 px high, the
    last item of an odd count centred. Integer arithmetic; rows may reach below a short panel. */
TransformLayout computeTransformLayout (int width, int height, const std::vector<bool>& itemIsKnob);

/** The editor's right-hand column: the four engine buttons, the chosen engine's controls and the Mix
    knob. It follows `global.engine` on a 100 ms timer, so that automation, presets and the buttons
    all show the same engine. Message thread only. */
class TransformPanel : public juce::Component,
                       private juce::Timer
{
public:
    explicit TransformPanel (TesseranAudioProcessor& processorToUse);
    ~TransformPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int numEngines = 4;
    static constexpr int followIntervalMs = 100;

private:
    friend struct ::TransformPanelTestAccess;

    void timerCallback() override;
    void showEngine (int index);
    std::vector<juce::Component*> visibleItems();

    TesseranAudioProcessor& processor;
    std::array<juce::TextButton, numEngines> engineButtons;
    std::array<std::vector<std::unique_ptr<juce::Component>>, numEngines> engineControls;
    BoundKnob mixKnob;
    int shownEngine = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransformPanel)
};

} // namespace tesseran::ui
