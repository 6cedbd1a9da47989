#pragma once

#include "editor/strip/MacroModule.h"

/** Reaches a macro card's animation phase and tick, which only its own timer moves. */
struct MacroModuleTestAccess
{
    explicit MacroModuleTestAccess (tesseran::ui::MacroModule& m) : module (m) {}

    auto& animationPhase() { return module.animationPhase; }
    void tick() { module.timerCallback(); }

    tesseran::ui::MacroModule& module;
};
