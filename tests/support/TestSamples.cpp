/*
 * Builds SampleData in memory for tests, filling each field as a loaded file would.
 */
#include "support/TestSamples.h"

namespace tesseran::test
{

std::shared_ptr<const SampleData> makeSampleData (juce::AudioBuffer<float> audio, double sampleRate,
                                                  const juce::String& path, const juce::String& fingerprint)
{
    auto data = std::make_shared<SampleData>();
    // The channel count is read before the move below leaves the buffer empty.
    data->originalNumChannels = audio.getNumChannels();
    data->audio = std::move (audio);
    data->sampleRate = sampleRate;
    // A path without '/' counts as a bare file name, so "kick.wav" becomes "/generated/kick.wav"
    // and fileName below is "kick.wav".
    data->fullPath = path.containsChar ('/') ? path : "/generated/" + path;
    data->fileName = data->fullPath.fromLastOccurrenceOf ("/", false, false);
    data->fingerprint = fingerprint;
    return data;
}

std::shared_ptr<const SampleData> makeSilentSample (const juce::String& path, const juce::String& fingerprint)
{
    constexpr int silentFrames = 64;
    juce::AudioBuffer<float> silence (1, silentFrames);
    silence.clear();
    return makeSampleData (std::move (silence), 48000.0, path, fingerprint);
}

} // namespace tesseran::test
