#pragma once

#include <juce_core/juce_core.h>

#include "core/BlockRecords.h"
#include "core/SampleData.h"
#include "core/SampleRate.h"

#include <memory>

namespace tesseran
{

/** What the CLOUD render cache should render: a sample, the unmodulated engine settings and the rate.
    The request holds its own reference to the sample, so the sample stays alive until the cache's
    render thread has taken its copy. */
struct CloudRenderRequest
{
    std::shared_ptr<const SampleData> sample;
    EngineParameterBlock parameters;
    double sampleRate = fallbackSampleRate;

    /** A 64-bit key over everything the CLOUD output depends on: the sample's fingerprint, the rate,
        the region, loop, reverse and fade values and the CLOUD values. The TAPE, ELASTIC and GRAIN
        values do not enter, so moving them never asks for a new render. 0 means no sample and is
        never the key of a request that has one. */
    static juce::uint64 computeKey (const CloudRenderRequest& request) noexcept;

    /** The key of a render of `sample` under `parameters` at `sampleRate`, as above. Allocates
        nothing: the cached player works out the key of its own note on the audio thread. */
    static juce::uint64 computeKey (const SampleData& sample, const EngineParameterBlock& parameters, double sampleRate) noexcept;
};

} // namespace tesseran
