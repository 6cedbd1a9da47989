#pragma once

#include "core/EditableModel.h"
#include "core/PulseMotionData.h"

#include <vector>

namespace tesseran
{

/** Owns the live PULSE patterns and lanes: every edit happens under one lock, whole states are kept
    for undo and redo, and after each change a read-only copy is published for the audio thread.

    Change messages are asynchronous and sent after the lock is released; listeners may see several
    edits folded into one callback. */
class PulseDataModel : public EditableModel<PulseMotionData>
{
public:
    static constexpr size_t maxUndoStates = 64;

    PulseDataModel();
    ~PulseDataModel() override;

    /** The slot is clamped to 0..15. */
    StepPattern getPattern (int slot) const;
    void setPattern (int slot, const StepPattern& pattern);

    /** Lanes 1..4 are position, pitch, filter and events; any other index is the amp lane. */
    MotionLane getLane (int lane) const;

    /** Takes at most maxMotionLanePoints points, clamps them as a stored lane is clamped and sorts
        them; an empty list gives the lane's flat default. */
    void setLane (const MotionLane& points, int lane);

    /** Records the present state before an edit; starts a new redo history. */
    void pushUndoState();
    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;

    /** Replaces the data from the project state's pattern and lane children (defaults where they are
        missing) and clears the undo history. */
    void readFromState (const juce::ValueTree& state);

    /** Replaces the project state's pattern and lane children with the present data. */
    void writeToState (juce::ValueTree& state) const;

private:
    // These expect the lock to be held.
    juce::ValueTree createTree() const;
    juce::ValueTree createPatternsTree() const;
    juce::ValueTree createLanesTree() const;
    void restore (const juce::ValueTree& patterns, const juce::ValueTree& lanes);
    void restoreFromTree (const juce::ValueTree& tree);

    bool stepHistory (std::vector<juce::ValueTree>& from, std::vector<juce::ValueTree>& to);

    std::vector<juce::ValueTree> undoStack;   // oldest first
    std::vector<juce::ValueTree> redoStack;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PulseDataModel)
};

} // namespace tesseran
