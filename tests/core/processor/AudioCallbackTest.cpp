#include <gtest/gtest.h>

#include "core/BlockBuilders.h"
#include "core/BlockChunker.h"
#include "core/OutputStage.h"
#include "core/ParameterIds.h"
#include "support/AllocationCounter.h"
#include "support/FixtureFiles.h"
#include "support/ProcessorTestAccess.h"
#include "support/SoundKit.h"

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace tesseran;

namespace
{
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

        TesseranAudioProcessor processor;
        ProcessorTestAccess access { processor };
    };

    juce::AudioBuffer<float> constantBuffer (int numChannels, int numSamples, float value)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

        return buffer;
    }

    bool allSamplesAre (const juce::AudioBuffer<float>& buffer, float value)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (ch, i) != value)
                    return false;

        return true;
    }

    /** Gives the processor a one-second 440 Hz sine of amplitude 0.5 and starts a held note on it. */
    void startSineVoice (CallbackRig& rig)
    {
        rig.processor.getSampleDocument().adoptSample (
            soundkit::makeSampleData (test::makeSine (2, 48000, 48000.0, 440.0), 48000.0));

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
        rig.processor.processBlock (buffer, midi);
    }

    float blockPeak (const juce::AudioBuffer<float>& buffer)
    {
        return juce::jmax (buffer.getMagnitude (0, 0, buffer.getNumSamples()), buffer.getMagnitude (1, 0, buffer.getNumSamples()));
    }

    /** A play head that answers with whatever the test puts into `position`. */
    struct FakePlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        juce::Optional<PositionInfo> position;
    };
}

//==============================================================================
// Panic

TEST (AudioCallback, PanicSilencesTheBlockZeroesTheMetersAndDropsTheCommand)
{
    CallbackRig rig;
    startSineVoice (rig);

    {
        juce::AudioBuffer<float> sounding (2, 512);
        juce::MidiBuffer none;
        rig.processor.processBlock (sounding, none);
        ASSERT_GT (blockPeak (sounding), 0.4f) << "the held note sounds before the panic";
        ASSERT_GT (rig.access.outputPeakLeft().load(), 0.4f);
    }

    rig.access.outputPeakLeft() = 0.7f;
    rig.access.outputPeakRight() = 0.6f;
    rig.access.playbackPosition() = 0.3f;
    rig.access.transportCommand() = 1;
    rig.access.panicRequested() = true;

    auto buffer = constantBuffer (2, 512, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    rig.processor.processBlock (buffer, midi);

    EXPECT_TRUE (allSamplesAre (buffer, 0.0f));
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (rig.access.outputPeakLeft().load(), 0.0f);
    EXPECT_EQ (rig.access.outputPeakRight().load(), 0.0f);
    EXPECT_FALSE (rig.access.panicRequested().load());
    EXPECT_EQ (rig.access.transportCommand().load(), 0) << "the command of the panic block is consumed, not kept";
    EXPECT_FLOAT_EQ (rig.access.playbackPosition().load(), 0.3f) << "a panic block does not move the playhead";

    // The next block runs the whole road again: the stopped transport shows the sample start, and
    // the voice that the panic reset stays silent.
    juce::AudioBuffer<float> after (2, 512);
    juce::MidiBuffer none;
    rig.processor.processBlock (after, none);
    EXPECT_FLOAT_EQ (rig.access.playbackPosition().load(), 0.0f);
    EXPECT_EQ (blockPeak (after), 0.0f);
}

//==============================================================================
// Audition transport words

TEST (AudioCallback, PlaybackPositionAndTransportStateFollowTheVoice)
{
    CallbackRig rig;
    rig.set (pid::sourceStart, 0.4f);

    // Stopped: the playhead rests on the region start.
    rig.access.transportState() = 0;
    rig.render (256);
    EXPECT_FLOAT_EQ (rig.access.playbackPosition().load(), 0.4f);
    EXPECT_EQ (rig.access.transportState().load(), 0);

    // Playing, but no voice sounds (there is no sample): the transport falls back to stopped.
    rig.access.transportState() = 1;
    rig.render (256);
    EXPECT_EQ (rig.access.transportState().load(), 0);
    EXPECT_FLOAT_EQ (rig.access.playbackPosition().load(), 0.0f) << "while playing the playhead is the engine's";

    // Playing while a voice sounds: the playhead is the engine's and the state stays playing.
    startSineVoice (rig);
    rig.access.transportState() = 1;
    rig.render (256);
    EXPECT_EQ (rig.access.transportState().load(), 1);
    EXPECT_GT (rig.access.playbackPosition().load(), 0.4f) << "the voice started at the region start";

    // Paused stays paused.
    rig.access.transportState() = 2;
    rig.render (256);
    EXPECT_EQ (rig.access.transportState().load(), 2);
}

//==============================================================================
// Engine switch

TEST (AudioCallback, EngineSwitchFadeLengthFollowsTheSampleRate)
{
    struct Case { double rate; int fadeSamples; };

    for (const auto& c : { Case { 48000.0, 240 }, Case { 2000.0, 16 }, Case { 44100.0, 220 } })
    {
        SCOPED_TRACE (c.rate);
        CallbackRig rig (c.rate, 64);
        rig.set (pid::globalEngine, 2.0f); // TAPE
        rig.render (64);

        EXPECT_EQ (rig.access.lastEngine(), 2);
        EXPECT_EQ (rig.access.engineFadeRemaining(), 0) << "the first block after prepare adopts the engine without a fade";

        rig.set (pid::globalEngine, 3.0f); // GRAIN
        rig.render (64);

        EXPECT_EQ (rig.access.lastEngine(), 3);
        EXPECT_EQ (rig.access.engineFadeLength(), c.fadeSamples);
        EXPECT_EQ (rig.access.engineFadeRemaining(), juce::jmax (0, c.fadeSamples - 64));
    }
}

TEST (AudioCallback, SwitchedEngineIsHeardThroughItsFadeIn)
{
    CallbackRig rig (48000.0, 512);
    rig.set (pid::globalEngine, 3.0f); // GRAIN first
    startSineVoice (rig);

    rig.set (pid::globalEngine, 2.0f); // then TAPE, with a note at the block's first sample
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    rig.processor.processBlock (buffer, midi);

    // The sine's amplitude is 0.5: under the 240-sample fade it can reach at most 0.5 x i / 240.
    for (int i = 0; i < 240; ++i)
        ASSERT_LE (std::abs (buffer.getSample (0, i)), 0.5f * (float) i / 240.0f + 1.0e-4f) << "sample " << i;

    EXPECT_GT (buffer.getMagnitude (0, 300, 212), 0.45f) << "after the fade the voice plays at full level";
    EXPECT_EQ (rig.access.engineFadeRemaining(), 0);
}

TEST (AudioCallback, EngineChangeDuringAFadeRestartsItAtFullLength)
{
    CallbackRig rig (48000.0, 64);
    rig.render (64);
    rig.set (pid::globalEngine, 3.0f);
    rig.render (64);
    ASSERT_EQ (rig.access.engineFadeRemaining(), 240 - 64);

    rig.set (pid::globalEngine, 1.0f);
    rig.render (64);
    EXPECT_EQ (rig.access.engineFadeRemaining(), 240 - 64);
    EXPECT_EQ (rig.access.lastEngine(), 1);
}

TEST (AudioCallback, EngineFadeInIsOneLinearRampAcrossBlocks)
{
    const int fadeLength = 240;
    int remaining = fadeLength;
    int sampleIndex = 0;

    for (const auto blockSize : { 100, 100, 100 })
    {
        auto block = constantBuffer (2, blockSize, 1.0f);
        applyEngineFadeIn (block, fadeLength, remaining);

        for (int i = 0; i < blockSize; ++i, ++sampleIndex)
        {
            const auto expected = sampleIndex < fadeLength ? (float) sampleIndex / (float) fadeLength : 1.0f;
            ASSERT_FLOAT_EQ (block.getSample (0, i), expected) << "sample " << sampleIndex;
            ASSERT_FLOAT_EQ (block.getSample (1, i), expected) << "sample " << sampleIndex;
        }
    }

    EXPECT_EQ (remaining, 0);
}

//==============================================================================
// Safety stage, balance, output gain, meters

TEST (OutputStage, SafetyStageLimitsSoftlyAndZeroesNonFiniteSamples)
{
    struct Case { float in, out; };
    const Case cases[] = { { 1.0f, 0.98134f }, { 1.5f, 0.99900f }, { -2.0f, -0.99900f }, { 0.95f, 0.95f },
                           { -0.5f, -0.5f }, { 100.0f, 0.999f }, { nanValue, 0.0f }, { infValue, 0.0f }, { -infValue, 0.0f } };

    juce::AudioBuffer<float> buffer (2, (int) std::size (cases));

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, cases[i].in);

    applySafetyStage (buffer);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        SCOPED_TRACE (cases[i].in);
        EXPECT_NEAR (buffer.getSample (0, i), cases[i].out, 1.0e-5f);
        EXPECT_NEAR (buffer.getSample (1, i), cases[i].out, 1.0e-5f);
        EXPECT_LE (std::abs (buffer.getSample (0, i)), safetyCeiling);
    }
}

TEST (OutputStage, BalanceSettlesOnTheEqualPowerFactors)
{
    struct Case { float balance, left, right; };
    const Case cases[] = { { 1.0f, 0.0f, 1.0f }, { -0.5f, 1.0f, std::sqrt (0.5f) }, { 0.5f, std::sqrt (0.5f), 1.0f },
                           { 0.0f, 1.0f, 1.0f }, { 3.0f, 0.0f, 1.0f }, { nanValue, 1.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.balance);
        CallbackRig rig (48000.0, 512);
        auto& left = rig.access.balanceLeft();
        auto& right = rig.access.balanceRight();

        auto buffer = constantBuffer (2, 2048, 1.0f);
        applyBalance (buffer, c.balance, left, right);

        // The 20 ms ramp (960 samples) has ended well before the block's end.
        EXPECT_NEAR (buffer.getSample (0, 2047), c.left, 1.0e-5f);
        EXPECT_NEAR (buffer.getSample (1, 2047), c.right, 1.0e-5f);

        if (c.left < 1.0f)
        {
            EXPECT_GT (buffer.getSample (0, 0), 0.99f) << "the balance ramps instead of jumping";
        }
    }
}

TEST (OutputStage, MonoBlockSkipsTheBalance)
{
    CallbackRig rig;
    auto buffer = constantBuffer (1, 256, 0.5f);
    applyBalance (buffer, 1.0f, rig.access.balanceLeft(), rig.access.balanceRight());
    EXPECT_TRUE (allSamplesAre (buffer, 0.5f));
}

TEST (OutputStage, OutputGainIsClampedWithItsModulationOffset)
{
    struct Case { float parameterDb, offsetDb, expectedDb; };
    const Case cases[] = { { 12.0f, 24.0f, 24.0f }, { -60.0f, -24.0f, -60.0f }, { 0.0f, 6.0f, 6.0f },
                           { -6.0f, nanValue, -6.0f }, { nanValue, 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameterDb) + " dB + " + juce::String (c.offsetDb));
        CallbackRig rig;
        rig.set (pid::globalOutputGain, c.parameterDb);
        rig.prepare (48000.0, 512);

        ModulatedParameters modulated;
        modulated.outputGainOffsetDb = c.offsetDb;

        const auto input = 0.001f;
        auto buffer = constantBuffer (2, 2048, input);
        rig.access.applyOutputGain (buffer, modulated);

        const auto expected = input * std::pow (10.0f, c.expectedDb / 20.0f);
        EXPECT_NEAR (buffer.getSample (0, 2047), expected, expected * 1.0e-4f);
        EXPECT_NEAR (buffer.getSample (1, 2047), expected, expected * 1.0e-4f);
    }
}

TEST (OutputStage, GainRampMovesOnlyForARealChangeAndLandsOnItsTarget)
{
    GainRamp ramp { 1.0f, 1.0f, 0, 0.0f, 960 };

    ramp.setTarget (1.0f + std::numeric_limits<float>::epsilon() * 0.5f);
    EXPECT_EQ (ramp.countdown, 0) << "a change below the relative tolerance starts no ramp";

    ramp.setTarget (2.0f);
    EXPECT_EQ (ramp.countdown, 960);

    auto buffer = constantBuffer (1, 1000, 1.0f);
    ramp.apply (buffer);

    for (int i = 1; i < 960; ++i)
        ASSERT_GT (buffer.getSample (0, i), buffer.getSample (0, i - 1)) << "a multiplicative ramp rises every sample";

    EXPECT_FLOAT_EQ (buffer.getSample (0, 959), 2.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 999), 2.0f);
    EXPECT_EQ (ramp.countdown, 0);

    GainRamp immediate { 1.0f, 1.0f, 0, 0.0f, 0 };
    immediate.setTarget (0.5f);
    EXPECT_EQ (immediate.countdown, 0);
    EXPECT_EQ (immediate.current, 0.5f) << "an unprepared ramp of length 0 applies a change at once";
}

TEST (OutputStage, PeaksIgnoreNonFiniteSamplesAndMirrorMono)
{
    juce::AudioBuffer<float> stereo (2, 4);
    const float left[] = { 0.1f, -0.8f, nanValue, 0.2f };
    const float right[] = { infValue, 0.3f, -0.4f, 0.0f };
    stereo.copyFrom (0, 0, left, 4);
    stereo.copyFrom (1, 0, right, 4);

    const auto peaks = cleanAndMeasurePeaks (stereo);
    EXPECT_FLOAT_EQ (peaks.left, 0.8f);
    EXPECT_FLOAT_EQ (peaks.right, 0.4f);
    EXPECT_EQ (stereo.getSample (0, 2), 0.0f);
    EXPECT_EQ (stereo.getSample (1, 0), 0.0f);

    auto mono = constantBuffer (1, 8, -0.25f);
    const auto monoPeaks = cleanAndMeasurePeaks (mono);
    EXPECT_FLOAT_EQ (monoPeaks.left, 0.25f);
    EXPECT_FLOAT_EQ (monoPeaks.right, 0.25f);
}

TEST (OutputStage, AtomicStoreMaxOnlyRaises)
{
    std::atomic<float> peak { 0.5f };
    atomicStoreMax (peak, 0.25f);
    EXPECT_EQ (peak.load(), 0.5f);
    atomicStoreMax (peak, 0.75f);
    EXPECT_EQ (peak.load(), 0.75f);
    atomicStoreMax (peak, nanValue);
    EXPECT_EQ (peak.load(), 0.75f);
}

//==============================================================================
// Host transport publication

TEST (HostTransport, ReadsWhatThePlayHeadReportsAndFallsBackToTheDefaults)
{
    using PositionInfo = juce::AudioPlayHead::PositionInfo;
    using TimeSignature = juce::AudioPlayHead::TimeSignature;

    const auto defaults = readHostTransport (nullptr);
    EXPECT_EQ (defaults.bpm, 120.0);
    EXPECT_EQ (defaults.timeSigNumerator, 4);
    EXPECT_EQ (defaults.timeSigDenominator, 4);
    EXPECT_FALSE (defaults.isPlaying);
    EXPECT_FALSE (defaults.hostAnswered);

    FakePlayHead silent;
    EXPECT_FALSE (readHostTransport (&silent).hostAnswered) << "a host that answers nothing gives the defaults";

    struct Case
    {
        const char* name;
        std::function<void (PositionInfo&)> fill;
        double bpm, ppq;
        int numerator, denominator;
    };

    const Case cases[] = {
        { "tempo, position and 3/4", [] (auto& p) { p.setBpm (90.0); p.setPpqPosition (8.5); p.setTimeSignature (TimeSignature { 3, 4 }); }, 90.0, 8.5, 3, 4 },
        { "tempo without a time signature", [] (auto& p) { p.setBpm (140.0); }, 140.0, 0.0, 4, 4 },
        { "tempo 0", [] (auto& p) { p.setBpm (0.0); }, 120.0, 0.0, 4, 4 },
        { "negative tempo", [] (auto& p) { p.setBpm (-10.0); }, 120.0, 0.0, 4, 4 },
        { "tempo NaN", [] (auto& p) { p.setBpm (std::nan ("")); }, 120.0, 0.0, 4, 4 },
        { "tempo infinite", [] (auto& p) { p.setBpm (HUGE_VAL); }, 120.0, 0.0, 4, 4 },
        { "time signature 0/0", [] (auto& p) { p.setTimeSignature (TimeSignature { 0, 0 }); }, 120.0, 0.0, 4, 4 },
        { "position NaN", [] (auto& p) { p.setPpqPosition (std::nan ("")); }, 120.0, 0.0, 4, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakePlayHead head;
        PositionInfo info;
        info.setIsPlaying (true);
        c.fill (info);
        head.position = info;

        const auto snapshot = readHostTransport (&head);
        EXPECT_TRUE (snapshot.hostAnswered);
        EXPECT_TRUE (snapshot.isPlaying);
        EXPECT_EQ (snapshot.bpm, c.bpm);
        EXPECT_EQ (snapshot.ppqPosition, c.ppq);
        EXPECT_EQ (snapshot.timeSigNumerator, c.numerator);
        EXPECT_EQ (snapshot.timeSigDenominator, c.denominator);
    }
}

TEST (HostTransport, SnapshotIsPublishedByTheCallback)
{
    CallbackRig rig;
    EXPECT_FALSE (rig.processor.getTransportSnapshot().hostAnswered);

    FakePlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (96.0);
    info.setPpqPosition (12.0);
    info.setIsPlaying (true);
    info.setIsLooping (true);
    info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 8.0, 16.0 });
    head.position = info;
    rig.processor.setPlayHead (&head);
    rig.render (512);
    rig.processor.setPlayHead (nullptr);

    const auto snapshot = rig.processor.getTransportSnapshot();
    EXPECT_TRUE (snapshot.hostAnswered);
    EXPECT_EQ (snapshot.bpm, 96.0);
    EXPECT_EQ (snapshot.ppqPosition, 12.0);
    EXPECT_TRUE (snapshot.isLooping);
    EXPECT_EQ (snapshot.loopStartPpq, 8.0);
    EXPECT_EQ (snapshot.loopEndPpq, 16.0);
    EXPECT_EQ (rig.access.transportSequence().load() % 2, 0u);
}

TEST (HostTransport, ReaderGivesUpWithTheDefaultsWhileAWriteIsInProgress)
{
    CallbackRig rig;
    HostTransportSnapshot published;
    published.bpm = 150.0;
    published.hostAnswered = true;
    rig.access.publishHostTransport (published);
    ASSERT_EQ (rig.processor.getTransportSnapshot().bpm, 150.0);

    // A writer stuck between its two increments: every attempt sees an odd count.
    rig.access.transportSequence().fetch_add (1);
    const auto snapshot = rig.processor.getTransportSnapshot();
    EXPECT_EQ (snapshot.bpm, 120.0);
    EXPECT_FALSE (snapshot.hostAnswered);
}

TEST (HostTransport, ReaderNeverSeesATornSnapshotUnderAWriterThatNeverPauses)
{
    CallbackRig rig;

    // Every field of the k-th snapshot is derived from k, so a copy mixing two writes shows.
    const auto snapshotFor = [] (std::uint32_t k)
    {
        HostTransportSnapshot s;
        s.bpm = 60.0 + (double) (k % 1000);
        s.ppqPosition = (double) k;
        s.ppqPositionOfLastBarStart = (double) k * 2.0;
        s.loopStartPpq = (double) k * 3.0;
        s.loopEndPpq = (double) k * 4.0;
        s.timeSigNumerator = (int) (k % 13) + 1;
        s.timeSigDenominator = (int) (k % 7) + 1;
        s.isPlaying = (k & 1) != 0;
        s.isRecording = (k & 2) != 0;
        s.isLooping = (k & 4) != 0;
        s.hostAnswered = true;
        return s;
    };

    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        for (std::uint32_t k = 1; ! stop.load (std::memory_order_relaxed); ++k)
            rig.access.publishHostTransport (snapshotFor (k));
    });

    int torn = 0, whole = 0, defaults = 0;

    for (int i = 0; i < 200000; ++i)
    {
        const auto s = rig.processor.getTransportSnapshot();

        if (! s.hostAnswered)
        {
            ++defaults;
            torn += (s.bpm != 120.0 || s.ppqPosition != 0.0) ? 1 : 0;
            continue;
        }

        const auto expected = snapshotFor ((std::uint32_t) s.ppqPosition);
        const auto same = expected.bpm == s.bpm && expected.ppqPositionOfLastBarStart == s.ppqPositionOfLastBarStart
                       && expected.loopStartPpq == s.loopStartPpq && expected.loopEndPpq == s.loopEndPpq
                       && expected.timeSigNumerator == s.timeSigNumerator && expected.timeSigDenominator == s.timeSigDenominator
                       && expected.isPlaying == s.isPlaying && expected.isRecording == s.isRecording
                       && expected.isLooping == s.isLooping;
        (same ? whole : torn) += 1;
    }

    stop = true;
    writer.join();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (whole + defaults, 200000);
}

//==============================================================================
// Chunks of an overlong host block

TEST (AudioCallback, HostBlockLongerThanPreparedIsRenderedInPreparedChunks)
{
    CallbackRig rig (48000.0, 512);
    EXPECT_EQ (rig.access.preparedBlockSize(), 512);

    // Give the output stage something to carry: a recorder take sees every chunk in order.
    auto buffer = constantBuffer (2, 1100, 0.25f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 700);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 1099);
    rig.processor.processBlock (buffer, midi);

    EXPECT_TRUE (midi.isEmpty());

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}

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
    EXPECT_EQ (seen[2].positions, (std::vector<int> { 75 }));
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
        EXPECT_EQ (&chunk, &buffer);
        EXPECT_EQ (&chunkMidi, &midi);
        EXPECT_EQ (first, 0);
    });

    EXPECT_EQ (calls, 1);
}

//==============================================================================
// Real time: nothing on the audio thread allocates

TEST (AllocationCounter, CountsOnlyTheGuardedThread)
{
    {
        test::ScopedAllocationCounter counter;
        auto owned = std::make_unique<int> (3);
        std::vector<float> values (64);
        EXPECT_GE (counter.allocations(), 2);
    }

    if (test::ScopedAllocationCounter::countsCAllocations())
    {
        // JUCE's containers grow through realloc; those must be seen too.
        juce::MidiBuffer midi;
        test::ScopedAllocationCounter counter;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        EXPECT_GE (counter.allocations(), 1);
    }

    test::ScopedAllocationCounter counter;
    std::thread other ([] { std::vector<int> elsewhere (1000); });
    const auto beforeJoin = counter.allocations();
    other.join();
    EXPECT_LE (counter.allocations() - beforeJoin, 0) << "another thread's allocations are not counted";
}

TEST (AudioCallback, ProcessBlockNeverAllocates)
{
    CallbackRig rig (48000.0, 512);

    // A take is recording, so the feed writes into a real threaded writer every block.
    juce::TimeSliceThread writerThread ("take writer");
    writerThread.startThread();
    juce::MemoryBlock wav;
    juce::WavAudioFormat format;
    auto* wavWriter = format.createWriterFor (new juce::MemoryOutputStream (wav, false), 48000.0, 2, 24, {}, 0);
    ASSERT_NE (wavWriter, nullptr);
    auto take = std::make_unique<PerformanceRecorder::ThreadedWriter> (wavWriter, writerThread, 1 << 20);
    auto& recorder = rig.access.recorder();
    recorder.sampleLimit = std::numeric_limits<std::int64_t>::max();
    recorder.activeWriter = take.get();

    // A sample is loaded and a voice plays, so the engines' own paths are measured too.
    startSineVoice (rig);

    FakePlayHead head;
    rig.processor.setPlayHead (&head);

    juce::AudioBuffer<float> stereo (2, 1024), mono (1, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    std::int64_t allocations = 0, frees = 0;
    int soundingBlocks = 0;

    for (int block = 0; block < 64; ++block)
    {
        // Host transport changes: play and stop, tempo, position.
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying ((block / 4) % 2 == 0);
        info.setBpm (90.0 + block);
        info.setPpqPosition (block * 0.5);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3 + block % 2, 4 });
        head.position = info;

        // Engine switches through all four engines, editor commands, a panic now and then.
        rig.set (pid::globalEngine, (float) ((block / 8) % 4));
        rig.access.transportCommand() = (block % 5 == 0) ? 1 : (block % 7 == 0 ? 4 : 0);
        rig.access.requestedPosition() = 0.25f;
        rig.access.transportState() = block % 3 == 0 ? 1 : 0;
        rig.access.panicRequested() = block % 16 == 15;

        // Host blocks of the prepared size, shorter, longer (chunked) and mono.
        const auto numSamples = block % 4 == 3 ? 1024 : (block % 4 == 2 ? 100 : 512);
        auto& buffer = block % 9 == 8 ? mono : stereo;
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                       juce::jmin (numSamples, buffer.getNumSamples()));

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, (juce::uint8) 100), 3);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block), 40);
        midi.addEvent (juce::MidiMessage::noteOff (1, 48 + block % 24), view.getNumSamples() - 1);

        if (block % 10 == 9)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 20);

        {
            test::ScopedAllocationCounter counter;
            rig.processor.processBlock (view, midi);
            allocations += counter.allocations();
            frees += counter.deallocations();
        }

        soundingBlocks += view.getMagnitude (0, 0, view.getNumSamples()) > 0.0f ? 1 : 0;
    }

    rig.processor.setPlayHead (nullptr);
    recorder.activeWriter = nullptr;
    take.reset();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_GT (recorder.samplesWritten.load(), 0) << "the take was fed, so the feed's path was measured";
    EXPECT_GT (soundingBlocks, 0) << "a voice sounded, so the engine's path was measured";
}
