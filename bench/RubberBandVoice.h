#pragma once

#include <rubberband/RubberBandStretcher.h>

#include "core/SampleData.h"

#include <algorithm>
#include <cmath>

namespace tesseran::bench
{

/** The Rubber Band Library in real-time mode (its default engine otherwise), fed a looping source in
    blocks of the size it is asked for and asked for one block of output at a time: the yardstick the
    ELASTIC benchmarks measure themselves against, and linked into them only. */
class RubberBandVoice
{
public:
    RubberBandVoice (const SampleData& sourceToPlay, double sampleRate, double time, double semitones, int blockSize)
        : stretcher ((size_t) sampleRate, 2, RubberBand::RubberBandStretcher::OptionProcessRealTime, time,
                     std::pow (2.0, semitones / 12.0)),
          input (2, blockSize), output (2, blockSize), source (sourceToPlay)
    {
        stretcher.setMaxProcessSize ((size_t) blockSize);
    }

    /** As at the start of a note: nothing fed, the source from its start. */
    void restart()
    {
        stretcher.reset();
        readPosition = 0;
    }

    void renderBlock()
    {
        const auto blockSize = output.getNumSamples();

        while (stretcher.available() < blockSize)
        {
            const auto wanted = (int) std::min ((size_t) blockSize, std::max ((size_t) 1, stretcher.getSamplesRequired()));
            feed (wanted);
        }

        stretcher.retrieve (output.getArrayOfWritePointers(), (size_t) blockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

private:
    void feed (int count)
    {
        const auto frames = source.audio.getNumSamples();
        const auto sourceChannels = source.audio.getNumChannels();

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < count; ++i)
                input.setSample (channel, i, source.audio.getSample (std::min (channel, sourceChannels - 1), (readPosition + i) % frames));

        readPosition = (readPosition + count) % frames;
        stretcher.process (input.getArrayOfReadPointers(), (size_t) count, false);
    }

    RubberBand::RubberBandStretcher stretcher;
    juce::AudioBuffer<float> input, output;
    const SampleData& source;
    int readPosition = 0;
};

} // namespace tesseran::bench
