#include "editor/ribbon/RibbonTakes.h"

#include "editor/UiText.h"
#include "services/AtomicFileWrite.h"
#include "services/AudioExportManager.h"

#include <algorithm>

namespace tesseran::ui
{

juce::String readyTakeButtonText()
{
    return "TAKE " + glyph (0x2197);
}

juce::File takeDestinationFor (const juce::File& chosen)
{
    if (chosen == juce::File())
        return {};

    return chosen.withFileExtension ("wav");
}

juce::Result copyTakeFile (const juce::File& take, const juce::File& destination)
{
    static const FileWriteFailureTexts texts { takeCopyFailedText, takeCopyFailedText };

    if (destination == juce::File())
        return juce::Result::fail (takeCopyFailedText);

    juce::FileInputStream source (take);

    if (! source.openedOk())
        return juce::Result::fail (takeCopyFailedText);

    return writeFileAtomically (destination, source, texts);
}

bool UsableWavCache::isUsable (const juce::File& file)
{
    if (file == juce::File())
        return false;

    const auto path = file.getFullPathName();
    const auto size = file.getSize();
    const auto modifiedMs = file.getLastModificationTime().toMilliseconds();

    const auto found = std::find_if (entries.begin(), entries.end(), [&path] (const Entry& e) { return e.path == path; });

    if (found != entries.end() && found->size == size && found->modifiedMs == modifiedMs)
        return found->usable;

    const auto usable = AudioExportManager::isUsableWavFile (file);

    if (found != entries.end())
    {
        *found = { path, size, modifiedMs, usable };
        return usable;
    }

    if (entries.size() >= maximumEntries)
        entries.erase (entries.begin());

    entries.push_back ({ path, size, modifiedMs, usable });
    return usable;
}

juce::String describeTake (const juce::File& take)
{
    return take.getLastModificationTime().formatted ("%d %b  %H:%M:%S") + "  -  "
         + juce::String (take.getSize() / 1024) + " KB";
}

} // namespace tesseran::ui
