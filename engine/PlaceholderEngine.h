#pragma once

#include "engine/IStretchEngine.h"

namespace tesseran
{

/** A voice that makes no sound: it stands in for an engine that is not built yet, so that the
    processor, its drivers and the output stage can run and be tested around it. */
class PlaceholderEngine : public IStretchEngine
{
public:
    void prepare (const EngineSpec&) override {}
    void reset() override {}
    void setSample (const SampleData*) override {}
    void setParameters (const EngineParameterBlock&) override {}
    void setPosition (double) override {}
    void noteOn (double, float) override {}
    void release() override {}
    bool isActive() const override { return false; }
    double getNormalisedPosition() const override { return 0.0; }
    void process (const RenderRange&) override {}
};

} // namespace tesseran
