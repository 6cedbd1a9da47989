/*
 * Lists a folder's matching files with each file's modification time and size read once, then
 * orders such lists by that time, newest or oldest first, using stable sorts.
 */
#include "services/DatedFiles.h"

#include <algorithm>

namespace tesseran
{

std::vector<DatedFile> listDatedFiles (const juce::File& folder, const juce::String& wildcard)
{
    std::vector<DatedFile> result;

    if (folder == juce::File() || ! folder.isDirectory())
        return result;

    // Not recursive, and findFiles leaves out folders, so a subfolder never enters a listing or a
    // size total.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, wildcard))
        result.push_back ({ file, file.getLastModificationTime().toMilliseconds(), file.getSize() });

    return result;
}

void sortNewestFirst (std::vector<DatedFile>& files)
{
    std::stable_sort (files.begin(), files.end(),
                      [] (const DatedFile& a, const DatedFile& b) { return a.modifiedMs > b.modifiedMs; });
}

void sortOldestFirst (std::vector<DatedFile>& files)
{
    std::stable_sort (files.begin(), files.end(),
                      [] (const DatedFile& a, const DatedFile& b) { return a.modifiedMs < b.modifiedMs; });
}

} // namespace tesseran
