#pragma once

namespace tesseran
{

/** The render settings a fresh project state stores in its EXPORT_SETTINGS child, and the value a
    stored setting that is missing reads as: 8 bars with a short fade and the automatic tail, 30 s as
    the target time. A render request made from nothing starts from these too, except in length,
    ending, seconds, bars and autoTail (see ExportRequest). */
struct ExportSettingsDefaults
{
    static constexpr int scope = 0;
    static constexpr int bitDepth = 1;
    static constexpr int sampleRate = 1;
    static constexpr int length = 2;
    static constexpr int ending = 1;
    static constexpr double seconds = 30.0;
    static constexpr double bars = 8.0;
    static constexpr double maximumSeconds = 120.0;
    static constexpr double loopCycles = 1.0;
    static constexpr bool normalize = false;
    static constexpr bool includeTail = true;
    static constexpr bool autoTail = true;
    static constexpr double tailSeconds = 8.0;
    static constexpr double maximumTailSeconds = 8.0;
    static constexpr double fadeSeconds = 0.02;
};

} // namespace tesseran
