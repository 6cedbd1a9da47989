#pragma once

#include <juce_core/juce_core.h>

#include "core/SampleData.h"

#include <memory>

namespace tesseran
{

/** The user's render settings for one offline render, passed and copied by value. Everything but the
    destination, the tempo and the beats per bar is kept in the project state's render settings; those
    three are filled in by the editor right before a render is planned or started. */
struct ExportRequest
{
    juce::File destination;          // empty: no file chosen yet
    int scope = 0;                   // 0 the source region, 1 the whole sample
    int bitDepth = 1;                // 0 16-bit PCM, 1 24-bit PCM, other 32-bit float
    int sampleRate = 1;              // 0 the sample's own rate, other the processor's rate
    int length = 0;                  // length mode 0..4
    double seconds = 10.0;           // target length of mode 1
    double bars = 4.0;               // target length of mode 2
    double maximumSeconds = 120.0;   // upper bound of mode 3
    double loopCycles = 1.0;         // passes through the loop region in mode 4
    double bpm = 120.0;
    int beatsPerBar = 4;
    bool normalize = false;          // peak at -0.1 dBFS
    bool includeTail = true;
    bool autoTail = false;           // estimate the tail from the delay and reverb settings
    double tailSeconds = 8.0;
    double maximumTailSeconds = 8.0;
    int ending = 0;                  // ending mode 0..5
    double fadeSeconds = 0.02;       // fade of the custom-fade ending
};

/** Everything an offline render needs from the processor, taken at one moment on the message thread:
    the whole state blob, the sample it plays and the processor's rate. */
struct ExportSnapshot
{
    juce::MemoryBlock state;
    std::shared_ptr<const SampleData> sample; // empty when no sample is loaded
    double sampleRate = 0.0;
};

} // namespace tesseran
