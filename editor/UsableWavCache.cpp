/*
 * Remembers, for each full path, whether a file is a usable WAV, and reuses that answer while the
 * file's size and modification time stay the same; otherwise it opens the file again.
 */
#include "editor/UsableWavCache.h"

#include "services/AudioExportManager.h"

#include <algorithm>

namespace tesseran::ui
{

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

    // Entries are appended, so the front is the oldest one added; a path checked again keeps its
    // slot.
    if (entries.size() >= maximumEntries)
        entries.erase (entries.begin());

    entries.push_back ({ path, size, modifiedMs, usable });
    return usable;
}

} // namespace tesseran::ui
