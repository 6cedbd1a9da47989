#pragma once

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

/** Finds the built VST3 bundle and creates instances of it through the framework's own VST3
    hosting, as a host does. */
struct BuiltVst3Fixture : ::testing::Test
{
    static juce::File bundle() { return juce::File (VANTIL_VST3_BUNDLE); }

    void SetUp() override
    {
        ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle().getFullPathName());
        ASSERT_EQ (types.size(), 1);
        description = *types[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double rate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, rate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};
