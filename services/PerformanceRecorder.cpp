#include "services/PerformanceRecorder.h"

namespace tesseran
{

void PerformanceRecorder::pushBlock (const juce::AudioBuffer<float>& block) noexcept
{
    auto* writer = activeWriter.load();
    const auto numSamples = block.getNumSamples();
    const auto numChannels = block.getNumChannels();

    if (writer == nullptr || numSamples <= 0 || numChannels <= 0)
        return;

    // Both words keep their sequentially consistent order: a stopping take clears activeWriter and then
    // looks at writerInUse, this feed announces writerInUse and then looks at activeWriter, so at
    // least one side sees the other.
    writerInUse.store (writer);

    // The take may have been stopped between the two reads; its writer is then no longer ours.
    if (activeWriter.load() == writer)
    {
        const auto room = sampleLimit.load() - samplesWritten.load();
        const auto length = room < 0 ? 0 : (int) juce::jmin ((std::int64_t) numSamples, room);

        if (length > 0)
        {
            // A mono output fills both sides of the stereo take.
            const float* channels[] = { block.getReadPointer (0), block.getReadPointer (juce::jmin (numChannels - 1, 1)) };

            if (writer->write (channels, length))
                samplesWritten.fetch_add (length);
            else
                failedWrites.fetch_add (1);
        }

        if (length < numSamples || samplesWritten.load() >= sampleLimit.load())
        {
            // Only this writer is detached: a newer take's writer stays untouched.
            activeWriter.compare_exchange_strong (writer, nullptr);
            stopRequested.store (true);
        }
    }

    writerInUse.store (nullptr);
}

} // namespace tesseran
