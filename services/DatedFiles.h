#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tesseran
{

/** A file with the two facts that pruning by age and size needs, read from the file system once, so
    that a sort compares fixed values: a time read again inside the comparator can change between two
    comparisons (a file being written, deleted or touched), which breaks the sort's ordering rule. */
struct DatedFile
{
    juce::File file;
    juce::int64 modifiedMs = 0; // milliseconds since 1970; 0 when the time cannot be read
    juce::int64 bytes = 0;      // 0 when the size cannot be read
};

/** The files (not folders) directly in a folder that match the wildcard, in the file system's order;
    empty when the folder's path is empty or it is not a folder. */
std::vector<DatedFile> listDatedFiles (const juce::File& folder, const juce::String& wildcard);

/** Stable sorts by modification time: files of equal times keep the listing's order. */
void sortNewestFirst (std::vector<DatedFile>& files);
void sortOldestFirst (std::vector<DatedFile>& files);

} // namespace tesseran
