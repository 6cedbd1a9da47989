/*
 * Keeps a process-wide record of marked paths: each mark adds its full path and removes one copy
 * when destroyed, and deleteUnlessInUse checks and deletes under the same mutex.
 */
#include "services/FileInUse.h"

#include <mutex>
#include <set>

namespace tesseran
{

namespace
{
    // The marks of every job of the process: both export managers of every open editor.
    struct Marks
    {
        std::mutex mutex;
        // A multiset, so two marks of one path keep it marked until both are gone.
        std::multiset<juce::String> paths;
    };

    Marks& marks()
    {
        static Marks instance;
        return instance;
    }
} // namespace

FileInUse::FileInUse (const juce::File& file) : path (file.getFullPathName())
{
    auto& all = marks();
    const std::lock_guard<std::mutex> guard (all.mutex);
    all.paths.insert (path);
}

FileInUse::~FileInUse()
{
    auto& all = marks();
    const std::lock_guard<std::mutex> guard (all.mutex);

    // Erasing by iterator removes one copy, while erasing by key would drop every mark of this
    // path.
    if (const auto found = all.paths.find (path); found != all.paths.end())
        all.paths.erase (found);
}

bool FileInUse::deleteUnlessInUse (const juce::File& file)
{
    auto& all = marks();
    const std::lock_guard<std::mutex> guard (all.mutex);
    // The deletion runs only when no mark names the path.
    return all.paths.count (file.getFullPathName()) == 0 && file.deleteFile();
}

} // namespace tesseran
