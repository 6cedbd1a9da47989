#pragma once

#include "engine/CloudCachePlayer.h"

/** Reaches whether the cached CLOUD player plays its note live or from a View, which only the player
    itself reads. Tests and benchmarks add what they need here. */
struct CloudCachePlayerTestAccess
{
    explicit CloudCachePlayerTestAccess (const tesseran::CloudCachePlayer& p) : player (p) {}

    /** True while the note plays from the live engine (and not from a View). */
    bool isLive() const { return player.live; }

    const tesseran::CloudCachePlayer& player;
};
