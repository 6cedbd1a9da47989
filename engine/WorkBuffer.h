#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tesseran
{

/** Sizes a buffer that the audio thread writes, where the host prepares the processor.

    Memory fresh from the system is mapped page by page as it is first written: a page fault each, up
    to tens of microseconds, which the audio thread must not pay inside a block. So new memory is
    written here, once, with zeros. A buffer that has the size already keeps its memory and its
    contents (its pages are mapped): a large line is never written twice for one prepare. */
inline void sizeWorkBuffer (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    if (buffer.getNumChannels() == numChannels && buffer.getNumSamples() == numSamples)
        return;

    buffer.setSize (numChannels, numSamples);

    // Through the write pointers: the buffer's own clear() does nothing to a buffer it believes clear,
    // and memory that calloc hands out straight from the system is zero without being written.
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), numSamples);
}

} // namespace tesseran
