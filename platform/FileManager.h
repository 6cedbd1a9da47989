#pragma once

#include <juce_core/juce_core.h>

namespace tesseran
{

/** Asks the desktop to show a folder in its file manager. Message thread.

    The opener program ("xdg-open") is started directly with the folder as its one argument, so no
    shell ever reads the path, and it inherits neither the host's signal settings nor its open files.
    The call waits a moment for the opener to report an error, never for the file manager itself; an
    opener that is still running then is left to finish and collected by a later call.

    Fails with "Could not open the folder in the file manager" when the folder's path is empty, the
    opener cannot be started, or it ends with an error within the wait. The framework's own way of
    opening a file starts it through a shell from a forked copy of the host, which is avoided here.

    The opener finds the desktop's file manager and hands it the folder within a fraction of a
    second, or ends at once with an error; on a desktop without a file-manager service it may stay
    until the window closes, which is why the wait for its verdict is bounded. */
juce::Result openFolderInFileManager (const juce::File& folder, int verdictWaitMs = 1500);

} // namespace tesseran
