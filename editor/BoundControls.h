#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class TesseranAudioProcessor;

// Tests reach the controls' inner parts through this one door.
struct BoundControlsTestAccess;

namespace tesseran::ui
{

/** Binds a slider to a parameter in both directions, like the framework's slider attachment, but
    opens a host change gesture only when the user actually changes the value: a click that moves
    nothing sends no gesture, and a double click (whose first click starts a drag of its own) sends
    exactly one. A change that arrives from the parameter (automation, a preset) moves the slider
    without a gesture and is never written back. Message thread. */
class SliderGestureAttachment : private juce::Slider::Listener
{
public:
    SliderGestureAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~SliderGestureAttachment() override;

private:
    void setSliderValue (float value);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& slider;
    juce::ParameterAttachment attachment;
    int dragDepth = 0;
    bool gestureOpen = false;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (SliderGestureAttachment)
};

//==============================================================================
/** A label, a horizontal slider and the value text, bound to one parameter. */
class ParameterRow : public juce::Component
{
public:
    ParameterRow (TesseranAudioProcessor& processor, const char* parameterID, juce::String label, juce::Colour accent);
    ~ParameterRow() override;

    /** Draws the slider as a modulation bar, heavier when primary. */
    void setModulationBarStyle (bool primary);

    int getLabelWidth() const noexcept;
    int getValueWidth() const noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    friend struct ::BoundControlsTestAccess;

    const juce::String parameterID, label;
    juce::String unitLabel;
    bool modulationBar = false, primaryModulationBar = false;
    juce::Slider slider;
    std::unique_ptr<SliderGestureAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterRow)
};

//==============================================================================
/** A rotary knob with its label and value text, bound to one parameter; a ring around it shows how
    far the macros that drive the parameter are turned. */
class BoundKnob : public juce::Component,
                  private juce::Timer
{
public:
    BoundKnob (TesseranAudioProcessor& processor, const char* parameterID, juce::String label, juce::Colour accent);
    ~BoundKnob() override;

    /** How far (0 .. 1) the macros that drive the parameter are turned: the largest value among the
        macros of enabled mappings with a non-zero amount whose destination matches it. */
    static float macroAmount (TesseranAudioProcessor& processor, const juce::String& parameterID);

    juce::Slider& getSlider() noexcept { return slider; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int timerIntervalMs = 41;
    static constexpr double animationStep = 0.12;

private:
    friend struct ::BoundControlsTestAccess;

    void timerCallback() override;
    void parentHierarchyChanged() override;

    /** The box at the bottom that holds the value text. */
    juce::Rectangle<float> getValueBoxArea() const noexcept;

    TesseranAudioProcessor& processor;
    const juce::String parameterID, label;
    juce::String unitLabel;
    const juce::Colour accent;
    float shownMacroAmount = 0.0f;
    // A double: a float phase that grows for days rounds its step away and the pulse freezes.
    double animationPhase = 0.0;
    juce::Slider slider;
    std::unique_ptr<SliderGestureAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoundKnob)
};

//==============================================================================
/** An on/off button bound to a bool parameter; its text is the label. */
class BoundToggle : public juce::Component
{
public:
    BoundToggle (TesseranAudioProcessor& processor, const char* parameterID, juce::String label);
    ~BoundToggle() override;

    juce::ToggleButton& getButton() noexcept { return button; }

    void resized() override;

private:
    juce::ToggleButton button;
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoundToggle)
};

//==============================================================================
/** A labelled combo box bound to a choice parameter, which can mark one item as recommended. */
class BoundChoice : public juce::Component
{
public:
    BoundChoice (TesseranAudioProcessor& processor, const char* parameterID, juce::String label);
    ~BoundChoice() override;

    /** Marks the item at index with a star and "(RECOMMENDED)" and outlines the box; -1 clears it. */
    void markRecommendedItem (int index, const juce::String& reason);

    int getLabelWidth() const noexcept;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    friend struct ::BoundControlsTestAccess;

    const juce::String label;
    juce::StringArray choices;
    juce::String recommendedReason;
    int recommendedIndex = -1;
    juce::ComboBox box;
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoundChoice)
};

} // namespace tesseran::ui
