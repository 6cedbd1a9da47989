/*
 * Sizes the line's storage and copies whole blocks into it, leaving the same state that write and
 * advance would leave sample by sample.
 */
#include "engine/CircularLine.h"

#include "engine/WorkBuffer.h"

#include <algorithm>

namespace tesseran
{

void CircularLine::setSize (int numChannels, int numSamples)
{
    // The line keeps at least one channel and two samples, so read's distance range of 0 to length
    // - 2 is never empty.
    numChannels = juce::jmax (1, numChannels);
    numSamples = juce::jmax (2, numSamples);

    sizeWorkBuffer (storage, numChannels, numSamples);
    length = numSamples;
    forget();
}

void CircularLine::writeBlock (const float* const* sources, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0 || length <= 0)
        return;

    // Only the last length samples survive a block longer than the line.
    const auto skipped = std::max (0, numSamples - length);
    const auto kept = numSamples - skipped;
    // For example, with length 100, writeIndex 90 and a block of 130: skip 30 and keep 100,
    // starting at 20. That copies 80 samples to 20..99 and 20 samples to 0..19, and writeIndex
    // ends at 20.
    const auto start = (int) (((juce::int64) writeIndex + skipped) % length);
    const auto first = std::min (kept, length - start);

    for (int channel = 0; channel < std::min (numChannels, storage.getNumChannels()); ++channel)
    {
        const auto* source = sources[channel] + skipped;
        auto* destination = storage.getWritePointer (channel);
        std::copy (source, source + first, destination + start);
        std::copy (source + first, source + kept, destination);
    }

    writeIndex = (int) (((juce::int64) writeIndex + numSamples) % length);
    writtenSinceForget = (int) std::min ((juce::int64) length, (juce::int64) writtenSinceForget + numSamples);
    writtenHere = false;
}

} // namespace tesseran
