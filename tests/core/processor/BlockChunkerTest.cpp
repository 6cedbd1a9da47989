/*
 * Checks how BlockChunker::forEachChunk hands a host block to its callback. A block longer than
 * the given size is cut into consecutive chunks, and each MIDI event is shifted to its position
 * within the chunk that holds it. A block that fits is passed through as the same buffer and MIDI
 * objects in one call. Writes made through a chunk must show up in the host buffer.
 */
#include <gtest/gtest.h>

#include "core/processor/BlockChunker.h"

using namespace tesseran;

TEST (BlockChunker, CutsAnOverlongBlockAndRetimesItsMidi)
{
    BlockChunker chunker;
    juce::AudioBuffer<float> buffer (2, 1100);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 600);
    midi.addEvent (juce::MidiMessage::noteOff (1, 62), 1023);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 5000); // a host placing an event past its block

    struct Seen { int first, length; std::vector<int> positions; };
    std::vector<Seen> seen;

    // With 1100 samples and 512 per chunk, the chunks start at 0, 512 and 1024, and the last holds
    // the remaining 76 samples. The event at 600 arrives at 600 − 512 = 88 and the one at 1023 at
    // 511.
    chunker.forEachChunk (buffer, midi, 512, [&] (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& chunkMidi, int first)
    {
        Seen s { first, chunk.getNumSamples(), {} };

        for (const auto event : chunkMidi)
            s.positions.push_back (event.samplePosition);

        seen.push_back (s);
        chunk.setSample (0, 0, (float) first); // writes land in the host buffer
    });

    ASSERT_EQ (seen.size(), 3u);
    EXPECT_EQ (seen[0].first, 0);
    EXPECT_EQ (seen[0].length, 512);
    EXPECT_EQ (seen[0].positions, (std::vector<int> { 10 }));
    EXPECT_EQ (seen[1].first, 512);
    EXPECT_EQ (seen[1].length, 512);
    EXPECT_EQ (seen[1].positions, (std::vector<int> { 88, 511 }));
    EXPECT_EQ (seen[2].first, 1024);
    EXPECT_EQ (seen[2].length, 76);
    // The note-off placed at 5000 lies past the 1100-sample block, yet it arrives at 75, the last
    // sample of the final chunk, rather than being dropped.
    EXPECT_EQ (seen[2].positions, (std::vector<int> { 75 }));
    // Sample 0 of the second and third chunks is host samples 512 and 1024, so each chunk's
    // `first` matches its place in the host buffer.
    EXPECT_EQ (buffer.getSample (0, 512), 512.0f);
    EXPECT_EQ (buffer.getSample (0, 1024), 1024.0f);
}

TEST (BlockChunker, PassesABlockThatFitsThroughUntouched)
{
    BlockChunker chunker;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int calls = 0;

    chunker.forEachChunk (buffer, midi, 512, [&] (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& chunkMidi, int first)
    {
        ++calls;
        // A fitting block is not copied: the callback sees the very objects passed in.
        EXPECT_EQ (&chunk, &buffer);
        EXPECT_EQ (&chunkMidi, &midi);
        EXPECT_EQ (first, 0);
    });

    EXPECT_EQ (calls, 1);
}
