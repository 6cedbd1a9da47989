#pragma once

#include "core/EditableModel.h"
#include "core/MacroMapData.h"

namespace tesseran
{

/** Holds the macro mappings under its own lock and publishes a read-only copy for the audio thread
    after every change. The table has no editor: it changes only when a state is read. */
class MacroModel : public EditableModel<MacroMapData>
{
public:
    /** Starts with the factory mappings. */
    MacroModel();
    ~MacroModel() override;

    /** Sanitises a copy of the mappings, stores and publishes it, then sends an asynchronous change
        message. */
    void setMaps (const MacroMapData& newMaps);

    /** A copy of the mappings, for the editor. */
    MacroMapData getMaps() const;

    /** Reads the state's MACRO_MAPS child; without one, or with an empty one, the factory mappings. */
    void readFromState (const juce::ValueTree& state);

    /** Replaces MACRO_MAPS in the state with all thirty-two entries. */
    void writeToState (juce::ValueTree& state) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroModel)
};

} // namespace tesseran
