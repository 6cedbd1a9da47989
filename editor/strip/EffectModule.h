#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/BoundControls.h"

class TesseranAudioProcessor;
struct StripTestAccess;

namespace tesseran::ui
{

/** One effect's card in the performance strip: the effect's on/off toggle above its amount knob, on a
    card that lights up while the effect is on. Message thread only. */
class EffectModule : public juce::Component,
                     private juce::Value::Listener
{
public:
    EffectModule (TesseranAudioProcessor& processor, const char* enableParameterID, const char* amountParameterID,
                  juce::String title, juce::Colour colour);
    ~EffectModule() override;

    /** Where the toggle and the knob lie in a card of that size: the toggle across the top, the knob
        below it. */
    struct Layout
    {
        juce::Rectangle<int> toggle, knob;
    };

    static Layout computeLayout (int width, int height) noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    friend struct ::StripTestAccess;

    // The card follows the toggle's state whatever moved it: a click, automation, a preset or a
    // restored state.
    void valueChanged (juce::Value&) override;

    const juce::String title;
    BoundToggle toggle;
    BoundKnob knob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectModule)
};

} // namespace tesseran::ui
