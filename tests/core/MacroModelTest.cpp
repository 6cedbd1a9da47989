/*
 * Checks MacroModel's table of macro mapping entries: the factory table it starts with, how
 * readFromState turns MAP nodes under a MACRO_MAPS child of a TESSERAN tree into entries, how
 * setMaps clamps what it is given, and how writeToState lays the table out. The helpers build MAP
 * nodes with chosen or absent properties, feed them through a fresh model with readMaps, and
 * compare tables field by field with expectSameMaps. After each set or read, the tests also
 * compare the getSnapshot pointer's contents with getMaps, so both views must agree.
 */
#include <gtest/gtest.h>

#include "core/MacroModel.h"
#include "core/StateSchema.h"

#include <limits>

using namespace tesseran;

namespace
{
    // Compares every field of each entry with exact equality, floats included. It loops over a's
    // size, so both tables are assumed to share the fixed entry count MacroMapData gives them.
    void expectSameMaps (const MacroMapData& a, const MacroMapData& b)
    {
        for (size_t i = 0; i < a.entries.size(); ++i)
        {
            SCOPED_TRACE ("entry " + std::to_string (i));
            EXPECT_EQ (a.entries[i].enabled, b.entries[i].enabled);
            EXPECT_EQ (a.entries[i].macro, b.entries[i].macro);
            EXPECT_EQ (a.entries[i].destination, b.entries[i].destination);
            EXPECT_EQ (a.entries[i].amount, b.entries[i].amount);
        }
    }

    // A seeded juce::Random makes each seed give the same table every run. Macro falls in 0..3,
    // destination in 0..15 and amount in [-1, 1), all inside the ranges setMaps keeps, so a round
    // trip can expect them back unchanged.
    MacroMapData makeEditedMaps (int seed)
    {
        juce::Random random (seed);
        MacroMapData maps;

        for (auto& entry : maps.entries)
            entry = { random.nextBool(), (std::uint8_t) random.nextInt (4), (std::uint8_t) random.nextInt (16), random.nextFloat() * 2.0f - 1.0f };

        return maps;
    }

    // A void var for index or amount leaves that property off the node entirely, which is how
    // tests give a missing index or amount. Amounts are mostly passed as text, so the reader must
    // parse strings as well as numbers.
    juce::ValueTree mapNode (const juce::var& index, bool enabled, int macro, int destination, const juce::var& amount)
    {
        juce::ValueTree node { macroIds::MAP };

        if (! index.isVoid())
            node.setProperty (macroIds::index, index, nullptr);

        node.setProperty (macroIds::enabled, enabled, nullptr);
        node.setProperty (macroIds::macro, macro, nullptr);
        node.setProperty (macroIds::destination, destination, nullptr);

        if (! amount.isVoid())
            node.setProperty (macroIds::amount, amount, nullptr);

        return node;
    }

    // Appends the nodes to MACRO_MAPS in the given order under a TESSERAN root and reads them with
    // a new model, so every call starts from the factory mappings and sees only these nodes.
    MacroMapData readMaps (std::initializer_list<juce::ValueTree> nodes)
    {
        juce::ValueTree state { ids::TESSERAN };
        juce::ValueTree maps { ids::MACRO_MAPS };

        for (const auto& node : nodes)
            maps.appendChild (node, nullptr);

        state.appendChild (maps, nullptr);

        MacroModel model;
        model.readFromState (state);
        return model.getMaps();
    }

    int numEnabled (const MacroMapData& maps)
    {
        return (int) std::count_if (maps.entries.begin(), maps.entries.end(), [] (const MacroMapEntry& e) { return e.enabled; });
    }
} // namespace

// The first 17 entries of a new model are the factory rows below, and both the snapshot and
// getMaps must equal makeDefaultMacroMapData.
TEST (MacroModel, StartsWithTheFactoryMappings)
{
    MacroModel model;
    ASSERT_NE (model.getSnapshot(), nullptr);

    const auto maps = model.getMaps();
    expectSameMaps (*model.getSnapshot(), maps);
    expectSameMaps (maps, makeDefaultMacroMapData());
    EXPECT_EQ (numEnabled (maps), 17);

    struct Row { int macro, destination; float amount; };
    const Row factory[] { { 0, 0, 0.7f }, { 0, 1, 0.35f }, { 0, 2, -0.5f }, { 0, 3, -0.6f }, { 0, 4, 0.3f },
                          { 1, 5, 0.8f }, { 1, 6, 0.6f }, { 1, 7, 0.5f },
                          { 2, 8, 0.2f }, { 2, 9, 0.1f }, { 2, 10, 0.7f }, { 2, 11, 0.6f }, { 2, 12, 0.25f },
                          { 3, 13, 0.65f }, { 3, 14, 0.75f }, { 3, 15, 0.6f }, { 3, 4, 0.35f } };

    for (size_t i = 0; i < maps.entries.size(); ++i)
    {
        SCOPED_TRACE ("entry " + std::to_string (i));
        const auto& entry = maps.entries[i];
        // Entries past the factory rows must be disabled, with macro 0, destination 0 and amount
        // 0.
        const auto expected = i < std::size (factory) ? factory[i] : Row { 0, 0, 0.0f };
        EXPECT_EQ (entry.enabled, i < std::size (factory));
        EXPECT_EQ (entry.macro, expected.macro);
        EXPECT_EQ (entry.destination, expected.destination);
        EXPECT_EQ (entry.amount, expected.amount);
    }
}

// A single stored node enables only entry 3, and every other entry becomes a disabled zero rather
// than keeping its factory value. Macro::space and MacroDestination::delayMix are expected to be 3
// and 13, and the text "0.5" parses to 0.5f.
TEST (MacroModel, AStoredTableReplacesTheFactoryMappings)
{
    const auto maps = readMaps ({ mapNode (3, true, (int) Macro::space, (int) MacroDestination::delayMix, "0.5") });

    EXPECT_EQ (numEnabled (maps), 1);
    EXPECT_TRUE (maps.entries[3].enabled);
    EXPECT_EQ (maps.entries[3].macro, 3);
    EXPECT_EQ (maps.entries[3].destination, 13);
    EXPECT_EQ (maps.entries[3].amount, 0.5f);

    for (size_t i = 0; i < maps.entries.size(); ++i)
        if (i != 3)
        {
            EXPECT_EQ (maps.entries[i].amount, 0.0f) << "entry " << i;
        }
}

// Two states reset the table to the factory mappings and discard maps set earlier: one with no
// MACRO_MAPS child and one whose MACRO_MAPS has no children. In the second case the snapshot is
// checked as well.
TEST (MacroModel, AMissingOrEmptyTableGivesTheFactoryMappings)
{
    MacroModel model;
    model.setMaps (makeEditedMaps (1));

    model.readFromState (juce::ValueTree { ids::TESSERAN });
    expectSameMaps (model.getMaps(), makeDefaultMacroMapData());

    model.setMaps (makeEditedMaps (2));
    juce::ValueTree state { ids::TESSERAN };
    state.appendChild (juce::ValueTree { ids::MACRO_MAPS }, nullptr);
    model.readFromState (state);
    expectSameMaps (model.getMaps(), makeDefaultMacroMapData());
    expectSameMaps (*model.getSnapshot(), makeDefaultMacroMapData());
}

// Macro 7 clamps to 3 (space), destination 20 to 15 (stereoWidth), and amounts 1.5 and -4 clamp to
// 1 and -1. Indices 32, -1 and a missing index match no entry, so those nodes are dropped.
TEST (MacroModel, ReadingClampsAndSkips)
{
    const auto nanText = "nan";
    const auto maps = readMaps ({
        mapNode (0, true, 7, 20, "1.5"),
        mapNode (1, true, 259, 271, "-4"),               // low bytes 3 and 15
        mapNode (2, true, 1, 1, "inf"),
        mapNode (3, true, 1, 1, nanText),
        mapNode (4, true, 1, 1, "1e999"),
        mapNode (5, true, 1, 1, std::numeric_limits<double>::quiet_NaN()),
        mapNode (6, true, 1, 1, {}),
        mapNode (32, true, 1, 1, "0.5"),
        mapNode (-1, true, 1, 1, "0.5"),
        mapNode ({}, true, 1, 1, "0.5"),
        mapNode (7, true, 1, 1, "0.25"),
        mapNode (7, true, 2, 2, "0.75"),                 // a later node for the same index wins
    });

    EXPECT_EQ (maps.entries[0].macro, (int) Macro::space);
    EXPECT_EQ (maps.entries[0].destination, (int) MacroDestination::stereoWidth);
    EXPECT_EQ (maps.entries[0].amount, 1.0f);
    EXPECT_EQ (maps.entries[1].macro, 3);
    EXPECT_EQ (maps.entries[1].destination, 15);
    EXPECT_EQ (maps.entries[1].amount, -1.0f);

    // Infinite, NaN, overflowing or missing amounts read as 0, but the entry keeps its enabled
    // flag.
    for (size_t i = 2; i <= 6; ++i)
    {
        EXPECT_TRUE (maps.entries[i].enabled) << "entry " << i;
        EXPECT_EQ (maps.entries[i].amount, 0.0f) << "entry " << i;
    }

    EXPECT_EQ (maps.entries[7].macro, 2);
    EXPECT_EQ (maps.entries[7].amount, 0.75f);
    // Entries 0 to 7 are the only enabled ones, which confirms that the three unusable indices
    // added nothing.
    EXPECT_EQ (numEnabled (maps), 8);

    // Nodes of another type count as children (the factory mappings are gone) but are not read.
    juce::ValueTree other { "ENTRY" };
    other.copyPropertiesFrom (mapNode (0, true, 1, 1, "0.5"), nullptr);
    EXPECT_EQ (numEnabled (readMaps ({ other })), 0);
}

TEST (MacroModel, HugeOrNonFiniteWholeNumbersReadSafely)
{
    const auto notANumber = std::numeric_limits<double>::quiet_NaN();

    // Overwrites macro and destination after mapNode, because mapNode only takes ints and these
    // cases need doubles and strings.
    auto withNumbers = [] (juce::ValueTree node, const juce::var& macro, const juce::var& destination)
    {
        node.setProperty (macroIds::macro, macro, nullptr);
        node.setProperty (macroIds::destination, destination, nullptr);
        return node;
    };

    const auto maps = readMaps ({
        withNumbers (mapNode (0, true, 0, 0, "0.5"), 1e300, -1e300),              // held at the int ends, low bytes 255 and 0
        withNumbers (mapNode (1, true, 0, 0, "0.5"), notANumber, "abc"),           // no number: the defaults, 0
        withNumbers (mapNode (2, true, 0, 0, "0.5"), "99999999999999999999", 2.9), // held at the int maximum; truncated
        mapNode (1e300, true, 1, 1, "0.5"),
        mapNode (notANumber, true, 1, 1, "0.5"),
        mapNode (std::numeric_limits<double>::infinity(), true, 1, 1, "0.5"),
        mapNode ("-4294967295", true, 1, 1, "0.5"),                                // a 32-bit parse would wrap it to 1
        mapNode ((juce::int64) 1 << 32 | 3, true, 1, 1, "0.5"),                    // 3 in its low 32 bits
    });

    // Macro -1e300 and destination 1e300 go through the same saturation before narrowing, so no
    // input can wrap to an arbitrary byte.
    EXPECT_EQ (maps.entries[0].macro, numMacros - 1);
    EXPECT_EQ (maps.entries[0].destination, 0);
    EXPECT_EQ (maps.entries[1].macro, 0);
    EXPECT_EQ (maps.entries[1].destination, 0);
    EXPECT_EQ (maps.entries[2].macro, numMacros - 1);
    EXPECT_EQ (maps.entries[2].destination, 2);

    // None of the hostile indices lands on an entry.
    EXPECT_EQ (numEnabled (maps), 3);
}

// setMaps applies the reader's clamps. Macro 200 and destination 99 become 3 and 15, and an
// infinite amount becomes 0. A NaN amount becomes 0 while enabled stays false, and -2 clamps to
// -1. The snapshot must hold these cleaned values, not the ones passed in.
TEST (MacroModel, SetMapsSanitises)
{
    MacroModel model;
    auto maps = makeEditedMaps (4);
    maps.entries[0] = { true, 200, 99, std::numeric_limits<float>::infinity() };
    maps.entries[1] = { false, 0, 0, std::numeric_limits<float>::quiet_NaN() };
    maps.entries[2] = { true, 3, 15, -2.0f };
    model.setMaps (maps);

    const auto stored = model.getMaps();
    EXPECT_EQ (stored.entries[0].macro, 3);
    EXPECT_EQ (stored.entries[0].destination, 15);
    EXPECT_EQ (stored.entries[0].amount, 0.0f);
    EXPECT_FALSE (stored.entries[1].enabled);
    EXPECT_EQ (stored.entries[1].amount, 0.0f);
    EXPECT_EQ (stored.entries[2].amount, -1.0f);
    expectSameMaps (*model.getSnapshot(), stored);
}

// A second write replaces the table rather than adding another, and it leaves MACRO_MAPS as the
// last child of the state. Each of the 32 MAP nodes carries index, enabled, macro, destination and
// amount in that order, and reading the state back must give every field exactly.
TEST (MacroModel, WriteThenReadIsExactAndSavingTwiceLeavesOneTable)
{
    MacroModel model;
    model.setMaps (makeEditedMaps (9));

    auto state = createDefaultProjectState();
    model.writeToState (state);
    model.writeToState (state);

    int numTables = 0;

    for (const auto& child : state)
        numTables += child.hasType (ids::MACRO_MAPS) ? 1 : 0;

    EXPECT_EQ (numTables, 1);
    EXPECT_TRUE (state.getChild (state.getNumChildren() - 1).hasType (ids::MACRO_MAPS));

    const auto table = state.getChildWithName (ids::MACRO_MAPS);
    ASSERT_EQ (table.getNumChildren(), 32);

    const juce::Identifier order[] { macroIds::index, macroIds::enabled, macroIds::macro, macroIds::destination, macroIds::amount };

    for (int i = 0; i < 32; ++i)
    {
        const auto node = table.getChild (i);
        EXPECT_TRUE (node.hasType (macroIds::MAP));
        EXPECT_EQ ((int) node[macroIds::index], i);
        ASSERT_EQ (node.getNumProperties(), (int) std::size (order));

        for (int p = 0; p < node.getNumProperties(); ++p)
            EXPECT_EQ (node.getPropertyName (p), order[p]);

        // Amount is stored as text, which is why the reader must accept string amounts, and the
        // round trip below still expects bit-exact floats.
        EXPECT_TRUE (node[macroIds::amount].isString());
    }

    MacroModel restored;
    restored.readFromState (state);
    expectSameMaps (restored.getMaps(), model.getMaps());
}
