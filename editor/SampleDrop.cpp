/*
 * Picks the sample from a drop's paths, trying them in order and stopping at the first that
 * qualifies.
 */
#include "editor/SampleDrop.h"

#include "core/SampleFiles.h"

namespace tesseran::ui
{

juce::File findDroppedSample (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path) && tesseran::isSupportedAudioFile (juce::File (path)))
            return juce::File (path);

    return {};
}

} // namespace tesseran::ui
