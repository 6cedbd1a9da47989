#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/TransportWords.h"
#include "support/FixtureFiles.h"
#include "support/ProcessorTestAccess.h"
#include "support/SoundKit.h"

#include <functional>
#include <map>
#include <vector>

using namespace tesseran;

/*  Renders a fixed set of notes through the whole processor in every mode that plays, and compares a
    hash of each render's samples with the one recorded in GoldenRenders.txt beside this file. It is
    the guard that a change meant to move code (not sound) leaves every sample where it was.

    A change that is meant to change the sound rewrites the file: run the test binary with
    VANTIL_WRITE_GOLDEN_RENDERS=1 and commit the new hashes together with the reason. */

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** A play head that reports a playing or stopped host. */
    struct HostPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setBpm (120.0);
            return info;
        }

        bool playing = false;
    };

    /** What happens at one block: MIDI at sample offsets inside it, a transport command, parameter
        changes and the host's play state, all before the block renders. */
    struct BlockScript
    {
        std::vector<std::pair<int, juce::MidiMessage>> midi;
        int command = TransportCommand::none;
        float commandPosition = 0.0f;
        std::map<const char*, float> parameters;
        int hostPlaying = -1; // -1 leaves it as it was
    };

    struct RenderCase
    {
        const char* name;
        std::map<const char*, float> parameters;
        int numBlocks;
        std::map<int, BlockScript> blocks;
    };

    BlockScript noteOnAt (int offset, int note, int velocity = 127)
    {
        BlockScript block;
        block.midi.push_back ({ offset, juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity) });
        return block;
    }

    BlockScript noteOffAt (int offset, int note)
    {
        BlockScript block;
        block.midi.push_back ({ offset, juce::MidiMessage::noteOff (1, note) });
        return block;
    }

    BlockScript commandOf (int command, float position = 0.0f)
    {
        BlockScript block;
        block.command = command;
        block.commandPosition = position;
        return block;
    }

    BlockScript changeOf (std::map<const char*, float> parameters)
    {
        BlockScript block;
        block.parameters = std::move (parameters);
        return block;
    }

    BlockScript hostOf (bool playing)
    {
        BlockScript block;
        block.hostPlaying = playing ? 1 : 0;
        return block;
    }

    /** A second of stereo source whose channels differ: a 220 Hz sine with a little noise on the left,
        a 330 Hz sine on the right, so both channels and every read position show in the hash. */
    std::shared_ptr<const SampleData> makeSource()
    {
        auto audio = test::makeSine (2, 48000, sampleRate, 220.0, 0.4f);
        const auto right = test::makeSine (1, 48000, sampleRate, 330.0, 0.4f);
        const auto noise = test::makeNoise (1, 48000, 7, 0.05f);
        audio.copyFrom (1, 0, right, 0, 0, 48000);
        audio.addFrom (0, 0, noise, 0, 0, 48000);
        return soundkit::makeSampleData (std::move (audio), sampleRate);
    }

    juce::AudioBuffer<float> render (const RenderCase& renderCase, const std::shared_ptr<const SampleData>& source)
    {
        TesseranAudioProcessor processor;
        ProcessorTestAccess access { processor };
        HostPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        auto setParameter = [&processor] (const char* id, float value)
        {
            processor.getValueTreeState().getRawParameterValue (id)->store (value);
        };

        for (const auto& [id, value] : renderCase.parameters)
            setParameter (id, value);

        processor.getSampleDocument().adoptSample (source);

        juce::AudioBuffer<float> recording (2, renderCase.numBlocks * blockSize);
        juce::AudioBuffer<float> block (2, blockSize);

        for (int b = 0; b < renderCase.numBlocks; ++b)
        {
            juce::MidiBuffer midi;

            if (const auto found = renderCase.blocks.find (b); found != renderCase.blocks.end())
            {
                const auto& script = found->second;

                for (const auto& [id, value] : script.parameters)
                    setParameter (id, value);

                for (const auto& [offset, message] : script.midi)
                    midi.addEvent (message, offset);

                if (script.hostPlaying >= 0)
                    playHead.playing = script.hostPlaying == 1;

                if (script.command != TransportCommand::none)
                {
                    access.requestedPosition() = script.commandPosition;
                    access.transportCommand() = script.command;
                }
            }

            block.clear();
            processor.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                recording.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        }

        processor.setPlayHead (nullptr);
        return recording;
    }

    std::vector<RenderCase> renderCases()
    {
        using namespace pid;
        constexpr float tapeEngine = 2.0f;
        const std::map<const char*, float> tape { { globalEngine, tapeEngine } };

        auto with = [&tape] (std::map<const char*, float> extra)
        {
            auto all = tape;
            all.insert (extra.begin(), extra.end());
            return all;
        };

        return {
            { "tape speed 1, held note", tape, 100, { { 0, noteOnAt (37, 60) }, { 60, noteOffAt (200, 60) } } },
            { "tape speed 0.5, a fifth up", with ({ { tapeSpeed, 0.5f } }), 80, { { 1, noteOnAt (0, 67, 90) } } },
            { "tape speed 2.5, an octave down", with ({ { tapeSpeed, 2.5f } }), 80, { { 0, noteOnAt (5, 48) } } },
            { "tape wow and flutter", with ({ { tapeWow, 1.0f }, { tapeFlutter, 1.0f } }), 100, { { 0, noteOnAt (0, 60) } } },
            { "tape stop and restart", with ({ { tapeStopTime, 0.3f } }), 160,
              { { 0, noteOnAt (0, 60) }, { 20, changeOf ({ { tapeStop, 1.0f } }) }, { 70, changeOf ({ { tapeStop, 0.0f } }) } } },
            { "tape reverse", with ({ { tapeDirection, 1.0f } }), 100, { { 0, noteOnAt (0, 60) } } },
            { "source reverse", with ({ { sourceReverse, 1.0f } }), 100, { { 0, noteOnAt (0, 62) } } },
            { "tape and source reverse", with ({ { tapeDirection, 1.0f }, { sourceReverse, 1.0f } }), 100, { { 0, noteOnAt (0, 60) } } },
            { "direction change mid-note", tape, 100, { { 0, noteOnAt (0, 60) }, { 30, changeOf ({ { tapeDirection, 1.0f } }) } } },
            { "region and fades", with ({ { sourceStart, 0.2f }, { sourceEnd, 0.7f }, { sourceFadeIn, 40.0f }, { sourceFadeOut, 80.0f } }), 80,
              { { 0, noteOnAt (0, 60) } } },
            { "short loop", with ({ { sourceLoopEnabled, 1.0f }, { sourceLoopStart, 0.3f }, { sourceLoopEnd, 0.35f } }), 200,
              { { 0, noteOnAt (0, 60) }, { 150, noteOffAt (10, 60) } } },
            { "whole-sample loop", with ({ { sourceLoopEnabled, 1.0f }, { sourceLoopStart, 0.0f }, { sourceLoopEnd, 1.0f } }), 300,
              { { 0, noteOnAt (0, 60) } } },
            { "backward loop", with ({ { sourceLoopEnabled, 1.0f }, { sourceLoopStart, 0.4f }, { sourceLoopEnd, 0.6f }, { tapeDirection, 1.0f } }), 200,
              { { 0, noteOnAt (0, 60) } } },
            { "loop trigger mode", with ({ { globalTriggerMode, 3.0f } }), 250, { { 0, noteOnAt (0, 60) }, { 200, noteOffAt (0, 60) } } },
            { "one shot ignores note-off", with ({ { globalTriggerMode, 2.0f } }), 110, { { 0, noteOnAt (0, 60) }, { 10, noteOffAt (0, 60) } } },
            { "latch", with ({ { globalTriggerMode, 5.0f } }), 120,
              { { 0, noteOnAt (0, 60) }, { 10, noteOffAt (0, 60) }, { 40, noteOnAt (100, 64) }, { 60, noteOnAt (0, 60) } } },
            { "gate", with ({ { globalTriggerMode, 4.0f } }), 60, { { 0, noteOnAt (0, 60) }, { 30, noteOffAt (300, 60) } } },
            { "host transport", with ({ { globalTriggerMode, 1.0f } }), 120,
              { { 0, noteOnAt (0, 60) }, { 5, hostOf (true) }, { 60, hostOf (false) }, { 80, hostOf (true) } } },
            { "retrigger and legato", tape, 80,
              { { 0, noteOnAt (0, 60) }, { 10, noteOnAt (100, 64) }, { 20, noteOnAt (7, 67, 60) }, { 21, noteOffAt (0, 60) } } },
            { "velocity amount", with ({ { sourceVelocityAmount, 0.5f } }), 40, { { 0, noteOnAt (0, 60, 64) } } },
            { "root note 48", with ({ { sourceRootNote, 48.0f } }), 60, { { 0, noteOnAt (0, 60) } } },
            { "audition play, jump, pause, resume, stop", tape, 140,
              { { 0, commandOf (TransportCommand::play) }, { 20, commandOf (TransportCommand::playFromPosition, 0.6f) },
                { 40, commandOf (TransportCommand::pause) }, { 50, commandOf (TransportCommand::resume) },
                { 80, commandOf (TransportCommand::stop) }, { 100, commandOf (TransportCommand::cueAtPosition, 0.25f) },
                { 110, commandOf (TransportCommand::resume) } } },
            { "output gain", with ({ { globalOutputGain, -9.0f } }), 60,
              { { 0, noteOnAt (0, 60) }, { 30, changeOf ({ { globalOutputGain, 3.0f } }) } } },
        };
    }

    juce::File goldenFile()
    {
        // The build names this folder: __FILE__ may be relative (a compiler cache rewrites paths).
        return juce::File (VANTIL_PROCESSOR_TESTS_DIR).getChildFile ("GoldenRenders.txt");
    }
}

TEST (GoldenRenders, EveryModeRendersTheRecordedSamples)
{
    const auto source = makeSource();
    const auto cases = renderCases();

    std::map<juce::String, juce::String> recorded;

    for (const auto& line : juce::StringArray::fromLines (goldenFile().loadFileAsString()))
    {
        if (line.containsChar ('|'))
            recorded[line.upToLastOccurrenceOf ("|", false, false).trim()] = line.fromLastOccurrenceOf ("|", false, false).trim();
    }

    juce::StringArray written;

    for (const auto& renderCase : cases)
    {
        SCOPED_TRACE (renderCase.name);
        const auto audio = render (renderCase, source);
        ASSERT_EQ (soundkit::countNonFinite (audio), 0);
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.01f) << "every case plays something";

        const auto hash = juce::String::toHexString ((juce::int64) soundkit::hashSamples (audio)).paddedLeft ('0', 16);
        written.add (juce::String (renderCase.name) + " | " + hash);
        EXPECT_EQ (recorded[renderCase.name], hash);
    }

    if (juce::SystemStats::getEnvironmentVariable ("VANTIL_WRITE_GOLDEN_RENDERS", {}) == "1")
    {
        ASSERT_TRUE (goldenFile().replaceWithText (written.joinIntoString ("\n") + "\n"));
    }
}
