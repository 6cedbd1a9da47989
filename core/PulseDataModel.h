#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tesseran
{

/** Read-only data that the audio thread takes once per block. */
struct PulseMotionData
{
};

/** Keeps the editable data under its own lock and publishes read-only snapshots for the audio thread. */
class PulseDataModel
{
public:
    /** Audio thread: the current snapshot, valid for the block in which it was taken. */
    const PulseMotionData* getSnapshot() const noexcept { return &data; }

    void writeToState (juce::ValueTree&) const {}
    void readFromState (const juce::ValueTree&) {}

private:
    PulseMotionData data;
};

} // namespace tesseran
