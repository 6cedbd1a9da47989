#include <gtest/gtest.h>

#include "engine/ModulationEventEngine.h"
#include "engine/PulseFunctions.h"
#include "support/AllocationCounter.h"
#include "support/CircularLineTestAccess.h"
#include "support/FixtureFiles.h"
#include "support/ModulationEventEngineTestAccess.h"
#include "support/SoundKit.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    // At 120 BPM and 48 kHz a sixteenth step is 6000 samples and the default 5 ms crossfade 240.
    constexpr double sessionRate = 48000.0;
    constexpr int sessionStep = 6000;
    constexpr int sessionFade = 240;

    // At 32768 Hz the sixteenth grid of 120 BPM (4096 samples) falls exactly on samples, so that a test
    // can name the sample an event fires on: at 48 kHz a boundary may be computed a hair early or late.
    constexpr double rate = 32768.0;
    constexpr int stepSamples = 4096;
    constexpr int quarterNoteSamples = 4 * stepSamples;
    constexpr int fadeSamples = 164;                        // 5 ms
    constexpr double unlinkedOffsetSamples = 0.013 * rate; // 425.984
    constexpr double declickSamples = 98.0;                 // 3 ms: a loop's wrap crossfades over it

    constexpr int blockSize = 512;

    // Any change at all: the engine leaves a sample it does not mix bit for bit as it was.
    constexpr float anyChange = std::numeric_limits<float>::min();

    using Type = ModulationEventType;

    ModulationEvent makeEvent (Type type, float lengthQN = 0.25f, int triggerStep = 0, int patternLength = 16)
    {
        ModulationEvent event;
        event.enabled = true;
        event.type = (std::uint8_t) type;
        event.lengthQN = lengthQN;
        event.triggerStep = triggerStep;
        event.patternLength = patternLength;
        return event;
    }

    HostTransportSnapshot playingHost (double ppq, double bpm = 120.0)
    {
        HostTransportSnapshot transport;
        transport.bpm = bpm;
        transport.ppqPosition = ppq;
        transport.isPlaying = true;
        transport.hostAnswered = true;
        return transport;
    }

    /** The engine run over an input block by block as the processor runs it; a playing host moves on
        between blocks. The sends of every block are kept. */
    struct EventRig
    {
        explicit EventRig (double preparedRate = rate) : sampleRate (preparedRate) { engine.prepare (preparedRate); }

        ModulationEvent& event (int index) { return data.events[(size_t) index]; }

        juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
        {
            juce::AudioBuffer<float> output (input);
            const auto total = output.getNumSamples();

            for (int start = 0; start < total; start += blockSize)
            {
                const auto length = std::min (blockSize, total - start);
                juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
                engine.process (block, transport, withData ? &data : nullptr, depth);
                delaySends.push_back (engine.getDelayEvent());
                reverbSends.push_back (engine.getReverbEvent());

                if (transport.isPlaying)
                    transport.ppqPosition += length * transport.bpm / 60.0 / sampleRate;
            }

            return output;
        }

        double sampleRate;
        ModulationEventEngine engine;
        ModulationData data = makeDefaultModulationData();
        bool withData = true;
        HostTransportSnapshot transport; // not playing: the engine's own clock, from 0
        float depth = 1.0f;
        int blockSize = ::blockSize;
        std::vector<float> delaySends, reverbSends;
    };

    /** Where the output read the ramp at frame i, in frames. */
    double frameAt (const juce::AudioBuffer<float>& output, int channel, int i)
    {
        return rampFrame (output.getSample (channel, i), output.getNumSamples());
    }

    /** Where the heard event read the ramp at frame i, from an output mixed at the envelope `level`
        with the dry ramp: out = sin (level pi / 2) wet + cos (level pi / 2) dry. */
    double wetFrameAt (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int channel, int i, float level)
    {
        const auto angle = (double) level * juce::MathConstants<double>::halfPi;
        const auto wet = (output.getSample (channel, i) - std::cos (angle) * input.getSample (channel, i)) / std::sin (angle);
        return rampFrame ((float) wet, input.getNumSamples());
    }

    /** The samples where the output starts to differ from the input. */
    std::vector<int> changeStarts (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int channel = 0)
    {
        const auto difference = absoluteDifference (channelSpan (output, channel), channelSpan (input, channel));
        return findCrossings (spanOf (difference), anyChange).rising;
    }

    /** An input that is 1 until `frames` and silent from there. */
    juce::AudioBuffer<float> makeStepDown (int numFrames, int frames)
    {
        auto input = makeConstant (numFrames, 1, 0.0f);
        juce::FloatVectorOperations::fill (input.getWritePointer (0), 1.0f, frames);
        return input;
    }

    /** Sixteen events of every audio type and both sends, some by chance, some overlapping. */
    ModulationData makeBusyData (std::uint32_t seed)
    {
        auto data = makeDefaultModulationData();

        for (int j = 0; j < ModulationData::numEvents; ++j)
        {
            auto& event = data.events[(size_t) j];
            event = makeEvent ((Type) (j % 10), 0.125f + 0.0625f * (float) (j % 5), j % 4, 4 + j % 3);
            event.probability = 0.3f + 0.04f * (float) j;
            event.amount = 0.4f + 0.035f * (float) j;
            event.retrigger = j % 2 == 0;
            event.stereoLink = j % 3 != 0;
            event.crossfadeMs = 1.0f + (float) j;
            event.seed = seed + (std::uint32_t) j;
        }

        return data;
    }
}

//==============================================================================
TEST (ModulationEventEngine, AQuarterNoteLongEventLastsAStepAndFadesOverItsCrossfade)
{
    // The history holds 1 before the trigger and the live input is silent from it: a hold of the
    // sample before the trigger shows the equal-power envelope itself, sin (e x pi / 2).
    EventRig rig (sessionRate);
    rig.event (0) = makeEvent (Type::hold, 0.25f, 1);
    const auto input = makeStepDown (3 * sessionStep, sessionStep);
    const auto output = rig.run (input);

    EXPECT_EQ (ModulationEventEngineTestAccess (rig.engine).slot (0).length, sessionStep);
    EXPECT_EQ (ModulationEventEngineTestAccess (rig.engine).slot (0).fadeSamples, sessionFade);

    struct Case { int n; double envelope; };
    const Case cases[] = { { 0, 0.0 }, { 1, 1.0 / 240.0 }, { 120, 0.5 }, { 239, 239.0 / 240.0 }, { 240, 1.0 },
                           { 3000, 1.0 }, { 5760, 1.0 }, { 5761, 239.0 / 240.0 }, { 5880, 0.5 }, { 5999, 1.0 / 240.0 },
                           { 6000, 0.0 } };

    for (const auto& c : cases)
        EXPECT_NEAR (output.getSample (0, sessionStep + c.n), std::sin (c.envelope * juce::MathConstants<double>::halfPi), 1.0e-6) << c.n;

    EXPECT_EQ (output.getSample (0, sessionStep - 1), 1.0f);

    const auto event = channelSpan (output, 0, sessionStep);
    EXPECT_EQ (findOnset (event, anyChange), 1);
    EXPECT_EQ (findLastAbove (event, anyChange), sessionStep - 1);
}

TEST (ModulationEventEngine, EventsFireOnTheirStepOfThePattern)
{
    // Pattern length 4, trigger step 2: steps 2, 6, 10, ... and, before the host's zero, -6 and -2.
    // The first sample of an event has envelope 0, so the output changes from the one after.
    struct Case
    {
        const char* name;
        bool hostPlaying;
        double startPpq;
        std::vector<int> firstChangedSamples;
    };

    constexpr int s = stepSamples;
    const Case cases[] = {
        { "own clock from 0", false, 0.0, { 2 * s + 1, 6 * s + 1, 10 * s + 1 } },
        { "host from 0", true, 0.0, { 2 * s + 1, 6 * s + 1, 10 * s + 1 } },
        { "host from -2 quarter notes", true, -2.0, { 2 * s + 1, 6 * s + 1, 10 * s + 1 } },
        { "host starting on step 2", true, 0.5, { 1, 4 * s + 1, 8 * s + 1 } },
        { "host starting half a sample after step 2", true, 0.5 + 0.5 / quarterNoteSamples, { 1, 4 * s + 1, 8 * s + 1 } },
        { "host starting a quarter step after step 2", true, 0.5625, { 3 * s + 3 * s / 4 + 1, 7 * s + 3 * s / 4 + 1 } },
    };

    for (const auto& c : cases)
    {
        EventRig rig;
        rig.event (0) = makeEvent (Type::hold, 0.0625f, 2, 4);

        if (c.hostPlaying)
            rig.transport = playingHost (c.startPpq);

        const auto input = makeRamp (11 * stepSamples, 2);
        EXPECT_EQ (changeStarts (rig.run (input), input), c.firstChangedSamples) << c.name;
    }
}

TEST (ModulationEventEngine, ChanceDecidesEachStepFromTheSeedTheIndexAndTheStep)
{
    // Event 3 on every step, half the time: it fires where the hash of its seed, index and step
    // lies at or below 0.5.
    constexpr std::uint32_t seed = 7;
    EventRig rig;
    rig.event (3) = makeEvent (Type::hold, 0.125f, 0, 1);
    rig.event (3).probability = 0.5f;
    rig.event (3).seed = seed;

    constexpr int numSteps = 40;
    std::vector<int> expected;

    for (std::int64_t step = 0; step < numSteps; ++step)
        if (hashToUnitFloat (((std::uint64_t) seed << 32) ^ 3u ^ (std::uint64_t) step) <= 0.5f)
            expected.push_back ((int) step * stepSamples + 1);

    ASSERT_GT (expected.size(), 10u);
    ASSERT_LT (expected.size(), 30u);

    const auto input = makeRamp (numSteps * stepSamples, 2);
    EXPECT_EQ (changeStarts (rig.run (input), input), expected);
}

TEST (ModulationEventEngine, RetriggerRestartsARunningEventOnlyWhenSet)
{
    // An event of three steps fires on every odd step and holds the sample before its trigger; with
    // retrigger off it ignores step 3 and, having ended, fires again on step 5.
    struct Case
    {
        bool retrigger;
        int sample;
        double expectedFrame;
    };

    constexpr int s = stepSamples;
    const Case cases[] = {
        { true, 2 * s, s - 1.0 }, { true, 4 * s, 3 * s - 1.0 }, { true, 6 * s, 5 * s - 1.0 },
        { false, 2 * s, s - 1.0 }, { false, 4 * s, 4 * s }, { false, 6 * s, 5 * s - 1.0 },
    };

    for (const auto& c : cases)
    {
        EventRig rig;
        rig.event (0) = makeEvent (Type::hold, 0.75f, 1, 2);
        rig.event (0).retrigger = c.retrigger;
        const auto output = rig.run (makeRamp (7 * stepSamples, 2));
        EXPECT_NEAR (frameAt (output, 0, c.sample), c.expectedFrame, 0.05) << c.retrigger << " at " << c.sample;
    }
}

TEST (ModulationEventEngine, ReversePlaysTheAudioBeforeTheTriggerBackwards)
{
    constexpr int trigger = 2 * stepSamples;

    for (const bool link : { true, false })
    {
        EventRig rig;
        rig.event (0) = makeEvent (Type::reverse, 0.25f, 2);
        rig.event (0).stereoLink = link;
        const auto output = rig.run (makeRamp (3 * stepSamples, 2));

        // An unlinked right channel plays backwards from 13 ms before the trigger.
        const auto rightOffset = link ? 0.0 : unlinkedOffsetSamples;

        for (int n = fadeSamples; n < stepSamples - 500; ++n)
        {
            ASSERT_NEAR (frameAt (output, 0, trigger + n), trigger - 1 - n, 0.05) << link << " n " << n;
            ASSERT_NEAR (frameAt (output, 1, trigger + n), trigger - 1 - rightOffset - n, 0.05) << link << " n " << n;
        }
    }
}

TEST (ModulationEventEngine, ADelayTapReadsItsDistanceBehindTheLiveInput)
{
    // (0.025 + 1.975 x amount) x rate behind; an unlinked right channel 13 ms nearer. The amount
    // also scales the envelope, so the tap is heard at that level.
    struct Case
    {
        float amount;
        bool stereoLink;
        int channel;
    };

    const Case cases[] = { { 0.25f, true, 0 }, { 0.25f, true, 1 }, { 0.5f, true, 0 }, { 1.0f, true, 1 },
                           { 0.25f, false, 0 }, { 0.25f, false, 1 }, { 1.0f, false, 1 } };

    constexpr int triggerStep = 20;
    constexpr int trigger = triggerStep * stepSamples;

    for (const auto& c : cases)
    {
        EventRig rig;
        rig.event (0) = makeEvent (Type::delayTap, 0.25f, triggerStep, 64);
        rig.event (0).amount = c.amount;
        rig.event (0).stereoLink = c.stereoLink;
        const auto input = makeRamp (trigger + stepSamples + blockSize, 2);
        const auto output = rig.run (input);

        const auto delaySamples = (0.025 + 1.975 * (double) c.amount) * rate
                                  - (c.stereoLink || c.channel == 0 ? 0.0 : unlinkedOffsetSamples);

        for (int n : { fadeSamples, 2000, stepSamples - fadeSamples })
            EXPECT_NEAR (wetFrameAt (output, input, c.channel, trigger + n, c.amount), trigger + n - delaySamples, 0.05)
                << c.amount << " " << c.stereoLink << " channel " << c.channel << " n " << n;
    }
}

TEST (ModulationEventEngine, HoldKeepsTheSampleBeforeTheTrigger)
{
    constexpr int trigger = 2 * stepSamples;
    EventRig rig;
    rig.event (0) = makeEvent (Type::hold, 0.25f, 2);
    rig.event (0).stereoLink = false;
    const auto output = rig.run (makeRamp (3 * stepSamples, 2));

    for (int n : { fadeSamples, 2000, stepSamples - fadeSamples })
    {
        EXPECT_NEAR (frameAt (output, 0, trigger + n), trigger - 1, 0.05) << n;
        EXPECT_NEAR (frameAt (output, 1, trigger + n), trigger - 1 - unlinkedOffsetSamples, 0.05) << n;
    }
}

TEST (ModulationEventEngine, SlowDownsStartAQuarterBackAndFollowTheirRateLaws)
{
    // L = 4096: both start 1024 back. The tape stop reads L (x - x^2 + x^3 / 3) on, whatever the
    // amount; the slow-down n (1 - 0.375 a x). Below amount 1 the wet is heard at the envelope a.
    struct Case
    {
        Type type;
        float amount;
        double x;
    };

    const Case cases[] = { { Type::tapeStop, 1.0f, 0.125 }, { Type::tapeStop, 1.0f, 0.5 }, { Type::tapeStop, 0.5f, 0.75 },
                           { Type::slowDown, 1.0f, 0.5 }, { Type::slowDown, 0.5f, 0.5 }, { Type::slowDown, 1.0f, 0.875 } };

    constexpr int trigger = 2 * stepSamples;
    constexpr double length = stepSamples;

    for (const auto& c : cases)
    {
        EventRig rig;
        rig.event (0) = makeEvent (c.type, 0.25f, 2);
        rig.event (0).amount = c.amount;
        const auto input = makeRamp (3 * stepSamples, 2);
        const auto output = rig.run (input);

        const auto x = c.x, n = x * length;
        const auto read = c.type == Type::tapeStop ? length * (x - x * x + x * x * x / 3.0)
                                                   : n * (1.0 - 0.375 * (double) c.amount * x);
        EXPECT_NEAR (wetFrameAt (output, input, 0, trigger + (int) n, c.amount), trigger - 0.25 * length + read, 0.05)
            << (int) c.type << " amount " << c.amount << " x " << x;
    }
}

TEST (ModulationEventEngine, AShortUnlinkedSlowDownNeverReadsAheadOfTheWritePosition)
{
    // A 1/16-quarter-note event (1024 samples, starting 256 back) on an unlinked right channel would
    // read from 13 ms (426 samples) later, ahead of the write position, where the history holds audio
    // eight seconds old. The ramp
    // runs for nine seconds first, so that such a read would show.
    constexpr int triggerStep = 76; // 9.5 s
    constexpr int trigger = triggerStep * stepSamples;

    for (const auto type : { Type::tapeStop, Type::slowDown })
    {
        EventRig rig;
        rig.event (0) = makeEvent (type, 0.0625f, triggerStep % 64, 64);
        rig.event (0).stereoLink = false;
        const auto input = makeRamp (trigger + stepSamples, 2);
        const auto output = rig.run (input);

        ASSERT_EQ (ModulationEventEngineTestAccess (rig.engine).slot (0).length, 1024);

        // Through the fades too: the wet is taken out of the mix at the envelope of each sample (the
        // faint start reads to a few frames).
        for (int n = 1; n < 1024; ++n)
        {
            const auto i = trigger + n;
            const auto level = (float) std::min ({ n / (double) fadeSamples, (1024 - n) / (double) fadeSamples, 1.0 });
            const auto frame = wetFrameAt (output, input, 1, i, level);
            ASSERT_LE (frame, i + 5.0) << (int) type << " n " << n;
            ASSERT_GE (frame, trigger - 1024 - 5.0) << (int) type << " n " << n;
        }
    }
}

TEST (ModulationEventEngine, RepeatsLoopTheAudioBeforeTheTrigger)
{
    // Each loops e samples that end at the trigger: p = S - e + (n mod e); an unlinked right channel
    // starts 13 ms into the loop. Every pass but the crossfade into the next reads exactly that.
    struct Case
    {
        Type type;
        float amount;
        float lengthQN;
        double loopSamples;
    };

    const Case cases[] = {
        { Type::shortRepeat, 1.0f, 0.5f, 0.005 * rate },        // 5 ms
        { Type::shortRepeat, 0.5f, 0.5f, 0.0525 * rate },       // 52.5 ms
        { Type::shortRepeat, 1.0f, 1.0f / 64.0f, 0.005 * rate }, // the event is longer than its loop
        { Type::halfRepeat, 1.0f, 0.25f, 2048.0 },              // half the event
        { Type::longRepeat, 1.0f, 0.5f, 0.03 * rate },          // 30 ms
        { Type::longRepeat, 0.5f, 0.5f, 0.075 * rate },         // 75 ms
    };

    constexpr int trigger = 4 * stepSamples;

    for (const auto& c : cases)
    {
        for (const bool link : { true, false })
        {
            EventRig rig;
            rig.event (0) = makeEvent (c.type, c.lengthQN, 4);
            rig.event (0).amount = c.amount;
            rig.event (0).stereoLink = link;
            const auto input = makeRamp (7 * stepSamples, 2);
            const auto output = rig.run (input);
            const auto length = ModulationEventEngineTestAccess (rig.engine).slot (0).length;
            const auto fade = ModulationEventEngineTestAccess (rig.engine).slot (0).fadeSamples;
            const auto offset = link ? 0.0 : unlinkedOffsetSamples;

            for (int n = fade; n <= length - fade; n += 7)
            {
                const auto phase = std::fmod (offset + n, c.loopSamples);
                const auto expected = trigger - c.loopSamples + phase;

                if (phase > c.loopSamples - std::min (declickSamples, 0.5 * c.loopSamples))
                    continue;

                ASSERT_NEAR (wetFrameAt (output, input, 1, trigger + n, c.amount), expected, 0.1)
                    << (int) c.type << " amount " << c.amount << " link " << link << " n " << n;
            }
        }
    }
}

TEST (ModulationEventEngine, AShortRepeatLoopsNoLessThanSixteenSamples)
{
    // At 2000 Hz the 5 ms loop would be 10 samples: it stays at 16.
    constexpr double lowRate = 2000.0;
    constexpr int lowStep = 250;
    EventRig rig (lowRate);
    rig.event (0) = makeEvent (Type::shortRepeat, 1.0f, 4);
    const auto input = makeRamp (8 * lowStep, 2);
    const auto output = rig.run (input);
    const auto trigger = 4 * lowStep;

    // The last half of each pass crossfades into the next.
    for (int n = 10; n <= 240; ++n)
    {
        if (n % 16 > 8)
            continue;

        ASSERT_NEAR (frameAt (output, 0, trigger + n), trigger - 16 + n % 16, 0.05) << n;
    }
}

TEST (ModulationEventEngine, LoopsWrapWithoutAClick)
{
    // A 437 Hz sine fits no loop here a whole number of times: a read that jumped back at a wrap would
    // step many times further than the sine's own largest step. The crossfade into the next pass
    // keeps every step near it. The reverse wraps only on an unlinked right channel.
    struct Case
    {
        Type type;
        float amount;
        bool stereoLink;
    };

    const Case cases[] = { { Type::shortRepeat, 1.0f, true }, { Type::shortRepeat, 0.5f, false }, { Type::halfRepeat, 1.0f, true },
                           { Type::longRepeat, 1.0f, false }, { Type::longRepeat, 0.5f, true }, { Type::reverse, 1.0f, false } };

    constexpr int trigger = 2 * sessionStep;

    for (const auto& c : cases)
    {
        EventRig rig (sessionRate);
        rig.event (0) = makeEvent (c.type, 0.25f, 2);
        rig.event (0).amount = c.amount;
        rig.event (0).stereoLink = c.stereoLink;
        const auto input = test::makeSine (2, 4 * sessionStep, sessionRate, 437.0, 0.5f);
        const auto output = rig.run (input);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LT (clickRatio (channelSpan (output, channel, trigger, sessionStep), channelSpan (input, channel, 0, sessionStep)), 1.5)
                << (int) c.type << " amount " << c.amount << " link " << c.stereoLink << " channel " << channel;
    }
}

TEST (ModulationEventEngine, ARestartOrATakeoverCrossfadesFromTheEventHeardBefore)
{
    // On a 437 Hz sine: a hold that its retrigger restarts would fall from the held value to the live
    // sine in one sample; a delay tap taking over from a fading hold would jump from one to the other.
    // The mix crossfades from the event heard before instead.
    struct Case
    {
        const char* name;
        bool takeover;
    };

    const Case cases[] = { { "restart", false }, { "takeover", true } };
    constexpr int trigger = 2 * sessionStep;

    for (const auto& c : cases)
    {
        EventRig rig (sessionRate);

        if (c.takeover)
        {
            rig.event (0) = makeEvent (Type::hold, 0.25f, 2);
            rig.event (1) = makeEvent (Type::delayTap, 0.5f, 2);
            rig.event (1).amount = 0.6f;
        }
        else
        {
            rig.event (0) = makeEvent (Type::hold, 0.5f, 0, 1);
        }

        const auto input = test::makeSine (2, 5 * sessionStep, sessionRate, 437.0, 0.5f);
        const auto output = rig.run (input);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LT (clickRatio (channelSpan (output, channel, trigger, 2 * sessionStep), channelSpan (input, channel, 0, sessionStep)), 1.5)
                << c.name << " channel " << channel;
    }
}

TEST (ModulationEventEngine, ADepthChangeBetweenBlocksGlidesOverTheNextBlock)
{
    // A hold runs on a 437 Hz sine while the depth moves between two blocks: taken at once, the
    // held value would jump to or from the live sine at the block's first sample.
    struct Case
    {
        float from, to;
    };

    const Case cases[] = { { 1.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 0.3f } };
    constexpr int trigger = 2 * sessionStep;
    constexpr int change = trigger + 4 * blockSize; // on the plateau
    const auto input = test::makeSine (2, 4 * sessionStep, sessionRate, 437.0, 0.5f);

    for (const auto& c : cases)
    {
        EventRig rig (sessionRate);
        rig.event (0) = makeEvent (Type::hold, 0.5f, 2);

        juce::AudioBuffer<float> output (2, input.getNumSamples());
        juce::AudioBuffer<float> before (2, change), after (2, input.getNumSamples() - change);

        for (int channel = 0; channel < 2; ++channel)
        {
            before.copyFrom (channel, 0, input, channel, 0, change);
            after.copyFrom (channel, 0, input, channel, change, after.getNumSamples());
        }

        rig.depth = c.from;
        const auto first = rig.run (before);
        rig.depth = c.to;
        const auto second = rig.run (after);

        for (int channel = 0; channel < 2; ++channel)
        {
            output.copyFrom (channel, 0, first, channel, 0, change);
            output.copyFrom (channel, change, second, channel, 0, second.getNumSamples());
            EXPECT_LT (clickRatio (channelSpan (output, channel, change - blockSize, 2 * blockSize), channelSpan (input, channel, 0, sessionStep)), 1.5)
                << c.from << " to " << c.to << " channel " << channel;
        }

        // From the block after the glide the sound is that of the new depth all along.
        EventRig steady (sessionRate);
        steady.event (0) = makeEvent (Type::hold, 0.5f, 2);
        steady.depth = c.to;
        const auto reference = steady.run (input);

        for (int i = change + 2 * blockSize; i < change + 3 * blockSize; ++i)
            ASSERT_NEAR (output.getSample (0, i), reference.getSample (0, i), 1.0e-6) << c.from << " to " << c.to << " at " << i;
    }
}

TEST (ModulationEventEngine, TheStrongestEventIsHeardAndTheLowerSlotWinsATie)
{
    // Slot 0 plays backwards, slot 1 holds: at equal envelopes slot 0 is heard; a stronger event of
    // either is heard alone.
    struct Case
    {
        float amount0, amount1;
        int heard;
    };

    const Case cases[] = { { 1.0f, 1.0f, 0 }, { 0.5f, 1.0f, 1 }, { 1.0f, 0.5f, 0 } };
    constexpr int trigger = 2 * stepSamples;

    for (const auto& c : cases)
    {
        EventRig rig;
        rig.event (0) = makeEvent (Type::reverse, 0.25f, 2);
        rig.event (0).amount = c.amount0;
        rig.event (1) = makeEvent (Type::hold, 0.25f, 2);
        rig.event (1).amount = c.amount1;
        const auto input = makeRamp (3 * stepSamples, 2);
        const auto output = rig.run (input);

        for (int n : { fadeSamples, 2000, 3000 })
        {
            const auto expected = c.heard == 0 ? trigger - 1.0 - n : trigger - 1.0;
            EXPECT_NEAR (frameAt (output, 0, trigger + n), expected, 0.05) << c.amount0 << " " << c.amount1 << " n " << n;
        }
    }
}

TEST (ModulationEventEngine, SendEventsOpenTheDelayAndReverbByTheirEnvelope)
{
    // A one-step event from step 1: blocks wholly on its plateau send amount x depth, blocks with no
    // running send event 0. The audio is left as it was.
    struct Case
    {
        Type type;
        float amount, depth;
    };

    const Case cases[] = { { Type::delaySend, 1.0f, 1.0f }, { Type::reverbSend, 0.5f, 1.0f }, { Type::delaySend, 1.0f, 0.25f } };

    for (const auto& c : cases)
    {
        EventRig rig;
        rig.event (0) = makeEvent (c.type, 0.25f, 1);
        rig.event (0).amount = c.amount;
        rig.depth = c.depth;
        const auto input = makeRamp (3 * stepSamples, 2);
        const auto output = rig.run (input);
        EXPECT_TRUE (buffersIdentical (output, input));

        const auto& sends = c.type == Type::delaySend ? rig.delaySends : rig.reverbSends;
        const auto& others = c.type == Type::delaySend ? rig.reverbSends : rig.delaySends;
        const auto plateauBlock = (stepSamples + 1024) / blockSize;

        EXPECT_FLOAT_EQ (sends[(size_t) plateauBlock], c.amount * c.depth);
        EXPECT_FLOAT_EQ (sends[(size_t) plateauBlock + 2], c.amount * c.depth);
        EXPECT_EQ (sends[0], 0.0f);
        EXPECT_EQ (sends.back(), 0.0f);

        for (const auto other : others)
            EXPECT_EQ (other, 0.0f);
    }
}

TEST (ModulationEventEngine, WithoutDepthOrSnapshotTheAudioPassesUnchanged)
{
    // Depth 0: the events still run, with envelopes of 0. No snapshot: nothing fires. At depth 1
    // the same events change the sound.
    struct Case
    {
        bool withData;
        float depth;
        bool unchanged;
    };

    const Case cases[] = { { true, 0.0f, true }, { false, 1.0f, true }, { true, 1.0f, false } };
    const auto input = test::makeNoise (2, 12 * stepSamples, 5);

    for (const auto& c : cases)
    {
        EventRig rig;
        rig.data = makeBusyData (1);
        rig.withData = c.withData;
        rig.depth = c.depth;
        EXPECT_EQ (buffersIdentical (rig.run (input), input), c.unchanged) << c.withData << " " << c.depth;
    }
}

TEST (ModulationEventEngine, TwoRendersAreBitIdenticalAndTheSeedChangesThem)
{
    const auto input = test::makeNoise (2, 40 * stepSamples, 11);

    const auto render = [&input] (std::uint32_t seed)
    {
        EventRig rig;
        rig.data = makeBusyData (seed);
        return rig.run (input);
    };

    const auto first = render (3);
    EXPECT_TRUE (buffersIdentical (first, render (3)));
    EXPECT_FALSE (buffersIdentical (first, input));
    EXPECT_FALSE (buffersIdentical (first, render (4)));
    EXPECT_EQ (countNonFinite (first), 0);
}

TEST (ModulationEventEngine, LengthsAndFadesKeepToTheHistoryAndToTheEvent)
{
    struct Case
    {
        double sampleRate, bpm;
        float lengthQN, crossfadeMs;
        int length, fade;
    };

    const Case cases[] = {
        { 48000.0, 120.0, 0.25f, 5.0f, 6000, 240 },
        { 48000.0, 120.0, 0.25f, 0.4f, 6000, 19 },            // 19.2 samples
        { 48000.0, 120.0, 0.015625f, 100.0f, 375, 187 },      // at most half the event
        { 192000.0, 20.0, 16.0f, 5.0f, 1535998, 960 },        // 48 s: the history less 2
        { 8.0, 300.0, 0.015625f, 0.4f, 1, 1 },                // under one sample: one, with a fade of one
    };

    for (const auto& c : cases)
    {
        EventRig rig (c.sampleRate);
        rig.transport.bpm = c.bpm;
        rig.event (5) = makeEvent (Type::hold, c.lengthQN);
        rig.event (5).crossfadeMs = c.crossfadeMs;
        rig.blockSize = 1;
        rig.run (makeConstant (1, 2));
        EXPECT_EQ (ModulationEventEngineTestAccess (rig.engine).slot (5).length, c.length) << c.sampleRate << " " << c.lengthQN;
        EXPECT_EQ (ModulationEventEngineTestAccess (rig.engine).slot (5).fadeSamples, c.fade) << c.sampleRate << " " << c.lengthQN;
    }
}

TEST (ModulationEventEngine, AOneSampleEventStaysSilent)
{
    // Half of one sample is 0: a fade of 0 would divide 0 by 0 and sound the event at full level for
    // its one sample. At 8 Hz and 300 BPM the shortest event rounds to one sample on every step.
    EventRig rig (8.0);
    rig.transport.bpm = 300.0;
    rig.blockSize = 16;
    rig.event (0) = makeEvent (Type::hold, 0.015625f, 0, 1);
    const auto input = makeRamp (64, 2);
    EXPECT_TRUE (buffersIdentical (rig.run (input), input));
}

TEST (ModulationEventEngine, HistoryReadsWrapOntoTheRingAndStayInsideIt)
{
    constexpr int ring = 1000;

    struct Case
    {
        double distance, expected;
    };

    const Case cases[] = {
        { 0.0, 0.0 }, { 1.5, 1.5 }, { 998.0, 998.0 },
        { 998.5, 998.0 }, { 999.0, 998.0 }, { 1000.0 - 1.0e-9, 998.0 }, // the last two would read past the end
        { 1000.0, 0.0 }, { 1003.25, 3.25 }, { 2001.0, 1.0 }, { -1.0e-12, 998.0 },
        { std::numeric_limits<double>::quiet_NaN(), 0.0 }, { std::numeric_limits<double>::infinity(), 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (ModulationEventEngine::wrapDistance (c.distance, ring), c.expected) << c.distance;
}

TEST (ModulationEventEngine, AMonoBufferFeedsBothSidesOfTheHistory)
{
    // Mono blocks, then stereo ones: a tap on the right channel that reaches back into the mono
    // stretch reads the mono channel there.
    constexpr int trigger = 2 * stepSamples;
    EventRig rig;
    constexpr float amount = 0.05f;
    rig.event (0) = makeEvent (Type::delayTap, 0.25f, 2);
    rig.event (0).amount = amount;
    const auto delay = (0.025 + 1.975 * (double) amount) * rate; // 4055 samples: back into the mono stretch

    const auto mono = makeRamp (3 * stepSamples, 1);
    juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
    stereo.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    stereo.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());

    juce::AudioBuffer<float> before (mono);
    before.setSize (1, trigger, true);
    rig.run (before);

    juce::AudioBuffer<float> after (2, stepSamples);
    after.copyFrom (0, 0, stereo, 0, trigger, stepSamples);
    after.copyFrom (1, 0, stereo, 1, trigger, stepSamples);
    const auto output = rig.run (after);

    for (int n : { fadeSamples, 1000 })
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto angle = (double) amount * juce::MathConstants<double>::halfPi;
            const auto wet = (output.getSample (channel, n) - std::cos (angle) * after.getSample (channel, n)) / std::sin (angle);
            EXPECT_NEAR (rampFrame ((float) wet, mono.getNumSamples()), trigger + n - delay, 0.1) << channel << " n " << n;
        }
}

TEST (ModulationEventEngine, OutputIsLimitedAndNonFiniteSamplesBecomeSilence)
{
    // While an event is heard: 20 leaves as 8, and a NaN in the history as 0. While none is heard
    // the samples pass exactly as they came.
    EventRig rig;
    rig.event (0) = makeEvent (Type::hold, 0.25f, 2);
    auto input = makeConstant (4 * stepSamples, 2, 20.0f);
    input.setSample (0, 2 * stepSamples - 1, std::numeric_limits<float>::quiet_NaN());
    input.setSample (0, stepSamples, std::numeric_limits<float>::quiet_NaN());
    const auto output = rig.run (input);

    EXPECT_EQ (output.getSample (1, stepSamples), 20.0f);
    EXPECT_TRUE (std::isnan (output.getSample (0, stepSamples)));
    EXPECT_EQ (output.getSample (0, 2 * stepSamples + 1000), 0.0f);
    EXPECT_EQ (output.getSample (1, 2 * stepSamples + 1000), 8.0f);
    EXPECT_EQ (output.getSample (1, 3 * stepSamples + 10), 20.0f);
}

TEST (ModulationEventEngine, ResetForgetsTheHistoryWithoutClearingIt)
{
    // A panic inside a block cannot clear eight seconds of history: the reset only forgets it. A tap
    // fired right after reads silence where the old sound still lies in memory.
    EventRig rig;
    rig.data = makeBusyData (2);
    rig.run (makeConstant (8 * stepSamples, 2, 0.5f));

    rig.engine.reset();
    EXPECT_EQ (ModulationEventEngineTestAccess (rig.engine).beatPosition(), 0.0);
    EXPECT_EQ (rig.engine.getDelayEvent(), 0.0f);
    EXPECT_EQ (rig.engine.getReverbEvent(), 0.0f);

    for (int j = 0; j < ModulationEventEngine::numSlots; ++j)
        EXPECT_FALSE (ModulationEventEngineTestAccess (rig.engine).slot (j).active) << j;

    EXPECT_EQ (CircularLineTestAccess (ModulationEventEngineTestAccess (rig.engine).history()).storedSample (0, 100), 0.5f);

    rig.data = makeDefaultModulationData();
    rig.event (0) = makeEvent (Type::delayTap, 0.25f, 0);
    rig.event (0).amount = 0.25f;
    const auto silence = makeConstant (stepSamples, 2, 0.0f);
    EXPECT_TRUE (buffersIdentical (rig.run (silence), silence));
}

TEST (ModulationEventEngine, BeforePrepareTheAudioPassesUntouched)
{
    ModulationEventEngine engine;
    auto data = makeBusyData (1);
    const auto input = test::makeNoise (2, blockSize, 3);
    auto buffer = input;
    engine.process (buffer, playingHost (0.0), &data, 1.0f);
    EXPECT_TRUE (buffersIdentical (buffer, input));
    EXPECT_EQ (engine.getDelayEvent(), 0.0f);
}

TEST (ModulationEventEngine, AHostPositionThatIsNotANumberLeavesTheEngineOnItsOwnClock)
{
    EventRig rig;
    rig.event (0) = makeEvent (Type::hold, 0.0625f, 2, 4);
    rig.transport = playingHost (std::numeric_limits<double>::quiet_NaN());
    rig.transport.bpm = std::numeric_limits<double>::infinity();
    const auto input = makeRamp (4 * stepSamples, 2);
    EXPECT_EQ (changeStarts (rig.run (input), input), std::vector<int> ({ 2 * stepSamples + 1 }));
    EXPECT_TRUE (std::isfinite (ModulationEventEngineTestAccess (rig.engine).beatPosition()));
}

TEST (ModulationEventEngine, ProcessAndResetAllocateNothing)
{
    EventRig rig;
    rig.data = makeBusyData (9);
    auto buffer = test::makeNoise (2, blockSize, 4);
    auto transport = playingHost (0.0);

    test::ScopedAllocationCounter counter;

    for (int block = 0; block < 200; ++block)
    {
        rig.engine.process (buffer, transport, &rig.data, 1.0f);
        transport.ppqPosition += (double) blockSize / quarterNoteSamples;
    }

    rig.engine.reset();
    EXPECT_EQ (counter.allocations(), 0);
}
