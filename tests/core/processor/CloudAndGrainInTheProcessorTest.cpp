#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/CloudCachePlayerTestAccess.h"
#include "support/FixtureFiles.h"
#include "support/Polling.h"
#include "support/ProcessorTestAccess.h"
#include "support/SoundKit.h"
#include "support/CloudRenderCacheTestAccess.h"

#include <functional>
#include <map>
#include <vector>

using namespace tesseran;
using namespace tesseran::soundkit;

//==============================================================================
// CLOUD (through the cached player in a realtime instance, through the live engine offline) and
// GRAIN, played through the whole audio callback: they sound, and nothing on the way allocates.

TEST (CloudAndGrainInTheProcessor, PlayWithoutAllocating)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, numBlocks = 120;

    struct Row
    {
        const char* name;
        bool realtime;
        std::map<const char*, float> parameters;
    };

    const std::vector<Row> rows {
        { "CLOUD through the cached player", true, { { pid::globalEngine, 0.0f } } },
        { "CLOUD offline, largest window, every stage", false,
          { { pid::globalEngine, 0.0f }, { pid::cloudWindow, 1.0f }, { pid::cloudBlur, 0.6f }, { pid::cloudPhase, 0.5f },
            { pid::cloudHarmonicTilt, 0.4f }, { pid::cloudPitch, 5.0f }, { pid::cloudTransientBlend, 0.3f } } },
        { "GRAIN, dense and long", true,
          { { pid::globalEngine, 3.0f }, { pid::grainDensity, 100.0f }, { pid::grainSize, 500.0f }, { pid::grainSpray, 0.5f },
            { pid::grainPitchRandom, 3.0f }, { pid::grainPanRandom, 1.0f } } },
    };

    // Every block carries a long SysEx, which a parsed MIDI message would copy to the heap.
    std::vector<juce::uint8> sysexBytes (300, 0x11);
    const auto sysex = juce::MidiMessage::createSysExMessage (sysexBytes.data(), (int) sysexBytes.size());

    for (const auto& row : rows)
    {
        TesseranAudioProcessor processor (row.realtime);
        processor.getSampleDocument().adoptSample (makeSampleData (test::makeNoise (2, 4 * 48000, 23), rate));

        for (const auto& [id, value] : row.parameters)
            processor.getValueTreeState().getRawParameterValue (id)->store (value);

        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> block (2, blockSize), output (2, blockSize * numBlocks);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        std::int64_t allocations = 0, frees = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            midi.clear();
            midi.addEvent (sysex, 10);

            // A note, a retrigger and a chord, so that every voice path runs.
            if (b == 0 || b == 40)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 100);

            if (b == 80)
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 127), 200);
                midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 127), 200);
            }

            {
                test::ScopedAllocationCounter counter;
                processor.processBlock (block, midi);
                allocations += counter.allocations();
                frees += counter.deallocations();
            }

            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, b * blockSize, block, channel, 0, blockSize);
        }

        processor.releaseResources();

        EXPECT_EQ (allocations, 0) << row.name;
        EXPECT_EQ (frees, 0) << row.name;
        EXPECT_EQ (countNonFinite (output), 0) << row.name;
        EXPECT_GT (rms (channelSpan (output, 0, 20 * blockSize)), 0.02) << row.name;
    }
}

//==============================================================================
// The cached player plays a View only when the View holds what the live engine would play for this
// note: its own sample and its own settings as the trigger driver applies them.

namespace
{
    constexpr double cloudRate = 48000.0;
    constexpr int cloudBlockSize = 512;

    /** A processor playing CLOUD: realtime through the cached player, or offline through the live
        engine, which renders what the cached player must match. */
    struct CloudRig
    {
        TesseranAudioProcessor processor;
        ProcessorTestAccess access { processor };

        CloudRig (bool realtime, const std::map<const char*, float>& parameters, std::shared_ptr<const SampleData> sample)
            : processor (realtime)
        {
            set (pid::globalEngine, 0.0f);
            set (pid::cloudWindow, 0.0f); // small windows: Views render in moments
            set (pid::cloudStretch, 1.0f);

            for (const auto& [id, value] : parameters)
                set (id, value);

            processor.getSampleDocument().adoptSample (std::move (sample));
            processor.setRateAndBufferSizeDetails (cloudRate, cloudBlockSize);
            processor.prepareToPlay (cloudRate, cloudBlockSize);
        }

        ~CloudRig() { processor.releaseResources(); }

        void set (const char* id, float value) { processor.getValueTreeState().getRawParameterValue (id)->store (value); }

        /** A timer tick, then the wait until the View it asked for is rendered. */
        bool renderView()
        {
            access.runTimerTick();
            auto& cache = access.cloudRenderCache();
            return test::waitUntil ([&cache]
            {
                const auto* view = cache.getCurrentView();
                return view != nullptr && view->key == CloudRenderCacheTestAccess (cache).wantedKey() && view->complete.load();
            });
        }

        /** A root note at the first block, then `numBlocks` blocks; `sawView` tells whether the cached
            player played from a View at any block. */
        juce::AudioBuffer<float> playNote (int numBlocks, bool& sawView)
        {
            juce::AudioBuffer<float> block (2, cloudBlockSize), output (2, cloudBlockSize * numBlocks);
            sawView = false;

            for (int b = 0; b < numBlocks; ++b)
            {
                juce::MidiBuffer midi;

                if (b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

                block.clear();
                processor.processBlock (block, midi);
                sawView |= processor.isRealtime() && access.cloudCachePlayer().isActive() && ! CloudCachePlayerTestAccess (access.cloudCachePlayer()).isLive();

                for (int channel = 0; channel < 2; ++channel)
                    output.copyFrom (channel, b * cloudBlockSize, block, channel, 0, cloudBlockSize);
            }

            return output;
        }
    };

    /** The largest difference between two renders from sample `from` on. */
    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
    {
        auto largest = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = from; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
                largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

        return largest;
    }
}

TEST (CloudAndGrainInTheProcessor, InLoopModeTheCachedPlayerLoopsAsTheLiveEngineDoes)
{
    // Loop mode loops the whole region even with the Loop toggle off: the View the timer asks for,
    // and the one the player takes, must loop too, or the note would end at the region's end live
    // while the offline render goes on looping.
    const auto sample = makeSampleData (test::makeNoise (2, (int) cloudRate, 31), cloudRate, "noise.wav",
                                        juce::String::repeatedString ("4a", 32));
    const std::map<const char*, float> loopMode { { pid::globalTriggerMode, 3.0f }, { pid::sourceLoopEnabled, 0.0f } };
    const auto numBlocks = (int) (4.0 * cloudRate) / cloudBlockSize;

    CloudRig live (false, loopMode, sample);
    bool unused = false;
    const auto reference = live.playNote (numBlocks, unused);

    CloudRig cached (true, loopMode, sample);
    ASSERT_TRUE (cached.renderView());
    auto sawView = false;
    const auto output = cached.playNote (numBlocks, sawView);

    // The player fades the note in by its own declick ramp over the live engine's attack: the two
    // agree from the first block on.
    EXPECT_TRUE (sawView);
    EXPECT_GT (rms (channelSpan (reference, 0, (int) (3.0 * cloudRate))), 0.05) << "the live engine loops on";
    EXPECT_LE (largestDifference (output, reference, cloudBlockSize), 1.0e-4f);
}

TEST (CloudAndGrainInTheProcessor, ANoteRightAfterASampleChangeNeverPlaysTheOldSamplesView)
{
    // The old sample's View stays current until the next timer tick asks for the new one: a note in
    // between must play the new sample, live. A new sample with the same contents (the same
    // fingerprint, so the same render key) is still another sample.
    struct Row
    {
        const char* name;
        juce::String newFingerprint;
    };

    const auto oldFingerprint = juce::String::repeatedString ("5b", 32);

    for (const auto& row : { Row { "another file", juce::String::repeatedString ("6c", 32) },
                             Row { "a sample published anew with the same fingerprint", oldFingerprint } })
    {
        const auto oldSample = makeSampleData (test::makeNoise (2, (int) cloudRate, 37), cloudRate, "old.wav", oldFingerprint);
        const auto newSample = makeSampleData (test::makeSilence (2, (int) cloudRate), cloudRate, "new.wav", row.newFingerprint);
        const auto numBlocks = (int) (0.5 * cloudRate) / cloudBlockSize;

        CloudRig cached (true, {}, oldSample);
        ASSERT_TRUE (cached.renderView()) << row.name;
        auto sawView = false;
        cached.playNote (numBlocks, sawView);
        ASSERT_TRUE (sawView) << row.name << ": the old sample's note plays its View";

        cached.processor.getSampleDocument().adoptSample (newSample);
        const auto output = cached.playNote (numBlocks, sawView);

        CloudRig live (false, {}, newSample);
        bool unused = false;
        const auto reference = live.playNote (numBlocks, unused);

        EXPECT_FALSE (sawView) << row.name;
        EXPECT_EQ (peak (channelSpan (output, 0)), 0.0f) << row.name;
        EXPECT_LE (largestDifference (output, reference), 1.0e-6f) << row.name;
    }
}
