#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tesseran
{

/** The size of the smallest WAV header: a file no larger than this holds no audio. */
inline constexpr juce::int64 bareWavHeaderBytes = 44;

/** A reader of the file as a WAV file; null when it cannot be opened or is not a WAV file. */
std::unique_ptr<juce::AudioFormatReader> openWavReader (const juce::File& file);

} // namespace tesseran
