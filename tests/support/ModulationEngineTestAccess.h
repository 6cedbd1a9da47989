#pragma once

#include "engine/ModulationEngine.h"

/** Reaches the modulation engine's clock, MIDI values and smoothed destinations, which only the
    engine itself reads. Tests add what they need here. */
struct ModulationEngineTestAccess
{
    explicit ModulationEngineTestAccess (const tesseran::ModulationEngine& e) : engine (e) {}

    double sampleRate() const { return engine.sampleRate; }
    double clockSeconds() const { return engine.clockSeconds; }
    float velocity() const { return engine.velocity; }
    float note() const { return engine.note; }
    float modWheel() const { return engine.modWheel; }
    float destination (tesseran::ModulationDestination d) const { return engine.destinations[(size_t) d]; }

    const tesseran::ModulationEngine& engine;
};
