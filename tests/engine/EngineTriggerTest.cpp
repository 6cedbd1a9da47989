#include <gtest/gtest.h>

#include "engine/EngineTrigger.h"
#include "engine/TapeStretchEngine.h"
#include "support/FixtureFiles.h"
#include "support/SoundKit.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    /** An engine that logs every call with the sample of the block at which it came, and adds 1.0
        into every sample while its voice is on, so that a test sees exactly where a voice starts
        and stops. A release ends its voice at once. */
    class ScriptedEngine final : public IStretchEngine
    {
    public:
        struct Call
        {
            std::string name;
            int at = 0;              // block sample that rendering had reached
            double value = 0.0;      // pitch ratio or position
            float gain = 0.0f;
        };

        void prepare (const EngineSpec&) override { log ("prepare"); }
        void reset() override { active = false; log ("reset"); }
        void setSample (const SampleData* s) override { sample = s; active = false; log ("setSample"); }
        void setParameters (const EngineParameterBlock& p) override { parameters = p; }
        void setPosition (double position) override { log ("setPosition", position); }
        void noteOn (double ratio, float gain) override { active = true; log ("noteOn", ratio, gain); }
        void release() override { active = false; log ("release"); }
        bool isActive() const override { return active; }
        double getNormalisedPosition() const override { return 0.0; }

        void process (const RenderRange& range) override
        {
            ++processCalls;
            renderedTo = range.startSample + range.numSamples;

            if (! active)
                return;

            for (int channel = 0; channel < range.buffer->getNumChannels(); ++channel)
                for (int i = range.startSample; i < renderedTo; ++i)
                    range.buffer->addSample (channel, i, 1.0f);
        }

        std::vector<std::string> names (const std::string& ignore = "") const
        {
            std::vector<std::string> result;

            for (const auto& call : calls)
                if (call.name != ignore)
                    result.push_back (call.name);

            return result;
        }

        void newBlock() { renderedTo = 0; }

        std::vector<Call> calls;
        EngineParameterBlock parameters;
        const SampleData* sample = nullptr;
        bool active = false;
        int processCalls = 0;
        int renderedTo = 0;

    private:
        void log (const char* name, double value = 0.0, float gain = 0.0f) { calls.push_back ({ name, renderedTo, value, gain }); }
    };

    juce::MidiBuffer midiOf (std::initializer_list<std::pair<int, std::vector<juce::uint8>>> events)
    {
        juce::MidiBuffer midi;

        for (const auto& [position, bytes] : events)
            midi.addEvent (bytes.data(), (int) bytes.size(), position);

        return midi;
    }

    std::vector<juce::uint8> on (int note, int velocity = 100, int channel = 1)
    {
        return { (juce::uint8) (0x90 | (channel - 1)), (juce::uint8) note, (juce::uint8) velocity };
    }

    std::vector<juce::uint8> off (int note, int channel = 1)
    {
        return { (juce::uint8) (0x80 | (channel - 1)), (juce::uint8) note, 64 };
    }

    std::vector<juce::uint8> cc (int number, int value = 0, int channel = 1)
    {
        return { (juce::uint8) (0xb0 | (channel - 1)), (juce::uint8) number, (juce::uint8) value };
    }

    class DriverTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            driver.prepare (48000.0, blockSize);
            engine.calls.clear();
        }

        /** One block; returns the output of channel 0. */
        std::vector<float> run (juce::MidiBuffer midi = {}, int command = 0, double position = 0.0,
                                const SampleData* blockSample = nullptr, bool useSample = true)
        {
            buffer.setSize (2, blockSize);

            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, blockSize);

            engine.newBlock();
            driver.process (buffer, midi, source, parameters, useSample ? (blockSample != nullptr ? blockSample : sample.get()) : nullptr,
                            command, position);
            return { buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize };
        }

        static constexpr int blockSize = 512;
        ScriptedEngine engine;
        EngineTrigger driver { engine };
        juce::AudioBuffer<float> buffer;
        SourceSnapshot source;
        ModulatedParameters parameters;
        std::shared_ptr<const SampleData> sample = makeSampleData (makeRamp (48000), 48000.0);
    };
}

//==============================================================================
TEST_F (DriverTest, EventsTakeEffectAtTheirOwnSample)
{
    const auto out = run (midiOf ({ { 100, on (72) }, { 300, off (72) } }));

    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (out[(size_t) i], (i >= 100 && i < 300) ? 1.0f : 0.0f) << "sample " << i;

    const auto& noteOn = engine.calls[1];
    ASSERT_EQ (noteOn.name, "noteOn");
    EXPECT_EQ (noteOn.at, 100);
    EXPECT_DOUBLE_EQ (noteOn.value, 2.0); // an octave above the root note 60
}

TEST_F (DriverTest, ClearsTheBlockAndHandsOverEachNewSampleOnce)
{
    const auto silent = run ({}, 0, 0.0, nullptr, false);
    EXPECT_EQ (peak ({ silent.data(), blockSize }), 0.0f);
    EXPECT_EQ (engine.processCalls, 0);
    EXPECT_TRUE (engine.calls.empty()); // no sample before, none now: nothing to hand over

    run();
    run();
    EXPECT_EQ (engine.names(), std::vector<std::string> { "setSample" });
    EXPECT_EQ (engine.sample, sample.get());

    const auto other = makeSampleData (makeRamp (4800), 48000.0);
    run ({}, 0, 0.0, other.get());
    run ({}, 0, 0.0, nullptr, false);
    EXPECT_EQ (engine.names(), (std::vector<std::string> { "setSample", "setSample", "setSample" }));
    EXPECT_EQ (engine.sample, nullptr);
}

TEST_F (DriverTest, TriggerModeTable)
{
    struct Row
    {
        int mode;
        std::vector<std::vector<juce::uint8>> events;
        std::vector<std::string> calls;
    };

    const std::vector<Row> rows {
        { EngineTrigger::midiTrigger, { on (60), off (60) }, { "noteOn", "release" } },
        { EngineTrigger::midiTrigger, { on (60), on (64), off (60), off (64) }, { "noteOn", "noteOn", "release" } },
        { EngineTrigger::gate, { on (60), on (64), off (60), off (64) }, { "noteOn", "noteOn", "release" } },
        { EngineTrigger::loop, { on (60), off (60) }, { "noteOn", "release" } },
        { EngineTrigger::oneShot, { on (60), off (60), off (60) }, { "noteOn" } },
        { EngineTrigger::oneShot, { on (60), off (60), cc (123) }, { "noteOn", "release" } },
        { EngineTrigger::latch, { on (60), off (60), on (67), off (67), on (62) }, { "noteOn", "release", "noteOn" } },
        { EngineTrigger::latch, { on (60), cc (123), on (60) }, { "noteOn", "release", "noteOn" } },
        { EngineTrigger::latch, { on (60), cc (120), on (60) }, { "noteOn", "release", "noteOn" } },
        { EngineTrigger::hostTransport, { on (60), off (60), cc (123) }, {} },
        { EngineTrigger::midiTrigger, { on (60), cc (120), off (60) }, { "noteOn", "release" } },
        { EngineTrigger::midiTrigger, { on (60), on (60, 0) }, { "noteOn", "release" } }, // velocity 0 is a note-off
        { EngineTrigger::midiTrigger, { on (60, 100, 16), off (60, 9) }, { "noteOn", "release" } }, // any channel
    };

    for (const auto& row : rows)
    {
        SetUp();
        source.triggerMode = row.mode;
        run(); // hands over the sample
        engine.calls.clear();

        for (const auto& event : row.events)
        {
            juce::MidiBuffer midi;
            midi.addEvent (event.data(), (int) event.size(), 0);
            run (midi);
        }

        EXPECT_EQ (engine.names(), row.calls) << "mode " << row.mode << ", row of " << row.events.size() << " events";
    }
}

TEST_F (DriverTest, VelocityAmountScalesTheGain)
{
    struct Row
    {
        float amount;
        int velocity;
        float gain;
    };

    for (const auto& row : { Row { 0.0f, 64, 1.0f }, Row { 1.0f, 64, 64.0f / 127.0f }, Row { 0.5f, 64, 0.75197f },
                             Row { 0.5f, 127, 1.0f }, Row { 1.0f, 1, 1.0f / 127.0f }, Row { 7.0f, 64, 64.0f / 127.0f } })
    {
        source.velocityAmount = row.amount;
        run();
        engine.calls.clear();
        run (midiOf ({ { 0, on (60, row.velocity) } }));
        ASSERT_EQ (engine.names(), std::vector<std::string> { "noteOn" });
        EXPECT_NEAR (engine.calls[0].gain, row.gain, 1.0e-4f) << "amount " << row.amount << ", velocity " << row.velocity;
    }
}

TEST_F (DriverTest, ReadsOnlyThreeByteMessagesFromTheirRawBytes)
{
    run();
    engine.calls.clear();

    // A SysEx that carries note-on bytes, a four-byte event, a program change and a clock tick.
    run (midiOf ({ { 0, { 0xf0, 0x90, 0x40, 0x7f, 0x00, 0xf7 } },
                   { 1, { 0xc0, 0x05 } },
                   { 2, { 0xf8 } } }));
    EXPECT_TRUE (engine.calls.empty());

    const juce::uint8 longNoteOn[] = { 0x90, 60, 100, 0 };
    driver.handleMidiMessage (longNoteOn, 4, source);
    driver.handleMidiMessage (nullptr, 3, source);
    EXPECT_TRUE (engine.calls.empty());

    const juce::uint8 noteOn[] = { 0x9f, 67, 127 };
    driver.handleMidiMessage (noteOn, 3, source);
    ASSERT_EQ (engine.names(), std::vector<std::string> { "noteOn" });
    EXPECT_NEAR (engine.calls[0].value, std::pow (2.0, 7.0 / 12.0), 1.0e-12);
    EXPECT_FLOAT_EQ (engine.calls[0].gain, 1.0f);
}

TEST_F (DriverTest, PreviewCommands)
{
    source.velocityAmount = 1.0f;
    source.rootNote = 48;
    run();

    // Pausing a silent engine does nothing: the next block renders.
    engine.calls.clear();
    engine.processCalls = 0;
    run ({}, 2);
    EXPECT_EQ (engine.processCalls, 1);

    // Play starts at the root note at full gain whatever the velocity amount; play again restarts.
    engine.calls.clear();
    run ({}, 1);
    run ({}, 1);
    ASSERT_EQ (engine.names(), (std::vector<std::string> { "noteOn", "noteOn" }));
    EXPECT_DOUBLE_EQ (engine.calls[1].value, 1.0);
    EXPECT_FLOAT_EQ (engine.calls[1].gain, 1.0f);

    // Pause fades the voice out over one declick ramp (144 samples at 48 kHz) and then holds it
    // silent, unrendered, block after block, until a resume fades it back in.
    const auto ramp = (int) declickRampSamples (48000.0);
    const auto pausing = run ({}, 2);
    EXPECT_GT (pausing[0], 0.99f);
    EXPECT_LT (pausing[ramp / 2], 0.51f);
    EXPECT_EQ (peak ({ pausing.data() + ramp, blockSize - ramp }), 0.0f);
    engine.processCalls = 0;
    EXPECT_EQ (peak ({ run().data(), blockSize }), 0.0f);
    EXPECT_EQ (engine.processCalls, 0);
    engine.calls.clear();
    const auto resuming = run ({}, 3);
    EXPECT_LT (resuming[0], 0.01f);
    EXPECT_NEAR (resuming[ramp / 2], 0.5f, 0.01f);
    EXPECT_EQ (resuming[ramp], 1.0f);
    EXPECT_TRUE (engine.calls.empty()); // resuming a sounding voice does not restart it

    // Play from a position: the position is clamped, a NaN reads as the start.
    engine.calls.clear();
    run ({}, 4, 1.7);
    run ({}, 4, std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ (engine.names(), (std::vector<std::string> { "setPosition", "setPosition" }));
    EXPECT_DOUBLE_EQ (engine.calls[0].value, 1.0);
    EXPECT_DOUBLE_EQ (engine.calls[1].value, 0.0);

    // Stop releases; resume on a silent engine starts it; an unknown command does nothing.
    engine.calls.clear();
    run ({}, -1);
    run ({}, 3);
    run ({}, 9);
    EXPECT_EQ (engine.names(), (std::vector<std::string> { "release", "noteOn" }));

    // Cue on a silent engine starts, places and holds the voice, unheard from its first sample; any
    // MIDI lets it play, fading in.
    run ({}, -1);
    engine.calls.clear();
    engine.processCalls = 0;
    run ({}, 5, -0.5);
    EXPECT_EQ (engine.names(), (std::vector<std::string> { "noteOn", "setPosition" }));
    EXPECT_DOUBLE_EQ (engine.calls[1].value, 0.0);
    EXPECT_EQ (engine.processCalls, 0);
    const auto resumed = run (midiOf ({ { 0, cc (1, 64) } }));
    EXPECT_GT (engine.processCalls, 0);
    EXPECT_LT (resumed[0], 0.01f);
    EXPECT_EQ (resumed[ramp], 1.0f);

    // Stop on a voice that a pause silenced ends it as it is, without a release that would rise again.
    run ({}, 2);
    run ({}, 2);
    engine.calls.clear();
    EXPECT_EQ (peak ({ run ({}, -1).data(), blockSize }), 0.0f);
    EXPECT_EQ (engine.names(), (std::vector<std::string> { "reset", "release" }));
}

TEST_F (DriverTest, HostTransportEdges)
{
    source.triggerMode = EngineTrigger::hostTransport;
    source.velocityAmount = 1.0f;
    run();
    engine.calls.clear();

    source.hostPlaying = true;
    run();
    run (midiOf ({ { 0, on (70) }, { 10, off (70) } }));
    source.hostPlaying = false;
    run();
    run();
    ASSERT_EQ (engine.names(), (std::vector<std::string> { "noteOn", "release" }));
    EXPECT_DOUBLE_EQ (engine.calls[0].value, 1.0);
    EXPECT_FLOAT_EQ (engine.calls[0].gain, 1.0f);

    // A panic keeps the host state: no new start while the host goes on playing.
    source.hostPlaying = true;
    run();
    driver.reset();
    engine.calls.clear();
    run();
    EXPECT_TRUE (engine.calls.empty());

    // An engine change forgets it: the voice starts again in the next block, with the sample handed over again.
    driver.resetForEngineChange();
    engine.calls.clear();
    run();
    EXPECT_EQ (engine.names(), (std::vector<std::string> { "setSample", "noteOn" }));
}

TEST_F (DriverTest, LoopModeForcesTheLoopAndLoopsTheWholeRegionWhenItIsEmpty)
{
    parameters.start = 0.2f;
    parameters.end = 0.9f;
    parameters.loopStart = 0.5f;
    parameters.loopEnd = 0.5f;
    run();
    EXPECT_FALSE (engine.parameters.loopEnabled);
    EXPECT_FLOAT_EQ (engine.parameters.loopStart, 0.5f);

    source.triggerMode = EngineTrigger::loop;
    run();
    EXPECT_TRUE (engine.parameters.loopEnabled);
    EXPECT_FLOAT_EQ (engine.parameters.loopStart, 0.2f);
    EXPECT_FLOAT_EQ (engine.parameters.loopEnd, 0.9f);

    parameters.loopStart = 0.3f;
    parameters.loopEnd = 0.6f;
    run();
    EXPECT_FLOAT_EQ (engine.parameters.loopStart, 0.3f);
    EXPECT_FLOAT_EQ (engine.parameters.loopEnd, 0.6f);
}

TEST_F (DriverTest, ANewSampleForgetsTheLatchAndThePause)
{
    source.triggerMode = EngineTrigger::latch;
    run (midiOf ({ { 0, on (60) } }));
    run ({}, 2);

    const auto other = makeSampleData (makeRamp (4800), 48000.0);
    engine.calls.clear();
    engine.processCalls = 0;
    run (midiOf ({ { 0, on (62) } }), 0, 0.0, other.get());
    EXPECT_EQ (engine.names(), (std::vector<std::string> { "setSample", "noteOn" })); // starts, does not release
    EXPECT_GT (engine.processCalls, 0);
}

TEST_F (DriverTest, PanicKeepsTheSampleAndForgetsNotes)
{
    source.triggerMode = EngineTrigger::latch;
    run (midiOf ({ { 0, on (60) } }));
    driver.reset();
    engine.calls.clear();
    run (midiOf ({ { 0, on (60) } }));
    EXPECT_EQ (engine.names(), std::vector<std::string> { "noteOn" }); // not latched any more, sample not handed over again
}

//==============================================================================
// The driver with the TAPE engine, measured as sound.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int rampSamples = 144; // 3 ms at 48 kHz

    struct TapeDriverFixture : public ::testing::Test
    {
        TapeStretchEngine tape;
        EngineRunner runner { tape, rate, 512 };

        double levelAt (int time, int length = 256) const
        {
            return rms (channelSpan (runner.getRecording(), 0, time, length));
        }
    };
}

TEST_F (TapeDriverFixture, ANoteOnInTheMiddleOfABlockStartsAtItsSample)
{
    runner.setSample (makeSampleData (makeConstant (48000, 1, 0.5f), rate));
    runner.noteOn (100, 60);
    const auto out = runner.render (2);

    // The voice's fade-in starts at sample 100 (its first gain step is 0 there) and rises by one
    // ramp step per sample.
    EXPECT_EQ (peak (channelSpan (out, 0, 0, 101)), 0.0f);

    for (int k = 0; k <= rampSamples; ++k)
        ASSERT_NEAR (out.getSample (0, 100 + k), 0.5f * (float) k / rampSamples, 1.0e-5f) << "k " << k;

    EXPECT_TRUE (channelsIdentical (out));
}

TEST_F (TapeDriverFixture, OverlappingNotesSoundUntilTheLastHeldNoteIsReleased)
{
    runner.setSample (makeSampleData (test::makeSine (1, 96000, rate, 220.0), rate));
    runner.noteOn (0, 60);
    runner.noteOn (4000, 64);
    runner.noteOff (8000, 60);
    runner.noteOff (20000, 64);
    const auto out = runner.renderSamples (30000);

    EXPECT_GT (levelAt (9000, 10000), 0.3);
    EXPECT_EQ (findLastAbove (channelSpan (out, 0), 0.0f) <= 20000 + rampSamples, true)
        << "ends at " << findLastAbove (channelSpan (out, 0), 0.0f);
    EXPECT_GT (findLastAbove (channelSpan (out, 0), 0.0f), 20000 + rampSamples / 2);
}

TEST_F (TapeDriverFixture, ModeRowsAsSound)
{
    // A one-second DC sample: its level shows at once whether the voice sounds.
    struct Row
    {
        const char* name;
        int mode;
        std::vector<std::pair<int, std::vector<juce::uint8>>> events;
        std::vector<int> soundingAt, silentAt;
    };

    const std::vector<Row> rows {
        { "gate releases on note-off", EngineTrigger::gate, { { 0, on (60) }, { 10000, off (60) } }, { 5000 }, { 12000, 60000 } },
        { "one shot ignores note-off, ends at the region end", EngineTrigger::oneShot,
          { { 0, on (60) }, { 10000, off (60) } }, { 12000, 40000 }, { 48500, 60000 } },
        { "one shot ends on all notes off", EngineTrigger::oneShot, { { 0, on (60) }, { 10000, cc (123) } }, { 5000 }, { 12000 } },
        { "loop runs past the region end until note-off", EngineTrigger::loop,
          { { 0, on (60) }, { 80000, off (60) } }, { 40000, 50000, 70000 }, { 82000 } },
        { "latch: start, stop, start", EngineTrigger::latch,
          { { 0, on (60) }, { 1000, off (60) }, { 10000, on (64) }, { 11000, off (64) }, { 20000, on (60) } },
          { 5000, 25000 }, { 15000 } },
    };

    for (const auto& row : rows)
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, 512 };
        run.setSample (makeSampleData (makeConstant (48000, 1, 0.5f), rate));
        run.source.triggerMode = row.mode;
        run.source.velocityAmount = 0.0f;

        for (const auto& [time, bytes] : row.events)
            run.addEvent (time, juce::MidiMessage (bytes.data(), (int) bytes.size()));

        const auto out = run.renderSamples (90000);

        for (auto t : row.soundingAt)
            EXPECT_NEAR (rms (channelSpan (out, 0, t, 256)), 0.5, 0.01) << row.name << " at " << t;

        for (auto t : row.silentAt)
            EXPECT_EQ (peak (channelSpan (out, 0, t, 256)), 0.0f) << row.name << " at " << t;
    }
}

TEST_F (TapeDriverFixture, HostTransportPlaysAtTheRootWhileTheHostPlays)
{
    runner.setSample (makeSampleData (test::makeSine (1, 96000, rate, 1000.0), rate));
    runner.source.triggerMode = EngineTrigger::hostTransport;
    runner.source.velocityAmount = 1.0f;
    runner.noteOn (0, 72, 10);
    const auto before = runner.render (10);
    EXPECT_EQ (peak (channelSpan (before, 0)), 0.0f);

    runner.source.hostPlaying = true;
    const auto playing = runner.render (40);
    EXPECT_NEAR (estimatePitchHz (channelSpan (playing, 0, 1024), rate), 1000.0, 1.0);
    EXPECT_NEAR (peak (channelSpan (playing, 0, 1024)), 0.5f, 0.01f); // gain 1 despite the velocity amount

    runner.source.hostPlaying = false;
    const auto stopped = runner.render (4);
    EXPECT_EQ (findLastAbove (channelSpan (stopped, 0), 0.0f) < rampSamples, true);
}

TEST_F (TapeDriverFixture, PauseAndCueHoldThePositionUntilMidiArrives)
{
    runner.setSample (makeSampleData (makeRamp (96000), rate));

    runner.sendCommand (1);
    runner.render (20);
    const auto positionBefore = tape.getNormalisedPosition();
    const auto lastValue = runner.getRecording().getSample (0, runner.getRecording().getNumSamples() - 1);

    // The pause fades the voice out over one declick ramp, which it plays on through, and then
    // holds it there, silent.
    runner.sendCommand (2);
    const auto paused = runner.render (10);
    EXPECT_EQ (peak (channelSpan (paused, 0, rampSamples)), 0.0f);
    EXPECT_LT (findLargestStep (channelSpan (paused, 0)).size, lastValue / rampSamples + 2.0f / 96000.0f) << "a fade, not a cut";
    const auto heldAt = positionBefore + (double) rampSamples / 96000.0;
    EXPECT_NEAR (tape.getNormalisedPosition(), heldAt, 1.5 / 96000.0);

    // Any MIDI resumes from the same place on the ramp, fading in.
    runner.controller (runner.getTime(), 1, 10);
    const auto resumed = runner.render (1);
    EXPECT_NEAR (resumed.getSample (0, rampSamples), (float) heldAt + (float) rampSamples / 96000.0f, 2.0f / 96000.0f);
    EXPECT_LT (resumed.getSample (0, 0), 0.01f);

    // Cue on a silent engine: placed at 0.75 and held silent, then MIDI plays from there.
    runner.sendCommand (-1);
    runner.render (2);
    ASSERT_FALSE (tape.isActive());
    runner.sendCommand (5, 0.75);
    const auto cued = runner.render (4);
    EXPECT_EQ (peak (channelSpan (cued, 0)), 0.0f);
    EXPECT_NEAR (tape.getNormalisedPosition(), 0.75, 1.0e-9);

    runner.controller (runner.getTime(), 64, 0);
    const auto played = runner.render (4);
    EXPECT_NEAR (played.getSample (0, 1000), 0.75f + 1000.0f / 96000.0f, 1.0e-4f);
}

TEST_F (TapeDriverFixture, ANoteOnToASoundingVoiceDoesNotClick)
{
    // Legato note, preview play and a latch restart during the release, each measured against the
    // steady sine's own largest step (the new notes are not higher, so their own steps are not larger).
    // Cutting the old voice to 0 at once would read about 38 here.
    struct Row
    {
        const char* name;
        int mode;
        std::function<void (EngineRunner&)> schedule;
        int eventTime;
    };

    const std::vector<Row> rows {
        { "legato note", EngineTrigger::midiTrigger,
          [] (EngineRunner& r) { r.noteOn (0, 60); r.noteOn (20000, 55); }, 20000 },
        { "latch restart during the release", EngineTrigger::latch,
          [] (EngineRunner& r) { r.noteOn (0, 60); r.noteOn (19950, 60); r.noteOn (20000, 67); }, 19950 },
    };

    const auto source = makeSampleData (test::makeSine (1, 96000, rate, 200.0), rate);

    for (const auto& row : rows)
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, 500 };
        run.setSample (source);
        run.source.triggerMode = row.mode;
        row.schedule (run);
        const auto out = run.renderSamples (30000);

        const auto ratio = clickRatio (channelSpan (out, 0, row.eventTime - 100, 1000), channelSpan (out, 0, 5000, 10000));
        EXPECT_LT (ratio, 1.5) << row.name;
        EXPECT_GT (rms (channelSpan (out, 0, row.eventTime + 5000, 4000)), 0.3) << row.name;
    }

    // Preview play while the voice sounds: the command acts at a block start.
    TapeStretchEngine engine;
    EngineRunner run { engine, rate, 500 };
    run.setSample (source);
    run.sendCommand (1);
    run.render (40);
    run.sendCommand (1);
    run.render (20);
    const auto& out = run.getRecording();
    EXPECT_LT (clickRatio (channelSpan (out, 0, 19900, 1000), channelSpan (out, 0, 5000, 10000)), 1.5) << "preview play";
}

TEST_F (TapeDriverFixture, ChordsFastLegatoAndEarlyReleasesDoNotClick)
{
    // Every note starts the one voice again while the notes before it still fade out; none of the
    // new notes is higher than the root, so their own steps are no larger than the steady sine's.
    struct Row
    {
        const char* name;
        int mode;
        std::vector<std::pair<int, std::vector<juce::uint8>>> events;
        int endsBefore; // the voice is silent from here on; 0 when it plays on
    };

    const std::vector<Row> rows {
        { "one-shot chord over a sounding note", EngineTrigger::oneShot,
          { { 0, on (60) }, { 20000, on (55) }, { 20000, on (52) }, { 20000, on (48) } }, 0 },
        { "one-shot chord, a note every 4 ms", EngineTrigger::oneShot,
          { { 0, on (60) }, { 20000, on (60) }, { 20192, on (55) }, { 20384, on (52) }, { 20576, on (48) } }, 0 },
        { "legato notes 3 ms apart", EngineTrigger::midiTrigger,
          { { 0, on (60) }, { 20000, on (58) }, { 20144, on (55) }, { 20288, on (53) }, { 20432, on (50) } }, 0 },
        { "a note-off 2 ms after a legato note-on", EngineTrigger::midiTrigger,
          { { 0, on (60) }, { 20000, on (55) }, { 20000, off (60) }, { 20096, off (55) } }, 20096 + 2 * rampSamples },
        { "all notes off 3 ms after a legato note-on", EngineTrigger::midiTrigger,
          { { 0, on (60) }, { 20000, on (55) }, { 20144, cc (123) } }, 20144 + 2 * rampSamples },
    };

    const auto source = makeSampleData (test::makeSine (1, 96000, rate, 200.0), rate);

    for (const auto& row : rows)
    {
        TapeStretchEngine engine;
        EngineRunner run { engine, rate, 512 };
        run.setSample (source);
        run.source.triggerMode = row.mode;
        run.source.velocityAmount = 0.0f;

        for (const auto& [time, bytes] : row.events)
            run.addEvent (time, juce::MidiMessage (bytes.data(), (int) bytes.size()));

        const auto out = run.renderSamples (40000);

        const auto steady = test::makeSine (1, 4800, rate, 200.0);
        EXPECT_LT (clickRatio (channelSpan (out, 0, 19900, 4000), channelSpan (steady, 0)), clickRatioThreshold) << row.name;

        if (row.endsBefore > 0)
        {
            EXPECT_EQ (peak (channelSpan (out, 0, row.endsBefore)), 0.0f) << row.name;
            EXPECT_FALSE (engine.isActive()) << row.name;
        }
        else
        {
            EXPECT_GT (rms (channelSpan (out, 0, 25000, 4000)), 0.3) << row.name;
        }
    }
}

TEST_F (TapeDriverFixture, ALatchedVoiceThatRanOffItsRegionLetsTheNextNoteStart)
{
    // Half a second of DC without a loop: the latched voice ends by itself at the region end.
    runner.setSample (makeSampleData (makeConstant (24000, 1, 0.5f), rate));
    runner.source.triggerMode = EngineTrigger::latch;
    runner.source.velocityAmount = 0.0f;
    runner.noteOn (0, 60);
    runner.noteOn (40000, 62);
    const auto out = runner.renderSamples (50000);

    EXPECT_EQ (peak (channelSpan (out, 0, 25000, 10000)), 0.0f);
    EXPECT_NEAR (rms (channelSpan (out, 0, 42000, 2000)), 0.5, 0.01) << "one press starts the voice again";
}

TEST_F (DriverTest, ASampleLoadedWhileTheHostPlaysStartsFromTheTransport)
{
    source.triggerMode = EngineTrigger::hostTransport;
    source.hostPlaying = true;

    // Playing without a sample: nothing to start yet. The sample arrives while the host plays on.
    run ({}, 0, 0.0, nullptr, false);
    run ({}, 0, 0.0, nullptr, false);
    engine.calls.clear();
    run();
    EXPECT_EQ (engine.names(), (std::vector<std::string> { "setSample", "noteOn" }));

    // A sample replaced while the host plays starts again from the transport too.
    const auto other = makeSampleData (makeRamp (4800), 48000.0);
    engine.calls.clear();
    run ({}, 0, 0.0, other.get());
    run ({}, 0, 0.0, other.get());
    EXPECT_EQ (engine.names(), (std::vector<std::string> { "setSample", "noteOn" }));
}

TEST_F (DriverTest, ASampleMadeAtTheAddressOfAFreedOneIsANewSample)
{
    // The storage of one sample is reused for the next, as an allocator may do once the old one is
    // freed: the address stays, the sample does not.
    std::optional<SampleData> storage;
    storage.emplace();
    storage->audio = makeRamp (48000);
    storage->sampleRate = 48000.0;
    const auto* address = &*storage;

    run ({}, 0, 0.0, address);
    run (midiOf ({ { 0, on (60) } }), 0, 0.0, address);
    ASSERT_EQ (engine.names(), (std::vector<std::string> { "setSample", "noteOn" }));

    storage.reset();
    storage.emplace();
    storage->audio = makeRamp (100);
    storage->sampleRate = 44100.0;
    ASSERT_EQ (&*storage, address);

    engine.calls.clear();
    run ({}, 0, 0.0, &*storage);
    EXPECT_EQ (engine.names(), std::vector<std::string> { "setSample" });
    EXPECT_FALSE (engine.active);
}
