#include "engine/EffectsRack.h"

#include "engine/BlockScans.h"

namespace tesseran
{

namespace
{
    constexpr int minimumChunkSamples = 16;
}

template <typename Function>
void EffectsRack::forEachStage (Function&& f)
{
    std::apply ([&f] (auto&... stage) { (f (stage), ...); }, chain);
    f (mix);
}

void EffectsRack::prepare (double newSampleRate, int blockSize)
{
    sampleRate = usableSampleRate (newSampleRate);
    preparedBlockSize = juce::jmax (minimumChunkSamples, blockSize);

    forEachStage ([this] (auto& stage) { stage.prepare (sampleRate, preparedBlockSize); });
    prepared = true;
}

void EffectsRack::reset() noexcept
{
    forEachStage ([] (auto& stage) { stage.reset(); });
}

void EffectsRack::process (juce::AudioBuffer<float>& buffer, const HostTransportSnapshot& transport,
                           const EffectSettings& settings) noexcept
{
    forEachStage ([&] (auto& stage) { stage.setSettings (settings, transport); });

    // Before prepare there is nowhere to keep the dry signal: the input passes untouched.
    if (! prepared)
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());

    // The stages' buffers hold one prepared chunk: a longer range goes through in pieces.
    for (int done = 0; done < numSamples; done += preparedBlockSize)
    {
        EffectChunk chunk;
        chunk.numChannels = numChannels;
        chunk.numSamples = juce::jmin (preparedBlockSize, numSamples - done);

        for (int channel = 0; channel < numChannels; ++channel)
            chunk.channels[channel] = buffer.getWritePointer (channel, done);

        if (chunk.numChannels > 0 && chunk.numSamples > 0)
            processChunk (chunk);
    }
}

void EffectsRack::processChunk (const EffectChunk& chunk) noexcept
{
    auto inputSilent = true;

    for (int channel = 0; channel < chunk.numChannels; ++channel)
        inputSilent = inputSilent && isSilent (chunk.channels[channel], chunk.numSamples);

    mix.keepDry (chunk);

    // Each stage is told whether its input is silence and says whether its output is.
    auto silent = inputSilent;
    std::apply ([&chunk, &silent] (auto&... stage) { ((silent = stage.process (chunk, silent)), ...); }, chain);
    mix.process (chunk, silent, inputSilent);
}

} // namespace tesseran
