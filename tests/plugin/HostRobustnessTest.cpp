#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/processor/PluginProcessor.h"
#include "plugin/BuiltVst3Fixture.h"
#include "support/FixtureFiles.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

// Drives the built bundle the way plug-in validators and hosts do, through the framework's own VST3
// hosting: every sample rate and block size a host may choose, blocks of 0 and 1 samples, MIDI
// storms, automation from another thread while audio runs, damaged state blobs, editor cycles and
// the bus layout queries. What is checked is what a host depends on: finite output, silence where
// nothing can sound, parameters that read back what was set, and an instance that keeps working.
namespace
{
    using tesseran::test::TemporaryFolder;

    constexpr double testRate = 48000.0;
    constexpr int testBlockSize = 512;

    // A continuous parameter restored from a state may move by the rounding of the plain value that
    // the state stores as a float.
    constexpr float continuousTolerance = 1.0e-4f;

    // Output never exceeds full scale at the default output gain: the safety stage bends every
    // sample below it.
    constexpr float fullScale = 1.0f;

    // A released voice and its effects are silent well within this (no effect is on by default).
    constexpr double settleSeconds = 0.3;
    constexpr double silentTailSeconds = 0.1;
    constexpr float silenceThreshold = 1.0e-5f;

    // The load of a small WAV on the plug-in's own thread finishes long before this.
    constexpr int sampleLoadTimeoutMs = 10000;

    //==============================================================================
    /** Non-finite samples and the peak over everything a host received. */
    struct OutputCheck
    {
        int nonFinite = 0;
        float peak = 0.0f;
        juce::int64 samples = 0;

        void add (const juce::AudioBuffer<float>& buffer)
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            {
                const auto* data = buffer.getReadPointer (channel);

                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    if (! std::isfinite (data[i]))
                        ++nonFinite;
                    else
                        peak = juce::jmax (peak, std::abs (data[i]));
                }
            }

            samples += buffer.getNumSamples();
        }
    };

    /** Stereo storage of the prepared maximum, handed to the host as blocks of any shorter length. */
    class BlockStorage
    {
    public:
        explicit BlockStorage (int maximumSamples) : storage (2, juce::jmax (1, maximumSamples)) {}

        juce::AudioBuffer<float> block (int numSamples)
        {
            if (numSamples > storage.getNumSamples())
                storage.setSize (2, numSamples);

            storage.clear();
            return { storage.getArrayOfWritePointers(), storage.getNumChannels(), numSamples };
        }

    private:
        juce::AudioBuffer<float> storage;
    };

    OutputCheck processOne (juce::AudioPluginInstance& instance, BlockStorage& storage, int numSamples,
                            juce::MidiBuffer& midi)
    {
        auto buffer = storage.block (numSamples);
        instance.processBlock (buffer, midi);
        OutputCheck check;
        check.add (buffer);
        return check;
    }

    void merge (OutputCheck& total, const OutputCheck& block)
    {
        total.nonFinite += block.nonFinite;
        total.peak = juce::jmax (total.peak, block.peak);
        total.samples += block.samples;
    }

    juce::MidiBuffer noteOnAt (int samplePosition, int note = 60, int channel = 1)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), samplePosition);
        return midi;
    }

    /** Runs blocks of all sizes up to the maximum, 0 and 1 among them, until at least minimumSamples
        have been heard; the first block carries `firstMidi`. */
    OutputCheck processVariedBlocks (juce::AudioPluginInstance& instance, int maximumBlockSize,
                                     juce::MidiBuffer firstMidi, juce::int64 minimumSamples)
    {
        const auto m = maximumBlockSize;
        const int pattern[] { m, 0, 1, m / 2, 7, m - 1, 0, 3, m, 1, 13, m / 3, m };

        BlockStorage storage (m);
        OutputCheck total;
        bool first = true;

        for (int round = 0; round < 2 || total.samples < minimumSamples; ++round)
        {
            for (auto size : pattern)
            {
                juce::MidiBuffer midi;

                if (first)
                    midi.swapWith (firstMidi);

                first = false;
                merge (total, processOne (instance, storage, juce::jlimit (0, m, size), midi));
            }
        }

        return total;
    }

    /** Sends a note now and then until the instance sounds: the sample that a state names loads on the
        plug-in's own thread, and a note that arrives before it is ready plays nothing. Each note gets
        a few hundred samples to be heard, since a voice fades in from silence. */
    bool waitUntilSounding (juce::AudioPluginInstance& instance, int blockSize)
    {
        constexpr int samplesPerNote = 512;
        BlockStorage storage (blockSize);
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) sampleLoadTimeoutMs;

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            auto midi = noteOnAt (0);

            for (int done = 0; done < samplesPerNote; done += blockSize)
            {
                if (processOne (instance, storage, blockSize, midi).peak > 0.0f)
                    return true;

                midi.clear();
            }

            juce::Thread::sleep (2);
        }

        return false;
    }

    /** Processes settleSeconds of plain blocks, the first carrying `firstMidi`, and returns the check
        of the last silentTailSeconds of them. */
    OutputCheck settle (juce::AudioPluginInstance& instance, int blockSize, double rate, juce::MidiBuffer firstMidi)
    {
        BlockStorage storage (blockSize);
        const auto total = (juce::int64) (settleSeconds * rate);
        const auto tailStart = total - (juce::int64) (silentTailSeconds * rate);
        OutputCheck tail;

        for (juce::int64 done = 0; done < total; done += blockSize)
        {
            auto block = processOne (instance, storage, blockSize, firstMidi);
            firstMidi.clear();

            if (done >= tailStart)
                merge (tail, block);
        }

        return tail;
    }

    juce::MidiBuffer eventsWithin (const juce::MidiBuffer& midi, int start, int length)
    {
        juce::MidiBuffer part;

        for (const auto event : midi)
            if (event.samplePosition >= start && event.samplePosition < start + length)
                part.addEvent (event.data, event.numBytes, event.samplePosition - start);

        return part;
    }

    juce::MidiBuffer allNotesAndSoundOff (int samplePosition)
    {
        juce::MidiBuffer midi;

        for (int channel = 1; channel <= 16; ++channel)
        {
            midi.addEvent (juce::MidiMessage::allNotesOff (channel), samplePosition);
            midi.addEvent (juce::MidiMessage::allSoundOff (channel), samplePosition);
        }

        return midi;
    }

    //==============================================================================
    /** The framework's host keeps a VST3 state as XML holding the component's and the controller's
        own streams; a damaged component stream must be put inside it to reach the plug-in. */
    juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& component)
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (state, blob);
        return blob;
    }

    juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());

        return component;
    }

    /** The framework's VST3 wrapper ends every component stream with a trailer of its own: a zero word,
        its private data (a value tree holding the bypass), that data's 64-bit size and this marker. */
    constexpr const char* wrapperMarker = "JUCEPrivateData";
    constexpr size_t wrapperMarkerBytes = 15;
    constexpr size_t wrapperTrailerBytes = 2 * sizeof (juce::uint64) + wrapperMarkerBytes;

    /** A component stream cut where the wrapper joined it: the plug-in's own state and the wrapper's
        private data. Both are empty when the stream does not end as the wrapper ends it. */
    struct ComponentParts
    {
        juce::MemoryBlock pluginState, privateData;
    };

    ComponentParts splitComponentState (const juce::MemoryBlock& component)
    {
        const auto* bytes = static_cast<const char*> (component.getData());
        const auto size = component.getSize();

        if (size < wrapperTrailerBytes || std::memcmp (bytes + size - wrapperMarkerBytes, wrapperMarker, wrapperMarkerBytes) != 0)
            return {};

        const auto sizeOffset = size - wrapperMarkerBytes - sizeof (juce::uint64);
        const auto privateSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + sizeOffset);

        if (privateSize > size - wrapperTrailerBytes)
            return {};

        const auto privateOffset = sizeOffset - (size_t) privateSize;
        const auto pluginSize = privateOffset - sizeof (juce::uint64);
        return { { bytes, pluginSize }, { bytes + privateOffset, (size_t) privateSize } };
    }

    /** A component stream joined as the wrapper joins one; `declaredSize` stands in for the private
        data's own size when given. */
    juce::MemoryBlock joinComponentState (const juce::MemoryBlock& pluginState, const juce::MemoryBlock& privateData,
                                          std::optional<juce::uint64> declaredSize = {})
    {
        juce::MemoryOutputStream stream;
        stream.write (pluginState.getData(), pluginState.getSize());
        stream.writeInt64 (0);
        stream.write (privateData.getData(), privateData.getSize());
        stream.writeInt64 ((juce::int64) declaredSize.value_or (privateData.getSize()));
        stream.write (wrapperMarker, wrapperMarkerBytes);
        return stream.getMemoryBlock();
    }

    /** One block without MIDI: parameter values reach the plug-in's processor with the next block, as
        they do in a host. */
    OutputCheck processEmptyBlock (juce::AudioPluginInstance& instance)
    {
        BlockStorage storage (testBlockSize);
        juce::MidiBuffer midi;
        return processOne (instance, storage, testBlockSize, midi);
    }

    juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock blob;
        instance.getStateInformation (blob);
        return blob;
    }

    void load (juce::AudioPluginInstance& instance, const juce::MemoryBlock& blob)
    {
        instance.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    /** A host state that names a generated WAV, written by the instrument's own code, so that the hosted
        instance loads the sample itself, as it does when a host reopens a project. */
    juce::MemoryBlock hostStateNamingSample (const juce::File& wav)
    {
        TesseranAudioProcessor source (false);
        auto& document = source.getSampleDocument();
        document.loadFile (wav);

        for (int waited = 0; document.getStatus() == tesseran::SampleStatus::loading && waited < sampleLoadTimeoutMs; waited += 5)
            juce::Thread::sleep (5);

        if (document.getStatus() != tesseran::SampleStatus::ready)
            return {};

        juce::MemoryBlock component;
        source.getStateInformation (component);
        return hostStateWithComponent (component);
    }

    //==============================================================================
    std::vector<juce::AudioProcessorParameter*> automatableParameters (juce::AudioPluginInstance& instance,
                                                                       bool includeBypass = false)
    {
        std::vector<juce::AudioProcessorParameter*> result;

        for (auto* parameter : instance.getParameters())
            if (parameter->isAutomatable() && (includeBypass || parameter->getName (100) != "Bypass"))
                result.push_back (parameter);

        return result;
    }

    /** Every parameter to a random normalised value, as a validator's automation does. */
    std::vector<float> setRandomValues (const std::vector<juce::AudioProcessorParameter*>& parameters, juce::Random& random)
    {
        std::vector<float> values;

        for (auto* parameter : parameters)
        {
            values.push_back (random.nextFloat());
            parameter->setValueNotifyingHost (values.back());
        }

        return values;
    }

    /** The plug-in snaps a stepped value (choice, bool, int, a float with an interval) to its step, and
        the host, which sees only choices and bools as stepped, reads the snapped value back: such a
        value matches when its text does. A continuous one may move by the rounding of its stored
        plain value. */
    bool sameValue (juce::AudioProcessorParameter& parameter, float expected, float actual)
    {
        return std::abs (expected - actual) <= continuousTolerance
            || parameter.getText (expected, 1024) == parameter.getText (actual, 1024);
    }

    /** The parameters that differ from `expected`, described for the failure message; empty when all match. */
    juce::StringArray differences (const std::vector<juce::AudioProcessorParameter*>& parameters,
                                   const std::vector<float>& expected)
    {
        juce::StringArray different;

        for (size_t i = 0; i < parameters.size(); ++i)
        {
            auto& parameter = *parameters[i];
            const auto actual = parameter.getValue();

            if (! sameValue (parameter, expected[i], actual))
                different.add (parameter.getName (100) + ": expected " + juce::String (expected[i], 7) + " ("
                               + parameter.getText (expected[i], 100) + "), got " + juce::String (actual, 7)
                               + " (" + parameter.getText (actual, 100) + ")");
        }

        return different;
    }

    std::string describe (const juce::StringArray& lines)
    {
        constexpr int shownLines = 12;
        juce::StringArray shown;

        for (int i = 0; i < juce::jmin (shownLines, lines.size()); ++i)
            shown.add (lines[i]);

        if (lines.size() > shownLines)
            shown.add ("... and " + juce::String (lines.size() - shownLines) + " more");

        return shown.joinIntoString ("\n").toStdString();
    }

    //==============================================================================
    /** Processes blocks on a thread of its own, as a host's audio thread does, until stopped. */
    class AudioThread
    {
    public:
        AudioThread (juce::AudioPluginInstance& instanceToRun, int blockSizeToUse)
            : instance (instanceToRun), blockSize (blockSizeToUse), thread ([this] { run(); })
        {
        }

        ~AudioThread() { stop(); }

        void stop()
        {
            keepRunning.store (false);

            if (thread.joinable())
                thread.join();
        }

        /** Waits (briefly) until this many more blocks have gone through, so that what the test
            thread set has reached the plug-in. */
        void waitForBlocks (int count) const
        {
            const auto target = blocksDone.load() + count;

            for (int waited = 0; blocksDone.load() < target && waited < 5000; ++waited)
                juce::Thread::sleep (1);
        }

        int getBlocksDone() const noexcept { return blocksDone.load(); }
        int getNonFinite() const noexcept { return nonFinite.load(); }

    private:
        void run()
        {
            BlockStorage storage (blockSize);

            for (int block = 0; keepRunning.load(); ++block)
            {
                // A note now and then, released by the next one's note-off, keeps a voice sounding.
                juce::MidiBuffer midi;

                if (block % 32 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1 + block % 16, 48 + block % 24, (juce::uint8) 110), 0);

                if (block % 32 == 31)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), blockSize - 1);

                const auto check = processOne (instance, storage, blockSize, midi);
                nonFinite.fetch_add (check.nonFinite);
                blocksDone.fetch_add (1);
            }
        }

        juce::AudioPluginInstance& instance;
        const int blockSize;
        std::atomic<bool> keepRunning { true };
        std::atomic<int> blocksDone { 0 };
        std::atomic<int> nonFinite { 0 };
        std::thread thread;
    };

    //==============================================================================
    struct HostRobustness : BuiltVst3Fixture
    {
        /** A prepared instance that has loaded the sample a state names and sounds. */
        std::unique_ptr<juce::AudioPluginInstance> createSoundingInstance (const juce::MemoryBlock& sampleState,
                                                                           int blockSize = testBlockSize)
        {
            auto instance = createInstance (testRate, blockSize);

            if (instance == nullptr)
                return {};

            instance->prepareToPlay (testRate, blockSize);
            load (*instance, sampleState);

            if (! waitUntilSounding (*instance, blockSize))
            {
                ADD_FAILURE() << "the hosted instance never sounded with the sample its state names";
                return {};
            }

            return instance;
        }

        /** A stereo noise WAV: loud from its first sample, so a started voice is heard at once. */
        juce::MemoryBlock makeSampleState()
        {
            const auto wav = tesseran::test::writeFixtureWav (folder, "source.wav",
                                                              tesseran::test::makeNoise (2, 24000, 7, 0.5f), testRate);
            EXPECT_TRUE (wav.existsAsFile());
            auto state = hostStateNamingSample (wav);
            EXPECT_GT (state.getSize(), 0u) << "the instrument's own code could not load the fixture";
            return state;
        }

        /** A prepared instance that has held two states of random parameter values, P and then Q. */
        struct TwoStates
        {
            std::unique_ptr<juce::AudioPluginInstance> instance;
            std::vector<juce::AudioProcessorParameter*> parameters;
            std::vector<float> valuesP, valuesQ;
            juce::MemoryBlock stateP, stateQ;
        };

        TwoStates createInstanceWithTwoStates (juce::Random& random)
        {
            TwoStates made;
            made.instance = createInstance();

            if (made.instance == nullptr)
                return made;

            auto& instance = *made.instance;
            instance.prepareToPlay (testRate, testBlockSize);
            made.parameters = automatableParameters (instance);

            made.valuesP = setRandomValues (made.parameters, random);
            processEmptyBlock (instance);
            made.stateP = stateOf (instance);

            made.valuesQ = setRandomValues (made.parameters, random);
            processEmptyBlock (instance);
            made.stateQ = stateOf (instance);
            return made;
        }

        TemporaryFolder folder;
    };
} // namespace

//==============================================================================
TEST_F (HostRobustness, ProcessesEveryRateAndBlockSizeWithBlocksOfAnyLength)
{
    const double rates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    const int maximumBlockSizes[] { 1, 16, 64, 512, 4096, 8192 };
    constexpr juce::int64 minimumSamplesPerRun = 4096;

    const auto sampleState = makeSampleState();
    ASSERT_GT (sampleState.getSize(), 0u);

    for (auto rate : rates)
    {
        SCOPED_TRACE ("sample rate " + std::to_string (rate));
        auto instance = createInstance (rate, testBlockSize);
        ASSERT_NE (instance, nullptr);

        // Some hosts release an instance they never prepared.
        instance->releaseResources();

        // Without a sample nothing can sound, whatever the block.
        for (auto maximum : maximumBlockSizes)
        {
            SCOPED_TRACE ("no sample, maximum block " + std::to_string (maximum));
            instance->prepareToPlay (rate, maximum);
            EXPECT_EQ (instance->getLatencySamples(), 0);

            const auto check = processVariedBlocks (*instance, maximum, noteOnAt (0), minimumSamplesPerRun);
            EXPECT_EQ (check.nonFinite, 0);
            EXPECT_EQ (check.peak, 0.0f);
            instance->releaseResources();
        }

        instance->prepareToPlay (rate, testBlockSize);
        load (*instance, sampleState);
        ASSERT_TRUE (waitUntilSounding (*instance, testBlockSize));
        instance->releaseResources();

        // With the sample a held note sounds through every block pattern. (No block goes above the
        // prepared maximum: VST3 forbids it, and the framework's wrapper would write past the end of
        // its own scratch buffer before the plug-in could cut the block up.)
        for (auto maximum : maximumBlockSizes)
        {
            SCOPED_TRACE ("with a sample, maximum block " + std::to_string (maximum));
            instance->prepareToPlay (rate, maximum);

            const auto check = processVariedBlocks (*instance, maximum, noteOnAt (0), minimumSamplesPerRun);
            EXPECT_EQ (check.nonFinite, 0);
            EXPECT_GT (check.peak, 0.0f);
            EXPECT_LE (check.peak, fullScale);
            instance->releaseResources();
        }
    }
}

TEST_F (HostRobustness, SurvivesMidiStormsAndFallsSilentAfterAllNotesOff)
{
    using Fill = std::function<void (juce::MidiBuffer&, int numSamples, juce::Random&)>;

    struct MidiCase
    {
        const char* name;
        Fill fill;
    };

    const MidiCase cases[] {
        { "hundreds of notes on every channel", [] (juce::MidiBuffer& midi, int numSamples, juce::Random& random)
          {
              for (int i = 0; i < 300; ++i)
              {
                  const auto channel = 1 + random.nextInt (16);
                  const auto note = random.nextInt (128);
                  const auto position = i == 0 ? 0 : (i == 1 ? numSamples - 1 : random.nextInt (numSamples));

                  if (random.nextBool())
                      midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) random.nextInt (128)), position);
                  else
                      midi.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) random.nextInt (128)), position);
              }
          } },
        { "all notes off and all sound off between notes", [] (juce::MidiBuffer& midi, int numSamples, juce::Random& random)
          {
              for (int channel = 1; channel <= 16; ++channel)
              {
                  midi.addEvent (juce::MidiMessage::noteOn (channel, 36 + random.nextInt (48), (juce::uint8) 127), 0);
                  midi.addEvent (juce::MidiMessage::controllerEvent (channel, random.nextBool() ? 120 : 123, 0),
                                 random.nextInt (numSamples));
              }
          } },
        { "pitch bend, controllers, pressure and program changes", [] (juce::MidiBuffer& midi, int numSamples, juce::Random& random)
          {
              midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

              for (int i = 0; i < 200; ++i)
              {
                  const auto channel = 1 + random.nextInt (16);
                  const auto position = random.nextInt (numSamples);

                  switch (i % 5)
                  {
                      case 0:  midi.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), position); break;
                      case 1:  midi.addEvent (juce::MidiMessage::controllerEvent (channel, random.nextInt (120), random.nextInt (128)), position); break;
                      case 2:  midi.addEvent (juce::MidiMessage::channelPressureChange (channel, random.nextInt (128)), position); break;
                      case 3:  midi.addEvent (juce::MidiMessage::aftertouchChange (channel, random.nextInt (128), random.nextInt (128)), position); break;
                      default: midi.addEvent (juce::MidiMessage::programChange (channel, random.nextInt (128)), position); break;
                  }
              }
          } },
        { "SysEx, short and long", [] (juce::MidiBuffer& midi, int numSamples, juce::Random& random)
          {
              std::vector<juce::uint8> data (4096);

              for (auto& byte : data)
                  byte = (juce::uint8) random.nextInt (128);

              midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
              midi.addEvent (juce::MidiMessage::createSysExMessage (data.data(), 3), random.nextInt (numSamples));
              midi.addEvent (juce::MidiMessage::createSysExMessage (data.data(), (int) data.size()), numSamples - 1);
          } },
        { "every event at the block's last sample", [] (juce::MidiBuffer& midi, int numSamples, juce::Random& random)
          {
              const auto last = numSamples - 1;
              const auto note = 40 + random.nextInt (40);
              midi.addEvent (juce::MidiMessage::noteOff (1, note - 1), last);
              midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), last);
              midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), last);
              midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, random.nextInt (128)), last);
          } },
    };

    const auto sampleState = makeSampleState();
    ASSERT_GT (sampleState.getSize(), 0u);

    for (auto blockSize : { 1, testBlockSize })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        auto instance = createSoundingInstance (sampleState, blockSize);
        ASSERT_NE (instance, nullptr);

        juce::Random random (0x51d1);
        BlockStorage storage (blockSize);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            OutputCheck check;

            // The storm is written for stretches of testBlockSize samples and handed over in blocks
            // of the size under test, each with the events that fall inside it, as a host does.
            for (int period = 0; period < 20; ++period)
            {
                juce::MidiBuffer periodMidi;
                c.fill (periodMidi, testBlockSize, random);

                for (int start = 0; start < testBlockSize; start += blockSize)
                {
                    auto midi = eventsWithin (periodMidi, start, blockSize);
                    merge (check, processOne (*instance, storage, blockSize, midi));
                }
            }

            EXPECT_EQ (check.nonFinite, 0);
            EXPECT_GT (check.peak, 0.0f) << "nothing sounded";
            EXPECT_LE (check.peak, fullScale);

            // All notes off and all sound off on every channel, at the block's last sample, end
            // whatever the storm left sounding.
            const auto tail = settle (*instance, blockSize, testRate, allNotesAndSoundOff (blockSize - 1));
            EXPECT_EQ (tail.nonFinite, 0);
            EXPECT_LT (tail.peak, silenceThreshold) << "still sounding after all notes off";
        }

        instance->releaseResources();
    }
}

TEST_F (HostRobustness, TakesAutomationOfEveryParameterWhileAudioRuns)
{
    const auto sampleState = makeSampleState();
    ASSERT_GT (sampleState.getSize(), 0u);
    auto instance = createSoundingInstance (sampleState, 256);
    ASSERT_NE (instance, nullptr);

    const auto parameters = automatableParameters (*instance);
    ASSERT_FALSE (parameters.empty());

    juce::Random random (0xa070);
    std::vector<float> lastSet (parameters.size());
    juce::StringArray notReadBack, lostInSavedState;
    constexpr int rounds = 12;

    {
        AudioThread audio (*instance, 256);

        for (int round = 0; round < rounds; ++round)
        {
            for (size_t i = 0; i < parameters.size(); ++i)
            {
                // Both ends of every range first, then random values.
                const auto value = round == 0 ? 0.0f : (round == 1 ? 1.0f : random.nextFloat());
                parameters[i]->setValueNotifyingHost (value);
                lastSet[i] = value;

                if (parameters[i]->getValue() != value)
                    notReadBack.add (parameters[i]->getName (100) + " set to " + juce::String (value, 7)
                                     + " reads " + juce::String (parameters[i]->getValue(), 7));
            }

            audio.waitForBlocks (2);

            // A host saves its project, and reloads a state, while audio runs.
            if (round % 4 == 3)
            {
                const auto saved = stateOf (*instance);
                load (*instance, saved);
                lostInSavedState.addArray (differences (parameters, lastSet));
                audio.waitForBlocks (2);
            }
        }

        audio.stop();
        EXPECT_GT (audio.getBlocksDone(), rounds * 2);
        EXPECT_EQ (audio.getNonFinite(), 0);
    }

    EXPECT_TRUE (notReadBack.isEmpty()) << describe (notReadBack);
    EXPECT_TRUE (lostInSavedState.isEmpty()) << describe (lostInSavedState);

    // The plug-in itself holds the last values: a fresh instance loading its state reads them.
    auto fresh = createInstance();
    ASSERT_NE (fresh, nullptr);
    load (*fresh, stateOf (*instance));
    const auto freshParameters = automatableParameters (*fresh);
    ASSERT_EQ (freshParameters.size(), parameters.size());
    const auto different = differences (freshParameters, lastSet);
    EXPECT_TRUE (different.isEmpty()) << describe (different);

    instance->releaseResources();
}

namespace
{
    /** Every automatable parameter (the bypass too) at both ends, its middle, its default and random
        values: the text a host shows, the value that text parses to, and that value's own text. */
    struct TextRoundTrip
    {
        juce::AudioProcessorParameter* parameter;
        float value, parsed;
        juce::String text, parsedText;

        juce::String describe() const
        {
            return parameter->getName (100) + " at " + juce::String (value, 7) + ": \"" + text + "\" parses to "
                 + juce::String (parsed, 7) + ", shown as \"" + parsedText + "\"";
        }
    };

    std::vector<TextRoundTrip> textRoundTrips (juce::AudioPluginInstance& instance)
    {
        constexpr int randomValuesPerParameter = 24;
        juce::Random random (0x7e47);
        std::vector<TextRoundTrip> trips;

        for (auto* parameter : automatableParameters (instance, true))
        {
            std::vector<float> values { 0.0f, 1.0f, 0.5f, parameter->getDefaultValue() };

            for (int i = 0; i < randomValuesPerParameter; ++i)
                values.push_back (random.nextFloat());

            for (auto value : values)
            {
                TextRoundTrip trip { parameter, value, 0.0f, parameter->getText (value, 1024), {} };
                trip.parsed = parameter->getValueForText (trip.text);
                trip.parsedText = parameter->getText (trip.parsed, 1024);
                trips.push_back (trip);
            }
        }

        return trips;
    }
}

TEST_F (HostRobustness, ParameterTextsParseBackToTheirValues)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    juce::StringArray failures;

    for (const auto& trip : textRoundTrips (*instance))
        if (trip.text.isEmpty() || ! std::isfinite (trip.parsed) || trip.parsed < 0.0f || trip.parsed > 1.0f
            || ! sameValue (*trip.parameter, trip.value, trip.parsed))
            failures.add (trip.describe());

    EXPECT_TRUE (failures.isEmpty()) << failures.size() << " failures\n" << describe (failures);
}

// A value typed in as shown must show the same text again. Continuous parameters show seven
// decimals, more digits than a float holds once the range is not 0 to 1 or is skewed, so the last
// digits of some values change between the text and its parsed value (for example "Grain Size"
// "49.0309677" parses to a value shown as "49.0309753"). Disabled until the plug-in shows fewer digits.
TEST_F (HostRobustness, ParameterTextsParseBackToTheSameText)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    juce::StringArray mismatches;

    for (const auto& trip : textRoundTrips (*instance))
        if (trip.parsedText != trip.text)
            mismatches.add (trip.describe());

    EXPECT_TRUE (mismatches.isEmpty()) << mismatches.size() << " mismatches\n" << describe (mismatches);
}

TEST_F (HostRobustness, RestoresItsStateAndShrugsOffDamagedBlobs)
{
    juce::Random random (0x57a7);
    const auto [instance, parameters, valuesP, valuesQ, stateP, stateQ] = createInstanceWithTwoStates (random);
    ASSERT_NE (instance, nullptr);

    load (*instance, stateP);
    auto different = differences (parameters, valuesP);
    EXPECT_TRUE (different.isEmpty()) << "reloaded into the same instance\n" << describe (different);

    // A state carried to a fresh instance, and from that one to a third, keeps every value.
    {
        auto second = createInstance();
        ASSERT_NE (second, nullptr);
        load (*second, stateP);
        different = differences (automatableParameters (*second), valuesP);
        EXPECT_TRUE (different.isEmpty()) << "loaded into a fresh instance\n" << describe (different);

        auto third = createInstance();
        ASSERT_NE (third, nullptr);
        load (*third, stateOf (*second));
        different = differences (automatableParameters (*third), valuesP);
        EXPECT_TRUE (different.isEmpty()) << "passed on to a third instance\n" << describe (different);
    }

    // Damaged blobs. The plug-in must apply a blob whole or not at all: after each one the instance
    // holds either every value it had (P) or every value of the state the blob was cut from (Q).
    const auto componentQ = componentStateOf (stateQ);
    ASSERT_GT (componentQ.getSize(), 64u);

    auto randomBytes = [&random] (size_t size)
    {
        juce::MemoryBlock block (size);

        for (size_t i = 0; i < size; ++i)
            static_cast<juce::uint8*> (block.getData())[i] = (juce::uint8) random.nextInt (256);

        return block;
    };

    auto prefix = [] (const juce::MemoryBlock& block, size_t size)
    {
        return juce::MemoryBlock (block.getData(), juce::jmin (size, block.getSize()));
    };

    struct Damaged
    {
        juce::String name;
        juce::MemoryBlock blob;
        bool mayApplyQ;
    };

    std::vector<Damaged> blobs;
    blobs.push_back ({ "garbage instead of the host's blob", randomBytes (4096), false });
    blobs.push_back ({ "the host's blob cut in half", prefix (stateQ, stateQ.getSize() / 2), false });

    for (size_t size : { (size_t) 1, (size_t) 3, (size_t) 8, (size_t) 64, (size_t) 4096, (size_t) 1 << 20 })
        blobs.push_back ({ "a component stream of " + juce::String ((int) size) + " random bytes",
                           hostStateWithComponent (randomBytes (size)), false });

    const auto n = componentQ.getSize();

    for (size_t size : { (size_t) 0, (size_t) 1, (size_t) 2, (size_t) 4, (size_t) 8, (size_t) 16, (size_t) 64,
                         n / 4, n / 2, 3 * n / 4, n - 64, n - 16, n - 1 })
        blobs.push_back ({ "the component stream cut to " + juce::String ((int) size) + " of " + juce::String ((int) n) + " bytes",
                           hostStateWithComponent (prefix (componentQ, size)), true });

    for (const auto& damaged : blobs)
    {
        SCOPED_TRACE (damaged.name.toStdString());
        load (*instance, stateP);
        load (*instance, damaged.blob);

        const auto keptP = differences (parameters, valuesP);
        const auto tookQ = differences (parameters, valuesQ);
        EXPECT_TRUE (keptP.isEmpty() || (damaged.mayApplyQ && tookQ.isEmpty()))
            << "partly applied\n" << describe (keptP);

        const auto check = processEmptyBlock (*instance);
        EXPECT_EQ (check.nonFinite, 0);
    }

    // Single flipped bits may leave a readable state with one changed value; they must not crash,
    // and the instance keeps working.
    for (int i = 0; i < 64; ++i)
    {
        auto flipped = componentQ;
        static_cast<juce::uint8*> (flipped.getData())[random.nextInt ((int) n)] ^= (juce::uint8) (1 << random.nextInt (8));
        load (*instance, hostStateWithComponent (flipped));
        EXPECT_EQ (processEmptyBlock (*instance).nonFinite, 0);
    }

    load (*instance, stateP);
    different = differences (parameters, valuesP);
    EXPECT_TRUE (different.isEmpty()) << "a good state after the damaged ones\n" << describe (different);
    EXPECT_GT (stateOf (*instance).getSize(), 0u);

    instance->releaseResources();
}

// The framework's VST3 wrapper ends the state it gives the host with data of its own (the bypass),
// then that data's 64-bit size and a marker text. A host project damaged in that size must be refused
// as a whole; the wrapper must not read from wherever the size points.
TEST_F (HostRobustness, RefusesAStateWhoseWrapperDataSizeIsDamaged)
{
    juce::Random random (0x5123);
    const auto [instance, parameters, valuesP, valuesQ, stateP, stateQ] = createInstanceWithTwoStates (random);
    ASSERT_NE (instance, nullptr);

    const auto componentQ = componentStateOf (stateQ);
    const auto partsQ = splitComponentState (componentQ);
    ASSERT_GT (partsQ.pluginState.getSize(), 0u) << "the wrapper's trailer was not found";
    ASSERT_EQ (joinComponentState (partsQ.pluginState, partsQ.privateData), componentQ);

    // Undamaged, the same component state is applied.
    load (*instance, stateP);
    load (*instance, hostStateWithComponent (componentQ));
    auto different = differences (parameters, valuesQ);
    ASSERT_TRUE (different.isEmpty()) << "the undamaged state\n" << describe (different);

    const auto storedSize = (juce::uint64) partsQ.privateData.getSize();
    const auto largestFittingSize = (juce::uint64) (componentQ.getSize() - wrapperTrailerBytes);

    struct Damage
    {
        juce::String what;
        juce::uint64 size;
    };

    std::vector<Damage> damages { { "every bit set", ~juce::uint64 {} },
                                  { "the whole state's length", (juce::uint64) componentQ.getSize() } };

    for (int bit : { 20, 31, 32, 40, 48, 56, 63 })
        damages.push_back ({ "bit " + juce::String (bit) + " flipped", storedSize ^ (juce::uint64 { 1 } << bit) });

    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.what.toStdString());
        ASSERT_GT (damage.size, largestFittingSize) << "a size that fits the state";

        load (*instance, stateP);
        load (*instance, hostStateWithComponent (joinComponentState (partsQ.pluginState, partsQ.privateData, damage.size)));

        different = differences (parameters, valuesP);
        EXPECT_TRUE (different.isEmpty()) << "not refused\n" << describe (different);
        EXPECT_EQ (processEmptyBlock (*instance).nonFinite, 0);
    }

    instance->releaseResources();
}

namespace
{
    /** The wrapper's bypass: the host sees it as a parameter of the plug-in's, and the wrapper keeps it
        in its private data. */
    bool isBypassed (juce::AudioPluginInstance& instance)
    {
        return instance.getBypassParameter()->getValue() >= 0.5f;
    }

    void setBypassed (juce::AudioPluginInstance& instance, bool bypassed)
    {
        instance.getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
        processEmptyBlock (instance);
    }

    juce::MemoryBlock streamOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);
        return stream.getMemoryBlock();
    }

    /** The private data the wrapper writes: one tree holding the bypass. Given a size, a text property
        that the wrapper ignores pads it to that size, or to one byte more at the few sizes where the
        field holding the text's length grows by a byte. */
    juce::MemoryBlock wrapperPrivateData (bool bypassed, size_t paddedBytes = 0)
    {
        juce::ValueTree tree (wrapperMarker);
        tree.setProperty ("Bypass", bypassed, nullptr);
        auto stream = streamOf (tree);

        for (int padding = 0; stream.getSize() < paddedBytes; ++padding)
        {
            tree.setProperty ("padding", juce::String::repeatedString ("x", padding), nullptr);
            stream = streamOf (tree);
        }

        return stream;
    }

    // Private data that the framework's own value-tree reader does not survive. It recurses once per
    // level of nesting, and trusts every count it reads, whether or not the bytes hold that many items.

    juce::MemoryBlock nestedTrees (int levels)
    {
        juce::MemoryOutputStream stream;

        for (int level = 0; level < levels; ++level)
        {
            stream.writeString ("n");
            stream.writeCompressedInt (0);                          // properties
            stream.writeCompressedInt (level + 1 < levels ? 1 : 0); // children
        }

        return stream.getMemoryBlock();
    }

    juce::MemoryBlock treeClaimingProperties (int count)
    {
        juce::MemoryOutputStream stream;
        stream.writeString (wrapperMarker);
        stream.writeCompressedInt (count);
        return stream.getMemoryBlock();
    }

    /** A bypass value that is an array claiming `count` elements and holding none. */
    juce::MemoryBlock bypassArrayClaimingElements (int count)
    {
        constexpr juce::uint8 varArrayMarker = 7; // juce::var's binary form

        juce::MemoryOutputStream value;
        value.writeByte ((char) varArrayMarker);
        value.writeCompressedInt (count);

        juce::MemoryOutputStream stream;
        stream.writeString (wrapperMarker);
        stream.writeCompressedInt (1);
        stream.writeString ("Bypass");
        stream.writeCompressedInt ((int) value.getDataSize());
        stream.write (value.getData(), value.getDataSize());
        stream.writeCompressedInt (0);
        return stream.getMemoryBlock();
    }
} // namespace

TEST_F (HostRobustness, KeepsTheWrapperBypassThroughItsState)
{
    juce::Random random (0xb1a5);
    const auto [instance, parameters, valuesP, valuesQ, stateP, stateQ] = createInstanceWithTwoStates (random);
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (instance->getBypassParameter(), nullptr);

    for (const auto bypassed : { true, false })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "not bypassed");
        setBypassed (*instance, bypassed);
        const auto state = stateOf (*instance);

        // The private data is exactly the tree that the boundary and hostile cases below stand in for.
        const auto parts = splitComponentState (componentStateOf (state));
        EXPECT_EQ (parts.privateData, wrapperPrivateData (bypassed)) << parts.privateData.getSize() << " bytes";

        auto fresh = createInstance();
        ASSERT_NE (fresh, nullptr);
        fresh->prepareToPlay (testRate, testBlockSize);
        setBypassed (*fresh, ! bypassed);

        load (*fresh, state);
        EXPECT_EQ (isBypassed (*fresh), bypassed);
        const auto different = differences (automatableParameters (*fresh), valuesQ);
        EXPECT_TRUE (different.isEmpty()) << describe (different);
        fresh->releaseResources();
    }

    instance->releaseResources();
}

// A host project whose wrapper data was crafted to exhaust the framework's reader (its stack, the
// host's thread, its memory) is refused as a whole and quickly: the instance keeps every value it had,
// the bypass among them, and takes the next good state.
TEST_F (HostRobustness, RefusesHostileWrapperDataAndKeepsItsState)
{
    constexpr int manyLevels = 50000;
    constexpr int largestCount = std::numeric_limits<int>::max();

    juce::Random random (0x4057);
    const auto [instance, parameters, valuesP, valuesQ, stateP, stateQ] = createInstanceWithTwoStates (random);
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (instance->getBypassParameter(), nullptr);

    const auto partsQ = splitComponentState (componentStateOf (stateQ));
    ASSERT_GT (partsQ.pluginState.getSize(), 0u) << "the wrapper's trailer was not found";

    struct Hostile
    {
        const char* what;
        juce::MemoryBlock privateData;
    };

    const Hostile hostiles[] { { "50,000 nested trees", nestedTrees (manyLevels) },
                               { "a tree claiming 2^31-1 properties", treeClaimingProperties (largestCount) },
                               { "a bypass array claiming 2^31-1 elements", bypassArrayClaimingElements (largestCount) } };

    for (const auto& hostile : hostiles)
    {
        SCOPED_TRACE (hostile.what);
        load (*instance, stateP);
        setBypassed (*instance, true);

        load (*instance, hostStateWithComponent (joinComponentState (partsQ.pluginState, hostile.privateData)));

        auto different = differences (parameters, valuesP);
        EXPECT_TRUE (different.isEmpty()) << "not refused\n" << describe (different);
        EXPECT_TRUE (isBypassed (*instance));
        EXPECT_EQ (processEmptyBlock (*instance).nonFinite, 0);

        load (*instance, stateQ);
        different = differences (parameters, valuesQ);
        EXPECT_TRUE (different.isEmpty()) << "a good state after the hostile one\n" << describe (different);
        EXPECT_FALSE (isBypassed (*instance));
    }

    instance->releaseResources();
}

// The wrapper reads its private data only where its declared size fits in the stream, and only up to
// a size of 1 KiB, which is over thirty times what it writes; one byte past either is refused whole.
TEST_F (HostRobustness, ChecksTheWrapperDataSizeAtItsBoundaries)
{
    constexpr size_t largestPrivateDataBytes = 1024;

    juce::Random random (0xb0d7);
    const auto [instance, parameters, valuesP, valuesQ, stateP, stateQ] = createInstanceWithTwoStates (random);
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (instance->getBypassParameter(), nullptr);

    const auto pluginStateQ = splitComponentState (componentStateOf (stateQ)).pluginState;
    ASSERT_GT (pluginStateQ.getSize(), 0u) << "the wrapper's trailer was not found";

    const auto notBypassed = wrapperPrivateData (false);
    const auto largest = wrapperPrivateData (false, largestPrivateDataBytes);
    const auto tooLarge = wrapperPrivateData (false, largestPrivateDataBytes + 1);
    ASSERT_EQ (largest.getSize(), largestPrivateDataBytes);
    ASSERT_EQ (tooLarge.getSize(), largestPrivateDataBytes + 1);

    struct Boundary
    {
        const char* what;
        juce::MemoryBlock component;
        bool accepted;
        const std::vector<float>& valuesAfter; // the plug-in's state after the stream (P when refused or absent)
    };

    // The first two streams hold nothing but the wrapper's trailer, so their private data's size just
    // fits when it is the whole stream's, and the plug-in's own state is left alone.
    const Boundary boundaries[] {
        { "a size that just fits the stream", joinComponentState ({}, notBypassed), true, valuesP },
        { "a size one byte past the stream",
          joinComponentState ({}, notBypassed, notBypassed.getSize() + 1), false, valuesP },
        { "private data of the largest size read", joinComponentState (pluginStateQ, largest), true, valuesQ },
        { "private data one byte larger", joinComponentState (pluginStateQ, tooLarge), false, valuesP },
    };

    for (const auto& boundary : boundaries)
    {
        SCOPED_TRACE (boundary.what);
        load (*instance, stateP);
        setBypassed (*instance, true);

        load (*instance, hostStateWithComponent (boundary.component));

        EXPECT_EQ (isBypassed (*instance), ! boundary.accepted) << (boundary.accepted ? "not read" : "not refused");
        const auto different = differences (parameters, boundary.valuesAfter);
        EXPECT_TRUE (different.isEmpty()) << describe (different);
        EXPECT_EQ (processEmptyBlock (*instance).nonFinite, 0);
    }

    instance->releaseResources();
}

TEST_F (HostRobustness, OpensAndClosesItsEditorWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "the host's editor window needs an X display (run under xvfb-run)";

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    instance->prepareToPlay (testRate, testBlockSize);

    {
        AudioThread audio (*instance, testBlockSize);
        juce::Rectangle<int> firstBounds;

        // Never put on the desktop: the editor is built, sized, and torn down, as a validator does.
        for (int cycle = 0; cycle < 10; ++cycle)
        {
            SCOPED_TRACE ("cycle " + std::to_string (cycle));
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (instance->getActiveEditor(), editor.get());
            EXPECT_GT (editor->getWidth(), 0);
            EXPECT_GT (editor->getHeight(), 0);

            if (cycle == 0)
                firstBounds = editor->getLocalBounds();

            EXPECT_EQ (editor->getLocalBounds(), firstBounds);
            audio.waitForBlocks (1);
            editor.reset();
            EXPECT_EQ (instance->getActiveEditor(), nullptr);
        }

        audio.stop();
        EXPECT_EQ (audio.getNonFinite(), 0);
    }

    instance->releaseResources();
}

TEST_F (HostRobustness, AnswersBusLayoutQueriesAndReportsNoLatencyAndAnEightSecondTail)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    using Layout = juce::AudioProcessor::BusesLayout;
    const auto stereo = juce::AudioChannelSet::stereo();

    auto outputOnly = [] (const juce::AudioChannelSet& output)
    {
        Layout layout;
        layout.outputBuses.add (output);
        return layout;
    };

    auto withInput = [] (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
    {
        Layout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        return layout;
    };

    struct Query
    {
        const char* name;
        Layout layout;
        bool supported;
    };

    const Query queries[] {
        { "mono out", outputOnly (juce::AudioChannelSet::mono()), false },
        { "stereo out", outputOnly (stereo), true },
        { "5.1 out", outputOnly (juce::AudioChannelSet::create5point1()), false },
        { "7.1 out", outputOnly (juce::AudioChannelSet::create7point1()), false },
        { "mono in, stereo out", withInput (juce::AudioChannelSet::mono(), stereo), false },
        { "stereo in, stereo out", withInput (stereo, stereo), false },
    };

    // Asked before the instance is prepared (and again after it is released), since only then does
    // the host pass the question on to the plug-in. A layout with an input bus the plug-in lacks is
    // refused by the host itself.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const auto& query : queries)
            EXPECT_EQ (instance->checkBusesLayoutSupported (query.layout), query.supported) << query.name << ", pass " << pass;

        // A refused layout leaves the plug-in's own.
        EXPECT_FALSE (instance->setBusesLayout (outputOnly (juce::AudioChannelSet::mono())));
        EXPECT_EQ (instance->getBusesLayout().getMainOutputChannelSet(), stereo);
        EXPECT_TRUE (instance->setBusesLayout (outputOnly (stereo)));

        instance->prepareToPlay (testRate, testBlockSize);
        EXPECT_EQ (instance->getLatencySamples(), 0);
        EXPECT_NEAR (instance->getTailLengthSeconds(), 8.0, 1.0e-6);
        EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

        BlockStorage storage (testBlockSize);
        auto midi = noteOnAt (0);
        EXPECT_EQ (processOne (*instance, storage, testBlockSize, midi).nonFinite, 0);
        instance->releaseResources();
    }
}
