#include <gtest/gtest.h>

#include "plugin/BuiltVst3Fixture.h"

// Loads the built bundle the way a host does, through the framework's own VST3 hosting, so that
// what a host sees (name, vendor, category, buses, parameters) and a processing cycle are checked
// against the real module rather than the code library.
namespace
{
    using Vst3Hosting = BuiltVst3Fixture;

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }
}

TEST_F (Vst3Hosting, FactoryDescribesOneInstrument)
{
    EXPECT_EQ (description.name, "VANTIL");
    EXPECT_EQ (description.manufacturerName, "QUENNEL AUDIO");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (description.category.contains ("Instrument"));
    EXPECT_TRUE (description.category.contains ("Sampler"));
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_F (Vst3Hosting, InstanceShowsItsBusesAndParameters)
{
    auto instance = createInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "VANTIL");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_NEAR (instance->getTailLengthSeconds(), 8.0, 1.0e-6);

    // Besides the instrument's 102, the framework's VST3 wrapper adds a bypass parameter and, so that
    // hosts can deliver MIDI controllers, hidden non-automatable parameters for every controller.
    juce::StringArray automatable;
    for (auto* parameter : instance->getParameters())
        if (parameter->isAutomatable() && parameter->getName (100) != "Bypass")
            automatable.add (parameter->getName (100));

    ASSERT_EQ (automatable.size(), 102);
    EXPECT_EQ (automatable[0], "Engine");
    EXPECT_EQ (automatable[101], "Reverb Width");
    ASSERT_NE (findParameter (*instance, "Engine"), nullptr);
    EXPECT_EQ (findParameter (*instance, "Engine")->getCurrentValueAsText(), "TAPE");
    EXPECT_NE (findParameter (*instance, "Reverb Width"), nullptr);
}

TEST_F (Vst3Hosting, ProcessesBlocksWithMidiAndRestoresItsState)
{
    auto instance = createInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 50; ++block)
    {
        juce::MidiBuffer midi;
        if (block % 10 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 17);
        if (block % 10 == 5)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 300);

        buffer.clear();
        instance->processBlock (buffer, midi);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));
    }

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);

    auto* wow = findParameter (*instance, "Tape Wow");
    ASSERT_NE (wow, nullptr);
    wow->setValueNotifyingHost (0.8f);
    instance->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (wow->getValue(), 0.0f, 1.0e-6f);

    instance->releaseResources();
}
