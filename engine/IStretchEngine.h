#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/SampleRate.h"

namespace tesseran
{

struct SampleData;

/** Sample rate and largest block an engine is prepared for. */
struct EngineSpec
{
    double sampleRate = fallbackSampleRate;
    int maximumBlockSize = 512;
};

/** The declick ramp every engine fades its voice in and out over: 3 ms, and never under 16 samples. */
constexpr double declickRampSamples (double sampleRate) noexcept
{
    return juce::jmax (16.0, 0.003 * sampleRate);
}

/** A range of a block that an engine adds its output into. */
struct RenderRange
{
    juce::AudioBuffer<float>* buffer = nullptr;
    int startSample = 0;
    int numSamples = 0;
};

/** One monophonic voice reading the loaded sample. Every call except prepare runs on the audio thread
    (or the offline render's worker) and must not allocate, lock or wait. */
class IStretchEngine
{
public:
    virtual ~IStretchEngine() = default;

    virtual void prepare (const EngineSpec& spec) = 0;
    virtual void reset() = 0;
    virtual void setSample (const SampleData* sample) = 0;
    virtual void setParameters (const EngineParameterBlock& parameters) = 0;
    virtual void setPosition (double normalisedPosition) = 0;
    virtual void noteOn (double pitchRatio, float gain) = 0;
    virtual void release() = 0;
    virtual bool isActive() const = 0;
    virtual double getNormalisedPosition() const = 0;
    virtual void process (const RenderRange& range) = 0;
};

} // namespace tesseran
