/*
 * Tests the guarded reading and writing of saved plugin state. scanStateStream walks a serialized
 * ValueTree stream without building it and reports whether it is valid, how many nodes and
 * properties it holds, how deep it goes and how many steps it took. readStateTree must build the
 * same tree the framework would, and must return an invalid tree whenever the scan refuses the
 * stream. The helpers use RawStream to emit hand-made streams, so that counts, nesting and
 * encodings can be pushed past maximumStateDepth, maximumStatePropertiesPerNode,
 * maximumStateEntries and maximumStateBytes. The last test covers reading and writing float
 * parameter values inside the PARAMETERS node.
 */
#include <gtest/gtest.h>

#include "core/StateBlob.h"
#include "core/StateSchema.h"
#include "support/StateStreams.h"

#include <cmath>
#include <limits>

using namespace tesseran;
using statekit::RawStream;

namespace
{
    // Counts the node itself plus every descendant; a root with one child that has one grandchild
    // gives 3.
    int countNodes (const juce::ValueTree& tree)
    {
        auto total = 1;

        for (const auto& child : tree)
            total += countNodes (child);

        return total;
    }

    // Adds up the property counts of the node and every descendant, to match the scan's property
    // total.
    int countProperties (const juce::ValueTree& tree)
    {
        auto total = tree.getNumProperties();

        for (const auto& child : tree)
            total += countProperties (child);

        return total;
    }

    // A chain of nodes, each the only child of the one before.
    juce::MemoryBlock nestedNodes (int depth)
    {
        RawStream stream;

        // A node is written as its type, its property count, its properties, then its child count;
        // every level but the last declares one child, so depth 3 gives N, N, N.
        for (int level = 0; level < depth; ++level)
            stream.node ("N", 0).count (level + 1 < depth ? 1 : 0);

        return stream.block();
    }

    // One root property holding arrays nested inside each other.
    juce::MemoryBlock nestedArrays (int arrayDepth)
    {
        juce::var value (1);

        // Each pass wraps the previous value, so arrayDepth 2 gives [[1]]; the limit tests treat
        // the node holding the property as one more level.
        for (int level = 0; level < arrayDepth; ++level)
            value = juce::var (juce::Array<juce::var> { value });

        return RawStream().node ("ROOT", 1).name ("p").value (value).count (0).block();
    }

    juce::MemoryBlock nodeWithProperties (int numProperties)
    {
        RawStream stream;
        stream.node ("ROOT", numProperties);

        // Properties are named p0, p1, and so on, and each holds its own index as its value.
        for (int i = 0; i < numProperties; ++i)
            stream.name (("p" + juce::String (i)).toRawUTF8()).value (i);

        return stream.count (0).block();
    }

    // Many small nodes under one root: one entry per node plus the root.
    juce::MemoryBlock rootWithChildren (int numChildren)
    {
        // With numChildren children the stream has numChildren + 1 entries, so maximumStateEntries
        // - 1 children sits exactly at the cap.
        RawStream stream;
        stream.node ("ROOT", 0).count (numChildren);

        for (int i = 0; i < numChildren; ++i)
            stream.node ("C", 0).count (0);

        return stream.block();
    }

    juce::MemoryBlock realStateBlob()
    {
        // Builds a full saved state through the framework, with cloud.stretch stored as 42.
        return statekit::toBlob (statekit::makeSavedState ({ { "cloud.stretch", 42.0f } }));
    }
}

TEST (StateBlob, ReadsExactlyWhatTheScanWalked)
{
    const auto blob = realStateBlob();
    const auto scan = scanStateStream (blob.getData(), blob.getSize());
    const auto tree = readStateTree (blob);

    ASSERT_TRUE (scan.valid);
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE (tree.isEquivalentTo (statekit::fromBlob (blob)));
    EXPECT_EQ (scan.nodes, countNodes (tree));
    EXPECT_EQ (scan.properties, countProperties (tree));
    // Steps are bounded by the byte count, so the scan's work grows linearly with the input.
    EXPECT_LE (scan.steps, blob.getSize());
    EXPECT_GE (scan.depth, 3); // TESSERAN, PARAMETERS, PARAM at least
    EXPECT_LE (scan.depth, maximumStateDepth);
}

TEST (StateBlob, WritesAndReadsEveryStoredType)
{
    juce::MemoryBlock binary;
    // Includes a zero byte to check that binary data keeps its full length.
    binary.append ("\0\1\2\3", 4);

    juce::ValueTree tree { "ROOT" };
    tree.setProperty ("int", 7, nullptr);
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("double", 0.25, nullptr);
    tree.setProperty ("true", true, nullptr);
    tree.setProperty ("false", false, nullptr);
    tree.setProperty ("string", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e")), nullptr);
    tree.setProperty ("empty", juce::String(), nullptr);
    tree.setProperty ("binary", binary, nullptr);
    tree.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    tree.setProperty ("void", juce::var(), nullptr);
    tree.appendChild (juce::ValueTree { "CHILD", { { "x", 1 } }, { juce::ValueTree { "GRANDCHILD" } } }, nullptr);

    // Starting with leftover bytes checks that writeStateTree replaces the block's contents rather
    // than appending to them.
    juce::MemoryBlock blob { "left over", 9 };
    writeStateTree (tree, blob);

    EXPECT_EQ (blob, statekit::toBlob (tree)); // emptied first, then the framework's own encoding
    EXPECT_TRUE (readStateTree (blob).isEquivalentTo (tree));
}

TEST (StateBlob, RefusesHostileAndDamagedStreams)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };

    // A value is written as its length (type byte plus payload), then the type byte, then the
    // payload; a compressed int starts with a byte holding its byte count, with 0x80 marking a
    // negative value, so 0x05 claims five bytes where at most four fit.
    const Case cases[] {
        // Counts the framework would trust: a huge child array reserved up front, a loop of two billion
        // empty properties, a two-gigabyte binary value, a two-billion-element array.
        { "child count beyond the bytes", RawStream().node ("ROOT", 0).count (std::numeric_limits<int>::max()).block() },
        { "property count beyond the bytes", RawStream().node ("ROOT", std::numeric_limits<int>::max()).block() },
        { "binary length beyond the bytes", RawStream().node ("ROOT", 1).name ("b").count (std::numeric_limits<int>::max()).byte (8).count (0).block() },
        { "string length beyond the bytes", RawStream().node ("ROOT", 1).name ("s").count (1000).byte (5).bytes ({ 'a', 'b' }).count (0).block() },
        { "array count beyond its length", RawStream().node ("ROOT", 1).name ("a").count (6).byte (7).count (std::numeric_limits<int>::max()).count (0).block() },
        { "negative property count", RawStream().node ("ROOT", -1).count (0).block() },
        { "negative child count", RawStream().node ("ROOT", 0).count (-3).block() },
        { "negative value length", RawStream().node ("ROOT", 1).name ("v").count (-5).count (0).block() },

        // Deep nesting that would overflow the stack of a recursive reader.
        { "nodes nested one level too deep", nestedNodes (maximumStateDepth + 1) },
        { "nodes nested ten thousand deep", nestedNodes (10000) },
        { "arrays nested too deep", nestedArrays (maximumStateDepth) },

        // Encodings the framework would misread or overflow on.
        { "compressed int of five bytes", RawStream().node ("ROOT", 0).bytes ({ 0x05, 0, 0, 0, 0, 0 }).block() },
        { "compressed int of the most negative int", RawStream().node ("ROOT", 0).bytes ({ 0x84, 0, 0, 0, 0x80 }).block() },
        { "compressed int above the largest int", RawStream().node ("ROOT", 0).bytes ({ 0x04, 0, 0, 0, 0x80 }).block() },
        { "int value of the wrong length", RawStream().node ("ROOT", 1).name ("i").count (3).byte (1).bytes ({ 1, 2 }).count (0).block() },
        { "double value of the wrong length", RawStream().node ("ROOT", 1).name ("d").count (5).byte (4).bytes ({ 1, 2, 3, 4 }).count (0).block() },
        { "bool value with a payload", RawStream().node ("ROOT", 1).name ("b").count (2).byte (2).byte (0).count (0).block() },
        { "array shorter than its length", RawStream().node ("ROOT", 1).name ("a").count (11).byte (7).count (1).value (1).byte (0).count (0).block() },

        // Damaged structure.
        { "empty root type", RawStream().name ("").count (0).count (0).block() },
        { "empty property name", RawStream().node ("ROOT", 1).name ("").value (1).count (0).block() },
        { "empty child type", RawStream().node ("ROOT", 0).count (1).name ("").count (0).count (0).block() },
        { "unterminated type", RawStream().bytes ({ 'R', 'O', 'O', 'T' }).block() },
        { "missing child count", RawStream().node ("ROOT", 0).block() },
        { "truncated child", RawStream().node ("ROOT", 0).count (2).node ("A", 0).count (0).node ("B", 0).block() },
        { "a single zero byte", RawStream().byte (0).block() },

        // Limits on the work the framework's reader does per property.
        { "too many properties on one node", nodeWithProperties (maximumStatePropertiesPerNode + 1) },
        { "too many entries", rootWithChildren (maximumStateEntries) },
    };

    // Every case must fail the scan, stay within one step per byte even when a count claims
    // billions, and produce an invalid tree from readStateTree.
    for (const auto& c : cases)
    {
        const auto scan = scanStateStream (c.blob.getData(), c.blob.getSize());

        EXPECT_FALSE (scan.valid) << c.name;
        EXPECT_LE (scan.steps, c.blob.getSize()) << c.name;
        EXPECT_FALSE (readStateTree (c.blob).isValid()) << c.name;
    }
}

TEST (StateBlob, AcceptsStreamsAtTheLimits)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };

    const Case cases[] {
        { "nodes nested as deep as allowed", nestedNodes (maximumStateDepth) },
        { "arrays nested as deep as allowed", nestedArrays (maximumStateDepth - 1) },
        { "as many properties on one node as allowed", nodeWithProperties (maximumStatePropertiesPerNode) },
        { "as many entries as allowed", rootWithChildren (maximumStateEntries - 1) },
        { "unknown value types skipped by length", RawStream().node ("ROOT", 2).name ("u").count (3).bytes ({ 9, 1, 2 }).name ("w").count (1).byte (42).count (0).block() },
        { "bytes after the root, ignored as the framework ignores them", RawStream().node ("ROOT", 0).count (0).bytes ({ 1, 2, 3 }).block() },
    };

    // Each case must pass, and readStateTree must give exactly what the framework reads, so
    // unknown value types and trailing bytes are handled the way the framework handles them.
    for (const auto& c : cases)
    {
        const auto scan = scanStateStream (c.blob.getData(), c.blob.getSize());

        EXPECT_TRUE (scan.valid) << c.name;
        EXPECT_LE (scan.steps, c.blob.getSize()) << c.name;
        EXPECT_TRUE (readStateTree (c.blob).isEquivalentTo (statekit::fromBlob (c.blob))) << c.name;
    }
}

TEST (StateBlob, RefusesEmptyNullAndOversizedInput)
{
    const auto blob = realStateBlob();

    // A null pointer is refused whatever size comes with it, and so is a zero size.
    EXPECT_FALSE (readStateTree (nullptr, 0).isValid());
    EXPECT_FALSE (readStateTree (nullptr, blob.getSize()).isValid());
    EXPECT_FALSE (readStateTree (blob.getData(), 0).isValid());
    EXPECT_FALSE (readStateTree (juce::MemoryBlock()).isValid());

    // A valid state followed by padding that makes the blob one byte larger than the cap.
    juce::MemoryBlock oversized (maximumStateBytes + 1, true);
    // The rest of the block stays zero, after the complete root.
    oversized.copyFrom (blob.getData(), 0, blob.getSize());

    // Reading exactly maximumStateBytes bytes is allowed, and the zeros after the root are
    // ignored.
    EXPECT_TRUE (readStateTree (oversized.getData(), maximumStateBytes).isValid());
    EXPECT_FALSE (readStateTree (oversized).isValid());
}

TEST (StateBlob, ReadsAndWritesStoredParameterValues)
{
    auto state = statekit::fromBlob (realStateBlob());
    auto parameters = state.getChildWithName (ids::PARAMETERS);
    // Finds the PARAMETERS child whose id property equals the given id.
    const auto node = [&] (const char* id) { return parameters.getChildWithProperty (parameterIdProperty, id); };

    EXPECT_FLOAT_EQ (getStateParameterValue (state, "cloud.stretch", -1.0f), 42.0f);
    EXPECT_FLOAT_EQ (getStateParameterValue (state, "no.such.parameter", -1.0f), -1.0f);
    // A state with no PARAMETERS child also yields the fallback.
    EXPECT_FLOAT_EQ (getStateParameterValue (juce::ValueTree { ids::TESSERAN }, "cloud.stretch", -1.0f), -1.0f);

    struct Case
    {
        const char* name;
        juce::var stored;
        float expected;
    };

    // Stored values are converted to float; NaN, infinities, and numbers or text beyond the float
    // range give the fallback instead.
    const Case cases[] {
        { "a double", 0.75, 0.75f },
        { "an int", 3, 3.0f },
        { "numeric text", "0.25", 0.25f },
        { "a NaN", std::numeric_limits<double>::quiet_NaN(), -1.0f },
        { "an infinity", -std::numeric_limits<double>::infinity(), -1.0f },
        { "beyond the float range", 1.0e300, -1.0f },
        { "text of a huge number", "1e999", -1.0f },
    };

    for (const auto& c : cases)
    {
        // Writes straight into the tree, bypassing setStateParameterValue, so stored values of any
        // type can be tested.
        node ("tape.wow").setProperty (parameterValueProperty, c.stored, nullptr);
        EXPECT_FLOAT_EQ (getStateParameterValue (state, "tape.wow", -1.0f), c.expected) << c.name;
    }

    node ("tape.wow").removeProperty (parameterValueProperty, nullptr);
    EXPECT_FLOAT_EQ (getStateParameterValue (state, "tape.wow", -1.0f), -1.0f);

    setStateParameterValue (state, "cloud.stretch", 12.5f);
    // The setter stores a double, whatever type was there before.
    EXPECT_TRUE (node ("cloud.stretch")[parameterValueProperty].isDouble());
    EXPECT_FLOAT_EQ (getStateParameterValue (state, "cloud.stretch", -1.0f), 12.5f);

    // A NaN is ignored, and the earlier value of 12.5 stays.
    setStateParameterValue (state, "cloud.stretch", std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (getStateParameterValue (state, "cloud.stretch", -1.0f), 12.5f);

    const auto numParameters = parameters.getNumChildren();
    // An unknown id is not added as a new parameter node.
    setStateParameterValue (state, "no.such.parameter", 1.0f);
    EXPECT_EQ (parameters.getNumChildren(), numParameters);
    EXPECT_FALSE (node ("no.such.parameter").isValid());
}
