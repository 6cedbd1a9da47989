#pragma once

#include "core/EditableModel.h"
#include "core/ModulationData.h"

namespace tesseran
{

/** Holds the LFOs, routes and events under its own lock and publishes a read-only copy for the audio
    thread after every change. The data has no editor: it changes only when a state is read. */
class ModulationModel : public EditableModel<ModulationData>
{
public:
    ModulationModel();
    ~ModulationModel() override;

    /** Sanitises a copy of the data, stores and publishes it, then sends an asynchronous change
        message. */
    void setData (const ModulationData& newData);

    /** Reads the LFOs and routes from the state's MOD_ROUTES child and the events from PULSE/EVENTS;
        whatever is missing takes its default. */
    void readFromState (const juce::ValueTree& state);

    /** Replaces MOD_ROUTES and the whole of PULSE in the state with every LFO, route and event. */
    void writeToState (juce::ValueTree& state) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationModel)
};

} // namespace tesseran
