#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's one fixed palette. Every class of the window takes its colours from here by name; the
    two translucent grid colours and the selection wash carry their alpha in the value. */
namespace tesseran::ui::palette
{

inline const juce::Colour backdrop { 0xff030711 };
inline const juce::Colour headerBackground { 0xff050b15 };
inline const juce::Colour panelTop { 0xff060e19 };
inline const juce::Colour surface { 0xff050b13 };
inline const juce::Colour surfaceRaised { 0xff101d2d };
inline const juce::Colour surfaceRaisedLow { 0xff0a1422 };
inline const juce::Colour surfaceDeep { 0xff040f1b };
inline const juce::Colour popupBackground { 0xff0a1522 };
inline const juce::Colour outline { 0xff132236 };
inline const juce::Colour textPrimary { 0xfff4f7fb };
inline const juce::Colour textSecondary { 0xffaab6c8 };
inline const juce::Colour textMuted { 0xff66758c };
inline const juce::Colour accent { 0xff9fe6ff };
inline const juce::Colour accentBlue { 0xff6baeff };
inline const juce::Colour accentSky { 0xff58c9ff };
inline const juce::Colour accentMint { 0xff43f0e0 };
inline const juce::Colour accentSoft { 0xff91ccff };
inline const juce::Colour selection { 0xff2f83d6 };
inline const juce::Colour selectionWash { 0x1e377fd6 };
inline const juce::Colour spectrumDeep { 0xff1958ff };
inline const juce::Colour gridLine { 0x2076a4d8 };
inline const juce::Colour gridLineFaint { 0x0d76a4d8 };

} // namespace tesseran::ui::palette
