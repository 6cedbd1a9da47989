#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "support/FixtureFiles.h"
#include "support/PageFaultCounter.h"
#include "support/SoundKit.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The audio thread must not be the first to write a page of memory: each first write maps the page,
// a page fault of up to tens of microseconds, a large share of a 64-sample block. Every buffer that the
// processor and its members write while they play is written where the host prepares them.

using namespace tesseran;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int numEngines = EngineIndex::numEngines;

    const char* const engineNames[numEngines] { "CLOUD", "ELASTIC", "TAPE", "GRAIN" };

    /** The page faults of each block that the audio thread ran, and the loudest sample it made. */
    struct BlockFaults
    {
        std::vector<std::int64_t> perBlock;
        float loudest = 0.0f;

        void append (const BlockFaults& later)
        {
            perBlock.insert (perBlock.end(), later.perBlock.begin(), later.perBlock.end());
            loudest = std::max (loudest, later.loudest);
        }

        std::int64_t total() const
        {
            std::int64_t sum = 0;

            for (const auto faults : perBlock)
                sum += faults;

            return sum;
        }

        /** How many blocks took faults, and the first of them. */
        std::string describe() const
        {
            int count = 0, first = -1;

            for (size_t i = 0; i < perBlock.size(); ++i)
                if (perBlock[i] > 0 && count++ == 0)
                    first = (int) i;

            return std::to_string (count) + " blocks with faults, the first block " + std::to_string (first);
        }
    };

    /** How the host prepares the processor: at the session's 48 kHz and block size, after a first
        preparation at other settings (as hosts do that prepare with defaults first) when
        firstBlockSize is above 0. */
    struct Preparation
    {
        int blockSize;
        double firstRate = 0.0;
        int firstBlockSize = 0;

        std::string describe() const
        {
            auto text = std::to_string (blockSize) + "-sample blocks";

            if (firstBlockSize > 0)
                text += ", prepared for " + std::to_string ((int) firstRate) + " Hz and " + std::to_string (firstBlockSize)
                      + "-sample blocks first";

            return text;
        }
    };

    using ParameterValues = std::vector<std::pair<const char*, float>>;

    std::unique_ptr<TesseranAudioProcessor> makePrepared (int engine, const Preparation& preparation,
                                                          const ParameterValues& values = {})
    {
        auto processor = std::make_unique<TesseranAudioProcessor>();
        auto& parameters = processor->getValueTreeState();
        parameters.getRawParameterValue (pid::globalEngine)->store ((float) engine);

        for (const auto& [id, value] : values)
            parameters.getRawParameterValue (id)->store (value);

        if (preparation.firstBlockSize > 0)
        {
            processor->setRateAndBufferSizeDetails (preparation.firstRate, preparation.firstBlockSize);
            processor->prepareToPlay (preparation.firstRate, preparation.firstBlockSize);
        }

        processor->setRateAndBufferSizeDetails (rate, preparation.blockSize);
        processor->prepareToPlay (rate, preparation.blockSize);
        return processor;
    }

    /** Adds the MIDI of a block (its index given) to the empty buffer. */
    using MidiSource = std::function<void (int, juce::MidiBuffer&)>;

    const MidiSource noMidi = [] (int, juce::MidiBuffer&) {};

    MidiSource noteOnInBlock (int noteBlock)
    {
        return [noteBlock] (int block, juce::MidiBuffer& midi)
        {
            if (block == noteBlock)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        };
    }

    /** Runs numBlocks host blocks and counts each block's page faults. */
    BlockFaults runBlocks (TesseranAudioProcessor& processor, int blockSize, int numBlocks, const MidiSource& addMidi)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        BlockFaults faults;
        faults.perBlock.reserve ((size_t) numBlocks);

        for (int block = 0; block < numBlocks; ++block)
        {
            buffer.clear();
            midi.clear();
            addMidi (block, midi);

            const test::ScopedPageFaultCounter counter;
            processor.processBlock (buffer, midi);
            faults.perBlock.push_back (counter.pageFaults());
            faults.loudest = std::max (faults.loudest, buffer.getMagnitude (0, blockSize));
        }

        return faults;
    }

    /** Runs `scenario` once on a throw-away processor, so that its code is in place and this thread's
        stack is as deep as the blocks take it, then again on memory fresh from the system, as a newly
        loaded plug-in's is, and returns what that second run met. After the first run even the first
        block's faults can only be pages that preparing left unwritten. */
    template <typename Scenario>
    BlockFaults measureFresh (Scenario&& scenario)
    {
        scenario();
        test::ScopedPageFaultCounter::releaseFreedMemory();
        const test::ScopedFreshAllocations fresh;
        return scenario();
    }
}

TEST (AudioThreadPageFaults, EveryEngineAtRestMapsNoPage)
{
    // With no sample and no note the audio thread still writes: the event engine records eight
    // seconds of history, silence or not, which once mapped two pages per 1024 samples.
    if (! test::ScopedPageFaultCounter::countsPageFaults())
        GTEST_SKIP() << "page faults are counted on Linux, without a sanitizer";

    constexpr double restSeconds = 8.0;

    for (const auto blockSize : { 1024, 64 })
    {
        for (int engine = 0; engine < numEngines; ++engine)
        {
            const auto numBlocks = (int) (restSeconds * rate) / blockSize + 1;
            const auto faults = measureFresh ([&]
            {
                auto processor = makePrepared (engine, { blockSize });
                return runBlocks (*processor, blockSize, numBlocks, noMidi);
            });

            EXPECT_EQ (faults.total(), 0) << engineNames[engine] << ", " << blockSize << "-sample blocks: " << faults.describe();
        }
    }
}

TEST (AudioThreadPageFaults, TheFirstSecondOfANoteMapsNoPage)
{
    // The sample arrives in the first block and the note starts in the second. Every effect is on and
    // mixed half with the rack's input, so that the delay and chorus lines, the reverb's buffer and
    // the rack's copy of its input are written; half way through the second the engine changes, and
    // the note fades out through the processor's buffer for a leaving voice. A host that prepares
    // again for other settings has every buffer of a new size written again.
    if (! test::ScopedPageFaultCounter::countsPageFaults())
        GTEST_SKIP() << "page faults are counted on Linux, without a sanitizer";

    const ParameterValues allEffects { { pid::filterEnabled, 1.0f }, { pid::driveEnabled, 1.0f }, { pid::lofiEnabled, 1.0f },
                                       { pid::chorusEnabled, 1.0f }, { pid::delayEnabled, 1.0f }, { pid::reverbEnabled, 1.0f },
                                       { pid::globalMix, 0.5f } };
    const auto sample = soundkit::makeSampleData (test::makeSine (2, 2 * (int) rate, rate, 330.0, 0.5f), rate);

    const Preparation preparations[] {
        { 1024 },
        { 64 },
        { 1024, 44100.0, 512 },
        { 8192, 44100.0, 512 }, // long blocks, as some hosts render offline
    };

    for (const auto& preparation : preparations)
    {
        const auto blockSize = preparation.blockSize;
        const auto numBlocks = (int) rate / blockSize;

        for (int engine = 0; engine < numEngines; ++engine)
        {
            const auto faults = measureFresh ([&]
            {
                auto processor = makePrepared (engine, preparation, allEffects);
                processor->getSampleDocument().adoptSample (sample);
                auto blocks = runBlocks (*processor, blockSize, numBlocks / 2, noteOnInBlock (1));

                const auto nextEngine = (engine + 1) % numEngines;
                processor->getValueTreeState().getRawParameterValue (pid::globalEngine)->store ((float) nextEngine);
                blocks.append (runBlocks (*processor, blockSize, numBlocks - numBlocks / 2, noMidi));
                return blocks;
            });

            const auto context = std::string (engineNames[engine]) + ", " + preparation.describe();
            EXPECT_GT (faults.loudest, 0.05f) << context << ": the note did not sound";
            EXPECT_EQ (faults.total(), 0) << context << ": " << faults.describe();
        }
    }
}

TEST (AudioThreadPageFaults, AHostBlockLongerThanPreparedMapsNoPageForItsMidi)
{
    // A host block longer than the processor was prepared for is rendered in chunks, each with the
    // MIDI events that fall into it, copied into the chunker's reserve: thousands of them here.
    if (! test::ScopedPageFaultCounter::countsPageFaults())
        GTEST_SKIP() << "page faults are counted on Linux, without a sanitizer";

    constexpr int preparedBlockSize = 256, hostBlockSize = 4 * preparedBlockSize;
    constexpr int numEvents = 3000, numBlocks = 4;

    const auto modWheelSweeps = [] (int, juce::MidiBuffer& midi)
    {
        for (int i = 0; i < numEvents; ++i)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i % preparedBlockSize);
    };

    const auto faults = measureFresh ([&]
    {
        auto processor = makePrepared (EngineIndex::tape, { preparedBlockSize });
        return runBlocks (*processor, hostBlockSize, numBlocks, modWheelSweeps);
    });

    EXPECT_EQ (faults.total(), 0) << faults.describe();
}
