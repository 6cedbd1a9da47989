#pragma once

#include "core/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Small helpers shared by the state tests: reaching parameters by ID, saving a processor's state and
    writing value-tree streams byte by byte, so that damaged and hostile blobs can be built exactly. */
namespace statekit
{
    inline juce::RangedAudioParameter& parameter (juce::AudioProcessor& processor, const juce::String& id)
    {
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

    inline juce::MemoryBlock toBlob (const juce::ValueTree& tree)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream stream (blob, false);
        tree.writeToStream (stream);
        return blob;
    }

    inline juce::ValueTree fromBlob (const juce::MemoryBlock& blob)
    {
        return juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    }

    inline void load (juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
    {
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    /** Writes the parts of a value-tree stream one at a time, with any counts and lengths the test
        wants, in the framework's encoding. */
    class RawStream
    {
    public:
        RawStream& name (const char* text) { stream.writeString (text); return *this; }
        RawStream& count (int value) { stream.writeCompressedInt (value); return *this; }
        RawStream& byte (int value) { stream.writeByte ((char) value); return *this; }
        RawStream& bytes (std::initializer_list<int> values) { for (auto v : values) byte (v); return *this; }
        RawStream& value (const juce::var& v) { v.writeToStream (stream); return *this; }

        /** A node header: its type and its property count (properties and the child count follow). */
        RawStream& node (const char* type, int numProperties) { return name (type).count (numProperties); }

        juce::MemoryBlock block() const { return stream.getMemoryBlock(); }

    private:
        juce::MemoryOutputStream stream;
    };
} // namespace statekit
