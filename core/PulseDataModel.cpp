/*
 * Keeps the sixteen PULSE step patterns and five motion lanes in the base class's `data`, reading
 * them under `lock` and changing them through `edit`. Setters clamp their input with the
 * PulseMotionData helpers before it is stored, so the data never holds out-of-range values. Undo
 * and redo keep whole ValueTree copies of the data, at most 64 of them, and swap them in under the
 * lock. The project state stores the same layout as the history copies: a PULSE_PATTERNS child
 * with one node per slot and a MOTION_LANES child with one node per lane id.
 */
#include "core/PulseDataModel.h"

#include "core/ModelStateHelpers.h"
#include "core/StateSchema.h"
#include "core/StoredValues.h"

namespace tesseran
{

namespace
{
    // Root type of the undo and redo copies only; writeToState puts the two child trees straight
    // into the project state without this wrapper.
    const juce::Identifier PULSE_DATA { "PULSE_DATA" };

    // Stored lane ids, in lane order.
    const std::array<const char*, PulseMotionData::numLanes> laneIds { "amp", "position", "pitch", "filter", "events" };

    // Out-of-range slots land on the nearest end, so -3 reads slot 0 and 20 reads slot 15.
    int patternSlot (int slot) noexcept { return juce::jlimit (0, PulseMotionData::numPatterns - 1, slot); }

    // Any index outside 1..4 falls back to the amp lane (0), so 7 and -1 both address amp.
    int laneIndex (int lane) noexcept { return lane > 0 && lane < PulseMotionData::numLanes ? lane : PulseMotionData::ampLane; }
} // namespace

PulseDataModel::PulseDataModel()
    : EditableModel (PulseMotionData {})
{
}

PulseDataModel::~PulseDataModel() = default;

StepPattern PulseDataModel::getPattern (int slot) const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy taken under the lock, so the caller keeps a stable pattern even if an edit
    // follows.
    return data.patterns[(size_t) patternSlot (slot)];
}

void PulseDataModel::setPattern (int slot, const StepPattern& pattern)
{
    edit ([slot, &pattern] (PulseMotionData& current)
    {
        auto& target = current.patterns[(size_t) patternSlot (slot)];
        target = pattern;
        // Clamping happens on the stored copy, so a grid of 100 is kept as 64 and a NaN level as
        // 1.
        sanitiseStepPattern (target);
    });
}

MotionLane PulseDataModel::getLane (int lane) const
{
    const juce::ScopedLock sl (lock);
    return data.lanes[(size_t) laneIndex (lane)];
}

void PulseDataModel::setLane (const MotionLane& points, int lane)
{
    const auto index = laneIndex (lane);
    // Truncating while copying means a huge input list costs at most maxMotionLanePoints copies
    // before any other work.
    MotionLane sanitised (points.begin(), points.begin() + (std::ptrdiff_t) std::min (points.size(), maxMotionLanePoints));
    // An empty list becomes flat at this lane's own level, for example 0.5 for pitch, unlike a
    // stored lane read back from a tree.
    sanitiseMotionLane (sanitised, defaultMotionLaneLevel (index));

    // Clamping and sorting are already done, so the edit itself only moves the prepared vector in.
    edit ([index, &sanitised] (PulseMotionData& current) { current.lanes[(size_t) index] = std::move (sanitised); });
}

void PulseDataModel::pushUndoState()
{
    const juce::ScopedLock sl (lock);
    // A full copy of every pattern and lane, not just the part about to change.
    undoStack.push_back (createTree());

    // The 65th push drops the oldest copy, keeping at most maxUndoStates.
    if (undoStack.size() > maxUndoStates)
        undoStack.erase (undoStack.begin());

    // A new edit makes the old redo path meaningless.
    redoStack.clear();
}

bool PulseDataModel::undo()
{
    if (! stepHistory (undoStack, redoStack))
        return false;

    // Called after stepHistory has returned, so its lock is already released when listeners are
    // told.
    notify();
    return true;
}

bool PulseDataModel::redo()
{
    if (! stepHistory (redoStack, undoStack))
        return false;

    notify();
    return true;
}

bool PulseDataModel::canUndo() const
{
    const juce::ScopedLock sl (lock);
    return ! undoStack.empty();
}

bool PulseDataModel::canRedo() const
{
    const juce::ScopedLock sl (lock);
    return ! redoStack.empty();
}

void PulseDataModel::readFromState (const juce::ValueTree& state)
{
    edit ([this, &state] (PulseMotionData&)
    {
        restore (state.getChildWithName (ids::PULSE_PATTERNS), state.getChildWithName (ids::MOTION_LANES));
        // Copies from an earlier project must not be undone into the newly loaded one.
        undoStack.clear();
        redoStack.clear();
    });
}

void PulseDataModel::writeToState (juce::ValueTree& state) const
{
    const juce::ScopedLock sl (lock);
    // Both children are written under one lock, so patterns and lanes come from the same state.
    replaceChildrenOfType (state, createPatternsTree());
    replaceChildrenOfType (state, createLanesTree());
}

//==============================================================================
juce::ValueTree PulseDataModel::createTree() const
{
    juce::ValueTree tree { PULSE_DATA };
    tree.appendChild (createPatternsTree(), nullptr);
    tree.appendChild (createLanesTree(), nullptr);
    return tree;
}

juce::ValueTree PulseDataModel::createPatternsTree() const
{
    juce::ValueTree patterns { ids::PULSE_PATTERNS };

    // All sixteen slots are written, default ones included.
    for (int slot = 0; slot < PulseMotionData::numPatterns; ++slot)
        patterns.appendChild (writePatternTree (data.patterns[(size_t) slot], slot), nullptr);

    return patterns;
}

juce::ValueTree PulseDataModel::createLanesTree() const
{
    juce::ValueTree lanes { ids::MOTION_LANES };

    // Each lane is tagged with its text id, so restore finds it by id rather than by child
    // position.
    for (size_t lane = 0; lane < laneIds.size(); ++lane)
        lanes.appendChild (writeMotionLaneTree (data.lanes[lane], laneIds[lane]), nullptr);

    return lanes;
}

void PulseDataModel::restore (const juce::ValueTree& patterns, const juce::ValueTree& lanes)
{
    // Everything starts at its default, so any slot or lane missing from the trees (or an invalid
    // tree, which has no children) stays default.
    initPulseMotionData (data);

    // A later pattern for the same slot wins; nodes without a usable slot are ignored.
    for (const auto& node : patterns)
    {
        if (! node.hasType (pulseIds::PATTERN))
            continue;

        const auto slot = readIntProperty (node, pulseIds::slot, -1);

        if (slot >= 0 && slot < PulseMotionData::numPatterns)
            data.patterns[(size_t) slot] = readPatternTree (node);
    }

    // The first node carrying a lane's id replaces that lane; lanes without one keep their defaults.
    for (size_t lane = 0; lane < laneIds.size(); ++lane)
    {
        // Returns the first child with this id, or an invalid tree when there is none.
        const auto node = lanes.getChildWithProperty (pulseIds::id, juce::String (laneIds[lane]));

        if (node.isValid())
            data.lanes[lane] = readMotionLaneTree (node);
    }
}

void PulseDataModel::restoreFromTree (const juce::ValueTree& tree)
{
    // Undo copies use the same child names as the project state, so one restore path serves both.
    restore (tree.getChildWithName (ids::PULSE_PATTERNS), tree.getChildWithName (ids::MOTION_LANES));
}

// Moves the present state onto `to` and restores the last state of `from`; false when `from` is empty.
bool PulseDataModel::stepHistory (std::vector<juce::ValueTree>& from, std::vector<juce::ValueTree>& to)
{
    // The lock stays held across saving, restoring and publishing, so no edit can slip in between.
    const juce::ScopedLock sl (lock);

    if (from.empty())
        return false;

    // The present state goes onto `to` first so this step can be reversed: with undo holding A,B
    // and the present C, undo leaves redo holding C, the data at B and undo holding A.
    to.push_back (createTree());
    restoreFromTree (from.back());
    from.pop_back();
    publishSnapshot();
    return true;
}

} // namespace tesseran
