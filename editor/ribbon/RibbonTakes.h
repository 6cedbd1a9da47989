#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The ribbon's take bookkeeping that needs no window: copying a take to the user's file, the checks
// of finished take files and the texts of the take history. Message thread.
namespace tesseran::ui
{

/** The text of the warning when a take cannot be saved. */
inline constexpr const char* takeCopyFailedText = "VANTIL could not copy the recorded WAV to that location.";

/** The TAKE button's text while a take is ready: "TAKE" and the drag-out arrow. */
juce::String readyTakeButtonText();

/** The file a take is saved as for a chosen file: the chosen one with the extension ".wav" in place of
    whatever it had. */
juce::File takeDestinationFor (const juce::File& chosen);

/** Copies a take onto a destination so that the user never loses the file that was there: the bytes
    go through the verified write into a new sibling, which then takes the destination's place in one
    rename. On any failure the old destination stays as it was, byte for byte, no temporary file is
    left, and the result fails with takeCopyFailedText. */
juce::Result copyTakeFile (const juce::File& take, const juce::File& destination);

/** Whether files are usable WAVs (they open as a WAV with frames, a rate and a channel), remembered
    by path, size and last-write time, so that the timer of the ribbon opens a take again only once it
    changed on the disk. Holds a handful of files. */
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

/** A take's line in the take history: its last-write time ("%d %b  %H:%M:%S", local time), then
    "  -  " and its size in whole kilobytes with " KB". */
juce::String describeTake (const juce::File& take);

} // namespace tesseran::ui
