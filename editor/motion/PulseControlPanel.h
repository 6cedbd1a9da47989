#pragma once

#include "editor/BoundControls.h"

class TesseranAudioProcessor;
struct MotionPanelTestAccess;

namespace tesseran::ui
{

/** Where the PULSE controls go. */
struct PulseControlLayout
{
    /** normal: the roomy form; compact: smaller rows and gaps; dense: the four toggles in one row and
        every row as high as a short panel allows. */
    enum class Form { normal, compact, dense };

    Form form = Form::normal;
    juce::Rectangle<int> title;
    juce::Rectangle<int> pulseToggle, lfoToggle, stepsToggle, syncToggle;
    juce::Rectangle<int> rateChoice, depthRow, phaseRow, swingRow, edgeRow, shapeChoice, placementChoice;
};

/** The PULSE controls' layout for a size, top to bottom: the title, the four toggles, Rate, the Depth,
    Phase, Swing and Edge rows, then Shape and Placement side by side. A form is used only while each
    of its controls keeps at least the height of the form's smallest row; a panel too short for the
    compact form takes the dense one, in which every control stays in view however short the window.
    Integer arithmetic; nothing is ever negative. */
PulseControlLayout computePulseControlLayout (int width, int height) noexcept;

/** The PULSE gate's main controls: gate, LFO, steps and sync toggles, the LFO rate (marking the
    division that suits the source's tempo), depth, phase, swing, edge, LFO shape and placement.
    Message thread only; a 500 ms timer keeps the rate recommendation current. */
class PulseControlPanel : public juce::Component,
                          private juce::Timer
{
public:
    explicit PulseControlPanel (TesseranAudioProcessor& processorToUse);
    ~PulseControlPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int recommendationIntervalMs = 500;

private:
    friend struct ::MotionPanelTestAccess;

    void timerCallback() override;

    TesseranAudioProcessor& processor;
    BoundToggle pulseToggle, lfoToggle, stepsToggle, syncToggle;
    BoundChoice rateChoice;
    ParameterRow depthRow, phaseRow, swingRow, edgeRow;
    BoundChoice shapeChoice, placementChoice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PulseControlPanel)
};

} // namespace tesseran::ui
