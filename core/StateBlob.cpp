#include "core/StateBlob.h"

#include "core/StateIds.h"
#include "core/StoredValues.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tesseran
{

namespace
{
    // The type markers of juce::var's binary form.
    enum VarMarker : uint8_t
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6,
        markerArray = 7,
        markerBinary = 8
    };

    // The fewest bytes a property can take: a one-letter name, its terminator and an empty value.
    constexpr size_t minimumPropertyBytes = 3;
    // The fewest bytes a node can take: a one-letter type, its terminator, no properties, no children.
    constexpr size_t minimumNodeBytes = 4;
    // The fewest bytes an array element can take: an empty value.
    constexpr size_t minimumElementBytes = 1;

    /** Follows the grammar of the framework's value-tree and var stream readers over a byte range,
        refusing anything those readers would misread, trust blindly or read differently. Its work is
        one step per item (property, child, array element) plus at most one pass of the name searches
        over the bytes. */
    class StreamScanner
    {
    public:
        StreamScanner (const uint8_t* start, size_t size) noexcept : position (start), end (start + size) {}

        bool scanNode (int depth) noexcept
        {
            if (! enterLevel (depth) || ! countEntry())
                return false;

            ++result.nodes;

            if (! skipName())
                return false;

            int64_t numProperties = 0;

            if (! readCount (numProperties, minimumPropertyBytes) || numProperties > maximumStatePropertiesPerNode)
                return false;

            for (int64_t i = 0; i < numProperties; ++i)
            {
                ++result.steps;

                if (! countEntry() || ! skipName() || ! scanValue (depth))
                    return false;

                ++result.properties;
            }

            int64_t numChildren = 0;

            if (! readCount (numChildren, minimumNodeBytes))
                return false;

            for (int64_t i = 0; i < numChildren; ++i)
            {
                ++result.steps;

                if (! scanNode (depth + 1))
                    return false;
            }

            return true;
        }

        StateStreamScan result;

    private:
        size_t remaining() const noexcept { return (size_t) (end - position); }

        bool enterLevel (int depth) noexcept
        {
            result.depth = juce::jmax (result.depth, depth);
            return depth <= maximumStateDepth;
        }

        bool countEntry() noexcept
        {
            return ++entries <= maximumStateEntries;
        }

        // A zero-terminated name that is not empty (the framework cannot make an identifier of "").
        bool skipName() noexcept
        {
            const auto* terminator = static_cast<const uint8_t*> (std::memchr (position, 0, remaining()));

            if (terminator == nullptr || terminator == position)
                return false;

            position = terminator + 1;
            return true;
        }

        // The framework's compressed int: a byte holding the sign and the number of bytes that follow
        // (at most four, little-endian). Values that do not fit a positive int are refused, since the
        // framework's reader would overflow negating them or read them as negative.
        bool readCompressedInt (int64_t& value) noexcept
        {
            if (remaining() < 1)
                return false;

            const auto header = *position++;
            const auto numBytes = (size_t) (header & 0x7f);

            if (numBytes > 4 || remaining() < numBytes)
                return false;

            uint32_t magnitude = 0;

            for (size_t i = 0; i < numBytes; ++i)
                magnitude |= (uint32_t) position[i] << (8 * i);

            position += numBytes;

            if (magnitude > (uint32_t) std::numeric_limits<int>::max())
                return false;

            value = (header & 0x80) != 0 ? -(int64_t) magnitude : (int64_t) magnitude;
            return true;
        }

        // A count of items that each take at least minimumItemBytes: it must not be negative and the
        // items must fit in what is left of the stream.
        bool readCount (int64_t& count, size_t minimumItemBytes) noexcept
        {
            return readCompressedInt (count) && count >= 0 && (uint64_t) count <= remaining() / minimumItemBytes;
        }

        bool scanValue (int depth) noexcept
        {
            int64_t numBytes = 0;

            if (! readCompressedInt (numBytes) || numBytes < 0 || (uint64_t) numBytes > remaining())
                return false;

            if (numBytes == 0)
                return true; // a void value

            const auto marker = position[0];
            const auto payloadBytes = (size_t) numBytes - 1;

            switch (marker)
            {
                case markerInt:       if (payloadBytes != 4) return false; break;
                case markerInt64:
                case markerDouble:    if (payloadBytes != 8) return false; break;
                case markerBoolTrue:
                case markerBoolFalse: if (payloadBytes != 0) return false; break;
                case markerArray:     return scanArray (payloadBytes, depth);
                default:              break; // strings, binary data and unknown types are skipped by length
            }

            position += numBytes;
            return true;
        }

        // An array's elements are read by the framework without regard to the declared length, so they
        // must fill that length exactly for the rest of the stream to be read where it was written.
        bool scanArray (size_t payloadBytes, int depth) noexcept
        {
            if (! enterLevel (depth + 1))
                return false;

            ++position; // the marker
            const auto* const arrayEnd = position + payloadBytes;
            const auto* const streamEnd = end;
            end = arrayEnd;

            int64_t numElements = 0;
            auto ok = readCount (numElements, minimumElementBytes);

            for (int64_t i = 0; ok && i < numElements; ++i)
            {
                ++result.steps;
                ok = scanValue (depth + 1);
            }

            ok = ok && position == arrayEnd;
            end = streamEnd;
            return ok;
        }

        const uint8_t* position;
        const uint8_t* end;
        int entries = 0;
    };

    juce::ValueTree findParameterNode (const juce::ValueTree& state, const juce::String& parameterId)
    {
        const auto parameters = state.getChildWithName (ids::PARAMETERS);
        return parameters.getChildWithProperty (parameterIdProperty, parameterId);
    }
} // namespace

StateStreamScan scanStateStream (const void* data, size_t numBytes) noexcept
{
    if (data == nullptr || numBytes == 0 || numBytes > maximumStateBytes)
        return {};

    StreamScanner scanner (static_cast<const uint8_t*> (data), numBytes);
    const auto valid = scanner.scanNode (1);
    auto result = scanner.result;
    result.valid = valid;
    return result;
}

juce::ValueTree readStateTree (const void* data, size_t numBytes)
{
    if (! scanStateStream (data, numBytes).valid)
        return {};

    juce::MemoryInputStream stream (data, numBytes, false);
    return juce::ValueTree::readFromStream (stream);
}

juce::ValueTree readStateTree (const juce::MemoryBlock& block)
{
    return readStateTree (block.getData(), block.getSize());
}

void writeStateTree (const juce::ValueTree& tree, juce::MemoryBlock& block)
{
    block.reset();
    juce::MemoryOutputStream stream (block, false);
    tree.writeToStream (stream);
}

float getStateParameterValue (const juce::ValueTree& state, const juce::String& parameterId, float fallback)
{
    return readFloatProperty (findParameterNode (state, parameterId), parameterValueProperty, fallback);
}

void setStateParameterValue (juce::ValueTree& state, const juce::String& parameterId, float value)
{
    auto node = findParameterNode (state, parameterId);

    if (node.isValid() && std::isfinite (value))
        node.setProperty (parameterValueProperty, (double) value, nullptr);
}

} // namespace tesseran
