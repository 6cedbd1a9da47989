#pragma once

#include "engine/EffectsRack.h"

/** Reaches what the rack keeps from prepare, which only the rack itself reads. Tests add what they
    need here. */
struct EffectsRackTestAccess
{
    static double sampleRate (const tesseran::EffectsRack& rack) { return rack.sampleRate; }
    static int preparedBlockSize (const tesseran::EffectsRack& rack) { return rack.preparedBlockSize; }
};
