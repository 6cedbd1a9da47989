/*
 * Builds one effect card: a toggle bound to the enable parameter above a knob bound to the amount
 * parameter. The card listens to the toggle's state Value and repaints on every change, so paint
 * can light the card from the toggle's current state. computeLayout is static, so resized and any
 * caller without a component get the same rectangles.
 */
#include "editor/strip/EffectModule.h"

#include "core/processor/PluginProcessor.h"
#include "editor/PanelPainters.h"
#include "editor/StyleProperties.h"

namespace tesseran::ui
{

namespace
{
    constexpr int cardInset = 10, toggleHeight = 26, toggleGap = 4;
} // namespace

EffectModule::EffectModule (TesseranAudioProcessor& processor, const char* enableParameterID, const char* amountParameterID,
                            juce::String titleText, juce::Colour colour)
    : title (std::move (titleText)),
      toggle (processor, enableParameterID, title),
      knob (processor, amountParameterID, {}, colour)
{
    // Gives the toggle the quiet button look.
    style::set (toggle.getButton(), style::quietButton);

    // The knob shows no label on the card; its tooltip and accessible name say what it sets.
    if (auto* amount = processor.getValueTreeState().getParameter (amountParameterID))
    {
        // The knob is built without a label, so the parameter's name, cut to at most 64
        // characters, becomes its tooltip and accessible title. A missing parameter leaves both
        // unset.
        knob.getSlider().setTooltip (amount->getName (64));
        knob.getSlider().setTitle (amount->getName (64));
    }

    addAndMakeVisible (toggle);
    addAndMakeVisible (knob);
    // Paired with the removal in the destructor, which runs before the toggle member is destroyed,
    // so the Value never calls back into a half-destroyed card.
    toggle.getButton().getToggleStateValue().addListener (this);
}

EffectModule::~EffectModule()
{
    toggle.getButton().getToggleStateValue().removeListener (this);
}

void EffectModule::valueChanged (juce::Value&)
{
    repaint();
}

// Inside a 10 px inset, the toggle takes up to 26 px, then a gap of up to 4, and the knob takes
// the rest. For 120 x 100 the inner area is 100 x 80, giving a toggle of 26, a gap of 4 and a knob
// of 50. At a height of 30 the inner height is 10, so the toggle gets 10, the gap 0 and the knob
// 0.
EffectModule::Layout EffectModule::computeLayout (int width, int height) noexcept
{
    const auto innerWidth = juce::jmax (0, width - 2 * cardInset);
    const auto innerHeight = juce::jmax (0, height - 2 * cardInset);
    const auto toggleRows = juce::jmin (innerHeight, toggleHeight);
    const auto gap = juce::jmin (innerHeight - toggleRows, toggleGap);

    return { { cardInset, cardInset, innerWidth, toggleRows },
             { cardInset, cardInset + toggleRows + gap, innerWidth, innerHeight - toggleRows - gap } };
}

void EffectModule::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight());
    toggle.setBounds (layout.toggle);
    knob.setBounds (layout.knob);
}

void EffectModule::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds(), true, toggle.getButton().getToggleState());
}

} // namespace tesseran::ui
