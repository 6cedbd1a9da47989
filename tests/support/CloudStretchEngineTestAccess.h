#pragma once

#include "engine/CloudStretchEngine.h"

/** Reaches the CLOUD engine's analysis centre, which only the engine itself reads. Tests add what they
    need here. */
struct CloudStretchEngineTestAccess
{
    explicit CloudStretchEngineTestAccess (const tesseran::CloudStretchEngine& e) : engine (e) {}

    /** The analysis centre, in source frames. */
    double readPosition() const { return engine.position; }

    const tesseran::CloudStretchEngine& engine;
};
