#include "core/processor/OfflineRender.h"

#include "core/processor/PluginProcessor.h"

#include <cmath>

namespace tesseran
{

OfflinePlayHead::OfflinePlayHead (double rate, double tempo, int metre) noexcept
    : sampleRate (rate), bpm (tempo), beatsPerBar (metre)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> OfflinePlayHead::getPosition() const
{
    const auto ppq = (double) position * bpm / (sampleRate * secondsPerMinute);

    PositionInfo info;
    info.setIsPlaying (true);
    info.setTimeSignature (TimeSignature { beatsPerBar, 4 });
    info.setTimeInSamples (position);
    info.setTimeInSeconds ((double) position / sampleRate);
    info.setPpqPosition (ppq);
    info.setPpqPositionOfLastBarStart (std::floor (ppq / beatsPerBar) * beatsPerBar);
    info.setBpm (bpm);
    return info;
}

//==============================================================================
namespace
{
    /** A private instrument for one render, built, fed and destroyed on the export worker. */
    class ProcessorRenderer final : public OfflineRenderer
    {
    public:
        explicit ProcessorRenderer (const OfflineRenderSetup& setup)
            : playHead (setup.sampleRate, setup.bpm, setup.beatsPerBar)
        {
            // The state comes before the preparation, which starts the output gain and balance ramps
            // at the state's own values: prepared first, the render would open with a 20 ms glide
            // from the default gain to the patch's.
            processor.setRateAndBufferSizeDetails (setup.sampleRate, setup.blockSize);
            processor.setStateInformation (setup.state.getData(), (int) setup.state.getSize());
            processor.getSampleDocument().adoptSample (setup.sample);
            processor.prepareToPlay (setup.sampleRate, setup.blockSize);
            processor.setPlayHead (&playHead);
        }

        ~ProcessorRenderer() override
        {
            processor.setPlayHead (nullptr);
            processor.releaseResources();
        }

        void renderNextBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            processor.processBlock (buffer, midi);
            playHead.advance (buffer.getNumSamples());
        }

    private:
        OfflinePlayHead playHead; // outlives the processor that points at it
        TesseranAudioProcessor processor { false };
    };
} // namespace

std::unique_ptr<OfflineRenderer> createOfflineProcessorRenderer (const OfflineRenderSetup& setup)
{
    return std::make_unique<ProcessorRenderer> (setup);
}

} // namespace tesseran
