#pragma once

#include "engine/CloudRenderCache.h"
#include "engine/CloudStretchEngine.h"
#include "engine/PlaceholderEngine.h"

namespace tesseran
{

/** Plays the render cache's CLOUD view, falling back to an engine of its own. */
class CloudCachePlayer final : public PlaceholderEngine
{
public:
    explicit CloudCachePlayer (CloudRenderCache& cacheToUse) : cache (cacheToUse) {}

private:
    CloudRenderCache& cache;
    CloudStretchEngine liveEngine;
};

} // namespace tesseran
