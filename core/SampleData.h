#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace tesseran
{

/** Smallest and largest sample of one bucket of the waveform overview. */
struct WaveformBucket
{
    float min = 0.0f;
    float max = 0.0f;
};

/** One decoded source sample. Built completely by the loader, then never changed: every holder keeps
    it as a shared pointer to const, and the audio thread reads it through a plain const pointer. */
struct SampleData
{
    juce::AudioBuffer<float> audio;        // at most two channels
    double sampleRate = 0.0;
    juce::String fullPath;
    juce::String fileName;
    juce::String fingerprint;              // SHA-256 of the file's bytes, 64 lower-case hex digits
    juce::int64 fileSize = 0;
    int originalNumChannels = 0;           // as the file reports it, may exceed 2
    double detectedBpm = 0.0;              // 55..200, or 0 when no tempo was found
    float tempoConfidence = 0.0f;
    int overviewBuckets = 0;
    std::vector<std::vector<WaveformBucket>> overview; // one vector per channel of audio
};

} // namespace tesseran
