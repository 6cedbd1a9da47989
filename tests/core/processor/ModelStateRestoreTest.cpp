/*
 * Edits the macro, modulation and pulse models of one processor, saves its state with
 * getStateInformation and loads it into a second processor with setStateInformation. It then
 * compares what each model writes. writtenState gives each model a fresh TESSERAN tree to write
 * into, so two models are taken as equal when their trees are equivalent. A third, untouched
 * processor first proves that every edit changed what its model writes, so the restore check
 * cannot pass on fresh defaults alone.
 */
#include <gtest/gtest.h>

#include "core/StateIds.h"
#include "support/ProcessorTestAccess.h"

using namespace tesseran;

// The three editable models save their children into the processor's state and read them back from
// it: an edit made in one processor arrives whole in another through the host's state blob.

namespace
{
    template <typename Model>
    juce::ValueTree writtenState (const Model& model)
    {
        // The root is new on each call, so nothing from an earlier write or from the processor's
        // own state reaches the comparison.
        juce::ValueTree state { ids::TESSERAN };
        model.writeToState (state);
        return state;
    }

    void restoreThroughTheHostsBlob (TesseranAudioProcessor& from, TesseranAudioProcessor& to)
    {
        juce::MemoryBlock block;
        // The memory block is what a host stores and hands back; it goes to the second processor
        // unchanged.
        from.getStateInformation (block);
        to.setStateInformation (block.getData(), (int) block.getSize());
    }

    void editEveryModel (ProcessorTestAccess& access)
    {
        auto maps = access.macroModel().getMaps();
        maps.entries[5].enabled = true;
        maps.entries[5].macro = 2;
        maps.entries[5].destination = 9;
        maps.entries[5].amount = -0.375f;
        // Entry 0 is switched off while entry 5 is switched on, so a flag change in both
        // directions has to survive the restore.
        maps.entries[0].enabled = false;
        access.macroModel().setMaps (maps);

        // The snapshot is dereferenced and copied, then changed and handed back whole through
        // setData.
        auto modulation = *access.modulationModel().getSnapshot();
        modulation.lfos[2].enabled = true;
        modulation.lfos[2].rateHz = 3.25f;
        modulation.routes[3].enabled = true;
        modulation.routes[3].source = 1;
        modulation.routes[3].amount = 0.625f;
        modulation.events[7].enabled = true;
        modulation.events[7].triggerStep = 5;
        access.modulationModel().setData (modulation);

        // Every third pattern slot is edited. The level goes on step slot % numSteps, so different
        // slots change different steps, while steps 7 and 9 get a tie and an accent in every
        // edited slot.
        for (int slot = 0; slot < PulseMotionData::numPatterns; slot += 3)
        {
            auto pattern = access.pulseModel().getPattern (slot);
            pattern.steps[(size_t) (slot % StepPattern::numSteps)].level = 0.25f;
            pattern.steps[7].tie = true;
            pattern.steps[9].accent = true;
            access.pulseModel().setPattern (slot, pattern);
        }

        // Every lane gets the same three points, one each of hold, curve and linear, with a
        // nonzero curve amount only on the middle one.
        for (int lane = 0; lane < PulseMotionData::numLanes; ++lane)
            access.pulseModel().setLane ({ { 0.0f, 0.2f, MotionPoint::hold, 0.0f },
                                           { 0.5f, 0.9f, MotionPoint::curve, 0.4f },
                                           { 1.0f, 0.1f, MotionPoint::linear, 0.0f } },
                                         lane);
    }
}

TEST (ModelState, EditedModelsRestoreThroughTheProcessorState)
{
    TesseranAudioProcessor saved, restored, untouched;
    ProcessorTestAccess savedAccess (saved), restoredAccess (restored), untouchedAccess (untouched);
    editEveryModel (savedAccess);

    // The edits are real: each model now writes something else than a fresh one.
    ASSERT_FALSE (writtenState (savedAccess.macroModel()).isEquivalentTo (writtenState (untouchedAccess.macroModel())));
    ASSERT_FALSE (writtenState (savedAccess.modulationModel()).isEquivalentTo (writtenState (untouchedAccess.modulationModel())));
    ASSERT_FALSE (writtenState (savedAccess.pulseModel()).isEquivalentTo (writtenState (untouchedAccess.pulseModel())));

    restoreThroughTheHostsBlob (saved, restored);

    // Comparing the written trees instead of the models checks exactly the data that goes into a
    // saved state.
    EXPECT_TRUE (writtenState (restoredAccess.macroModel()).isEquivalentTo (writtenState (savedAccess.macroModel())));
    EXPECT_TRUE (writtenState (restoredAccess.modulationModel()).isEquivalentTo (writtenState (savedAccess.modulationModel())));
    EXPECT_TRUE (writtenState (restoredAccess.pulseModel()).isEquivalentTo (writtenState (savedAccess.pulseModel())));
}
