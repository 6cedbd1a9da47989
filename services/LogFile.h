#pragma once

#include <juce_core/juce_core.h>

namespace tesseran
{

/** The small, bounded log of a few user-visible events (renders started, instant WAV preparation,
    report export), shared by every instance of the user in "VANTIL"/"Logs" under the application-data
    folder: "vantil.log" and at most two older copies, "vantil.2.log" and "vantil.3.log".

    Each line is the local time in ISO 8601 form with milliseconds and offset, two spaces and the
    redacted message, ended by "\n". The file is rotated before a line is added once it holds more
    than 256 KiB, and every log untouched for 14 days goes at the next write. Message thread; no lock:
    lines of two instances writing at once may interleave. Logging never fails towards its caller. */

/** The log folder (not created here); an empty File when there is no application-data folder. */
juce::File logFolder();

/** Rotates, then appends one line. A folder or file that cannot be made, opened or written loses the
    line silently; the next call tries again. */
void writeLogLine (const juce::String& message);

/** The rotation of a current log above 262144 bytes and the clean-up of logs older than 14 days. */
void rotateLogs();

/** The message as one line without anything that looks like a path: line breaks become spaces, the
    text is trimmed, every space-separated token (a double-quoted run counts as one, quotes included)
    that holds a slash or a backslash becomes "[path redacted]", the spacing between tokens stays, and
    the result is cut to 512 characters. */
juce::String redactForLog (const juce::String& text);

/** The end of the current log: "(no log entries)" when there is none, else its last 32000 characters
    (its whole text when shorter). Reads at most what those characters can take, however large the
    file has grown. */
juce::String readRecentLogTail();

/** Deletes every "*.log" file in the log folder, stopping at the first that cannot be deleted ("One or
    more log files are still in use"); success when there is no folder. */
juce::Result clearLogs();

/** Creates the log folder when missing and shows it in the file manager (see openFolderInFileManager). */
juce::Result openLogFolder();

} // namespace tesseran
