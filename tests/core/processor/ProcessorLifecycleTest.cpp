/*
 * Checks how the processor presents itself to a host and what prepareToPlay sets up. The tests
 * cover its name, MIDI flags, tail, programs and buses, and which bus layouts it accepts. They
 * also check that only an instance constructed with true runs the timer, that a zero rate falls
 * back to 48 kHz with instant ramps, how the output gain ramp is sized from the host rate, and
 * that the default state blob is fixed at construction.
 */
#include <gtest/gtest.h>

#include "support/MacroMixerTestAccess.h"
#include "support/ModulationEngineTestAccess.h"
#include "support/ModulationEventEngineTestAccess.h"
#include "support/ProcessorTestAccess.h"
#include "support/PulseGateTestAccess.h"

namespace
{
    using Layout = juce::AudioProcessor::BusesLayout;

    // Builds a layout with one output bus and an optional input bus.
    Layout makeLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
    {
        Layout layout;

        // A disabled input is left out entirely, so the layout has no input bus at all rather than
        // a disabled one.
        if (! input.isDisabled())
            layout.inputBuses.add (input);

        layout.outputBuses.add (output);
        return layout;
    }
}

TEST (ProcessorLifecycle, DescribesItselfToTheHost)
{
    TesseranAudioProcessor processor (false);

    EXPECT_EQ (processor.getName(), "VANTIL");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isNotEmpty());

    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (ProcessorLifecycle, AcceptsOnlyStereoOutWithoutInput)
{
    TesseranAudioProcessor processor (false);
    const auto disabled = juce::AudioChannelSet::disabled();

    struct Case { juce::AudioChannelSet input, output; bool supported; };
    // Only no input with stereo output passes; any input bus, even mono, is refused, and so is any
    // output that is not stereo.
    const Case cases[] {
        { disabled, juce::AudioChannelSet::stereo(), true },
        { disabled, juce::AudioChannelSet::mono(), false },
        { disabled, juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), false },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.input, c.output)), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
}

TEST (ProcessorLifecycle, OnlyARealtimeInstanceRunsTheTimer)
{
    TesseranAudioProcessor offline (false);
    TesseranAudioProcessor live (true);

    EXPECT_FALSE (ProcessorTestAccess (offline).isTimerRunning());
    EXPECT_TRUE (ProcessorTestAccess (live).isTimerRunning());
}

TEST (ProcessorLifecycle, UnpreparedRateFallsBackTo48kAndRampsApplyAtOnce)
{
    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);

    // A rate of 0 is what the processor gets when no rate is known yet; every subsystem checked
    // below must then run at 48 kHz.
    processor.prepareToPlay (0.0, 256);

    // A zero-length ramp with a zero countdown and the gain already at 1 leaves nothing to glide.
    EXPECT_EQ (access.outputGainRamp().length, 0);
    EXPECT_EQ (access.outputGainRamp().countdown, 0);
    EXPECT_FLOAT_EQ (access.outputGainRamp().current, 1.0f);
    EXPECT_FALSE (access.balanceLeft().isSmoothing());
    EXPECT_FALSE (access.balanceRight().isSmoothing());

    // A zero-length ramp: a new target is reached at the very next sample.
    access.balanceLeft().setTargetValue (0.5f);
    EXPECT_FALSE (access.balanceLeft().isSmoothing());
    EXPECT_FLOAT_EQ (access.balanceLeft().getNextValue(), 0.5f);

    // Each subsystem is read through its own test access, so the fallback rate must have been
    // passed on to all four.
    EXPECT_DOUBLE_EQ (PulseGateTestAccess (access.pulseGate()).sampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ (ModulationEngineTestAccess (access.modulationEngine()).sampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ (ModulationEventEngineTestAccess (access.eventEngine()).sampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ (MacroMixerTestAccess (access.macroMixer()).sampleRate(), 48000.0);
}

TEST (ProcessorLifecycle, PrepareSetsTheOutputRampFromTheHostRate)
{
    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);

    // The -6 dB is set before prepareToPlay, so prepare must start the ramp at that gain instead
    // of gliding from a stale one.
    processor.getValueTreeState().getParameter ("global.outputGain")->setValueNotifyingHost (
        processor.getValueTreeState().getParameterRange ("global.outputGain").convertTo0to1 (-6.0f));
    processor.prepareToPlay (44100.0, 512);

    // 882 samples at 44.1 kHz is 20 ms (44100 × 0.02).
    EXPECT_EQ (access.outputGainRamp().length, 882);
    EXPECT_NEAR (access.outputGainRamp().current, juce::Decibels::decibelsToGain (-6.0f), 1.0e-6f);
    // Target equals current: prepare leaves no ramp in progress.
    EXPECT_FLOAT_EQ (access.outputGainRamp().target, access.outputGainRamp().current);
}

TEST (ProcessorLifecycle, DefaultStateIsAFreshInstancesBlobAndStaysSo)
{
    TesseranAudioProcessor processor (false);
    // Captured from an untouched instance; it must equal the blob of a second fresh instance.
    const auto captured = processor.getDefaultState();

    juce::MemoryBlock fresh;
    TesseranAudioProcessor (false).getStateInformation (fresh);
    EXPECT_EQ (captured, fresh);

    processor.getValueTreeState().getParameter ("tape.wow")->setValueNotifyingHost (0.75f);
    juce::MemoryBlock edited;
    processor.getStateInformation (edited);

    EXPECT_NE (edited, captured);
    // Editing a parameter changes the live state but not the captured default.
    EXPECT_EQ (processor.getDefaultState(), captured);
}
