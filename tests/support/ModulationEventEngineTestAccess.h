#pragma once

#include "engine/ModulationEventEngine.h"

/** Reaches the event engine's clock, running slots and history, which only the engine itself reads.
    Tests add what they need here. */
struct ModulationEventEngineTestAccess
{
    explicit ModulationEventEngineTestAccess (const tesseran::ModulationEventEngine& e) : engine (e) {}

    double sampleRate() const { return engine.sampleRate; }
    double beatPosition() const { return engine.beatPosition; }
    const tesseran::ModulationEventEngine::EventSlot& slot (int index) const { return engine.slots[(size_t) index]; }
    const tesseran::CircularLine& history() const { return engine.history; }

    const tesseran::ModulationEventEngine& engine;
};
