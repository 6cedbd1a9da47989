/*
 * Drives the whole processor through scripted cases and the effects rack through its own cases,
 * then hashes each render against recorded values. renderCases lists, per case, the starting
 * parameters and a map from block index to a BlockScript. render builds a fresh processor for each
 * case and applies each block's script (parameters, MIDI, host play state, transport command)
 * before that block is processed, copying every block into one recording. rackCases and renderRack
 * do the same for a lone EffectsRack fed with bursts of the source. The test checks each render
 * for finite, audible samples and compares its hash by case name, asking GoldenHashes to rewrite
 * the file only after every case has been taken.
 */
#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/TransportWords.h"
#include "engine/EffectsRack.h"
#include "support/FixtureFiles.h"
#include "support/ProcessorTestAccess.h"
#include "support/SoundKit.h"

#include <functional>
#include <limits>
#include <map>
#include <vector>

using namespace tesseran;

/*  Renders a fixed set of notes through the whole processor in every mode that plays, and compares a
    hash of each render's samples with the one recorded in GoldenRenders.txt beside this file. It is
    the guard that a change meant to move code (not sound) leaves every sample where it was.

    A change that is meant to change the sound rewrites the file (soundkit::GoldenHashes): run the
    test programs with VANTIL_WRITE_GOLDEN_RENDERS=1 and commit the new hashes together with the
    reason. */

namespace
{
    // Every hash depends on this rate and block size; changing either changes every recorded
    // render.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** A play head that reports a playing or stopped host. */
    struct HostPlayHead : juce::AudioPlayHead
    {
        // Reports only the play state and a fixed tempo of 120 BPM; every other position field is
        // left unset.
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setBpm (120.0);
            return info;
        }

        // Flipped by render when a block's script sets hostPlaying.
        bool playing = false;
    };

    /** What happens at one block: MIDI at sample offsets inside it, a transport command, parameter
        changes and the host's play state, all before the block renders. */
    struct BlockScript
    {
        // Offsets are sample positions inside the block, from 0 up to the block size.
        std::vector<std::pair<int, juce::MidiMessage>> midi;
        // Left at none, no command is sent and commandPosition is ignored.
        int command = TransportCommand::none;
        float commandPosition = 0.0f;
        std::map<const char*, float> parameters;
        int hostPlaying = -1; // -1 leaves it as it was
    };

    // Blocks with no entry in the blocks map render with empty MIDI and no changes.
    struct RenderCase
    {
        const char* name;
        std::map<const char*, float> parameters;
        // The recording is numBlocks times 512 samples: 100 blocks give 51200 samples, about 1.07
        // seconds at 48 kHz.
        int numBlocks;
        std::map<int, BlockScript> blocks;
        bool realtime = true; // offline, CLOUD plays through its live engine instead of the cached player
    };

    // Channel 1, with full velocity unless given.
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

    // Position is a fraction of the region, for the commands that take one (playFromPosition,
    // cueAtPosition).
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

    // Encodes the state as 1 or 0, so that -1 still means leave the play head as it is.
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
        // Both channels start as 220 Hz; the right is then overwritten with 330 Hz and noise is
        // added to the left only.
        auto audio = test::makeSine (2, 48000, sampleRate, 220.0, 0.4f);
        const auto right = test::makeSine (1, 48000, sampleRate, 330.0, 0.4f);
        const auto noise = test::makeNoise (1, 48000, 7, 0.05f);
        audio.copyFrom (1, 0, right, 0, 0, 48000);
        audio.addFrom (0, 0, noise, 0, 0, 48000);
        return soundkit::makeSampleData (std::move (audio), sampleRate);
    }

    // Each case gets a fresh processor, so no state carries over from an earlier case into a hash.
    juce::AudioBuffer<float> render (const RenderCase& renderCase, const std::shared_ptr<const SampleData>& source)
    {
        TesseranAudioProcessor processor (renderCase.realtime);
        ProcessorTestAccess access { processor };
        HostPlayHead playHead;
        // The play head is a local that dies before the processor, so it is detached again before
        // returning.
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        auto setParameter = [&processor] (const char* id, float value)
        {
            // Stores straight into the parameter's atomic value, with no host notification, so the
            // change is seen at the next processed block.
            processor.getValueTreeState().getRawParameterValue (id)->store (value);
        };

        for (const auto& [id, value] : renderCase.parameters)
            setParameter (id, value);

        // Adopted after the starting parameters are stored.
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

                // A script with hostPlaying at -1 leaves the play head as it was.
                if (script.hostPlaying >= 0)
                    playHead.playing = script.hostPlaying == 1;

                if (script.command != TransportCommand::none)
                {
                    // The position is stored before the command, so the command finds its position
                    // already in place.
                    access.requestedPosition() = script.commandPosition;
                    access.transportCommand() = script.command;
                }
            }

            // Cleared each time, so the processor starts from a silent buffer and nothing of the
            // previous block is carried in.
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
        // The values of the globalEngine choice used by the cases below.
        constexpr float cloudEngine = 0.0f, elasticEngine = 1.0f, tapeEngine = 2.0f, grainEngine = 3.0f;
        const std::map<const char*, float> tape { { globalEngine, tapeEngine } };

        // std::map::insert keeps existing keys, so extra adds settings but never replaces the tape
        // engine: with ({ { tapeSpeed, 0.5f } }) yields { globalEngine 2, tapeSpeed 0.5 }.
        auto with = [&tape] (std::map<const char*, float> extra)
        {
            auto all = tape;
            all.insert (extra.begin(), extra.end());
            return all;
        };

        // A note, a retrigger over it, a release and a last note let go, for the engines' own envelopes.
        const std::map<int, BlockScript> notesAndReleases { { 0, noteOnAt (0, 60) }, { 20, noteOnAt (300, 64) },
                                                            { 40, noteOffAt (50, 64) }, { 55, noteOnAt (10, 67) },
                                                            { 65, noteOffAt (400, 67) } };

        // Every effect of the rack at work: the filter, drive, lo-fi, chorus, delay, reverb, the width
        // (SPACE widens the stereo image) and a mix short of all wet.
        const std::map<const char*, float> everyEffect {
            { filterEnabled, 1.0f }, { filterCutoff, 2500.0f }, { filterResonance, 2.0f }, { driveEnabled, 1.0f },
            { driveAmount, 0.4f }, { lofiEnabled, 1.0f }, { lofiBitDepth, 10.0f }, { lofiSampleRate, 16000.0f },
            { chorusEnabled, 1.0f }, { chorusMix, 0.5f }, { delayEnabled, 1.0f }, { delaySync, 0.0f }, { delayTime, 0.12f },
            { delayFeedback, 0.5f }, { delayMix, 0.4f }, { reverbEnabled, 1.0f }, { reverbMix, 0.4f }, { macroSpace, 0.8f },
            { globalMix, 0.85f } };

        // Each name is the key its hash is taken and looked up under, so renaming a case leaves it
        // with no recorded hash.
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
            { "grain notes and releases", { { globalEngine, grainEngine } }, 90, notesAndReleases },
            { "elastic notes and releases", { { globalEngine, elasticEngine } }, 90, notesAndReleases },
            { "cloud notes and releases, cached player", { { globalEngine, cloudEngine }, { cloudWindow, 0.0f } }, 90, notesAndReleases },
            { "cloud notes and releases, live engine", { { globalEngine, cloudEngine }, { cloudWindow, 0.0f } }, 90, notesAndReleases, false },
            { "every effect on, its tail at rest and woken", with (everyEffect), 560,
              { { 0, noteOnAt (0, 60) }, { 30, noteOffAt (0, 60) }, { 500, noteOnAt (200, 62) }, { 520, noteOffAt (0, 62) } } },
            { "effects switched and moved during notes", tape, 260,
              { { 0, noteOnAt (0, 60) },
                { 10, changeOf ({ { filterEnabled, 1.0f }, { filterMode, 1.0f }, { filterCutoff, 800.0f }, { driveEnabled, 1.0f } }) },
                { 20, changeOf ({ { filterMode, 2.0f }, { filterCutoff, 3000.0f }, { filterResonance, 6.0f }, { driveAmount, 0.9f } }) },
                { 30, changeOf ({ { delayEnabled, 1.0f }, { delayDivision, 4.0f }, { lofiEnabled, 1.0f }, { lofiBitDepth, 4.0f } }) },
                { 40, changeOf ({ { filterEnabled, 0.0f }, { reverbEnabled, 1.0f }, { chorusEnabled, 1.0f }, { globalMix, 0.5f } }) },
                { 50, changeOf ({ { delayDivision, 7.0f }, { reverbSize, 0.9f }, { reverbDamping, 0.2f }, { macroSpace, 1.0f } }) },
                { 60, noteOffAt (0, 60) },
                { 70, changeOf ({ { delayEnabled, 0.0f }, { driveEnabled, 0.0f }, { lofiSampleRate, 4000.0f } }) },
                { 90, noteOnAt (100, 55) },
                { 100, changeOf ({ { delayEnabled, 1.0f }, { reverbEnabled, 0.0f }, { chorusEnabled, 0.0f }, { globalMix, 1.0f } }) },
                { 120, noteOffAt (0, 55) },
                { 140, changeOf ({ { lofiEnabled, 0.0f }, { macroSpace, 0.0f } }) } } },
        };
    }

    /** The effects rack on its own, for what the processor never hands it: a mono buffer, the event
        sends, blocks longer than the prepared chunk and samples that are not finite. */
    struct RackCase
    {
        // Also the hash key for the rack cases.
        const char* name;
        int numChannels;
        // prepare receives preparedBlockSize while process receives blockSize: 100 against 1024 in
        // the third case feeds blocks ten times longer than prepared.
        int preparedBlockSize, blockSize, numBlocks;
        // Called before each block with the same settings object, so whatever it sets holds until
        // it is set again.
        std::function<void (int block, EffectSettings&)> script;
        // The values are placed inside each burst that fits whole before the end.
        bool nonFiniteInput = false; // a NaN and an infinity in every burst
    };

    /** Bursts of the stereo source with silence between them, so that the stages rest and wake. */
    juce::AudioBuffer<float> renderRack (const RackCase& rackCase, const SampleData& source)
    {
        // A lone rack with no processor around it, prepared at the shared sample rate.
        EffectsRack rack;
        rack.prepare (sampleRate, rackCase.preparedBlockSize);

        // A burst of 12000 samples (0.25 s) every 60000 (1.25 s): 300 blocks of 512 make 153600
        // samples, with bursts starting at 0, 60000 and 120000.
        constexpr int burstSamples = 12000, periodSamples = 60000;
        const auto total = rackCase.numBlocks * rackCase.blockSize;
        juce::AudioBuffer<float> audio (rackCase.numChannels, total);
        audio.clear();

        for (int start = 0; start < total; start += periodSamples)
        {
            // Each burst copies the source's first samples, one source channel per rack channel; a
            // mono case takes only the source's left channel.
            for (int ch = 0; ch < rackCase.numChannels; ++ch)
                audio.copyFrom (ch, start, source.audio, ch, 0, std::min (burstSamples, total - start));

            // For a mono case both the NaN and the infinity land on channel 0.
            if (rackCase.nonFiniteInput && start + burstSamples <= total)
            {
                audio.setSample (0, start + 3000, std::numeric_limits<float>::quiet_NaN());
                audio.setSample (rackCase.numChannels - 1, start + 7000, std::numeric_limits<float>::infinity());
            }
        }

        // Only the tempo is set, which a synced delay can follow.
        HostTransportSnapshot transport;
        transport.bpm = 120.0;
        EffectSettings settings;

        for (int b = 0; b < rackCase.numBlocks; ++b)
        {
            rackCase.script (b, settings);
            // A view onto the audio's own channel data, so the rack processes the whole render in
            // place and the function returns it processed.
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), rackCase.numChannels,
                                            b * rackCase.blockSize, rackCase.blockSize);
            rack.process (block, transport, settings);
        }

        return audio;
    }

    std::vector<RackCase> rackCases()
    {
        auto everyEffect = [] (EffectSettings& s)
        {
            // Switches every stage on at once and sets values away from the defaults; the cases
            // call it on their first block only.
            s.filterEnabled = s.driveEnabled = s.lofiEnabled = s.chorusEnabled = s.delayEnabled = s.reverbEnabled = true;
            s.filterCutoff = 3000.0f;
            s.driveAmount = 0.5f;
            s.lofiBitDepth = 8;
            s.lofiSampleRate = 11025.0f;
            s.delaySync = false;
            s.delayTime = 0.08f;
            s.mix = 0.7f;
            s.stereoWidth = 1.6f;
        };

        return {
            { "rack: mono, every effect", 1, 512, 512, 300, [everyEffect] (int b, EffectSettings& s)
              {
                  if (b == 0)
                      everyEffect (s);
              } },
            { "rack: event sends into switched-off delay and reverb", 2, 256, 256, 500, [] (int b, EffectSettings& s)
              {
                  // Only the send amounts change; delay and reverb are never switched on here. The
                  // delay send is open for blocks 40 to 119 and the reverb send for blocks 80 to
                  // 199.
                  s.delayEventAmount = b >= 40 && b < 120 ? 0.8f : 0.0f;
                  s.reverbEventAmount = b >= 80 && b < 200 ? 0.6f : 0.0f;
              } },
            { "rack: blocks longer than the chunk, settings moving", 2, 100, 1024, 150, [everyEffect] (int b, EffectSettings& s)
              {
                  if (b == 0)
                      everyEffect (s);

                  s.filterCutoff = 200.0f + 40.0f * (float) b;
                  // Cycles the filter mode through 0, 1 and 2, moving to the next every 30 blocks.
                  s.filterMode = (FilterMode) ((b / 30) % 3);
                  s.delayTime = b < 75 ? 0.08f : 0.3f;
                  // Sweeps the reverb size from 0 to 0.98 and back to 0 every 50 blocks.
                  s.reverbSize = (float) (b % 50) / 50.0f;
                  s.stereoWidth = b < 100 ? 1.6f : 0.3f;
                  s.chorusEnabled = b % 40 < 20;
              } },
            { "rack: samples that are not finite", 2, 512, 512, 200, [everyEffect] (int b, EffectSettings& s)
              {
                  if (b == 0)
                      everyEffect (s);

                  // Fully wet for the first 100 blocks, then half wet.
                  s.mix = b < 100 ? 1.0f : 0.5f;
              }, true },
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
    soundkit::GoldenHashes golden (goldenFile());

    auto check = [&] (const char* name, const juce::AudioBuffer<float>& audio)
    {
        SCOPED_TRACE (name);
        // A gtest ASSERT inside the lambda returns only from the lambda, so a render with
        // non-finite samples skips its hash while the remaining cases still run.
        ASSERT_EQ (soundkit::countNonFinite (audio), 0);
        // getMagnitude takes the peak over all channels, so a case that renders only silence fails
        // here.
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.01f) << "every case plays something";

        // The hash is taken under the case's name and then compared with the one recorded under
        // that same name.
        const auto hash = golden.take (name, audio);
        EXPECT_EQ (golden.recorded (name), hash);
    };

    for (const auto& renderCase : renderCases())
        check (renderCase.name, render (renderCase, source));

    for (const auto& rackCase : rackCases())
        check (rackCase.name, renderRack (rackCase, *source));

    // Runs after every case has been taken, so a rewrite holds the full set of hashes.
    ASSERT_TRUE (golden.rewriteIfAsked());
}
