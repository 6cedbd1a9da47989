#pragma once

#include <juce_core/juce_core.h>

namespace tesseran::ui
{

/** The file among dragged paths that a drop loads as the sample: the first path that is absolute (a
    relative one would be resolved against the working directory) and has a supported audio
    extension. Its existence is left to the loader, whose message then says it is missing. An empty
    File when no path qualifies. Every drop target of the window follows this one rule. */
juce::File findDroppedSample (const juce::StringArray& paths);

} // namespace tesseran::ui
