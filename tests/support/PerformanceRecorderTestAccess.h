#pragma once

#include "services/PerformanceRecorder.h"

/** Reaches the recorder's feed words and threads, which only the recorder and its audio feed may
    touch. Tests add what they need here. */
struct PerformanceRecorderTestAccess
{
    explicit PerformanceRecorderTestAccess (tesseran::PerformanceRecorder& r) : recorder (r) {}

    auto& activeWriter() { return recorder.activeWriter; }
    auto& writerInUse() { return recorder.writerInUse; }
    auto& samplesWritten() { return recorder.samplesWritten; }
    auto& sampleLimit() { return recorder.sampleLimit; }
    auto& failedWrites() { return recorder.failedWrites; }
    auto& stopRequested() { return recorder.stopRequested; }
    auto& writerThread() { return recorder.writerThread; }
    auto& state() { return recorder.state; }

    /** The writer of the take being recorded; null when none. */
    tesseran::PolledThreadedWriter* currentWriter()
    {
        return recorder.currentTake != nullptr ? recorder.currentTake->writer.get() : nullptr;
    }

    /** The file of the take being recorded; empty when none. */
    juce::File currentFile()
    {
        return recorder.currentTake != nullptr ? recorder.currentTake->file : juce::File();
    }

    tesseran::PerformanceRecorder& recorder;
};
