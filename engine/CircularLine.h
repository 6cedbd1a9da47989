#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Tests read what the memory holds, heard or not, through this one door.
struct CircularLineTestAccess;

namespace tesseran
{

/** A circular line of one or two channels that share one write index, read at a fractional distance
    behind it with linear interpolation and wrap-around.

    `forget` empties the line in constant time, however long it is: a 30-second line at a high rate
    holds tens of megabytes, too much to clear inside one audio block. Instead the line counts the
    samples written since it forgot, and a read that reaches further back than that hears 0, exactly
    what a cleared line would give.

    setSize allocates and writes the new memory once (message thread), so that the audio thread maps
    no page of it; everything else runs on the audio thread without allocating. */
class CircularLine
{
public:
    /** Sizes the line (reallocating only when the size changes) and forgets its contents. */
    void setSize (int numChannels, int numSamples);

    int getLength() const noexcept { return length; }

    /** Write index back to 0, and nothing written before is heard again. */
    void forget() noexcept
    {
        writeIndex = 0;
        writtenSinceForget = 0;
        writtenHere = false;
    }

    /** Stores a sample at the write index. */
    void write (int channel, float sample) noexcept
    {
        storage.setSample (channel, writeIndex, sample);
        writtenHere = true;
    }

    /** The line `distance` samples behind the write index, interpolated between the two
        neighbouring samples. Distance 0 is the write index itself, heard once it has been written in
        this step. Distances run from 0 to the length minus 2. The distance is a double so that a
        line of millions of samples keeps the fraction (a float holds only 24 bits); a float
        distance reads exactly as before. */
    float read (int channel, double distance) const noexcept
    {
        jassert (distance >= 0.0 && distance <= (double) (length - 2));
        const auto whole = (int) distance;
        const auto fraction = (float) (distance - (double) whole);
        const auto* samples = storage.getReadPointer (channel);
        const auto nearer = heard (samples, whole);
        return nearer + (heard (samples, whole + 1) - nearer) * fraction;
    }

    /** Moves the write index on by one sample, wrapping at the end. */
    void advance() noexcept
    {
        if (++writeIndex == length)
            writeIndex = 0;

        writtenHere = false;

        if (writtenSinceForget < length)
            ++writtenSinceForget;
    }

    /** Writes numSamples to each of the first numChannels channels from sources[channel] and moves on
        past them, as write and advance sample by sample would. */
    void writeBlock (const float* const* sources, int numChannels, int numSamples) noexcept;

private:
    friend struct ::CircularLineTestAccess;

    float heard (const float* samples, int distance) const noexcept
    {
        if (distance > writtenSinceForget || (distance == 0 && ! writtenHere))
            return 0.0f;

        const auto index = writeIndex - distance;
        return samples[index < 0 ? index + length : index];
    }

    juce::AudioBuffer<float> storage;
    int length = 0;
    int writeIndex = 0;
    int writtenSinceForget = 0;
    bool writtenHere = false;
};

} // namespace tesseran
