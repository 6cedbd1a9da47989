#include "engine/CircularLine.h"

namespace tesseran
{

void CircularLine::setSize (int numChannels, int numSamples)
{
    numChannels = juce::jmax (1, numChannels);
    numSamples = juce::jmax (2, numSamples);

    if (numChannels != storage.getNumChannels() || numSamples != length)
        storage.setSize (numChannels, numSamples);

    length = numSamples;
    forget();
}

} // namespace tesseran
