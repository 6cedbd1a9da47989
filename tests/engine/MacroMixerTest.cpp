/*
 * Tests MacroMixer, which turns four macro values and a table of map entries into smoothed
 * outputs, one per destination. Each test builds maps, either the factory set from
 * makeDefaultMacroMapData or its own set through mapsWith. It prepares a mixer at 48 kHz and calls
 * process with a block length, reading results from a MacroOutputs that the caller keeps between
 * calls. The tests fix how amounts sum and clamp and how macro values are clamped. They also check
 * that smoothing advances once per block by a coefficient taken from the block length, that
 * outputs glide to zero when maps are null, and that reset restarts the glide from zero.
 */
#include <gtest/gtest.h>

#include "core/MacroMapData.h"
#include "engine/MacroMixer.h"
#include "support/MacroMixerTestAccess.h"

#include <array>
#include <cmath>
#include <limits>

using namespace tesseran;

namespace
{
    constexpr double rate = 48000.0;

    // A block this long settles the 20 ms smoother completely: every output equals its target.
    constexpr int settlingBlock = 48000 * 10;

    // Turns a destination into the index used both with out[] and with out.values, so the loops
    // below can compare positions.
    size_t at (MacroDestination destination) { return (size_t) destination; }

    // The raw values of MELT, PULSE, DRIFT and SPACE, in that order.
    using Knobs = std::array<float, 4>;

    // Index into Knobs, in the MELT, PULSE, DRIFT, SPACE order given above.
    size_t knob (Macro macro) { return (size_t) macro; }

    // A fresh mixer on every call, so no glide state from an earlier case leaks in; one settling
    // block makes the result equal the targets.
    MacroOutputs settle (const MacroMapData* maps, const Knobs& knobs)
    {
        MacroMixer mixer;
        mixer.prepare (rate);
        MacroOutputs out;
        mixer.process (out, maps, knobs.data(), settlingBlock);
        return out;
    }

    // Copies the given entries into the leading slots in order; every later slot keeps its
    // default-constructed value.
    MacroMapData mapsWith (std::initializer_list<MacroMapEntry> entries)
    {
        MacroMapData maps;
        size_t i = 0;

        for (const auto& entry : entries)
            maps.entries[i++] = entry;

        return maps;
    }
}

TEST (MacroMixer, FactoryMapsGiveTheirAmountsAtFullMacro)
{
    const auto factory = makeDefaultMacroMapData();

    Knobs space {};
    space[knob (Macro::space)] = 1.0f;
    const auto spaceOut = settle (&factory, space);

    // Every destination is checked, not just the four SPACE feeds, so a stray nonzero output
    // anywhere fails the test.
    for (size_t i = 0; i < spaceOut.values.size(); ++i)
    {
        const auto expected = i == at (MacroDestination::delayMix)        ? 0.65f
                            : i == at (MacroDestination::reverbMix)       ? 0.75f
                            : i == at (MacroDestination::stereoWidth)     ? 0.6f
                            : i == at (MacroDestination::reverbDamping)   ? 0.35f
                                                                          : 0.0f;
        EXPECT_NEAR (spaceOut[i], expected, 1.0e-6f) << "destination " << i;
    }

    // With MELT also at 1, the reverb damping contributions add: 0.35 from SPACE plus 0.3 from
    // MELT gives 0.65.
    space[knob (Macro::melt)] = 1.0f;
    EXPECT_NEAR (settle (&factory, space)[at (MacroDestination::reverbDamping)], 0.65f, 1.0e-6f)
        << "MELT adds its 0.3 to SPACE's 0.35";
}

TEST (MacroMixer, SumsAreLimitedAndMacroValuesClamped)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto reverb = (std::uint8_t) MacroDestination::reverbMix;
    const auto delay = (std::uint8_t) MacroDestination::delayMix;
    const auto space = (std::uint8_t) Macro::space;

    struct Case
    {
        const char* name;
        MacroMapData maps;
        Knobs knobs;
        float reverbMix, delayMix;
    };

    // Knobs {0, 0, 0, 1} is SPACE alone at full. The output for an entry is its amount times its
    // clamped macro; for example the last case gives 1.0 x 0.5 = 0.5 on reverb from MELT and 1.0 x
    // 0.25 = 0.25 on delay from SPACE. In the NaN case MELT gives 0.5 and the NaN SPACE counts as
    // 0, so the sum stays 0.5.
    const Case cases[] = {
        { "two amounts summing to 1.5 stop at 1",
          mapsWith ({ { true, space, reverb, 0.8f }, { true, space, reverb, 0.7f } }), { 0, 0, 0, 1 }, 1.0f, 0.0f },
        { "and at -1 the other way",
          mapsWith ({ { true, space, reverb, -0.8f }, { true, space, reverb, -0.7f } }), { 0, 0, 0, 1 }, -1.0f, 0.0f },
        { "a macro above 1 counts as 1", mapsWith ({ { true, space, reverb, 0.5f } }), { 0, 0, 0, 1.7f }, 0.5f, 0.0f },
        { "a macro below 0 counts as 0", mapsWith ({ { true, space, reverb, 0.5f } }), { 0, 0, 0, -0.5f }, 0.0f, 0.0f },
        { "a macro that is not a number counts as 0 and spoils no other",
          mapsWith ({ { true, (std::uint8_t) Macro::melt, reverb, 0.5f }, { true, space, reverb, 0.5f } }), { 1, 0, 0, nan },
          0.5f, 0.0f },
        { "a disabled entry adds nothing",
          mapsWith ({ { false, space, reverb, 1.0f }, { true, space, delay, 0.25f } }), { 0, 0, 0, 1 }, 0.0f, 0.25f },
        { "each entry follows its own macro",
          mapsWith ({ { true, (std::uint8_t) Macro::melt, reverb, 1.0f }, { true, space, delay, 1.0f } }), { 0.5f, 0, 0, 0.25f },
          0.5f, 0.25f },
    };

    for (const auto& c : cases)
    {
        const auto out = settle (&c.maps, c.knobs);
        EXPECT_NEAR (out[at (MacroDestination::reverbMix)], c.reverbMix, 1.0e-6f) << c.name;
        EXPECT_NEAR (out[at (MacroDestination::delayMix)], c.delayMix, 1.0e-6f) << c.name;
    }
}

TEST (MacroMixer, SmoothsOncePerBlockWithTheBlockLength)
{
    const auto maps = mapsWith ({ { true, (std::uint8_t) Macro::pulse, (std::uint8_t) MacroDestination::gateDepth, 1.0f } });
    Knobs knobs {};
    knobs[knob (Macro::pulse)] = 1.0f;

    // 480 samples at 48 kHz are half the 20 ms time constant: the coefficient is exp(-0.5).
    MacroMixer mixer;
    mixer.prepare (rate);
    MacroOutputs out;
    // One 480-sample block moves the output from 0 toward 1 by 1 - exp(-0.5), about 0.393.
    mixer.process (out, &maps, knobs.data(), 480);
    EXPECT_NEAR (out[at (MacroDestination::gateDepth)], 1.0 - std::exp (-0.5), 1.0e-6);
    // The second block closes the same fraction of what is left: 1 - exp(-0.5) x exp(-0.5) = 1 -
    // exp(-1).
    mixer.process (out, &maps, knobs.data(), 480);
    EXPECT_NEAR (out[at (MacroDestination::gateDepth)], 1.0 - std::exp (-1.0), 1.0e-6);

    // The same time in one block lands in the same place.
    MacroMixer oneBlock;
    oneBlock.prepare (rate);
    MacroOutputs single;
    // A single 960-sample block gives exp(-1) directly, so splitting the same time into blocks
    // does not change where the output lands.
    oneBlock.process (single, &maps, knobs.data(), 960);
    EXPECT_NEAR (single[at (MacroDestination::gateDepth)], out[at (MacroDestination::gateDepth)], 1.0e-6f);

    // A block of no samples leaves everything where it was; a rate that is not above 0 counts as 48 kHz.
    mixer.process (out, &maps, knobs.data(), 0);
    EXPECT_NEAR (out[at (MacroDestination::gateDepth)], 1.0 - std::exp (-1.0), 1.0e-6);
    MacroMixer unprepared;
    unprepared.prepare (0.0);
    EXPECT_EQ (MacroMixerTestAccess (unprepared).sampleRate(), 48000.0);
}

// With null maps every target is 0, but the outputs still glide there from where they were.
TEST (MacroMixer, WithoutMapsEveryOutputGlidesToZero)
{
    const auto factory = makeDefaultMacroMapData();
    Knobs all { 1.0f, 1.0f, 1.0f, 1.0f };

    MacroMixer mixer;
    mixer.prepare (rate);
    MacroOutputs out;
    mixer.process (out, &factory, all.data(), settlingBlock);
    const auto before = out[at (MacroDestination::cloudBlur)];
    // With every knob at 1, the factory maps send 0.7 to cloud blur; the ASSERT stops the test
    // early if this base value is wrong.
    ASSERT_NEAR (before, 0.7f, 1.0e-6f);

    mixer.process (out, nullptr, all.data(), 480);
    EXPECT_NEAR (out[at (MacroDestination::cloudBlur)], before * std::exp (-0.5), 1.0e-6)
        << "a missing snapshot glides, it does not jump";

    // Exact equality: after a settling block the outputs are exactly 0, not merely close to it.
    mixer.process (out, nullptr, all.data(), settlingBlock);

    for (auto value : out.values)
        EXPECT_EQ (value, 0.0f);
}

TEST (MacroMixer, ResetReturnsEveryOutputToZero)
{
    const auto factory = makeDefaultMacroMapData();
    Knobs all { 1.0f, 1.0f, 1.0f, 1.0f };

    MacroMixer mixer;
    mixer.prepare (rate);
    MacroOutputs out;
    mixer.process (out, &factory, all.data(), settlingBlock);
    mixer.reset();

    // After a reset the glide starts from 0 again.
    mixer.process (out, &factory, all.data(), 480);
    // 0.7 x (1 - exp(-0.5)), about 0.275, is what a brand-new mixer gives after 480 samples, so
    // reset cleared the settled state.
    EXPECT_NEAR (out[at (MacroDestination::cloudBlur)], 0.7 * (1.0 - std::exp (-0.5)), 1.0e-6);
}
