/*
 * Test helpers that find a processor's ranged parameter by ID, read and write its value in the
 * parameter's own units, and save or restore the whole processor state as a memory block. Every
 * value helper goes through parameter(), which throws when no parameter matches, so a misspelt ID
 * fails the test at once. Values cross to and from the normalised 0..1 form through each
 * parameter's own range conversion.
 */
#pragma once

#include "core/processor/PluginProcessor.h"
#include "support/StateStreams.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Small helpers shared by the processor's state tests: reaching parameters by ID and saving and
    loading a processor's state. Blobs are built with support/StateStreams.h. */
namespace statekit
{
    inline juce::RangedAudioParameter& parameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        // A linear scan over all parameters; any parameter that is not a RangedAudioParameter is
        // skipped, because the dynamic_cast gives null for it.
        for (auto* candidate : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (candidate))
                if (ranged->getParameterID() == id)
                    return *ranged;

        throw std::runtime_error (("no parameter " + id).toStdString());
    }

    /** A parameter's value in its own units. */
    inline float valueOf (juce::AudioProcessor& processor, const juce::String& id)
    {
        auto& p = parameter (processor, id);
        return p.convertFrom0to1 (p.getValue());
    }

    inline void setValue (juce::AudioProcessor& processor, const juce::String& id, float value)
    {
        auto& p = parameter (processor, id);
        // Going through setValueNotifyingHost means processor listeners see the change, as they
        // would for a host edit.
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    inline float defaultOf (juce::AudioProcessor& processor, const juce::String& id)
    {
        auto& p = parameter (processor, id);
        return p.convertFrom0to1 (p.getDefaultValue());
    }

    inline const juce::Array<juce::AudioProcessorParameter*>& allParameters (juce::AudioProcessor& processor)
    {
        return processor.getParameters();
    }

    inline juce::MemoryBlock save (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    inline void load (juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
    {
        // The block's size is narrowed to int, as setStateInformation takes it.
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }

} // namespace statekit
