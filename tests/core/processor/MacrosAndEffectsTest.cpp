#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/CallbackRig.h"

using namespace tesseran;
using namespace callbackrig;

namespace
{
    constexpr int blockSize = 512;

    // The release fade and a few blocks are over after this many samples.
    constexpr int afterReleaseSamples = 8 * blockSize;

    /** Renders blocks one after the other and returns them; `message` goes into the first block. */
    juce::AudioBuffer<float> renderBlocks (CallbackRig& rig, int numBlocks, const juce::MidiMessage* message = nullptr)
    {
        juce::AudioBuffer<float> recording (2, numBlocks * blockSize), block (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < numBlocks; ++i)
        {
            block.clear();
            midi.clear();

            if (i == 0 && message != nullptr)
                midi.addEvent (*message, 0);

            rig.processor.processBlock (block, midi);

            for (int channel = 0; channel < 2; ++channel)
                recording.copyFrom (channel, i * blockSize, block, channel, 0, blockSize);
        }

        return recording;
    }

    /** Plays the sine voice for about 200 ms and releases it; returns the 1.5 s after the release. */
    juce::AudioBuffer<float> playAndRelease (CallbackRig& rig)
    {
        startSineVoice (rig);
        renderBlocks (rig, 20);
        const auto off = juce::MidiMessage::noteOff (1, 60);
        return renderBlocks (rig, 140, &off);
    }
}

TEST (MacrosAndEffects, TheSpaceMacroSendsTheSoundIntoTheDelayAndReverb)
{
    // With the factory maps, SPACE alone switches the delay and the reverb on: their tails outlast
    // the note, which without it ends with its release.
    CallbackRig dry, spacious;
    spacious.set (pid::macroSpace, 1.0f);

    const auto dryTail = playAndRelease (dry);
    const auto spaciousTail = playAndRelease (spacious);

    EXPECT_EQ (soundkit::peak (soundkit::channelSpan (dryTail, 0, afterReleaseSamples)), 0.0f);
    EXPECT_GT (soundkit::rms (soundkit::channelSpan (spaciousTail, 0, afterReleaseSamples)), 1.0e-3);
    EXPECT_EQ (soundkit::countNonFinite (spaciousTail), 0);
}

TEST (MacrosAndEffects, PanicSilencesTheEchoesAndTheReverbTail)
{
    CallbackRig rig;
    rig.set (pid::delayEnabled, 1.0f);
    rig.set (pid::reverbEnabled, 1.0f);
    const auto tail = playAndRelease (rig);
    ASSERT_GT (soundkit::rms (soundkit::channelSpan (tail, 0, tail.getNumSamples() - 8 * blockSize)), 1.0e-4)
        << "the tail still rings a second and a half after the release";

    rig.access.panicRequested() = true;
    const auto afterPanic = renderBlocks (rig, 200);
    EXPECT_EQ (soundkit::peak (soundkit::channelSpan (afterPanic, 0)), 0.0f);
    EXPECT_EQ (soundkit::peak (soundkit::channelSpan (afterPanic, 1)), 0.0f);
}
