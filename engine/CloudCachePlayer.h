#pragma once

#include "engine/CloudRenderCache.h"
#include "engine/CloudStretchEngine.h"
#include "engine/IStretchEngine.h"

namespace tesseran
{

/** The realtime instance's CLOUD voice. It will play the render cache's views of the current
    settings; until the cache renders any, every note plays through the player's own live engine.
    Audio thread, like every engine; prepare sizes the live engine. */
class CloudCachePlayer final : public IStretchEngine
{
public:
    explicit CloudCachePlayer (CloudRenderCache& cacheToUse) : cache (cacheToUse) {}

    void prepare (const EngineSpec& spec) override { liveEngine.prepare (spec); }
    void reset() override { liveEngine.reset(); }
    void setSample (const SampleData* newSample) override { liveEngine.setSample (newSample); }
    void setParameters (const EngineParameterBlock& newParameters) override { liveEngine.setParameters (newParameters); }
    void setPosition (double normalisedPosition) override { liveEngine.setPosition (normalisedPosition); }
    void noteOn (double pitchRatio, float gain) override { liveEngine.noteOn (pitchRatio, gain); }
    void release() override { liveEngine.release(); }
    bool isActive() const override { return liveEngine.isActive(); }
    double getNormalisedPosition() const override { return liveEngine.getNormalisedPosition(); }
    void process (const RenderRange& range) override { liveEngine.process (range); }

private:
    [[maybe_unused]] CloudRenderCache& cache;
    CloudStretchEngine liveEngine;
};

} // namespace tesseran
