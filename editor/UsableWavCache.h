#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tesseran::ui
{

/** Whether files are usable WAVs (they open as a WAV with frames, a rate and a channel), remembered
    by path, size and last-write time, so that a timer that checks a file again and again (the ribbon's
    take, the header's processed WAV) opens it again only once it changed on the disk. Holds a handful
    of files. Message thread. */
class UsableWavCache
{
public:
    bool isUsable (const juce::File& file);

private:
    struct Entry
    {
        juce::String path;
        juce::int64 size = 0;
        juce::int64 modifiedMs = 0;
        bool usable = false;
    };

    static constexpr size_t maximumEntries = 8;
    std::vector<Entry> entries;
};

} // namespace tesseran::ui
