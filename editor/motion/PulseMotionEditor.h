#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/PulseMotionData.h"

#include <functional>
#include <memory>

class TesseranAudioProcessor;
struct MotionPanelTestAccess;

namespace tesseran
{
class PulseDataModel;
}

/** Where the PULSE editor puts its children. Both pages' tools are laid out in the same row; the page
    shown decides which of them are visible. */
struct PulseMotionEditorLayout
{
    juce::Rectangle<int> stepsButton, curveButton, undoButton, redoButton;
    juce::Rectangle<int> patternBox, stepsBox, shiftLeftButton, shiftRightButton, reverseStepsButton, randomButton, humaniseButton;
    juce::Rectangle<int> invertButton, reverseLaneButton, rotateLaneButton, smoothButton, snapToggle;
    /** The step grid or the curve view, whichever the page shows. */
    juce::Rectangle<int> view;
};

/** The editing surface of the PULSE material: the step page shows the pattern that `pulse.pattern`
    selects with the pattern tools, the curve page one motion lane with the lane tools. Every edit
    records one undo state in the model, changes a copy of one pattern or lane and hands it back; the
    model's change message brings the repaint. Step edits switch the gate on as host-visible changes;
    lane edits do not. Message thread only. */
class PulseMotionEditor : public juce::Component,
                          private juce::ChangeListener
{
public:
    class StepGridView;
    class CurveView;

    explicit PulseMotionEditor (TesseranAudioProcessor& processorToUse);
    ~PulseMotionEditor() override;

    /** Shows the step page (true) or the curve page; relays out only when the page changes. */
    void setStepMode (bool shouldShowSteps);

    /** The lane (0 amp .. 4 events) the curve page shows; clears the curve's point selection. The page
        does not change. */
    void showCurveLane (int lane);
    int getCurveLane() const noexcept { return curveLane; }

    /** The pattern slot every step edit goes to: `pulse.pattern` minus 1, clamped to 0..15, read anew
        on every call. */
    int selectedPatternSlot() const;

    /** Undo and Redo enabled as the model's history allows. */
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The layout for a size and page: two rows of buttons (one from 720 px up), then the view.
        Integer arithmetic; every slice takes at most what is left, so nothing is ever negative. */
    static PulseMotionEditorLayout computeLayout (int width, int height);

    /** The lane tools move points by this much on "Rotate": one sixteenth of the lane's cycle. */
    static constexpr float laneRotation = 0.0625f;
    /** How far "Hum" nudges a level, and twice the most it lowers a probability. */
    static constexpr float humaniseAmount = 0.15f;

private:
    friend struct ::MotionPanelTestAccess;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    tesseran::PulseDataModel& model() const noexcept;
    void showPage (bool shouldShowSteps);
    /** The page button of the open page is lit, the other not. */
    void lightPageButton();
    /** One step tool: the gate on, one undo state, the change on a copy of the selected pattern. The
        change gets the pattern and the number of visible steps. */
    void runStepTool (const std::function<void (tesseran::StepPattern&, int)>& change);
    /** One lane tool: one undo state, the change on a copy of the shown lane. */
    void runLaneTool (const std::function<void (tesseran::MotionLane&)>& change);

    TesseranAudioProcessor& processor;
    juce::TextButton stepsButton { "STEPS" }, curveButton { "CURVE" }, undoButton { "Undo" }, redoButton { "Redo" };
    juce::ComboBox patternBox, stepsBox;
    juce::TextButton shiftLeftButton { "<" }, shiftRightButton { ">" }, reverseStepsButton { "Rev" },
                     randomButton { "Rnd" }, humaniseButton { "Hum" };
    juce::TextButton invertButton { "Invert" }, reverseLaneButton { "Reverse" }, rotateLaneButton { "Rotate" },
                     smoothButton { "Smooth" };
    juce::ToggleButton snapToggle { "Snap" };
    std::unique_ptr<StepGridView> stepGrid;
    std::unique_ptr<CurveView> curveView;
    std::unique_ptr<juce::ComboBoxParameterAttachment> patternAttachment, stepsAttachment;
    bool stepMode = true;
    juce::uint8 curveLane = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PulseMotionEditor)
};
