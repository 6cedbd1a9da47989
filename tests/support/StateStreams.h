#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "core/ParameterTable.h"
#include "core/StateIds.h"
#include "core/StateSchema.h"

#include <map>

/** Helpers for tests that build state blobs: trees to and from value-tree streams, a whole state as
    the processor saves it, and a writer of streams part by part, so that damaged and hostile blobs can
    be built exactly. */
namespace statekit
{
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

    /** A state as the processor saves it: the default project state and, last, every parameter of the
        table at its default, except those given. */
    inline juce::ValueTree makeSavedState (const std::map<juce::String, float>& changed = {})
    {
        auto state = tesseran::createDefaultProjectState();
        juce::ValueTree parameters { tesseran::ids::PARAMETERS };

        for (const auto& spec : tesseran::parameterTable)
        {
            const auto found = changed.find (spec.id);
            juce::ValueTree node { "PARAM" };
            node.setProperty (tesseran::parameterIdProperty, spec.id, nullptr);
            node.setProperty (tesseran::parameterValueProperty, found != changed.end() ? found->second : spec.defaultValue, nullptr);
            parameters.appendChild (node, nullptr);
        }

        state.appendChild (parameters, nullptr);
        return state;
    }
} // namespace statekit
