#pragma once

#include <gtest/gtest.h>

#include "core/processor/PluginProcessor.h"
#include "support/FixtureFiles.h"
#include "support/ProcessorTestAccess.h"
#include "support/SoundKit.h"

#include <functional>
#include <limits>

/** What the audio callback's tests share: a processor prepared as a host prepares it, blocks of a
    constant value, a play head that answers what the test wants, and a sounding TAPE voice. */
namespace callbackrig
{
    using namespace tesseran;

    constexpr auto nanValue = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infValue = std::numeric_limits<float>::infinity();

    /** A processor prepared like a host would: rate and block size first, then prepareToPlay. */
    struct CallbackRig
    {
        explicit CallbackRig (double rate = 48000.0, int blockSize = 512)
        {
            prepare (rate, blockSize);
        }

        void prepare (double rate, int blockSize)
        {
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
        }

        void set (const char* id, float value) { processor.getValueTreeState().getRawParameterValue (id)->store (value); }

        void render (int numSamples, int numChannels = 2)
        {
            juce::AudioBuffer<float> buffer (numChannels, numSamples);
            buffer.clear();
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }

        /** Renders numSamples in host blocks of hostBlockSize, a note (60, full velocity) starting with
            the first, and returns the output; afterEachBlock, when given, runs after every block. */
        juce::AudioBuffer<float> renderNote (int numSamples, int hostBlockSize,
                                             const std::function<void()>& afterEachBlock = {})
        {
            juce::AudioBuffer<float> output (2, numSamples);

            for (int start = 0; start < numSamples; start += hostBlockSize)
            {
                const auto length = juce::jmin (hostBlockSize, numSamples - start);
                juce::AudioBuffer<float> block (2, length);
                block.clear();
                juce::MidiBuffer midi;

                if (start == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

                processor.processBlock (block, midi);

                if (afterEachBlock)
                    afterEachBlock();

                for (int ch = 0; ch < 2; ++ch)
                    output.copyFrom (ch, start, block, ch, 0, length);
            }

            return output;
        }

        TesseranAudioProcessor processor;
        ProcessorTestAccess access { processor };
    };

    inline juce::AudioBuffer<float> constantBuffer (int numChannels, int numSamples, float value)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

        return buffer;
    }

    inline bool allSamplesAre (const juce::AudioBuffer<float>& buffer, float value)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (ch, i) != value)
                    return false;

        return true;
    }

    /** Gives the processor a one-second 440 Hz sine of amplitude 0.5 and starts a held note on it. */
    inline void startSineVoice (CallbackRig& rig)
    {
        rig.processor.getSampleDocument().adoptSample (
            soundkit::makeSampleData (test::makeSine (2, 48000, 48000.0, 440.0), 48000.0));

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
        rig.processor.processBlock (buffer, midi);
    }

    inline float blockPeak (const juce::AudioBuffer<float>& buffer)
    {
        return juce::jmax (buffer.getMagnitude (0, 0, buffer.getNumSamples()), buffer.getMagnitude (1, 0, buffer.getNumSamples()));
    }

    /** A play head that answers with whatever the test puts into `position`. */
    struct FakePlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        juce::Optional<PositionInfo> position;
    };
} // namespace callbackrig
