#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The ribbon's take bookkeeping that needs no window: copying a take to the user's file and the texts
// of the take history. Message thread.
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

/** A take's line in the take history: its last-write time ("%d %b  %H:%M:%S", local time), then
    "  -  " and its size in whole kilobytes with " KB". */
juce::String describeTake (const juce::File& take);

} // namespace tesseran::ui
