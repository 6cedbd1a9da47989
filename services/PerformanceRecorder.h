#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tesseran
{

/** Records the processor's output as a take on its own writer thread. */
class PerformanceRecorder
{
public:
    /** Audio thread: hands the finished block to a running take. */
    void pushBlock (const juce::AudioBuffer<float>&) noexcept {}

    /** Stops and finalises a running take. */
    void stop() {}
};

} // namespace tesseran
