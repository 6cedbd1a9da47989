/*
 * Checks that each factory preset, built by PresetLibrary from the processor's default state and
 * its current state, loads into the processor whole. Every table parameter, slot 0's step pattern,
 * the export settings and the preset metadata must match what the preset blob holds. A second test
 * checks that the init preset undoes edited values and an edited pattern. It must also carry the
 * current sample path and fingerprint across. Values are compared with a tolerance scaled to each
 * parameter's range, because they travel as normalised floats.
 */
#include <gtest/gtest.h>

#include "core/ParameterTable.h"
#include "core/PulseMotionData.h"
#include "core/StateBlob.h"
#include "core/StoredValues.h"
#include "services/PresetLibrary.h"
#include "support/ProcessorTestAccess.h"
#include "StateTestKit.h"

#include <cmath>

using namespace tesseran;

namespace
{
    // A parameter holds its value as a normalised float: a value comes back to within a few parts in
    // a million of its range.
    float tolerance (const ParameterSpec& spec)
    {
        // For a range of 0 to 400 this allows 0.004; for 0 to 1 it allows 0.00001.
        return (spec.maximum - spec.minimum) * 1.0e-5f;
    }

    juce::ValueTree slotZeroNode (const juce::ValueTree& state)
    {
        // Finds the pattern child whose slot property is 0; a tree with no such child yields an
        // invalid ValueTree.
        return state.getChildWithName (ids::PULSE_PATTERNS).getChildWithProperty (pulseIds::slot, 0);
    }
} // namespace

TEST (FactoryPresetsInTheProcessor, EveryFactoryPresetIsAcceptedWholeAndHoldsExactlyItsValues)
{
    // Built offline (not realtime), as a plain state holder for loading and saving.
    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);
    // The default state is the base each preset is built over; it is taken once, before any value
    // is moved.
    const auto base = processor.getDefaultState();

    for (const auto& entry : PresetLibrary::getFactoryPresets())
    {
        // A value that no preset sets, moved away first: a state that was not taken in whole shows.
        statekit::setValue (processor, "source.rootNote", 61.0f);
        // Saved after the root-note move, so the preset is applied over a state that differs from
        // the defaults.
        const auto current = statekit::save (processor);

        juce::MemoryBlock preset;
        ASSERT_TRUE (PresetLibrary::applyFactoryPreset (entry.id, base, current, preset).wasOk()) << entry.id;
        const auto presetState = readStateTree (preset);

        statekit::load (processor, preset);
        // 61 would survive a load that merged into the current state instead of replacing it.
        EXPECT_EQ (statekit::valueOf (processor, "source.rootNote"), 60.0f) << entry.id;

        // Every value arrives as the preset wrote it: nothing is clamped, snapped or refused.
        for (const auto& spec : parameterTable)
        {
            // NaN as the fallback makes a parameter missing from the preset fail the finiteness
            // check instead of passing with some default.
            const auto written = getStateParameterValue (presetState, spec.id, std::nanf (""));
            ASSERT_TRUE (std::isfinite (written)) << entry.id << " " << spec.id;
            EXPECT_NEAR (statekit::valueOf (processor, spec.id), written, tolerance (spec)) << entry.id << " " << spec.id;
        }

        // Slot 0 is compared field by field against the pattern the preset blob stores, not
        // against a freshly initialised pattern.
        const auto pattern = access.pulseModel().getPattern (0);
        const auto writtenPattern = readPatternTree (slotZeroNode (presetState));

        for (size_t s = 0; s < (size_t) StepPattern::numSteps; ++s)
        {
            EXPECT_FLOAT_EQ (pattern.steps[s].level, writtenPattern.steps[s].level) << entry.id << " step " << s;
            EXPECT_FLOAT_EQ (pattern.steps[s].probability, writtenPattern.steps[s].probability) << entry.id << " step " << s;
            EXPECT_EQ (pattern.steps[s].tie, writtenPattern.steps[s].tie) << entry.id << " step " << s;
            EXPECT_EQ (pattern.steps[s].accent, writtenPattern.steps[s].accent) << entry.id << " step " << s;
        }

        const auto settings = presetState.getChildWithName (ids::EXPORT_SETTINGS);
        const auto request = processor.readExportSettings();
        // The fallbacks of -1 stand for a property absent from the preset's export settings.
        EXPECT_EQ (request.bars, readDoubleProperty (settings, ids::bars, -1.0)) << entry.id;
        EXPECT_EQ (request.length, readIntProperty (settings, ids::length, -1)) << entry.id;
        EXPECT_EQ (request.maximumTailSeconds, readDoubleProperty (settings, ids::maximumTailSeconds, -1.0)) << entry.id;

        const auto metadata = access.projectState().getChildWithName (ids::PRESET_METADATA);
        // The loaded project state must name the preset it came from and mark it as a factory
        // preset.
        EXPECT_EQ (metadata[ids::id].toString(), entry.id);
        EXPECT_TRUE (readBoolProperty (metadata, ids::factory, false)) << entry.id;
    }
}

TEST (FactoryPresetsInTheProcessor, InitBringsBackTheDefaultsAndKeepsTheSampleReference)
{
    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);

    // A stretch of 400, engine 1 and a step level of 0.1 are all moved away from what init
    // restores.
    statekit::setValue (processor, "cloud.stretch", 400.0f);
    statekit::setValue (processor, "global.engine", 1.0f);
    StepPattern edited;
    initStepPattern (edited);
    edited.steps[3].level = 0.1f;
    access.pulseModel().setPattern (0, edited);

    auto current = readStateTree (statekit::save (processor));
    // The sample reference is written into the current state by hand, so init has something to
    // keep.
    current.setProperty (ids::samplePath, "/music/loop.wav", nullptr);
    current.setProperty (ids::sampleFingerprint, "abcdef", nullptr);
    juce::MemoryBlock currentBlob;
    writeStateTree (current, currentBlob);

    juce::MemoryBlock preset;
    ASSERT_TRUE (PresetLibrary::applyFactoryPreset ("factory.init", processor.getDefaultState(), currentBlob, preset).wasOk());
    statekit::load (processor, preset);

    for (const auto& spec : parameterTable)
        EXPECT_NEAR (statekit::valueOf (processor, spec.id), spec.defaultValue, tolerance (spec)) << spec.id;

    // Step 3 returns to full level, undoing the 0.1 edit.
    EXPECT_FLOAT_EQ (access.pulseModel().getPattern (0).steps[3].level, 1.0f);
    EXPECT_EQ (access.projectState()[ids::samplePath].toString(), "/music/loop.wav");
    EXPECT_EQ (access.projectState()[ids::sampleFingerprint].toString(), "abcdef");
}
