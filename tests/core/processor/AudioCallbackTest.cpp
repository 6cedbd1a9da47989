#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/CallbackRig.h"
#include "support/AllocationCounter.h"
#include "support/FixtureFiles.h"
#include "support/PerformanceRecorderTestAccess.h"
#include "support/Polling.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace tesseran;
using namespace tesseran::soundkit;

using namespace callbackrig;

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

TEST (AudioCallback, PanicKeepsAHostTransportVoiceStoppedWhileTheHostPlaysOn)
{
    CallbackRig rig (48000.0, 512);
    FakePlayHead playHead;
    juce::AudioPlayHead::PositionInfo playing;
    playing.setIsPlaying (true);
    playHead.position = playing;
    rig.processor.setPlayHead (&playHead);

    rig.set (pid::globalTriggerMode, 1.0f); // Host Transport
    rig.processor.getSampleDocument().adoptSample (
        soundkit::makeSampleData (test::makeSine (2, 48000, 48000.0, 440.0), 48000.0));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer none;
    rig.processor.processBlock (buffer, none);
    rig.processor.processBlock (buffer, none);
    ASSERT_GT (blockPeak (buffer), 0.4f) << "the host's play edge started the voice";

    // A panic silences the voice; the host has not stopped and started again, so nothing restarts it.
    rig.access.panicRequested() = true;
    rig.processor.processBlock (buffer, none);

    for (int block = 0; block < 4; ++block)
    {
        rig.processor.processBlock (buffer, none);
        EXPECT_EQ (blockPeak (buffer), 0.0f) << "block " << block;
    }

    rig.processor.setPlayHead (nullptr);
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

TEST (AudioCallback, AStateOfPlayingStaysWhileItsCommandWaits)
{
    CallbackRig rig;
    const auto& silentEngine = rig.access.drivers()[0].getEngine();
    ASSERT_FALSE (silentEngine.isActive());

    // The editor stores its command before the state; until a block has taken the command, the ended
    // voice of the previous audition must not turn the new "playing" into "stopped".
    rig.access.transportCommand() = TransportCommand::play;
    rig.access.transportState() = TransportState::playing;
    rig.access.updatePlaybackPosition (silentEngine);
    EXPECT_EQ (rig.access.transportState().load(), TransportState::playing);

    rig.access.transportCommand() = TransportCommand::none;
    rig.access.updatePlaybackPosition (silentEngine);
    EXPECT_EQ (rig.access.transportState().load(), TransportState::stopped);
}

TEST (AudioCallback, ASampleIsTakenOnlyWhileTheDocumentSaysReady)
{
    CallbackRig rig;
    test::TemporaryFolder folder;
    const auto longFile = test::writeFixtureWav (folder, "long.wav", test::makeSine (2, 48000 * 20, 48000.0, 220.0), 48000.0);
    ASSERT_TRUE (longFile.existsAsFile());

    auto& document = rig.processor.getSampleDocument();
    const auto shortSample = soundkit::makeSampleData (test::makeSine (2, 48000, 48000.0, 440.0), 48000.0);

    // While a new file loads, the document still holds the last sample but no longer says ready: the
    // audio thread must leave it alone. A load that finishes before the block ran proves nothing, so
    // the check is repeated until a block ran while the load was still going.
    bool checkedWhileLoading = false;

    for (int attempt = 0; attempt < 20 && ! checkedWhileLoading; ++attempt)
    {
        document.adoptSample (shortSample);
        ASSERT_NE (rig.access.takeReadySample(), nullptr);

        document.loadFile (longFile);
        const auto* taken = rig.access.takeReadySample();

        if (document.getStatus() == SampleStatus::loading)
        {
            checkedWhileLoading = true;
            EXPECT_EQ (taken, nullptr);
        }

        ASSERT_TRUE (test::waitUntil ([&] { return document.getStatus() != SampleStatus::loading; }));
    }

    EXPECT_TRUE (checkedWhileLoading);
}

//==============================================================================
// Pause, resume and engine switch: the voice fades, the effect tails ring on

namespace
{
    /** A TAPE voice of a seamless 500 Hz sine, held, through a ringing reverb, rendered a block at a
        time; `event` acts before the block that starts at eventAt, and `resumeAt` (when given) resumes
        the preview there. */
    juce::AudioBuffer<float> renderThroughEvent (CallbackRig& rig, int eventAt, int numSamples, int blockSize,
                                                 const std::function<void()>& event, int resumeAt = -1)
    {
        rig.set (pid::reverbEnabled, 1.0f);
        rig.set (pid::reverbMix, 0.5f);
        rig.set (pid::globalEngine, 2.0f); // TAPE
        rig.processor.getSampleDocument().adoptSample (
            soundkit::makeSampleData (test::makeSine (2, 48000, 48000.0, 500.0), 48000.0));

        juce::AudioBuffer<float> output (2, numSamples), block (2, blockSize);

        for (int start = 0; start < numSamples; start += blockSize)
        {
            juce::MidiBuffer midi;

            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

            if (start == eventAt)
                event();

            if (start == resumeAt)
                rig.access.transportCommand() = TransportCommand::resume;

            block.clear();
            rig.processor.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, block, ch, 0, blockSize);
        }

        return output;
    }
}

TEST (AudioCallback, PauseResumeAndAnEngineSwitchFadeTheVoiceWhileTheReverbRingsOn)
{
    struct Row
    {
        const char* name;
        std::function<void (CallbackRig&)> event;
        int transportState;   // the state the editor's command goes with
        bool voiceAfterwards; // the held voice is heard after the event
    };

    const std::vector<Row> rows {
        { "a pause", [] (CallbackRig& r) { r.access.transportCommand() = TransportCommand::pause; }, TransportState::paused, false },
        { "a switch from TAPE to GRAIN", [] (CallbackRig& r) { r.set (pid::globalEngine, 3.0f); }, TransportState::stopped, false },
        { "a switch from TAPE to ELASTIC", [] (CallbackRig& r) { r.set (pid::globalEngine, 1.0f); }, TransportState::stopped, false },
    };

    // The sine stands at 0.87 of its peak at the event and one declick ramp (144 samples) later,
    // where a pause holds it: cut or restarted at once, either would step.
    const auto eventAt = 94 * 512;

    for (const auto& row : rows)
    {
        CallbackRig rig (48000.0, 512);
        const auto out = renderThroughEvent (rig, eventAt, eventAt + 24064, 512, [&] { row.event (rig); });

        // Before the event the voice and its reverb; after it the reverb alone, which rings on from
        // where it was instead of rising again from silence.
        EXPECT_LT (eventClickRatio (out, eventAt), clickRatioThreshold) << row.name;
        const auto voiceAndReverb = rms (channelSpan (out, 0, eventAt - 4800, 4800));
        const auto reverbAfter = rms (channelSpan (out, 0, eventAt + 480, 960));
        EXPECT_GT (reverbAfter, 0.1 * voiceAndReverb) << row.name;
        EXPECT_LT (rms (channelSpan (out, 0, eventAt + 20000, 4000)), 0.5 * voiceAndReverb) << row.name << ": the voice is gone";
        EXPECT_EQ (countNonFinite (out), 0) << row.name;
    }

    // A resume after half a second of pause: the voice fades back in over the tail, and plays on.
    CallbackRig rig (48000.0, 512);
    const auto resumeAt = eventAt + 24064;
    const auto out = renderThroughEvent (rig, eventAt, resumeAt + 24064, 512,
                                         [&] { rig.access.transportCommand() = TransportCommand::pause; }, resumeAt);

    EXPECT_LT (eventClickRatio (out, resumeAt), clickRatioThreshold) << "a resume";
    EXPECT_GT (rms (channelSpan (out, 0, resumeAt + 4800, 4800)), 0.2) << "a resume";
}

TEST (AudioCallback, AnEngineSwitchLetsTheOldVoiceEndByItsReleaseAndStartsTheNewEngineAfresh)
{
    // In blocks of 64, so that a switch back lands while the old voice still fades.
    CallbackRig rig (48000.0, 64);
    startSineVoice (rig);
    rig.set (pid::globalEngine, 2.0f); // TAPE, as the rig's voice plays
    rig.render (4800);

    rig.set (pid::globalEngine, 3.0f); // GRAIN
    juce::AudioBuffer<float> switchBlock (2, 64);
    juce::MidiBuffer none;
    rig.processor.processBlock (switchBlock, none);
    EXPECT_TRUE (rig.access.leavingDrivers()[2]) << "TAPE fades out over its release";
    EXPECT_GT (switchBlock.getMagnitude (0, 0, 8), 0.3f) << "the old voice is heard at once, not faded in";

    for (int block = 0; block < 3; ++block)
        rig.processor.processBlock (switchBlock, none);

    // One declick ramp (144 samples) later it has ended, and its driver is at rest again.
    EXPECT_FALSE (rig.access.leavingDrivers()[2]);
    EXPECT_FALSE (rig.access.drivers()[2].getEngine().isActive());
    EXPECT_EQ (switchBlock.getMagnitude (0, 0, 64), 0.0f);
}

TEST (AudioCallback, SwitchingBackWhileTheOldVoiceFadesRestartsAHostTransportVoice)
{
    CallbackRig rig (48000.0, 64);
    FakePlayHead playHead;
    juce::AudioPlayHead::PositionInfo playing;
    playing.setIsPlaying (true);
    playHead.position = playing;
    rig.processor.setPlayHead (&playHead);
    rig.set (pid::globalTriggerMode, 1.0f); // Host Transport
    rig.set (pid::globalEngine, 2.0f);      // TAPE
    rig.processor.getSampleDocument().adoptSample (
        soundkit::makeSampleData (test::makeSine (2, 48000, 48000.0, 440.0), 48000.0));

    const auto blocks = 500, switchBlock = 250;
    juce::AudioBuffer<float> output (2, blocks * 64), block (2, 64);

    for (int b = 0; b < blocks; ++b)
    {
        // Away to GRAIN for one block and straight back, while TAPE's voice still fades.
        if (b == switchBlock)
            rig.set (pid::globalEngine, 3.0f);
        else if (b == switchBlock + 1)
            rig.set (pid::globalEngine, 2.0f);

        juce::MidiBuffer none;
        block.clear();
        rig.processor.processBlock (block, none);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * 64, block, ch, 0, 64);
    }

    rig.processor.setPlayHead (nullptr);

    // The host still plays, so the voice starts again as after any engine change: it fades out and
    // back in, and plays on.
    EXPECT_LT (eventClickRatio (output, switchBlock * 64), clickRatioThreshold);
    EXPECT_GT (rms (channelSpan (output, 0, (blocks - 50) * 64, 50 * 64)), 0.2);
    EXPECT_TRUE (rig.access.drivers()[2].getEngine().isActive());
}

TEST (AudioCallback, APrepareAdoptsTheEngineWithoutASwitch)
{
    CallbackRig rig (48000.0, 64);
    startSineVoice (rig);
    rig.set (pid::globalEngine, 2.0f); // TAPE
    rig.render (64);

    // The host prepares again (a new rate or block size) after the engine was changed: the first block
    // after the prepare starts the engine afresh, as after the first prepare, with nothing fading.
    rig.set (pid::globalEngine, 3.0f); // GRAIN
    rig.prepare (48000.0, 64);
    rig.render (64);

    EXPECT_EQ (rig.access.lastEngine(), 3);

    for (const auto leaving : rig.access.leavingDrivers())
        EXPECT_FALSE (leaving);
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

TEST (AudioCallback, AnOverlongHostBlockSoundsExactlyLikeThePreparedBlocksItIsCutInto)
{
    // Block-rate stages (the macro mixer's smoothing, modulation) would move once over the whole long
    // block; cut into prepared chunks, the long block renders exactly as the host blocks of those
    // lengths would. SPACE is rising, so the delay and reverb settings change from chunk to chunk.
    auto render = [] (std::initializer_list<int> blockLengths)
    {
        CallbackRig rig (48000.0, 512);
        rig.processor.getSampleDocument().adoptSample (
            soundkit::makeSampleData (test::makeSine (2, 48000, 48000.0, 330.0), 48000.0));
        rig.set (pid::macroSpace, 0.9f);

        juce::AudioBuffer<float> output (2, 1100);
        int start = 0;

        for (const auto length : blockLengths)
        {
            juce::AudioBuffer<float> block (2, length);
            block.clear();
            juce::MidiBuffer midi;

            if (start <= 100 && 100 < start + length)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 100 - start);

            rig.processor.processBlock (block, midi);
            EXPECT_TRUE (midi.isEmpty());

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, block, ch, 0, length);

            start += length;
        }

        return output;
    };

    const auto longBlock = render ({ 1100 });
    const auto preparedBlocks = render ({ 512, 512, 76 });
    ASSERT_GT (longBlock.getMagnitude (0, 0, 1100), 0.1f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1100; ++i)
            ASSERT_EQ (longBlock.getSample (ch, i), preparedBlocks.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

//==============================================================================
// Real time: nothing on the audio thread allocates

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
    auto take = std::make_unique<PolledThreadedWriter> (wavWriter, writerThread, 1 << 20);
    PerformanceRecorderTestAccess recorder (rig.access.recorder());
    recorder.sampleLimit() = std::numeric_limits<std::int64_t>::max();
    recorder.activeWriter() = take.get();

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
    recorder.activeWriter() = nullptr;
    take.reset();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_GT (recorder.samplesWritten().load(), 0) << "the take was fed, so the feed's path was measured";
    EXPECT_GT (soundingBlocks, 0) << "a voice sounded, so the engine's path was measured";
}
