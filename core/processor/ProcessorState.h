#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The whole saved state of a processor: the project state tree with the parameter tree as its last
// child. The schema itself (identifiers, defaults, upgrades) lives on the ground floor.

namespace tesseran
{

/** The tree to save: the project state, its ten children and a copy of the parameter tree last. */
juce::ValueTree buildStateTree (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& projectState);

/** Replaces the parameters and the project state from a saved tree; false (and nothing changed) when
    the tree is not a readable state: another root type, a schema version that is not a whole number
    from 1 to 3, or no `PARAMETERS` child. Older versions are upgraded on a copy, so the tree passed in
    is never changed. A stored parameter value that is not a finite number gives that parameter its
    default. What nothing reads (properties, children and parameter nodes the schema does not know)
    is not kept. Call it under the processor's state lock. */
bool applyStateTree (juce::ValueTree tree, juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& projectState);

} // namespace tesseran
