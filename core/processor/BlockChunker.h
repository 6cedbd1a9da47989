#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tesseran
{

/** Cuts a host block that is longer than the block size the processor was prepared for into
    consecutive chunks of at most that size, so that every stage that sized its buffers in
    prepareToPlay (engines, PULSE gate, effects rack) only ever sees the length it was prepared for.

    Each chunk is a view of the host buffer (no copy) with the MIDI events that fall inside it,
    re-timed to the chunk. A block that fits is passed through unchanged with its own MIDI buffer.
    The chunk MIDI buffer's memory is reserved and written at construction; the audio thread never
    grows it. */
class BlockChunker
{
public:
    /** Bytes reserved for the MIDI of one chunk: thousands of short events. */
    static constexpr int midiCapacityBytes = 65536;

    BlockChunker();

    /** Audio thread: calls render (chunkBuffer, chunkMidi, firstSample) for every chunk in order. */
    template <typename RenderChunk>
    void forEachChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int maximumChunkSamples,
                       RenderChunk&& render)
    {
        const auto numSamples = buffer.getNumSamples();
        const auto chunkSamples = juce::jmax (1, maximumChunkSamples);

        if (numSamples <= chunkSamples)
        {
            render (buffer, midi, 0);
            return;
        }

        for (int start = 0; start < numSamples; start += chunkSamples)
        {
            const auto length = juce::jmin (chunkSamples, numSamples - start);
            juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            collectEvents (midi, start, length, numSamples);
            render (chunk, chunkMidi, start);
        }
    }

private:
    void collectEvents (const juce::MidiBuffer& midi, int start, int length, int blockLength) noexcept;

    juce::MidiBuffer chunkMidi;
};

} // namespace tesseran
