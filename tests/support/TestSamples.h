#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/SampleData.h"

#include <memory>

namespace tesseran::test
{

/** A SampleData built in memory around the given audio, as the loader would hand it over. `path` is
    a file name (the sample then lies under "/generated/") or a full path. */
std::shared_ptr<const SampleData> makeSampleData (juce::AudioBuffer<float> audio, double sampleRate,
                                                  const juce::String& path = "generated.wav",
                                                  const juce::String& fingerprint = juce::String::repeatedString ("0", 64));

/** A short silent mono sample at 48 kHz with the given path and fingerprint: enough for code that
    only passes samples around. */
std::shared_ptr<const SampleData> makeSilentSample (const juce::String& path, const juce::String& fingerprint);

} // namespace tesseran::test
