/*
 * Checks ModulationModel, which holds fixed arrays of LFOs, routes and pulse events as one
 * ModulationData published through getSnapshot. The tests cover its defaults, the clamping done by
 * sanitiseModulationData, and setData publishing a new snapshot. They also cover readFromState
 * taking LFO and ROUTE nodes from MOD_ROUTES and EVENT nodes from PULSE/EVENTS, and the layout
 * writeToState produces. The helpers build nodes from name/value pairs, assemble a TESSERAN tree
 * with stateWith, and read it through a fresh model, so every read starts from defaults. Round
 * trips compare every field exactly with expectSameData.
 */
#include <gtest/gtest.h>

#include "core/ModulationModel.h"
#include "core/StateSchema.h"

#include <limits>

using namespace tesseran;

namespace
{
    namespace mid = modulationIds;

    // Compares each field of every LFO, route and event with exact equality, looping over a's
    // array sizes. SCOPED_TRACE tags any failure with the array and the index.
    void expectSameData (const ModulationData& a, const ModulationData& b)
    {
        for (size_t i = 0; i < a.lfos.size(); ++i)
        {
            SCOPED_TRACE ("lfo " + std::to_string (i));
            const auto& x = a.lfos[i];
            const auto& y = b.lfos[i];
            EXPECT_EQ (x.enabled, y.enabled);
            EXPECT_EQ (x.waveform, y.waveform);
            EXPECT_EQ (x.sync, y.sync);
            EXPECT_EQ (x.rateHz, y.rateHz);
            EXPECT_EQ (x.periodQN, y.periodQN);
            EXPECT_EQ (x.phase, y.phase);
            EXPECT_EQ (x.bipolar, y.bipolar);
            EXPECT_EQ (x.seed, y.seed);
        }

        for (size_t i = 0; i < a.routes.size(); ++i)
        {
            SCOPED_TRACE ("route " + std::to_string (i));
            const auto& x = a.routes[i];
            const auto& y = b.routes[i];
            EXPECT_EQ (x.enabled, y.enabled);
            EXPECT_EQ (x.source, y.source);
            EXPECT_EQ (x.destination, y.destination);
            EXPECT_EQ (x.amount, y.amount);
            EXPECT_EQ (x.bipolar, y.bipolar);
            EXPECT_EQ (x.smoothingMs, y.smoothingMs);
        }

        for (size_t i = 0; i < a.events.size(); ++i)
        {
            SCOPED_TRACE ("event " + std::to_string (i));
            const auto& x = a.events[i];
            const auto& y = b.events[i];
            EXPECT_EQ (x.enabled, y.enabled);
            EXPECT_EQ (x.type, y.type);
            EXPECT_EQ (x.triggerStep, y.triggerStep);
            EXPECT_EQ (x.patternLength, y.patternLength);
            EXPECT_EQ (x.probability, y.probability);
            EXPECT_EQ (x.lengthQN, y.lengthQN);
            EXPECT_EQ (x.amount, y.amount);
            EXPECT_EQ (x.retrigger, y.retrigger);
            EXPECT_EQ (x.crossfadeMs, y.crossfadeMs);
            EXPECT_EQ (x.stereoLink, y.stereoLink);
            EXPECT_EQ (x.seed, y.seed);
        }
    }

    // Legal values in every field, different from the defaults, with floats that need all nine
    // stored digits.
    ModulationData makeEditedData (int seed)
    {
        // One seeded generator is shared by every draw, and braced initialisers evaluate left to
        // right, so each seed always gives the same table. between draws uniformly in [low, high).
        juce::Random random (seed);
        auto between = [&random] (float low, float high) { return low + random.nextFloat() * (high - low); };

        ModulationData data;

        // Waveform 0..6, rateHz 0.001..100, periodQN 1/64..32 and phase below 0.999 all lie inside
        // the ranges sanitising keeps, so setData should not change them.
        for (auto& lfo : data.lfos)
            lfo = { true, (std::uint8_t) random.nextInt (7), random.nextBool(), between (0.001f, 100.0f),
                    between (0.015625f, 32.0f), between (0.0f, 0.999f), random.nextBool(), (std::uint32_t) random.nextInt64() };

        // Source up to 16, destination up to 20 and smoothing from 0.4 to 2000 ms are the limits
        // the clamping test expects, so these values also pass through unchanged.
        for (auto& route : data.routes)
            route = { random.nextBool(), (std::uint8_t) random.nextInt (17), (std::uint8_t) random.nextInt (21),
                      between (-1.0f, 1.0f), random.nextBool(), between (0.4f, 2000.0f) };

        for (auto& event : data.events)
        {
            // triggerStep is drawn below a pattern length of 1..64, so wrapping the step into its
            // pattern leaves it as drawn. Type is 0..9.
            const auto length = 1 + random.nextInt (64);
            event = { random.nextBool(), (std::uint8_t) random.nextInt (10), random.nextInt (length), length,
                      between (0.0f, 1.0f), between (0.015625f, 16.0f), between (0.0f, 1.0f), random.nextBool(),
                      between (0.4f, 100.0f), random.nextBool(), (std::uint32_t) random.nextInt64() };
        }

        // Forces the all-ones seed so the round trip and the layout test check that a seed above
        // the int range survives storage.
        data.lfos[0].seed = 0xffffffffu;
        return data;
    }

    // Sets the properties in list order. The plain string names become Identifiers when passed to
    // setProperty.
    juce::ValueTree node (const juce::Identifier& type, std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree tree { type };

        for (const auto& [name, value] : properties)
            tree.setProperty (name, value, nullptr);

        return tree;
    }

    // Route-level nodes go straight under MOD_ROUTES and event-level nodes under PULSE/EVENTS,
    // with MOD_ROUTES appended before PULSE. Any node type can be put in either list, so tests can
    // check that the reader ignores a type in the wrong parent.
    juce::ValueTree stateWith (std::initializer_list<juce::ValueTree> routeNodes, std::initializer_list<juce::ValueTree> eventNodes)
    {
        juce::ValueTree state { ids::TESSERAN };
        juce::ValueTree routes { ids::MOD_ROUTES };
        juce::ValueTree pulse { ids::PULSE };
        juce::ValueTree events { mid::EVENTS };

        for (const auto& child : routeNodes)
            routes.appendChild (child, nullptr);

        for (const auto& child : eventNodes)
            events.appendChild (child, nullptr);

        pulse.appendChild (events, nullptr);
        state.appendChild (routes, nullptr);
        state.appendChild (pulse, nullptr);
        return state;
    }

    // Reads into a fresh model and copies the snapshot out, so the result outlives the model.
    ModulationData readState (const juce::ValueTree& state)
    {
        ModulationModel model;
        model.readFromState (state);
        return *model.getSnapshot();
    }

    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
} // namespace

//==============================================================================
TEST (ModulationModel, StartsWithEverythingDisabledAtItsDefaults)
{
    // A new model publishes a snapshot equal to makeDefaultModulationData. The loops pin the
    // defaults that reading and sanitising fall back to: rate and period 1, smoothing 20 ms,
    // pattern length 16, length 0.25 quarter notes and crossfade 5 ms.
    ModulationModel model;
    ASSERT_NE (model.getSnapshot(), nullptr);
    const auto& data = *model.getSnapshot();

    expectSameData (data, makeDefaultModulationData());

    for (const auto& lfo : data.lfos)
    {
        EXPECT_FALSE (lfo.enabled);
        EXPECT_EQ (lfo.waveform, 0);
        EXPECT_TRUE (lfo.sync);
        EXPECT_EQ (lfo.rateHz, 1.0f);
        EXPECT_EQ (lfo.periodQN, 1.0f);
        EXPECT_EQ (lfo.phase, 0.0f);
        EXPECT_TRUE (lfo.bipolar);
        EXPECT_EQ (lfo.seed, 0u);
    }

    for (const auto& route : data.routes)
    {
        EXPECT_FALSE (route.enabled);
        EXPECT_EQ (route.destination, (int) ModulationDestination::pitch);
        EXPECT_EQ (route.smoothingMs, 20.0f);
    }

    for (const auto& event : data.events)
    {
        EXPECT_FALSE (event.enabled);
        EXPECT_EQ (event.patternLength, 16);
        EXPECT_EQ (event.lengthQN, 0.25f);
        EXPECT_EQ (event.crossfadeMs, 5.0f);
        EXPECT_TRUE (event.retrigger);
        EXPECT_TRUE (event.stereoLink);
    }
}

// Covers every sanitising rule on default-built data. Integer choices clamp to their top value and
// floats clamp to their ranges. Phase wraps into [0, 1). Non-finite floats fall back to the
// field's default rather than the nearest limit.
TEST (ModulationModel, SanitisingClampsWrapsAndReplacesNonFiniteValues)
{
    ModulationData data;
    auto& lfo = data.lfos[1];
    lfo.waveform = 9;
    lfo.rateHz = 0.0f;
    lfo.periodQN = 100.0f;
    // Rate 0 clamps up to 0.001 and period 100 down to 32, while phase 1.25 wraps to 0.25 and
    // -0.25 wraps to 0.75 instead of being clamped.
    lfo.phase = 1.25f;

    data.lfos[2].rateHz = notANumber;
    data.lfos[2].periodQN = -infinity;
    data.lfos[2].phase = -0.25f;
    data.lfos[3].phase = -1e-9f;   // x - floor(x) rounds to exactly 1 here
    // An infinite phase cannot be wrapped, so it is expected to become 0.
    data.lfos[0].phase = infinity;

    // Source 40 and destination 30 clamp to 16 and 20, amount 2 clamps to 1 and smoothing 0 rises
    // to 0.4 ms. The second route's -infinity amount and NaN smoothing take the defaults 0 and 20.
    data.routes[0] = { true, 40, 30, 2.0f, false, 0.0f };
    data.routes[1] = { true, 16, 20, -infinity, true, notANumber };
    data.routes[2].smoothingMs = 5000.0f;

    // Pattern length clamps to 1..64. triggerStep is clamped to 0..63 and then taken modulo the
    // pattern length, so 13 in 8 gives 5, 99 in 16 gives 63 % 16 = 15, and both 7 in 1 and -5 in
    // 64 give 0.
    data.events[0].patternLength = 8;
    data.events[0].triggerStep = 13;
    data.events[1].patternLength = 0;
    data.events[1].triggerStep = 7;
    data.events[2].patternLength = 200;
    data.events[2].triggerStep = -5;
    // Type 12 clamps to 9 and probability 2 to 1. lengthQN 0 rises to 1/64, amount -1 rises to 0
    // and crossfade 1000 falls to 100 ms.
    data.events[3] = { true, 12, 99, 16, 2.0f, 0.0f, -1.0f, true, 1000.0f, true, 7 };
    // Each non-finite float here takes its default instead: probability 1, lengthQN 0.25, amount 1
    // and crossfade 5 ms. So event amount -infinity ends at 1, not at the lower limit 0.
    data.events[4] = { true, 9, 0, 16, notANumber, infinity, -infinity, true, notANumber, true, 7 };

    sanitiseModulationData (data);

    EXPECT_EQ (lfo.waveform, 6);
    EXPECT_EQ (lfo.rateHz, 0.001f);
    EXPECT_EQ (lfo.periodQN, 32.0f);
    EXPECT_EQ (lfo.phase, 0.25f);
    EXPECT_EQ (data.lfos[2].rateHz, 1.0f);
    EXPECT_EQ (data.lfos[2].periodQN, 1.0f);
    EXPECT_EQ (data.lfos[2].phase, 0.75f);
    EXPECT_EQ (data.lfos[3].phase, 0.0f);
    EXPECT_EQ (data.lfos[0].phase, 0.0f);

    EXPECT_EQ (data.routes[0].source, 16);
    EXPECT_EQ (data.routes[0].destination, 20);
    EXPECT_EQ (data.routes[0].amount, 1.0f);
    EXPECT_EQ (data.routes[0].smoothingMs, 0.4f);
    EXPECT_EQ (data.routes[1].amount, 0.0f);
    EXPECT_EQ (data.routes[1].smoothingMs, 20.0f);
    EXPECT_EQ (data.routes[2].smoothingMs, 2000.0f);

    EXPECT_EQ (data.events[0].triggerStep, 5);
    EXPECT_EQ (data.events[1].patternLength, 1);
    EXPECT_EQ (data.events[1].triggerStep, 0);
    EXPECT_EQ (data.events[2].patternLength, 64);
    EXPECT_EQ (data.events[2].triggerStep, 0);
    EXPECT_EQ (data.events[3].type, 9);
    EXPECT_EQ (data.events[3].triggerStep, 63 % 16);
    EXPECT_EQ (data.events[3].probability, 1.0f);
    EXPECT_EQ (data.events[3].lengthQN, 0.015625f);
    EXPECT_EQ (data.events[3].amount, 0.0f);
    EXPECT_EQ (data.events[3].crossfadeMs, 100.0f);
    EXPECT_EQ (data.events[4].probability, 1.0f);
    EXPECT_EQ (data.events[4].lengthQN, 0.25f);
    EXPECT_EQ (data.events[4].amount, 1.0f);
    EXPECT_EQ (data.events[4].crossfadeMs, 5.0f);
}

// setData publishes a new snapshot pointer holding the sanitised copy. The model must not free or
// overwrite the previous snapshot when it swaps, since the earlier pointer is read again
// afterwards.
TEST (ModulationModel, SetDataSanitisesAndPublishes)
{
    ModulationModel model;
    const auto* before = model.getSnapshot();

    auto data = makeEditedData (3);
    data.lfos[1].phase = 1.25f;
    data.routes[4].amount = notANumber;
    model.setData (data);

    EXPECT_NE (model.getSnapshot(), before);
    EXPECT_EQ (model.getSnapshot()->lfos[1].phase, 0.25f);
    EXPECT_EQ (model.getSnapshot()->routes[4].amount, 0.0f);
    // Fields that are already in range pass through unchanged.
    EXPECT_EQ (model.getSnapshot()->routes[5].amount, data.routes[5].amount);
    expectSameData (*before, makeDefaultModulationData());   // the replaced copy is still readable
}

// Each node is placed by its index property. A missing or out-of-range index drops the node, and a
// later node for the same index replaces an earlier one. A node whose type does not belong under
// its parent is ignored.
TEST (ModulationModel, ReadingTakesOnlyNodesWithAUsableIndex)
{
    const auto data = readState (stateWith (
        {
            node (mid::LFO, { { "index", 4 }, { "enabled", true } }),
            node (mid::LFO, { { "index", -1 }, { "enabled", true } }),
            node (mid::LFO, { { "enabled", true } }),
            node (mid::LFO, { { "index", 3 }, { "enabled", true }, { "rateHz", "2.5" } }),
            node (mid::ROUTE, { { "index", 31 }, { "enabled", true }, { "amount", "0.5" } }),
            node (mid::ROUTE, { { "index", 32 }, { "enabled", true } }),
            node (mid::ROUTE, { { "index", 0 }, { "enabled", true }, { "amount", "0.1" } }),
            node (mid::ROUTE, { { "index", 0 }, { "enabled", true }, { "amount", "0.2" } }),
            node ("EVENT", { { "index", 0 }, { "enabled", true } }),   // events live under PULSE
        },
        {
            node (mid::EVENT, { { "index", 15 }, { "enabled", true }, { "type", 3 } }),
            node (mid::EVENT, { { "index", 16 }, { "enabled", true } }),
            node (mid::LFO, { { "index", 0 }, { "enabled", true } }),
        }));

    // LFOs 0 to 2 stay off. Index 4 is past the four LFOs, -1 and a missing index are dropped, and
    // the LFO placed under EVENTS is not read.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (data.lfos[(size_t) i].enabled) << "lfo " << i;

    EXPECT_TRUE (data.lfos[3].enabled);
    EXPECT_EQ (data.lfos[3].rateHz, 2.5f);

    EXPECT_TRUE (data.routes[31].enabled);
    EXPECT_EQ (data.routes[31].amount, 0.5f);
    // Both index-0 routes are applied in order, so the later amount, 0.2, wins. Index 32 is past
    // the 32 routes.
    EXPECT_EQ (data.routes[0].amount, 0.2f);

    for (int i = 1; i < 31; ++i)
        EXPECT_FALSE (data.routes[(size_t) i].enabled) << "route " << i;

    for (int i = 0; i < 15; ++i)
        EXPECT_FALSE (data.events[(size_t) i].enabled) << "event " << i;

    EXPECT_TRUE (data.events[15].enabled);
    EXPECT_EQ (data.events[15].type, 3);
}

// Reading narrows whole numbers to their stored width and then sends every field through the same
// clamps as sanitising.
TEST (ModulationModel, ReadingClampsEachField)
{
    const auto data = readState (stateWith (
        {
            node (mid::LFO, { { "index", 0 }, { "phase", "1.25" }, { "periodQN", "0" }, { "waveform", -1 }, { "seed", -1 } }),
            node (mid::LFO, { { "index", 1 }, { "phase", "-1e-9" }, { "rateHz", 1000 }, { "waveform", 258 }, { "seed", (juce::int64) 0x1234567890LL } }),
            node (mid::LFO, { { "index", 2 }, { "phase", "nan" }, { "rateHz", "inf" }, { "periodQN", "1e999" } }),
            node (mid::ROUTE, { { "index", 0 }, { "smoothingMs", "0" }, { "source", 17 }, { "destination", 300 } }),
            node (mid::ROUTE, { { "index", 1 }, { "amount", "-inf" }, { "smoothingMs", "nan" } }),
        },
        {
            node (mid::EVENT, { { "index", 0 }, { "patternLength", 8 }, { "triggerStep", 13 } }),
            node (mid::EVENT, { { "index", 1 }, { "patternLength", 0 }, { "triggerStep", 40 } }),
            node (mid::EVENT, { { "index", 2 }, { "type", 10 }, { "probability", "nan" }, { "lengthQN", "1e999" }, { "amount", "-3" }, { "crossfadeMs", "0" } }),
        }));

    EXPECT_EQ (data.lfos[0].phase, 0.25f);
    EXPECT_EQ (data.lfos[0].periodQN, 0.015625f);
    EXPECT_EQ (data.lfos[0].waveform, 6);           // -1 keeps its low byte, 255, then clamps
    // Seeds keep their low 32 bits, so -1 gives all ones and 0x1234567890 gives 0x34567890.
    EXPECT_EQ (data.lfos[0].seed, 0xffffffffu);
    EXPECT_EQ (data.lfos[1].phase, 0.0f);
    EXPECT_EQ (data.lfos[1].rateHz, 100.0f);
    EXPECT_EQ (data.lfos[1].waveform, 2);           // 258 keeps its low byte
    EXPECT_EQ (data.lfos[1].seed, 0x34567890u);
    EXPECT_EQ (data.lfos[2].phase, 0.0f);
    EXPECT_EQ (data.lfos[2].rateHz, 1.0f);
    EXPECT_EQ (data.lfos[2].periodQN, 1.0f);

    // Smoothing "0" rises to 0.4 and source 17 clamps to 16. Amount "-inf" and smoothing "nan" are
    // non-finite, so they take the defaults 0 and 20.
    EXPECT_EQ (data.routes[0].smoothingMs, 0.4f);
    EXPECT_EQ (data.routes[0].source, 16);
    EXPECT_EQ (data.routes[0].destination, 20);     // 300 keeps 44, then clamps
    EXPECT_EQ (data.routes[1].amount, 0.0f);
    EXPECT_EQ (data.routes[1].smoothingMs, 20.0f);

    EXPECT_EQ (data.events[0].triggerStep, 5);
    EXPECT_EQ (data.events[1].patternLength, 1);
    EXPECT_EQ (data.events[1].triggerStep, 0);
    // Type 10 clamps to 9. "1e999" is read as non-finite, so lengthQN takes its default 0.25
    // rather than its maximum. Amount "-3" clamps to 0 and crossfade "0" rises to 0.4.
    EXPECT_EQ (data.events[2].type, 9);
    EXPECT_EQ (data.events[2].probability, 1.0f);
    EXPECT_EQ (data.events[2].lengthQN, 0.25f);
    EXPECT_EQ (data.events[2].amount, 0.0f);
    EXPECT_EQ (data.events[2].crossfadeMs, 0.4f);
}

// Huge or non-finite doubles and long digit strings in whole-number fields must saturate rather
// than wrap, and NaN or unparsable text gives 0. An index that cannot name an entry drops its
// node.
TEST (ModulationModel, HugeOrNonFiniteWholeNumbersReadSafely)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    const auto data = readState (stateWith (
        {
            node (mid::LFO, { { "index", 0 }, { "enabled", true }, { "waveform", 1e300 }, { "seed", 1e300 } }),
            node (mid::LFO, { { "index", 1 }, { "enabled", true }, { "waveform", nan }, { "seed", nan } }),
            node (mid::LFO, { { "index", 2 }, { "enabled", true }, { "waveform", "abc" }, { "seed", "99999999999999999999" } }),
            node (mid::LFO, { { "index", 3 }, { "enabled", true }, { "seed", -inf } }),
            node (mid::ROUTE, { { "index", 0 }, { "source", -1e300 }, { "destination", "-99999999999999999999" } }),
            node (mid::ROUTE, { { "index", 1e300 }, { "enabled", true } }),
            node (mid::ROUTE, { { "index", nan }, { "enabled", true } }),
            node (mid::ROUTE, { { "index", "-4294967295" }, { "enabled", true } }), // a 32-bit parse would wrap it to 1
        },
        {
            node (mid::EVENT, { { "index", 0 }, { "patternLength", 1e300 }, { "triggerStep", "99999999999999999999" } }),
            node (mid::EVENT, { { "index", 1 }, { "patternLength", nan }, { "triggerStep", -1e300 } }),
            node (mid::EVENT, { { "index", 2 }, { "patternLength", -inf }, { "triggerStep", inf }, { "type", 1e300 } }),
        }));

    EXPECT_EQ (data.lfos[0].waveform, numLfoWaveforms - 1);  // held at the int maximum, whose low byte clamps
    // Seed 1e300 and the twenty-digit string both give all ones, while NaN and -infinity give 0.
    EXPECT_EQ (data.lfos[0].seed, 0xffffffffu);
    EXPECT_EQ (data.lfos[1].waveform, 0);
    EXPECT_EQ (data.lfos[1].seed, 0u);
    EXPECT_EQ (data.lfos[2].waveform, 0);
    EXPECT_EQ (data.lfos[2].seed, 0xffffffffu);
    EXPECT_EQ (data.lfos[3].seed, 0u);

    // Source -1e300 and destination "-99999999999999999999" both read as 0.
    EXPECT_EQ (data.routes[0].source, 0);
    EXPECT_EQ (data.routes[0].destination, 0);

    // Routes from 1 upward stay off, because indices 1e300, NaN and "-4294967295" match no entry.
    for (int i = 1; i < ModulationData::numRoutes; ++i)
        EXPECT_FALSE (data.routes[(size_t) i].enabled) << "route " << i;

    // patternLength 1e300 clamps to 64, and the twenty-digit step clamps to 63, which fits a
    // 64-step pattern. NaN and -infinity lengths take the default 16, steps -1e300 and infinity
    // end at 0, and type 1e300 clamps to 9.
    EXPECT_EQ (data.events[0].patternLength, 64);
    EXPECT_EQ (data.events[0].triggerStep, 63);
    EXPECT_EQ (data.events[1].patternLength, 16);
    EXPECT_EQ (data.events[1].triggerStep, 0);
    EXPECT_EQ (data.events[2].patternLength, 16);
    EXPECT_EQ (data.events[2].triggerStep, 0);
    EXPECT_EQ (data.events[2].type, 9);
}

// readFromState resets whatever it does not find. A state whose PULSE has no EVENTS keeps only the
// routes it names, and a bare TESSERAN root gives full defaults.
TEST (ModulationModel, MissingChildrenResetToDefaults)
{
    ModulationModel model;
    model.setData (makeEditedData (5));

    auto withoutEvents = stateWith ({ node (mid::ROUTE, { { "index", 2 }, { "enabled", true } }) }, {});
    // Removing PULSE's children drops the EVENTS tree that stateWith added. The events therefore
    // must return to defaults even though edited data was set earlier.
    withoutEvents.getChildWithName (ids::PULSE).removeAllChildren (nullptr);
    model.readFromState (withoutEvents);

    auto expected = makeDefaultModulationData();
    expected.routes[2].enabled = true;
    expectSameData (*model.getSnapshot(), expected);

    model.setData (makeEditedData (6));
    model.readFromState (juce::ValueTree { ids::TESSERAN });
    expectSameData (*model.getSnapshot(), makeDefaultModulationData());

    // A node without properties takes each field's default.
    const auto fromEmptyNodes = readState (stateWith ({ node (mid::LFO, { { "index", 1 } }), node (mid::ROUTE, { { "index", 1 } }) },
                                                      { node (mid::EVENT, { { "index", 1 } }) }));
    expectSameData (fromEmptyNodes, makeDefaultModulationData());
}

TEST (ModulationModel, WriteThenReadIsExact)
{
    // For five seeds, writing edited data into a default project and reading it back must restore
    // every field exactly. This relies on the stored float text keeping enough digits.
    for (int seed = 1; seed <= 5; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        ModulationModel model;
        model.setData (makeEditedData (seed));

        auto state = createDefaultProjectState();
        model.writeToState (state);
        expectSameData (readState (state), *model.getSnapshot());
    }
}

// Writing twice must leave a single MOD_ROUTES tree, placed last. Its LFO and ROUTE nodes each
// carry a fixed property order. Events go into one EVENTS child of the existing PULSE node.
TEST (ModulationModel, SavingWritesEveryEntryOnceInOrder)
{
    ModulationModel model;
    model.setData (makeEditedData (8));

    auto state = createDefaultProjectState();
    const auto pulseProperties = state.getChildWithName (ids::PULSE).getNumProperties();
    model.writeToState (state);
    model.writeToState (state);

    int numRouteTrees = 0;

    for (const auto& child : state)
        numRouteTrees += child.hasType (ids::MOD_ROUTES) ? 1 : 0;

    EXPECT_EQ (numRouteTrees, 1);
    EXPECT_TRUE (state.getChild (state.getNumChildren() - 1).hasType (ids::MOD_ROUTES));

    const auto routes = state.getChildWithName (ids::MOD_ROUTES);
    // The four LFOs come first, then the 32 routes, whose indices restart at 0.
    ASSERT_EQ (routes.getNumChildren(), 4 + 32);

    for (int i = 0; i < routes.getNumChildren(); ++i)
    {
        const auto child = routes.getChild (i);
        EXPECT_TRUE (child.hasType (i < 4 ? mid::LFO : mid::ROUTE));
        EXPECT_EQ ((int) child[mid::index], i < 4 ? i : i - 4);
    }

    const juce::Identifier lfoOrder[] { mid::index, mid::enabled, mid::waveform, mid::sync, mid::rateHz, mid::periodQN, mid::phase, mid::bipolar, mid::seed };
    const auto lfo = routes.getChild (0);
    ASSERT_EQ (lfo.getNumProperties(), (int) std::size (lfoOrder));

    for (int i = 0; i < lfo.getNumProperties(); ++i)
        EXPECT_EQ (lfo.getPropertyName (i), lfoOrder[i]);

    // Floats are written as text, while the seed is a whole number whose value 0xffffffff must
    // read back as a positive 64-bit number rather than -1.
    EXPECT_TRUE (lfo[mid::rateHz].isString());
    EXPECT_EQ ((juce::int64) lfo[mid::seed], (juce::int64) 0xffffffffLL);

    const juce::Identifier routeOrder[] { mid::index, mid::enabled, mid::source, mid::destination, mid::amount, mid::bipolar, mid::smoothingMs };
    const auto route = routes.getChild (4);
    ASSERT_EQ (route.getNumProperties(), (int) std::size (routeOrder));

    for (int i = 0; i < route.getNumProperties(); ++i)
        EXPECT_EQ (route.getPropertyName (i), routeOrder[i]);

    const auto pulse = state.getChildWithName (ids::PULSE);
    // Writing adds only the EVENTS child to PULSE and leaves PULSE's own properties as they were.
    EXPECT_EQ (pulse.getNumProperties(), pulseProperties);
    int numEventTrees = 0;

    for (const auto& child : pulse)
        numEventTrees += child.hasType (mid::EVENTS) ? 1 : 0;

    EXPECT_EQ (numEventTrees, 1);

    const auto events = pulse.getChildWithName (mid::EVENTS);
    ASSERT_EQ (events.getNumChildren(), 16);

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ ((int) events.getChild (i)[mid::index], i);

    const juce::Identifier eventOrder[] { mid::index, mid::enabled, mid::type, mid::triggerStep, mid::patternLength, mid::probability,
                                          mid::lengthQN, mid::amount, mid::retrigger, mid::crossfadeMs, mid::stereoLink, mid::seed };
    const auto event = events.getChild (0);
    ASSERT_EQ (event.getNumProperties(), (int) std::size (eventOrder));

    for (int i = 0; i < event.getNumProperties(); ++i)
        EXPECT_EQ (event.getPropertyName (i), eventOrder[i]);
}

// With no PULSE node present, writing creates one after MOD_ROUTES and fills its EVENTS with all
// 16 entries.
TEST (ModulationModel, SavingCreatesAMissingPulseNode)
{
    ModulationModel model;
    juce::ValueTree state { ids::TESSERAN };
    model.writeToState (state);

    const auto pulse = state.getChildWithName (ids::PULSE);
    ASSERT_TRUE (pulse.isValid());
    EXPECT_EQ (pulse.getChildWithName (mid::EVENTS).getNumChildren(), 16);
    EXPECT_EQ (state.getChild (0).getType(), ids::MOD_ROUTES);
    EXPECT_EQ (state.getChild (1).getType(), ids::PULSE);
}
