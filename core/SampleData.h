#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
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

/** The number that names one SampleData for as long as the process runs. Every SampleData made,
    copied or assigned draws a new one from a process-wide count that starts at 1 and never repeats,
    so a sample made at the address of one that was freed is still told apart from it. 0 names no
    sample. */
class SamplePublishNumber
{
public:
    SamplePublishNumber() noexcept : value (next()) {}
    SamplePublishNumber (const SamplePublishNumber&) noexcept : value (next()) {}
    SamplePublishNumber& operator= (const SamplePublishNumber&) noexcept { value = next(); return *this; }

    std::uint64_t get() const noexcept { return value; }

private:
    static std::uint64_t next() noexcept;

    std::uint64_t value;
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

    // Drawn when the sample is made, before anyone can publish it. The audio thread knows a sample by
    // this number, never by its address, which a later sample may reuse.
    SamplePublishNumber publishNumber;
};

/** The publish number of a sample, or 0 for none. Safe on the audio thread. */
inline std::uint64_t publishNumberOf (const SampleData* sample) noexcept
{
    return sample != nullptr ? sample->publishNumber.get() : 0;
}

} // namespace tesseran
