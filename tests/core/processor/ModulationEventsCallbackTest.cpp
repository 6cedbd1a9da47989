#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/CallbackRig.h"
#include "engine/ModulationEventEngine.h"

#include <algorithm>
#include <vector>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // At the default 120 BPM a sixteenth is 6000 samples and the default crossfade 240.
    constexpr int stepSamples = 6000;
    constexpr int fadeSamples = 240;

    /** A TAPE note on a 440 Hz sine, the events of the modulation model running on the callback's own
        clock from 0. */
    struct EventNoteRig : callbackrig::CallbackRig
    {
        EventNoteRig() : CallbackRig (sampleRate, blockSize)
        {
            set (pid::globalEngine, 2.0f); // TAPE
            processor.getSampleDocument().adoptSample (makeSampleData (test::makeSine (2, 48000, sampleRate, 440.0), sampleRate));
        }

        /** Renders numSamples in prepared blocks, the note starting with the first, and keeps each
            block's delay and reverb sends as the effects receive them. */
        juce::AudioBuffer<float> renderNote (int numSamples)
        {
            return CallbackRig::renderNote (numSamples, blockSize, [this]
            {
                delaySends.push_back (access.effectModulation().delayEvent);
                reverbSends.push_back (access.effectModulation().reverbEvent);
            });
        }

        std::vector<float> delaySends, reverbSends;
    };

    float rangeOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
    {
        const auto span = channelSpan (buffer, channel, start, length);
        const auto [lowest, highest] = std::minmax_element (span.data, span.data + span.size);
        return *highest - *lowest;
    }
}

TEST (ModulationEventsCallback, TheModelsEventsHoldTheSoundAndOpenTheSends)
{
    // A hold on step 1 keeps the sine's value from before its trigger through its plateau; a delay
    // send on step 2 (after the hold, since it opens the delay) reaches the effects at its amount on
    // its plateau, and 0 before it.
    struct Case
    {
        const char* name;
        bool withEvents;
    };

    const Case cases[] = { { "with events", true }, { "without", false } };
    constexpr int plateauStart = stepSamples + fadeSamples, plateauLength = stepSamples - 2 * fadeSamples;
    constexpr int sendPlateauBlock = (2 * stepSamples + 1024) / blockSize;

    for (const auto& c : cases)
    {
        EventNoteRig rig;
        auto modulation = makeDefaultModulationData();

        if (c.withEvents)
        {
            auto& hold = modulation.events[0];
            hold.enabled = true;
            hold.type = (std::uint8_t) ModulationEventType::hold;
            hold.triggerStep = 1;
            hold.lengthQN = 0.25f;

            auto& send = modulation.events[1];
            send.enabled = true;
            send.type = (std::uint8_t) ModulationEventType::delaySend;
            send.triggerStep = 2;
            send.lengthQN = 0.25f;
            send.amount = 0.75f;
        }

        rig.access.modulationModel().setData (modulation);
        const auto output = rig.renderNote (3 * stepSamples);

        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_GT (rangeOf (output, channel, 0, stepSamples), 0.5f) << c.name << ": the note sounds before";
            EXPECT_EQ (rangeOf (output, channel, plateauStart, plateauLength) < 1.0e-6f, c.withEvents) << c.name << " channel " << channel;
        }

        EXPECT_EQ (rig.delaySends[1], 0.0f) << c.name;
        EXPECT_FLOAT_EQ (rig.delaySends[(size_t) sendPlateauBlock], c.withEvents ? 0.75f : 0.0f) << c.name;
        EXPECT_EQ (rig.reverbSends[(size_t) sendPlateauBlock], 0.0f) << c.name;
    }
}
