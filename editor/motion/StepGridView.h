#pragma once

#include "editor/motion/PulseMotionEditor.h"

/** The step page's drawing surface: the bars of the visible steps of the selected pattern, drawn and
    edited with the mouse and the keys, with the step the gate is playing lit. It keeps no pattern of
    its own: every paint reads the model and every edit writes a whole pattern back. Message thread
    only; its 83 ms timer repaints for the moving playing step, and only when a frame would show
    something new. */
class PulseMotionEditor::StepGridView : public juce::Component,
                                        private juce::Timer
{
public:
    StepGridView (TesseranAudioProcessor& processorToUse, PulseMotionEditor& editorToUse);
    ~StepGridView() override;

    /** 8, 16, 32 or 64, as `pulse.step.steps` chooses. */
    int visibleStepCount() const;

    /** Switches `pulse.enabled` and then `pulse.step.enabled` on, each inside a host gesture, when it
        is off: a step edit is meant to be heard. */
    void ensureStepGateOn();

    /** The visible step under x (the 3 px border left of the first step counts as step 0), or -1. */
    int stepAt (float x) const;

    /** The level a press at height y sets: 1 at the top of the content, 0 near its bottom. */
    float levelAt (float y) const;

    /** The step of the shown pattern that the gate is playing, or -1 when it plays no step of it. */
    int playingStep() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;

    static constexpr int repaintIntervalMs = 83;
    static constexpr float keyLevelStep = 0.05f;

private:
    friend struct ::MotionPanelTestAccess;

    /** What a frame shows that no change message of the model announces: the pattern and step count
        that the parameters choose, the step and pattern the gate plays, and the keyboard focus. */
    struct Frame
    {
        int slot = -1, steps = 0, playing = -1, playingPattern = -1;
        bool focused = false;

        bool operator== (const Frame& other) const noexcept;
        bool operator!= (const Frame& other) const noexcept { return ! operator== (other); }
    };

    Frame readFrame() const;
    void timerCallback() override;
    /** Reads the selected pattern, changes the copy and hands it back. */
    void editPattern (const std::function<void (tesseran::StepPattern&)>& change);
    void paintStep (juce::Graphics& g, const tesseran::StepPattern::Step& step, int k, float stepWidth, bool playing);

    TesseranAudioProcessor& processor;
    PulseMotionEditor& editor;
    int selectedStep = 0;
    Frame lastFrame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepGridView)
};
