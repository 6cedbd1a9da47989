#include <gtest/gtest.h>

#include "engine/EffectsRack.h"
#include "support/AllocationCounter.h"
#include "support/EffectsRackTestAccess.h"
#include "support/FixtureFiles.h"
#include "support/SoundKit.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // Every smoother but the 50 ms ones has settled after this many samples at 48 kHz.
    constexpr int settleSamples = 4096;

    /** A rack fed block by block, as the processor feeds it: the settings of each block come from a
        function of the block's first sample. */
    struct RackRig
    {
        explicit RackRig (double rigRate = rate, int rigBlockSize = blockSize) : sampleRate (rigRate), block (rigBlockSize)
        {
            rack.prepare (sampleRate, block);
        }

        using SettingsAt = std::function<EffectSettings (int firstSample)>;

        juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const SettingsAt& settingsAt)
        {
            juce::AudioBuffer<float> output (input);

            for (int start = 0; start < output.getNumSamples(); start += block)
            {
                juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                                juce::jmin (block, output.getNumSamples() - start));
                rack.process (piece, transport, settingsAt (start));
            }

            return output;
        }

        juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const EffectSettings& settings)
        {
            return render (input, [&] (int) { return settings; });
        }

        EffectsRack rack;
        HostTransportSnapshot transport;
        double sampleRate;
        int block;
    };

    /** Left a sine, right the same sine upside down: all side, no mid. */
    juce::AudioBuffer<float> makeAntiphase (int numFrames, double frequencyHz, float amplitude)
    {
        auto audio = test::makeSine (2, numFrames, rate, frequencyHz, amplitude);
        audio.applyGain (1, 0, numFrames, -1.0f);
        return audio;
    }

    /** Everything on, hard: whatever the stages do, the mix decides what is heard. */
    EffectSettings everythingOn()
    {
        EffectSettings s;
        s.filterEnabled = true;
        s.filterMode = FilterMode::bandPass;
        s.filterCutoff = 800.0f;
        s.filterResonance = 8.0f;
        s.driveEnabled = true;
        s.driveAmount = 1.0f;
        s.lofiEnabled = true;
        s.lofiBitDepth = 3;
        s.lofiSampleRate = 4000.0f;
        s.chorusEnabled = true;
        s.chorusMix = 1.0f;
        s.chorusDepth = 1.0f;
        s.chorusRate = 5.0f;
        s.delayEnabled = true;
        s.delayMix = 1.0f;
        s.delayFeedback = 0.94f;
        s.delaySync = false;
        s.delayTime = 0.01f;
        s.reverbEnabled = true;
        s.reverbMix = 1.0f;
        s.stereoWidth = 2.0f;
        return s;
    }
}

//==============================================================================
TEST (EffectsRack, MixZeroPassesTheInputBitExactly)
{
    auto settings = everythingOn();
    settings.mix = 0.0f;

    const auto input = test::makeNoise (2, 48000, 7);
    RackRig rig;
    const auto output = rig.render (input, settings);

    // The mix starts fully wet and reaches 0 after its 10 ms ramp.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 480; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (channel, i), input.getSample (channel, i)) << channel << " " << i;
}

TEST (EffectsRack, FilterCornersSitWhereTheCutoffSays)
{
    struct Case
    {
        const char* name;
        FilterMode mode;
        double sampleRate;
        float requestedHz;
        double cornerHz;
    };

    // At 22050 Hz a cutoff of 20000 is held at 0.45 of the rate.
    const Case cases[] = {
        { "low-pass 1 kHz", FilterMode::lowPass, 48000.0, 1000.0f, 1000.0 },
        { "high-pass 1 kHz", FilterMode::highPass, 48000.0, 1000.0f, 1000.0 },
        { "low-pass 20 kHz at 22050 Hz", FilterMode::lowPass, 22050.0, 20000.0f, 9922.5 },
        { "low-pass below 20 Hz", FilterMode::lowPass, 48000.0, 5.0f, 20.0 },
    };

    // Half power, the corner of a resonance of 0.707.
    const auto halfPowerDb = -10.0 * std::log10 (2.0);

    for (const auto& c : cases)
    {
        EffectSettings settings;
        settings.filterEnabled = true;
        settings.filterMode = c.mode;
        settings.filterCutoff = c.requestedHz;

        auto gainAt = [&] (double frequencyHz)
        {
            const auto frames = (int) c.sampleRate * 2;
            const auto input = test::makeSine (1, frames, c.sampleRate, frequencyHz);
            RackRig rig (c.sampleRate);
            const auto output = rig.render (input, settings);
            EXPECT_EQ (countNonFinite (output), 0) << c.name;
            return gainDb (channelSpan (output, 0, frames / 2), channelSpan (input, 0, frames / 2));
        };

        const auto below = gainAt (0.95 * c.cornerHz), above = gainAt (1.05 * c.cornerHz);

        if (c.mode == FilterMode::lowPass)
        {
            EXPECT_GT (below, halfPowerDb) << c.name;
            EXPECT_LT (above, halfPowerDb) << c.name;
        }
        else
        {
            EXPECT_LT (below, halfPowerDb) << c.name;
            EXPECT_GT (above, halfPowerDb) << c.name;
        }
    }
}

TEST (EffectsRack, DriveStaysFiniteBoundedAndExact)
{
    // At full drive the shaper is tanh(25 x) / tanh(25); its antiderivative form between two inputs
    // is the slope of ln cosh across them, which at the limits of the input range is 1 or -1.
    struct Case
    {
        const char* name;
        std::function<float (int)> input;
        std::function<double (float, float)> expected; // of the input and the one before it
    };

    const auto shaper = [] (double x) { return std::tanh (25.0 * x) / std::tanh (25.0); };

    const Case cases[] = {
        { "a steady 8", [] (int) { return 8.0f; }, [] (float, float) { return 1.0; } },
        { "a steady -100 held at -8", [] (int) { return -100.0f; }, [] (float, float) { return -1.0; } },
        { "8 and 7.9 in turn", [] (int i) { return i % 2 == 0 ? 8.0f : 7.9f; }, [] (float, float) { return 1.0; } },
        { "8 and -8 in turn", [] (int i) { return i % 2 == 0 ? 8.0f : -8.0f; }, [] (float, float) { return 0.0; } },
        // Neighbours 1e-5 apart: the difference of two ln cosh values near 12 must keep its digits.
        { "a slow rise", [] (int i) { return 0.3f + 1.1e-5f * (float) i; },
          [&] (float x, float previous) { return shaper (0.5 * ((double) x + previous)); } },
    };

    for (const auto& c : cases)
    {
        EffectSettings settings;
        settings.driveEnabled = true;
        settings.driveAmount = 1.0f;

        juce::AudioBuffer<float> input (2, 8192);

        for (int i = 0; i < input.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                input.setSample (channel, i, c.input (i));

        RackRig rig;
        const auto output = rig.render (input, settings);
        EXPECT_EQ (countNonFinite (output), 0) << c.name;
        EXPECT_LE (peak (channelSpan (output, 0)), 8.0f) << c.name;

        auto worst = 0.0;

        for (int i = settleSamples; i < input.getNumSamples(); ++i)
        {
            const auto x = juce::jlimit (-8.0f, 8.0f, input.getSample (0, i));
            const auto previous = juce::jlimit (-8.0f, 8.0f, input.getSample (0, i - 1));
            worst = std::max (worst, std::abs (output.getSample (0, i) - c.expected (x, previous)));
        }

        EXPECT_LT (worst, 1.0e-4) << c.name;
    }
}

TEST (EffectsRack, LofiQuantisesAndHolds)
{
    const auto input = test::makeSine (2, 16384, rate, 220.0, 0.9f);

    auto renderLofi = [&] (int bitDepth, float holdRateHz)
    {
        EffectSettings settings;
        settings.lofiEnabled = true;
        settings.lofiBitDepth = bitDepth;
        settings.lofiSampleRate = holdRateHz;
        RackRig rig;
        return rig.render (input, settings);
    };

    // Bit depth 2: every sample on a step of 0.5.
    const auto coarse = renderLofi (2, 48000.0f);

    for (int i = settleSamples; i < coarse.getNumSamples(); ++i)
    {
        const auto steps = coarse.getSample (0, i) / 0.5f;
        ASSERT_NEAR (steps, std::round (steps), 1.0e-5f) << i;
    }

    // Bit depth 24 at the processing rate captures every sample and is as good as transparent.
    const auto fine = renderLofi (24, 48000.0f);

    for (int i = settleSamples; i < fine.getNumSamples(); ++i)
        ASSERT_NEAR (fine.getSample (0, i), input.getSample (0, i), 1.0e-6f) << i;

    // A quarter of the rate holds each captured value for four samples.
    // (The output is x + (held - x), which rounds in the last bit; only real changes count.)
    const auto held = renderLofi (24, 12000.0f);
    int changes = 0;

    for (int i = settleSamples; i < held.getNumSamples(); ++i)
        changes += std::abs (held.getSample (0, i) - held.getSample (0, i - 1)) > 1.0e-6f ? 1 : 0;

    EXPECT_NEAR (changes, (held.getNumSamples() - settleSamples) / 4, 1);
}

TEST (EffectsRack, DelayEchoesAfterItsTime)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        double bpm;
        bool sync;
        int division;
        float seconds;
        int expectedSamples;
    };

    // A bar is four beats whatever the time signature; "2 bars" at 20 BPM still fits the line.
    const Case cases[] = {
        { "1/4 at 120 BPM", 48000.0, 120.0, true, 9, 0.0f, 24000 },
        { "1/64 T at 120 BPM", 48000.0, 120.0, true, 0, 0.0f, 1000 },
        { "1/8 D at 90 BPM", 48000.0, 90.0, true, 8, 0.0f, 24000 },
        { "2 bars at 20 BPM", 8000.0, 20.0, true, 13, 0.0f, 192000 },
        { "beyond the list reads as 2 bars", 8000.0, 120.0, true, 99, 0.0f, 32000 },
        { "a tempo below 20 reads as 20", 8000.0, 5.0, true, 9, 0.0f, 24000 },
        { "free at 0.25 s", 48000.0, 120.0, false, 9, 0.25f, 12000 },
    };

    for (const auto& c : cases)
    {
        EffectSettings settings;
        settings.delayEnabled = true;
        settings.delayMix = 1.0f;
        settings.delayFeedback = 0.0f;
        settings.delaySync = c.sync;
        settings.delayDivision = c.division;
        settings.delayTime = c.seconds;

        // The impulse comes after the delay time's 50 ms glide from its reset value.
        const auto impulseAt = (int) c.sampleRate / 10;
        const auto input = makeImpulse (2, impulseAt + c.expectedSamples + 4096, impulseAt);
        RackRig rig (c.sampleRate);
        rig.transport.bpm = c.bpm;
        const auto output = rig.render (input, settings);

        EXPECT_EQ (findOnset (channelSpan (output, 0), 0.5f), impulseAt + c.expectedSamples) << c.name;
        EXPECT_NEAR (peak (channelSpan (output, 1)), 1.0f, 1.0e-6f) << c.name;
    }
}

TEST (EffectsRack, SwitchedOffDelayKeepsItsEchoesForLater)
{
    constexpr int delaySamples = 4800;
    constexpr float feedback = 0.9f;
    constexpr int impulseAt = 4800;
    constexpr int offAt = impulseAt + 2 * delaySamples + delaySamples / 2; // after two echoes
    constexpr int onAt = offAt + 10 * delaySamples;

    EffectSettings on;
    on.delayEnabled = true;
    on.delayMix = 1.0f;
    on.delayFeedback = feedback;
    on.delaySync = false;
    on.delayTime = 0.1f;
    auto off = on;
    off.delayEnabled = false;

    // A second impulse while the delay is off must never come back: the line is not fed. It lies
    // half a delay off the first one's echoes, where its own echoes would show between them.
    constexpr int secondImpulseAt = impulseAt + 3 * delaySamples + delaySamples / 2;
    static_assert (secondImpulseAt > offAt + 480 && secondImpulseAt < onAt);
    auto input = makeImpulse (2, onAt + 4 * delaySamples, impulseAt);
    input.setSample (0, secondImpulseAt, 1.0f);

    RackRig rig (rate, 480);
    const auto output = rig.render (input, [&] (int start) { return start >= offAt && start < onAt ? off : on; });

    // While off, nothing is heard once the 10 ms fade is over (the second impulse is heard dry).
    auto whileOff = output;
    whileOff.setSample (0, secondImpulseAt, 0.0f);
    EXPECT_LT (peak (channelSpan (whileOff, 0, offAt + 480, onAt - offAt - 480)), 1.0e-6f);

    // Back on, the echoes that kept circulating are heard at the level they decayed to.
    for (int echo = 13; echo <= 15; ++echo)
    {
        const auto at = impulseAt + echo * delaySamples;
        ASSERT_GT (at, onAt + 480);
        EXPECT_NEAR (output.getSample (0, at), std::pow (feedback, echo - 1), 1.0e-4) << "echo " << echo;
        EXPECT_LT (std::abs (output.getSample (0, at + delaySamples / 2)), 1.0e-6f) << "between echoes " << echo;
    }
}

TEST (EffectsRack, EventSendsOpenTheDelayAndReverbWhileTheyAreOff)
{
    constexpr int impulseAt = 4800;
    const auto input = makeImpulse (2, 48000, impulseAt);

    EffectSettings delaySend;
    delaySend.delayEventAmount = 1.0f;
    delaySend.delaySync = false;
    delaySend.delayTime = 0.1f;
    delaySend.delayFeedback = 0.0f;
    RackRig delayRig;
    const auto echoes = delayRig.render (input, delaySend);
    EXPECT_NEAR (echoes.getSample (0, impulseAt + 4800), 1.0f, 1.0e-6f) << "the send opens the delay fully";
    EXPECT_NEAR (echoes.getSample (0, impulseAt), 0.0f, 1.0e-6f) << "and the dry impulse is replaced by the wet";

    EffectSettings reverbSend;
    reverbSend.reverbEventAmount = 1.0f;
    RackRig reverbRig;
    const auto tail = reverbRig.render (input, reverbSend);
    EXPECT_GT (rms (channelSpan (tail, 0, impulseAt + 4800, 9600)), 1.0e-4) << "the send feeds the reverb";

    EffectSettings silent;
    RackRig quietRig;
    const auto dry = quietRig.render (input, silent);
    EXPECT_EQ (peak (channelSpan (dry, 0, impulseAt + 1)), 0.0f) << "without a send nothing follows the impulse";
}

TEST (EffectsRack, WidthZeroLeavesOnlyTheMid)
{
    EffectSettings settings;
    settings.stereoWidth = 0.0f;

    const auto input = test::makeNoise (2, 8192, 3);
    RackRig rig;
    rig.render (test::makeSilence (2, settleSamples), settings);
    const auto output = rig.render (input, settings);

    EXPECT_TRUE (channelsIdentical (output));

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_NEAR (output.getSample (0, i), 0.5f * (input.getSample (0, i) + input.getSample (1, i)), 1.0e-6f);
}

TEST (EffectsRack, MonoRunsEveryStageButWidthOnItsOneChannel)
{
    // The chorus is left out of the comparison: its right voice differs from its left, and the
    // reverb hears both sides, so a stereo run's left side would differ from a mono run.
    auto settings = everythingOn();
    settings.mix = 0.7f;
    settings.stereoWidth = 1.0f;
    settings.chorusEnabled = false;

    const auto stereoInput = test::makeSine (2, 24000, rate, 330.0);
    juce::AudioBuffer<float> monoInput (1, stereoInput.getNumSamples());
    monoInput.copyFrom (0, 0, stereoInput, 0, 0, stereoInput.getNumSamples());

    RackRig stereoRig, monoRig, narrowMonoRig;
    const auto stereo = stereoRig.render (stereoInput, settings);
    const auto mono = monoRig.render (monoInput, settings);
    auto narrow = settings;
    narrow.stereoWidth = 0.0f;
    const auto narrowMono = narrowMonoRig.render (monoInput, narrow);

    EXPECT_EQ (countNonFinite (mono), 0);
    EXPECT_GT (rms (channelSpan (mono, 0)), 0.01);

    for (int i = 0; i < mono.getNumSamples(); ++i)
    {
        ASSERT_EQ (mono.getSample (0, i), stereo.getSample (0, i)) << "the left side of the stereo run, at " << i;
        ASSERT_EQ (mono.getSample (0, i), narrowMono.getSample (0, i)) << "width does nothing, at " << i;
    }
}

TEST (EffectsRack, SwitchingAnyEffectDoesNotClick)
{
    struct Case
    {
        const char* name;
        EffectSettings off, on;
        double frequencyHz;
        float amplitude;
        bool antiphase;
    };

    // Each effect with a setting and a sound where it changes the waveform most, so that a cut
    // without a fade would jump by a large part of the amplitude. Only the switch itself changes, as
    // when a user clicks it: every other setting is the same on both sides.
    std::vector<Case> cases;

    auto add = [&] (const char* name, double frequencyHz, float amplitude, auto setUp, auto switchOn, bool antiphase = false)
    {
        EffectSettings off;
        setUp (off);
        auto on = off;
        switchOn (on);
        cases.push_back ({ name, off, on, frequencyHz, amplitude, antiphase });
    };

    // (The frequencies are chosen so that no switch falls on a zero crossing, where even a cut
    // would not jump.)
    const auto lowPassAt100 = [] (EffectSettings& s) { s.filterEnabled = true; s.filterCutoff = 100.0f; };

    add ("filter", 1010.0, 0.5f, [] (EffectSettings& s) { s.filterCutoff = 100.0f; },
         [] (EffectSettings& s) { s.filterEnabled = true; });
    add ("filter mode", 1010.0, 0.5f, lowPassAt100, [] (EffectSettings& s) { s.filterMode = FilterMode::highPass; });
    add ("mix", 1010.0, 0.5f, lowPassAt100, [] (EffectSettings& s) { s.mix = 0.0f; });
    add ("drive", 200.0, 0.05f, [] (EffectSettings& s) { s.driveAmount = 1.0f; },
         [] (EffectSettings& s) { s.driveEnabled = true; });
    add ("lo-fi", 200.0, 0.2f, [] (EffectSettings& s) { s.lofiBitDepth = 2; },
         [] (EffectSettings& s) { s.lofiEnabled = true; });
    add ("chorus", 1010.0, 0.5f, [] (EffectSettings& s) { s.chorusMix = 1.0f; s.chorusDepth = 0.5f; },
         [] (EffectSettings& s) { s.chorusEnabled = true; });
    add ("delay", 200.0, 0.5f, [] (EffectSettings& s)
         { s.delayMix = 1.0f; s.delaySync = false; s.delayTime = 0.05f; s.delayFeedback = 0.5f; },
         [] (EffectSettings& s) { s.delayEnabled = true; });
    add ("reverb", 200.0, 0.5f, [] (EffectSettings& s) { s.reverbMix = 1.0f; },
         [] (EffectSettings& s) { s.reverbEnabled = true; });
    add ("width", 200.0, 0.5f, [] (EffectSettings&) {}, [] (EffectSettings& s) { s.stereoWidth = 0.0f; }, true);

    constexpr int onAt = 24576, offAt = 49152, length = 73728;

    // The event covers the fades and the first echo or reflection; the steady sounds lie well
    // before it and well after it.
    constexpr int eventBefore = 8, eventLength = 9600, steadyGap = 12000, steadyLength = 4096;

    for (const auto& c : cases)
    {
        const auto input = c.antiphase ? makeAntiphase (length, c.frequencyHz, c.amplitude)
                                       : test::makeSine (2, length, rate, c.frequencyHz, c.amplitude);
        RackRig rig;
        const auto output = rig.render (input, [&] (int start) { return start >= onAt && start < offAt ? c.on : c.off; });
        EXPECT_EQ (countNonFinite (output), 0) << c.name;

        for (const auto at : { onAt, offAt })
        {
            const auto ratio = switchClickRatio (channelSpan (output, 0, at - eventBefore, eventLength),
                                                 channelSpan (output, 0, at - steadyLength - eventBefore, steadyLength),
                                                 channelSpan (output, 0, at + steadyGap, steadyLength));
            EXPECT_LT (ratio, 1.5) << c.name << (at == onAt ? " on" : " off") << " step at "
                                   << findLargestStep (channelSpan (output, 0, at - eventBefore, eventLength)).index;
        }
    }
}

TEST (EffectsRack, AnEffectSwitchedOnAfterRestingSoundsAsBefore)
{
    // The effect plays a first sound, is switched off, and the rack rests through a long silence: its
    // tails die away and are cut, and it stops visiting the samples. Then a second sound comes and the
    // effect is switched on under it. A rack that heard a whisper (-600 dBFS) instead of the silence
    // never rested its stages on silence; the two must sound the same once the effect is back, and the
    // switch must not click. Only the switch changes, as when a user clicks it.
    struct Case
    {
        const char* name;
        EffectSettings off, on;
        double frequencyHz;
        float amplitude;
    };

    std::vector<Case> cases;

    auto add = [&] (const char* name, double frequencyHz, float amplitude, auto setUp, auto switchOn)
    {
        EffectSettings off;
        setUp (off);
        auto on = off;
        switchOn (on);
        cases.push_back ({ name, off, on, frequencyHz, amplitude });
    };

    add ("filter", 1010.0, 0.5f, [] (EffectSettings& s) { s.filterCutoff = 100.0f; s.filterResonance = 4.0f; },
         [] (EffectSettings& s) { s.filterEnabled = true; });
    add ("drive", 200.0, 0.05f, [] (EffectSettings& s) { s.driveAmount = 1.0f; }, [] (EffectSettings& s) { s.driveEnabled = true; });
    add ("lo-fi", 200.0, 0.2f, [] (EffectSettings& s) { s.lofiBitDepth = 4; s.lofiSampleRate = 3999.0f; },
         [] (EffectSettings& s) { s.lofiEnabled = true; });
    add ("chorus", 1010.0, 0.5f, [] (EffectSettings& s) { s.chorusMix = 1.0f; s.chorusDepth = 0.5f; s.chorusRate = 3.3f; },
         [] (EffectSettings& s) { s.chorusEnabled = true; });
    add ("delay", 200.0, 0.5f, [] (EffectSettings& s) { s.delayMix = 1.0f; s.delaySync = false; s.delayTime = 0.05f; s.delayFeedback = 0.5f; },
         [] (EffectSettings& s) { s.delayEnabled = true; });
    add ("reverb", 200.0, 0.5f, [] (EffectSettings& s) { s.reverbMix = 1.0f; }, [] (EffectSettings& s) { s.reverbEnabled = true; });
    add ("width", 200.0, 0.5f, [] (EffectSettings& s) { s.filterEnabled = true; s.filterCutoff = 3000.0f; },
         [] (EffectSettings& s) { s.stereoWidth = 1.8f; });
    add ("mix", 200.0, 0.5f, [] (EffectSettings& s) { s.reverbEnabled = true; s.reverbMix = 1.0f; }, [] (EffectSettings& s) { s.mix = 0.5f; });

    // The delay line rests once everything in its 30 s has been quiet. The clocks of the lo-fi and the
    // chorus run through the rest to a phase that no whole number of their cycles would give.
    constexpr int firstSoundLength = 12288;
    constexpr int restLength = 36 * 48000 + 12345;
    constexpr int secondSoundAt = firstSoundLength + restLength;
    constexpr int switchOnAt = secondSoundAt + 12288;
    constexpr int length = switchOnAt + 24576;
    constexpr float whisper = 1.0e-30f;

    for (const auto& c : cases)
    {
        auto input = test::makeSine (2, length, rate, c.frequencyHz, c.amplitude);
        input.clear (firstSoundLength, restLength);
        auto whispering = input;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = firstSoundLength; i < secondSoundAt; ++i)
                whispering.setSample (channel, i, (i % 2 == 0 ? 1.0f : -1.0f) * whisper);

        const auto settingsAt = [&] (int start) { return start < firstSoundLength || start >= switchOnAt ? c.on : c.off; };
        RackRig resting, awake;
        const auto rested = resting.render (input, settingsAt);
        const auto reference = awake.render (whispering, settingsAt);

        auto largestDifference = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = secondSoundAt; i < length; ++i)
                largestDifference = juce::jmax (largestDifference, std::abs (rested.getSample (channel, i) - reference.getSample (channel, i)));

        EXPECT_LE (largestDifference, 1.0e-6f) << c.name;

        const auto ratio = switchClickRatio (channelSpan (rested, 0, switchOnAt - 8, 9600),
                                             channelSpan (rested, 0, switchOnAt - 4096 - 8, 4096),
                                             channelSpan (rested, 0, switchOnAt + 12000, 4096));
        EXPECT_LT (ratio, 1.5) << c.name;
    }
}

TEST (EffectsRack, DelayEchoesEndInExactSilenceFromBelowTheRestingLevel)
{
    // Echoes left to die away fall below the resting level (after some 15 s at this feedback, where by
    // themselves they would reach 0 only after 98 s); once everything the line holds has been that
    // quiet, the line is emptied and the output is exact silence from then on.
    EffectSettings delay;
    delay.delayEnabled = true;
    delay.delayMix = 1.0f;
    delay.delaySync = false;
    delay.delayTime = 0.1f;
    delay.delayFeedback = 0.9f;

    RackRig rig;
    rig.render (test::makeNoise (2, 4800, 5), delay);
    const auto tail = rig.render (test::makeSilence (2, 50 * 48000), delay);

    auto lastSound = -1;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < tail.getNumSamples(); ++i)
            if (tail.getSample (channel, i) != 0.0f)
                lastSound = juce::jmax (lastSound, i);

    ASSERT_GT (lastSound, (int) (DelayStage::lineSeconds * rate));
    ASSERT_LT (lastSound, tail.getNumSamples() - 48000) << "the echoes never came to rest";

    // What the line takes in is heard one delay time later.
    const auto quietFrom = lastSound + 1 - (int) (DelayStage::lineSeconds * rate) + (int) (delay.delayTime * rate) + 1;
    EXPECT_LE (peak (channelSpan (tail, 0, quietFrom, lastSound + 1 - quietFrom)), effectRestingLevel);
    EXPECT_LE (peak (channelSpan (tail, 1, quietFrom, lastSound + 1 - quietFrom)), effectRestingLevel);
}

TEST (EffectsRack, AReverbSwitchedOffRestsOnceItsTailHasStoppedFalling)
{
    // The largest room leaves the loudest hiss behind its tail (about -89 dBFS), which never falls
    // further. Switched off, the reverb still rings on unheard: switched back on (into silence) a
    // second later, its tail is there; half a minute later it has been cleared, and it is silent.
    EffectSettings on;
    on.reverbEnabled = true;
    on.reverbMix = 1.0f;
    on.reverbSize = 1.0f;
    on.reverbDecay = 1.0f;
    on.reverbDamping = 0.0f;

    for (const auto secondsOff : { 1, 30 })
    {
        RackRig rig;
        rig.render (test::makeNoise (2, 9600, 5), on);
        rig.render (test::makeSilence (2, secondsOff * 48000), EffectSettings {});
        const auto back = rig.render (test::makeSilence (2, 9600), on);
        const auto heard = juce::jmax (peak (channelSpan (back, 0, 4800)), peak (channelSpan (back, 1, 4800)));

        if (secondsOff == 1)
            EXPECT_GT (heard, 1.0e-3f);
        else
            EXPECT_EQ (heard, 0.0f);
    }
}

TEST (EffectsRack, ChorusVoicesSitBehindTheInput)
{
    // With no depth the chorus is a plain 8 ms delay on both sides.
    EffectSettings settings;
    settings.chorusEnabled = true;
    settings.chorusMix = 1.0f;
    settings.chorusDepth = 0.0f;

    constexpr int impulseAt = 4800;
    RackRig rig;
    const auto output = rig.render (makeImpulse (2, 9600, impulseAt), settings);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (findOnset (channelSpan (output, channel, impulseAt + 1), 0.5f), 383) << channel;
        EXPECT_EQ (output.getSample (channel, impulseAt), 0.0f) << channel;
    }

    // With depth, the right voice's LFO runs a quarter cycle ahead, so the sides differ.
    settings.chorusDepth = 1.0f;
    RackRig deepRig;
    const auto deep = deepRig.render (test::makeSine (2, 24000, rate, 440.0), settings);
    EXPECT_FALSE (channelsIdentical (deep));
}

TEST (EffectsRack, ReverbTailDecaysWhenUnfedAndResetSilencesEverything)
{
    EffectSettings settings = everythingOn();
    settings.mix = 1.0f;
    settings.stereoWidth = 1.0f;

    RackRig rig;
    rig.render (test::makeNoise (2, 48000, 11), settings);

    // Unfed, the reverb and the delay echoes ring on...
    const auto ringing = rig.render (test::makeSilence (2, 4800), settings);
    EXPECT_GT (rms (channelSpan (ringing, 0)), 1.0e-3);

    // ...until a reset empties every line, buffer and the reverb at once.
    rig.rack.reset();
    const auto afterReset = rig.render (test::makeSilence (2, 96000), settings);
    EXPECT_EQ (peak (channelSpan (afterReset, 0)), 0.0f);
    EXPECT_EQ (peak (channelSpan (afterReset, 1)), 0.0f);

    // And it plays on normally: a fresh impulse echoes after the delay time.
    EffectSettings delayOnly;
    delayOnly.delayEnabled = true;
    delayOnly.delayMix = 1.0f;
    delayOnly.delayFeedback = 0.0f;
    delayOnly.delaySync = false;
    delayOnly.delayTime = 0.1f;
    rig.rack.reset();
    rig.render (test::makeSilence (2, 4800), delayOnly);
    const auto echo = rig.render (makeImpulse (2, 9600, 100), delayOnly);
    EXPECT_EQ (findOnset (channelSpan (echo, 0), 0.5f), 4900);
}

TEST (EffectsRack, NonFiniteInputIsSilencedAndForgotten)
{
    // (Without the reverb and the width, which blend the sides and would hide one side falling
    // silent.)
    auto settings = everythingOn();
    settings.lofiBitDepth = 24;
    settings.delayFeedback = 0.5f;
    settings.reverbEnabled = false;
    settings.stereoWidth = 1.0f;

    const auto clean = test::makeSine (2, 48000, rate, 440.0);
    auto input = clean;

    // Left: NaN and infinity. Right: a sine at the largest float, at the resonant filter's centre,
    // which its integrators cannot hold.
    for (int i = 1000; i < 3400; ++i)
    {
        input.setSample (0, i, i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());
        input.setSample (1, i, std::numeric_limits<float>::max() * (float) std::sin (juce::MathConstants<double>::twoPi * 800.0 * i / rate));
    }

    RackRig rig, cleanRig;
    const auto output = rig.render (input, settings);
    const auto reference = cleanRig.render (clean, settings);
    EXPECT_EQ (countNonFinite (output), 0);

    // The stages are not left stuck: half a second later both sides sound as if nothing happened.
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto expected = rms (channelSpan (reference, channel, 24000));
        ASSERT_GT (expected, 0.01);
        EXPECT_NEAR (rms (channelSpan (output, channel, 24000)), expected, 0.01 * expected) << channel;
    }
}

TEST (EffectsRack, SettingsThatAreNotFiniteFallBackToSafeValues)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    EffectSettings settings;
    settings.filterEnabled = settings.driveEnabled = settings.lofiEnabled = settings.chorusEnabled = true;
    settings.delayEnabled = settings.reverbEnabled = true;

    for (auto* field : { &settings.mix, &settings.filterCutoff, &settings.filterResonance, &settings.driveAmount,
                         &settings.lofiSampleRate, &settings.chorusRate, &settings.chorusDepth, &settings.chorusMix,
                         &settings.delayTime, &settings.delayFeedback, &settings.delayMix, &settings.delayEventAmount,
                         &settings.reverbSize, &settings.reverbDecay, &settings.reverbDamping, &settings.reverbWidth,
                         &settings.reverbMix, &settings.reverbEventAmount, &settings.stereoWidth })
        *field = nan;

    RackRig rig;
    rig.transport.bpm = std::numeric_limits<double>::infinity();
    const auto output = rig.render (test::makeSine (2, 24000, rate, 440.0), settings);
    EXPECT_EQ (countNonFinite (output), 0);
    EXPECT_GT (rms (channelSpan (output, 0, 12000)), 0.01);
}

TEST (EffectsRack, ALongRangeIsProcessedInPreparedChunks)
{
    // A caller that hands over more than the prepared size gets the same sound as one that chunks.
    const auto settings = everythingOn();
    const auto input = test::makeNoise (2, 4096, 5);

    RackRig oneCall (rate, 16), chunked (rate, 16);
    auto whole = input;
    oneCall.rack.process (whole, oneCall.transport, settings);

    auto pieces = input;

    for (int start = 0; start < pieces.getNumSamples(); start += 16)
    {
        juce::AudioBuffer<float> piece (pieces.getArrayOfWritePointers(), pieces.getNumChannels(), start, 16);
        chunked.rack.process (piece, chunked.transport, settings);
    }

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (whole.getSample (channel, i), pieces.getSample (channel, i)) << channel << " " << i;

    // A second rack given the whole block at once is the same again.
    RackRig combined (rate, 16);
    auto together = input;
    combined.rack.process (together, combined.transport, settings);
    EXPECT_EQ (together.getSample (1, 4095), whole.getSample (1, 4095));
}

TEST (EffectsRack, ARetargetWithinFloatToleranceKeepsTheRampGoing)
{
    // A target one rounding step away from the current one is the same target: the mix ramp from 1
    // to 0.5 ends after its 10 ms instead of starting over.
    EffectSettings first;
    first.mix = 0.5f;
    first.filterEnabled = true;
    first.filterCutoff = 300.0f;
    auto nudged = first;
    nudged.mix = std::nextafter (0.5f, 1.0f);

    const auto input = test::makeSine (2, 2048, rate, 3000.0);
    RackRig steady (rate, 256), nudging (rate, 256);
    const auto reference = steady.render (input, first);
    const auto output = nudging.render (input, [&] (int start) { return start == 0 ? first : nudged; });

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), reference.getSample (0, i)) << i;
}

TEST (EffectsRack, AudioThreadCallsAllocateNothing)
{
    const auto settings = everythingOn();
    RackRig rig;
    auto buffer = test::makeNoise (2, blockSize, 9);

    test::ScopedAllocationCounter counter;

    for (int block = 0; block < 20; ++block)
        rig.rack.process (buffer, rig.transport, settings);

    rig.rack.reset();
    rig.rack.process (buffer, rig.transport, settings);
    EXPECT_EQ (counter.allocations(), 0);
}

TEST (EffectsRack, UnpreparedRackPassesTheInputAndDivisionsClamp)
{
    EffectsRack rack;
    auto buffer = test::makeSine (2, 256, rate, 440.0);
    const auto input = buffer;
    rack.process (buffer, {}, everythingOn());
    EXPECT_EQ (buffer.getSample (0, 100), input.getSample (0, 100));

    EXPECT_EQ (DelayStage::divisionBeats (-3), 1.0 / 24.0);
    EXPECT_EQ (DelayStage::divisionBeats (9), 1.0);
    EXPECT_EQ (DelayStage::divisionBeats (14), 8.0);

    rack.prepare (0.0, 4);
    EXPECT_EQ (EffectsRackTestAccess::sampleRate (rack), 48000.0);
    EXPECT_EQ (EffectsRackTestAccess::preparedBlockSize (rack), 16);
}

TEST (EffectsRack, TheFilterStartsCalmlyAtLowRates)
{
    // The cutoff glides from where the filter was reset; at rates below 44445 Hz a reset value of
    // 20000 would lie above the limit, and the glide would pass through the Nyquist frequency.
    for (const auto sampleRate : { 22050.0, 32000.0, 48000.0 })
    {
        EffectSettings settings;
        settings.filterEnabled = true;
        settings.filterCutoff = 1000.0f;

        const auto input = test::makeSine (2, (int) sampleRate / 10, sampleRate, 440.0);
        RackRig rig (sampleRate);
        const auto output = rig.render (input, settings);
        EXPECT_LE (peak (channelSpan (output, 0)), peak (channelSpan (input, 0))) << sampleRate;
    }
}
