#pragma once

#include "editor/strip/PerformanceStrip.h"

/** Reaches a macro card's animation phase and tick, which only its own timer moves. */
struct MacroModuleTestAccess
{
    explicit MacroModuleTestAccess (tesseran::ui::MacroModule& m) : module (m) {}

    auto& animationPhase() { return module.animationPhase; }
    void tick() { module.timerCallback(); }

    tesseran::ui::MacroModule& module;
};

/** Reaches the strip's cards and the controls on them. */
struct StripTestAccess
{
    static tesseran::ui::MacroModule& macro (tesseran::ui::PerformanceStrip& strip, int index) { return *strip.macroModules()[(size_t) index]; }
    static tesseran::ui::EffectModule& effect (tesseran::ui::PerformanceStrip& strip, int index) { return *strip.effectModules()[(size_t) index]; }

    static juce::Slider& knob (tesseran::ui::MacroModule& module) { return module.knob; }
    static tesseran::ui::BoundKnob& knob (tesseran::ui::EffectModule& module) { return module.knob; }
    static juce::ToggleButton& toggle (tesseran::ui::EffectModule& module) { return module.toggle.getButton(); }
};
