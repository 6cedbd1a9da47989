#include "services/WavFiles.h"

namespace tesseran
{

std::unique_ptr<juce::AudioFormatReader> openWavReader (const juce::File& file)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return {};

    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (stream.release(), true));
}

} // namespace tesseran
