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

/** The bounds that the render settings keep, where they are stored and where a render is planned: a
    target or maximum length from 10 ms to six hours, a quarter bar to 1024 bars, 1 to 1024 passes
    through the loop, at most a minute of tail and a fade of at most 10 s. */
struct ExportSettingsLimits
{
    static constexpr double shortestSeconds = 0.01, longestSeconds = 21600.0;
    static constexpr double fewestBars = 0.25, mostBars = 1024.0;
    static constexpr double fewestLoopCycles = 1.0, mostLoopCycles = 1024.0;
    static constexpr double longestTailSeconds = 60.0;
    static constexpr double longestFadeSeconds = 10.0;
};

} // namespace tesseran
