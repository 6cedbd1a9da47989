#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "core/StateIds.h"

#include <cstddef>

namespace tesseran
{

/** Limits of a state blob that comes from outside (a host, a preset file). juce::ValueTree::readFromStream
    trusts every count it reads and recurses once per level, so a crafted blob could make it allocate
    gigabytes, loop for billions of steps or overflow the stack; every blob is therefore scanned against
    these limits before the framework reads it.

    A real state is tens of kilobytes: a couple of thousand nodes and properties, at most a few dozen
    properties on one node, four levels deep. The size cap is a thousand times that, so no state the
    instrument writes comes near it, yet it bounds the memory a blob can make the reader take. Size alone
    does not bound the time: the framework's reader is quadratic in the number of distinct names (each
    new one is inserted into a sorted global pool) and in the properties of one node (each is set by a
    linear search), so 64 MiB of distinct names would take it hours. The entry cap (nodes plus
    properties) keeps that worst case near half a second while leaving room for thirty times a real
    state; the per-node cap bounds the search on one node. */
constexpr size_t maximumStateBytes = 64 * 1024 * 1024;
constexpr int maximumStateDepth = 32;
constexpr int maximumStatePropertiesPerNode = 1024;
constexpr int maximumStateEntries = 1 << 16;

/** What a scan of a value-tree stream found. */
struct StateStreamScan
{
    bool valid = false;
    size_t steps = 0;   // items visited (properties, children, array elements); never more than the
                        // bytes scanned, since every item but the one that failed took at least one
    int nodes = 0;      // tree nodes in the stream (valid scans only)
    int properties = 0; // node properties in the stream (valid scans only)
    int depth = 0;      // deepest nesting of nodes and value arrays
};

/** Walks a binary value-tree stream without allocating and without trusting any count in it: every
    declared count and length must fit in the bytes that remain, nesting stays within maximumStateDepth,
    names are not empty, and the stream parses exactly as the framework's reader would read it. The
    scan's work is bounded by the stream's size. Bytes after the root node are ignored, as the framework
    ignores them. */
StateStreamScan scanStateStream (const void* data, size_t numBytes) noexcept;

/** The one reader of state blobs: an invalid tree when the bytes are empty, larger than
    maximumStateBytes or fail the scan; otherwise the tree the framework reads from them. */
juce::ValueTree readStateTree (const void* data, size_t numBytes);
juce::ValueTree readStateTree (const juce::MemoryBlock& block);

/** Empties the block and writes the tree into it as a binary value-tree stream. */
void writeStateTree (const juce::ValueTree& tree, juce::MemoryBlock& block);

/** The stored value of a parameter in a state tree's `PARAMETERS` child; the fallback when the
    parameter, its value or the child is missing, or the value is not a finite number. */
float getStateParameterValue (const juce::ValueTree& state, const juce::String& parameterId, float fallback);

/** Sets a parameter's stored value in a state tree; does nothing when the parameter has no node there
    (none is created) or the value is not finite. */
void setStateParameterValue (juce::ValueTree& state, const juce::String& parameterId, float value);

} // namespace tesseran
