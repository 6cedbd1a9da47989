#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "services/OfflineRenderer.h"

#include <memory>

namespace tesseran
{

/** The host transport of an offline render: always playing from the render's first sample, at a
    fixed tempo and metre, and moved on by the samples rendered. */
class OfflinePlayHead final : public juce::AudioPlayHead
{
public:
    OfflinePlayHead (double sampleRate, double bpm, int beatsPerBar) noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

    void advance (juce::int64 numSamples) noexcept { position += numSamples; }

private:
    const double sampleRate;
    const double bpm;
    const int beatsPerBar;
    juce::int64 position = 0; // samples since the start of the render
};

/** The export manager's renderer factory: a private TesseranAudioProcessor with its realtime flag
    clear (no timer; CLOUD plays through the live engine), given the setup's state blob and sample and
    the offline play head. Export worker thread. */
std::unique_ptr<OfflineRenderer> createOfflineProcessorRenderer (const OfflineRenderSetup& setup);

} // namespace tesseran
