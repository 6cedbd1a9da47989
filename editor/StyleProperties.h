#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The component style properties: boolean entries of a component's property set through which a
    panel chooses a drawing variant of the look-and-feel. An absent entry reads as false. */
namespace tesseran::ui::style
{

/** Buttons and toggle buttons drawn with a quieter fill and outline. */
inline const juce::Identifier quietButton { "vantilQuietButton" };
/** Glyph buttons of the header: a larger bold text with a narrow inset. */
inline const juce::Identifier symbolButton { "vantilSymbolButton" };
/** The macro knobs: a bigger, brighter knob. */
inline const juce::Identifier primaryKnob { "vantilPrimaryKnob" };
/** Linear sliders of parameter rows drawn as a modulation bar. */
inline const juce::Identifier modulationBar { "vantilModulationBar" };
/** With `modulationBar` only: the heavier bar of a primary row. */
inline const juce::Identifier primaryModulationBar { "vantilPrimaryModulationBar" };

inline void set (juce::Component& component, const juce::Identifier& property, bool on = true)
{
    component.getProperties().set (property, on);
}

inline bool isSet (const juce::Component& component, const juce::Identifier& property)
{
    return static_cast<bool> (component.getProperties().getWithDefault (property, false));
}

} // namespace tesseran::ui::style
