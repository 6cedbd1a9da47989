#pragma once

#include "engine/CircularLine.h"

/** Reaches what a circular line's memory holds, heard or not, which only the line itself reads. Tests
    add what they need here. */
struct CircularLineTestAccess
{
    explicit CircularLineTestAccess (const tesseran::CircularLine& l) : line (l) {}

    float storedSample (int channel, int index) const { return line.storage.getSample (channel, index); }

    const tesseran::CircularLine& line;
};
