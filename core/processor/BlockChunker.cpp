#include "core/processor/BlockChunker.h"

namespace tesseran
{

BlockChunker::BlockChunker()
{
    // The reserve is allocated and written once here (the resize writes it, the clear keeps it), so
    // that the audio thread maps none of its pages however many events a chunk brings.
    chunkMidi.data.resize (midiCapacityBytes);
    chunkMidi.clear();
}

void BlockChunker::collectEvents (const juce::MidiBuffer& midi, int start, int length, int blockLength) noexcept
{
    // The size of one event inside a MidiBuffer: its time stamp, its length and its bytes.
    constexpr int eventHeaderBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    chunkMidi.clear();

    for (const auto event : midi)
    {
        // Events that a host placed outside its own block go to its nearest edge, as a driver would.
        const auto position = juce::jlimit (0, blockLength - 1, event.samplePosition);

        if (position < start || position >= start + length)
            continue;

        // Growing the buffer would allocate on the audio thread; an event beyond the reserve (only
        // possible with thousands of events in one chunk) is dropped instead.
        if (chunkMidi.data.size() + eventHeaderBytes + event.numBytes > midiCapacityBytes)
            continue;

        chunkMidi.addEvent (event.data, event.numBytes, position - start);
    }
}

} // namespace tesseran
