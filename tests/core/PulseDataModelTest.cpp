/*
 * Exercises the pulse pattern and motion lane data: the default record, the tree readers and
 * writers for patterns and lanes, and PulseDataModel with its published snapshot, undo and redo
 * history and state persistence. The helpers in the anonymous namespace compare patterns, lanes
 * and whole records field by field under SCOPED_TRACE labels. They also build ValueTree nodes in
 * which any juce::var left void becomes a missing property. Seeded juce::Random generators make
 * edited patterns and lanes reproducible, so a test can rebuild the same value later and compare
 * against it. Most reader tests feed malformed, out-of-range or non-finite input and check the
 * clamped or default value that comes back.
 */
#include <gtest/gtest.h>

#include "core/PulseDataModel.h"
#include "core/StateSchema.h"

#include <limits>

using namespace tesseran;

namespace
{
    // Compares the grid and each step's four fields by exact equality; b is indexed with a's step
    // count, so both patterns are expected to hold the same number of steps.
    void expectSamePattern (const StepPattern& a, const StepPattern& b)
    {
        EXPECT_EQ (a.grid, b.grid);

        for (size_t i = 0; i < a.steps.size(); ++i)
        {
            SCOPED_TRACE ("step " + std::to_string (i));
            EXPECT_EQ (a.steps[i].level, b.steps[i].level);
            EXPECT_EQ (a.steps[i].probability, b.steps[i].probability);
            EXPECT_EQ (a.steps[i].tie, b.steps[i].tie);
            EXPECT_EQ (a.steps[i].accent, b.steps[i].accent);
        }
    }

    void expectSameLane (const MotionLane& a, const MotionLane& b)
    {
        // Size is asserted first so the indexed loop never reads past the end of b; a fatal
        // failure here returns from this helper only, not from the calling test.
        ASSERT_EQ (a.size(), b.size());

        for (size_t i = 0; i < a.size(); ++i)
        {
            SCOPED_TRACE ("point " + std::to_string (i));
            EXPECT_EQ (a[i].x, b[i].x);
            EXPECT_EQ (a[i].y, b[i].y);
            EXPECT_EQ (a[i].type, b[i].type);
            EXPECT_EQ (a[i].tension, b[i].tension);
        }
    }

    void expectSameData (const PulseMotionData& a, const PulseMotionData& b)
    {
        // Walks every pattern slot and lane of a, tagging each failure with its slot or lane
        // number so nested helper failures can be located.
        for (size_t slot = 0; slot < a.patterns.size(); ++slot)
        {
            SCOPED_TRACE ("slot " + std::to_string (slot));
            expectSamePattern (a.patterns[slot], b.patterns[slot]);
        }

        for (size_t lane = 0; lane < a.lanes.size(); ++lane)
        {
            SCOPED_TRACE ("lane " + std::to_string (lane));
            expectSameLane (a.lanes[lane], b.lanes[lane]);
        }
    }

    // A flat lane is exactly two points, at x 0 and x 1, both at the given level, linear, with
    // zero tension.
    void expectFlatLane (const MotionLane& lane, float level)
    {
        ASSERT_EQ (lane.size(), 2u);
        EXPECT_EQ (lane[0].x, 0.0f);
        EXPECT_EQ (lane[1].x, 1.0f);

        for (const auto& point : lane)
        {
            EXPECT_EQ (point.y, level);
            EXPECT_EQ (point.type, MotionPoint::linear);
            EXPECT_EQ (point.tension, 0.0f);
        }
    }

    // A pattern in which every field differs from its default somewhere, with values that need all
    // nine stored digits.
    StepPattern makeEditedPattern (int seed)
    {
        // A fixed seed makes the result repeatable, so a test can call this again with the same
        // seed to get an equal expected pattern.
        juce::Random random (seed);
        StepPattern pattern;
        // nextInt (64) gives 0 to 63, so the grid lands in 1 to 64.
        pattern.grid = 1 + random.nextInt (64);

        for (auto& step : pattern.steps)
        {
            step.level = random.nextFloat();
            step.probability = random.nextFloat();
            step.tie = random.nextBool();
            step.accent = random.nextBool();
        }

        return pattern;
    }

    // Builds numPoints random points from a seeded generator: x and y in [0, 1), type 0 to 2 and
    // tension in [-1, 1).
    MotionLane makeEditedLane (int seed, int numPoints)
    {
        juce::Random random (seed);
        MotionLane lane;

        for (int i = 0; i < numPoints; ++i)
            lane.push_back ({ random.nextFloat(), random.nextFloat(), random.nextInt (3), random.nextFloat() * 2.0f - 1.0f });

        // Sorted here because the reader returns points sorted by x, so a written and re-read lane
        // can compare equal to this one.
        sortLanePoints (lane);
        return lane;
    }

    // Any argument left as a void var is not written, which lets a test model a point with missing
    // properties.
    juce::ValueTree pointNode (const juce::var& x, const juce::var& y, const juce::var& type, const juce::var& tension)
    {
        juce::ValueTree node { pulseIds::POINT };

        if (! x.isVoid()) node.setProperty (pulseIds::x, x, nullptr);
        if (! y.isVoid()) node.setProperty (pulseIds::y, y, nullptr);
        if (! type.isVoid()) node.setProperty (pulseIds::type, type, nullptr);
        if (! tension.isVoid()) node.setProperty (pulseIds::tension, tension, nullptr);

        return node;
    }

    juce::ValueTree laneNode (const juce::String& laneId, std::initializer_list<juce::ValueTree> points)
    {
        juce::ValueTree node { pulseIds::LANE };
        node.setProperty (pulseIds::id, laneId, nullptr);

        for (const auto& point : points)
            node.appendChild (point, nullptr);

        return node;
    }

    // grid defaults to void, so a node built with one argument carries no grid property at all.
    juce::ValueTree patternNode (const juce::var& slot, const juce::var& grid = {})
    {
        juce::ValueTree node { pulseIds::PATTERN };

        if (! slot.isVoid()) node.setProperty (pulseIds::slot, slot, nullptr);
        if (! grid.isVoid()) node.setProperty (pulseIds::grid, grid, nullptr);

        return node;
    }

    // Non-finite inputs used to check that readers and setters replace them rather than store
    // them.
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
} // namespace

//==============================================================================
TEST (PulseMotionData, DefaultRecordHasFullPatternsAndFlatLanesAtTheirLevels)
{
    // The record is dirtied first so that initPulseMotionData must actively restore each part, not
    // just leave a fresh default untouched.
    PulseMotionData data;
    data.patterns[3].steps[5].level = 0.2f;
    data.patterns[3].grid = 7;
    data.lanes[2].clear();
    initPulseMotionData (data);

    for (const auto& pattern : data.patterns)
        expectSamePattern (pattern, StepPattern {});

    // Expected flat level per lane index, in the lane order amp, position, pitch, filter, events
    // that the state writer uses.
    const float levels[] { 1.0f, 0.5f, 0.5f, 0.5f, 1.0f };

    for (size_t lane = 0; lane < data.lanes.size(); ++lane)
        expectFlatLane (data.lanes[lane], levels[lane]);

    expectSameData (PulseMotionData {}, data);
    // makeFlatLane clamps its level into [0, 1]: 1.7 becomes 1 and -0.2 becomes 0.
    expectFlatLane (makeFlatLane (1.7f), 1.0f);
    expectFlatLane (makeFlatLane (-0.2f), 0.0f);
}

TEST (PulseMotionData, InitStepPatternKeepsTheGrid)
{
    // Every step is scrambled and the grid set to 9; after init only the steps should be back at
    // their defaults.
    auto pattern = makeEditedPattern (1);
    pattern.grid = 9;
    initStepPattern (pattern);

    StepPattern expected;
    expected.grid = 9;
    expectSamePattern (pattern, expected);
}

TEST (PulseMotionData, PatternReaderAppliesDefaultsAndClamps)
{
    // Each case gives a pattern node, the grid expected after reading, and the expected level and
    // probability of the first few steps; steps beyond both lists must read 1.
    struct Case
    {
        const char* name;
        juce::ValueTree node;
        int grid;
        std::vector<float> firstLevels, firstProbabilities;
    };

    auto withProperty = [] (juce::ValueTree node, const juce::Identifier& property, const juce::var& value)
    {
        node.setProperty (property, value, nullptr);
        return node;
    };

    // The grid is clamped to 1 to 64 and falls back to 16 when it is NaN or not a number at all;
    // text such as "12" is parsed. Token lists split on commas: an empty or non-numeric token
    // reads 0, a finite value clamps to [0, 1], and a non-finite one takes the default 1. For
    // "0.5,,2" the first four levels are 0.5, 0, 1 (clamped from 2) and 1 (no token, default).
    const std::vector<Case> cases {
        { "no properties", patternNode ({}), 16, { 1, 1 }, { 1, 1 } },
        { "grid 0", patternNode (0, 0), 1, {}, {} },
        { "grid 100", patternNode (0, 100), 64, {}, {} },
        { "grid as text", patternNode (0, "12"), 12, {}, {} },
        { "grid 1e300", patternNode (0, 1e300), 64, {}, {} },
        { "grid -1e300", patternNode (0, -1e300), 1, {}, {} },
        { "grid NaN", patternNode (0, (double) notANumber), 16, {}, {} },
        { "grid as twenty digits", patternNode (0, "99999999999999999999"), 64, {}, {} },
        { "grid as a word", patternNode (0, "abc"), 16, {}, {} },
        { "empty token reads 0, 2 clamps to 1", withProperty (patternNode (0), pulseIds::levels, "0.5,,2"), 16, { 0.5f, 0.0f, 1.0f, 1.0f }, {} },
        { "empty text gives no tokens", withProperty (patternNode (0), pulseIds::probs, ""), 16, {}, { 1, 1 } },
        { "trailing comma is an empty token", withProperty (patternNode (0), pulseIds::probs, "0.25,"), 16, {}, { 0.25f, 0.0f, 1.0f } },
        { "non-numbers read 0, negatives clamp", withProperty (patternNode (0), pulseIds::probs, "abc,-3, 0.75"), 16, {}, { 0.0f, 0.0f, 0.75f, 1.0f } },
        { "non-finite texts take the default", withProperty (patternNode (0), pulseIds::levels, "nan,inf,-inf,1e999,-1e999,0.5"), 16, { 1, 1, 1, 1, 1, 0.5f }, {} },
        { "a number property reads as one token", withProperty (patternNode (0), pulseIds::levels, 0.25), 16, { 0.25f, 1.0f }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto pattern = readPatternTree (c.node);
        EXPECT_EQ (pattern.grid, c.grid);

        for (size_t i = 0; i < c.firstLevels.size(); ++i)
            EXPECT_EQ (pattern.steps[i].level, c.firstLevels[i]) << "step " << i;

        for (size_t i = 0; i < c.firstProbabilities.size(); ++i)
            EXPECT_EQ (pattern.steps[i].probability, c.firstProbabilities[i]) << "step " << i;

        // Steps past the listed prefix must keep the default of 1 for both level and probability.
        for (size_t i = std::max (c.firstLevels.size(), c.firstProbabilities.size()); i < pattern.steps.size(); ++i)
        {
            EXPECT_EQ (pattern.steps[i].level, 1.0f) << "step " << i;
            EXPECT_EQ (pattern.steps[i].probability, 1.0f) << "step " << i;
        }
    }
}

TEST (PulseMotionData, PatternReaderTakesTiesAndAccentsCharacterByCharacter)
{
    // In "1x1" the 'x' reads as false like '0', so only steps 0 and 2 are tied; the accent string
    // alternates 0 and 1 over 70 characters, more than there are steps.
    auto node = patternNode (0);
    node.setProperty (pulseIds::ties, "1x1", nullptr);
    node.setProperty (pulseIds::accents, juce::String::repeatedString ("01", 35), nullptr);

    const auto pattern = readPatternTree (node);

    for (size_t i = 0; i < pattern.steps.size(); ++i)
    {
        EXPECT_EQ (pattern.steps[i].tie, i == 0 || i == 2) << "step " << i;
        EXPECT_EQ (pattern.steps[i].accent, i % 2 == 1) << "step " << i;
    }
}

TEST (PulseMotionData, PatternReaderIgnoresTokensBeyondTheLastStep)
{
    juce::StringArray levels;

    // The first 64 tokens are 0.5 and the last six are 0, so any step reading 0 would show that
    // tokens past the last step leaked in.
    for (int i = 0; i < 70; ++i)
        levels.add (i < 64 ? "0.5" : "0");

    auto node = patternNode (0);
    node.setProperty (pulseIds::levels, levels.joinIntoString (","), nullptr);
    node.setProperty (pulseIds::ties, juce::String::repeatedString ("1", 70), nullptr);

    const auto pattern = readPatternTree (node);

    for (const auto& step : pattern.steps)
    {
        EXPECT_EQ (step.level, 0.5f);
        EXPECT_TRUE (step.tie);
    }
}

TEST (PulseMotionData, PatternReaderGivesTheDefaultForAnotherNodeType)
{
    // The copied node carries valid pattern properties under the wrong type, so only the type can
    // cause the default; an invalid tree also reads as the default.
    auto node = writePatternTree (makeEditedPattern (3), 0);
    juce::ValueTree other { "NOT_A_PATTERN" };
    other.copyPropertiesFrom (node, nullptr);

    expectSamePattern (readPatternTree (other), StepPattern {});
    expectSamePattern (readPatternTree ({}), StepPattern {});
}

TEST (PulseMotionData, PatternWriteThenReadIsExact)
{
    // Twenty seeds cover many random values; each must survive being written as text and read back
    // bit for bit, and the slot argument is stored as given.
    for (int seed = 1; seed <= 20; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        const auto pattern = makeEditedPattern (seed);
        const auto node = writePatternTree (pattern, 11);

        EXPECT_EQ ((int) node[pulseIds::slot], 11);
        expectSamePattern (readPatternTree (node), pattern);
    }
}

TEST (PulseMotionData, PatternNodeLayout)
{
    StepPattern pattern;
    pattern.steps[0].level = 0.5f;
    pattern.steps[1].probability = 0.0f;
    pattern.steps[2].tie = true;
    pattern.steps[63].accent = true;

    const auto node = writePatternTree (pattern, 4);
    ASSERT_EQ (node.getType(), pulseIds::PATTERN);

    // Properties must appear in exactly this order, with no others present.
    const juce::Identifier order[] { pulseIds::slot, pulseIds::grid, pulseIds::levels, pulseIds::probs, pulseIds::ties, pulseIds::accents };
    ASSERT_EQ (node.getNumProperties(), (int) std::size (order));

    for (int i = 0; i < node.getNumProperties(); ++i)
        EXPECT_EQ (node.getPropertyName (i), order[i]);

    EXPECT_EQ ((int) node[pulseIds::grid], 16);
    // Values are written with nine significant digits and no spaces: 0.5 becomes 0.500000000 and 1
    // becomes 1.00000000.
    EXPECT_TRUE (node[pulseIds::levels].toString().startsWith ("0.500000000,1.00000000,1.00000000,"));
    EXPECT_TRUE (node[pulseIds::probs].toString().startsWith ("1.00000000,0.00000000,1.00000000,"));
    EXPECT_EQ (juce::StringArray::fromTokens (node[pulseIds::levels].toString(), ",", "").size(), 64);
    EXPECT_FALSE (node[pulseIds::levels].toString().containsChar (' '));
    // Ties and accents are one '0' or '1' character per step, 64 in all: step 2's tie and step
    // 63's accent set the third and the last characters.
    EXPECT_EQ (node[pulseIds::ties].toString(), "001" + juce::String::repeatedString ("0", 61));
    EXPECT_EQ (node[pulseIds::accents].toString(), juce::String::repeatedString ("0", 63) + "1");
}

TEST (PulseMotionData, LaneReaderClampsEachPoint)
{
    struct Case
    {
        const char* name;
        juce::ValueTree point;
        MotionPoint expected;
    };

    // A missing value reads as x 0, y 1, type 1 and tension 0. Finite x and y clamp to [0, 1],
    // tension to [-1, 1] and type to 0 to 2. Non-finite values and those beyond float range, such
    // as 1e300, take the default instead of clamping, while a huge type still clamps to its nearer
    // end and a NaN type takes 1.
    const std::vector<Case> cases {
        { "absent values", pointNode ({}, {}, {}, {}), { 0.0f, 1.0f, 1, 0.0f } },
        { "type 7", pointNode (0.25, 0.5, 7, 0.0), { 0.25f, 0.5f, 2, 0.0f } },
        { "type -1", pointNode (0.25, 0.5, -1, 0.0), { 0.25f, 0.5f, 0, 0.0f } },
        { "x 1.5, y -2", pointNode (1.5, -2.0, 1, 0.0), { 1.0f, 0.0f, 1, 0.0f } },
        { "tension -3 and 3", pointNode (0.5, 0.5, 2, -3.0), { 0.5f, 0.5f, 2, -1.0f } },
        { "texts", pointNode ("0.75", "0.125", "2", "0.5"), { 0.75f, 0.125f, 2, 0.5f } },
        { "non-finite texts", pointNode ("nan", "inf", 2, "1e999"), { 0.0f, 1.0f, 2, 0.0f } },
        { "non-finite numbers", pointNode ((double) notANumber, (double) -infinity, 0, (double) infinity), { 0.0f, 1.0f, 0, 0.0f } },
        { "beyond float range", pointNode (1e300, -1e300, 1, -1e300), { 0.0f, 1.0f, 1, 0.0f } },
        { "type 1e300", pointNode (0.5, 0.5, 1e300, 0.0), { 0.5f, 0.5f, 2, 0.0f } },
        { "type -1e300", pointNode (0.5, 0.5, -1e300, 0.0), { 0.5f, 0.5f, 0, 0.0f } },
        { "type NaN", pointNode (0.5, 0.5, (double) notANumber, 0.0), { 0.5f, 0.5f, 1, 0.0f } },
        { "type as twenty digits", pointNode (0.5, 0.5, "-99999999999999999999", 0.0), { 0.5f, 0.5f, 0, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each point is read inside a one-point lane, so what is checked is the lane reader's
        // per-point handling.
        const auto lane = readMotionLaneTree (laneNode ("filter", { c.point }));
        expectSameLane (lane, { c.expected });
    }
}

TEST (PulseMotionData, LaneWithoutPointsReadsFlatAtOneWhateverItsId)
{
    // The id does not change the fallback: a lane with no POINT children reads flat at 1 even for
    // ids whose record default is 0.5, and a child of another type is not counted as a point.
    for (const auto* laneId : { "amp", "position", "pitch", "" })
    {
        SCOPED_TRACE (laneId);
        auto node = laneNode (laneId, {});
        node.appendChild (juce::ValueTree { "NOT_A_POINT" }, nullptr);
        expectFlatLane (readMotionLaneTree (node), 1.0f);
    }

    expectFlatLane (readMotionLaneTree ({}), 1.0f);
}

TEST (PulseMotionData, LaneReaderSortsStablyAndSkipsOtherChildren)
{
    // Two points share x 0.5; a stable sort must keep y 0.2 ahead of y 0.4 as written, and the
    // NOTE child inserted at index 1 must be skipped.
    auto node = laneNode ("pitch", { pointNode (0.9, 0.1, 1, 0.0), pointNode (0.5, 0.2, 1, 0.0),
                                     pointNode (0.1, 0.3, 1, 0.0), pointNode (0.5, 0.4, 0, 0.0) });
    node.addChild (juce::ValueTree { "NOTE" }, 1, nullptr);

    const auto lane = readMotionLaneTree (node);
    expectSameLane (lane, { { 0.1f, 0.3f, 1, 0.0f }, { 0.5f, 0.2f, 1, 0.0f }, { 0.5f, 0.4f, 0, 0.0f }, { 0.9f, 0.1f, 1, 0.0f } });
}

TEST (PulseMotionData, SortComparesXOnly)
{
    // Equal-x points must keep their input order even though their y and type differ, so y and
    // type are no tie-breakers.
    MotionLane lane { { 0.5f, 0.9f, 2, 0.0f }, { 0.5f, 0.1f, 0, 0.0f }, { 0.2f, 0.5f, 1, 0.0f }, { 0.5f, 0.5f, 1, 0.0f } };
    sortLanePoints (lane);
    expectSameLane (lane, { { 0.2f, 0.5f, 1, 0.0f }, { 0.5f, 0.9f, 2, 0.0f }, { 0.5f, 0.1f, 0, 0.0f }, { 0.5f, 0.5f, 1, 0.0f } });
}

TEST (PulseMotionData, LaneReaderKeepsOnlyTheFirstPointsOfAnOversizedLane)
{
    // Written in falling x, so the dropped points are those that would have sorted first.
    juce::ValueTree node { pulseIds::LANE };
    const int numPoints = (int) maxMotionLanePoints + 904;

    for (int i = 0; i < numPoints; ++i)
        node.appendChild (pointNode (1.0 - i / (double) numPoints, 0.5, 1, 0.0), nullptr);

    const auto lane = readMotionLaneTree (node);
    ASSERT_EQ (lane.size(), maxMotionLanePoints);
    // With x falling as 1 - i / numPoints, child 0 has x 1 and child maxMotionLanePoints - 1 has
    // the smallest kept x; after sorting that child comes first and child 0 last.
    EXPECT_EQ (lane.front().x, (float) (1.0 - (maxMotionLanePoints - 1) / (double) numPoints));
    EXPECT_EQ (lane.back().x, 1.0f);
}

TEST (PulseMotionData, LaneWriteThenReadIsExact)
{
    const auto lane = makeEditedLane (5, 40);
    const auto node = writeMotionLaneTree (lane, "position");

    EXPECT_EQ (node.getType(), pulseIds::LANE);
    EXPECT_EQ (node[pulseIds::id].toString(), "position");
    ASSERT_EQ (node.getNumChildren(), 40);

    const auto point = node.getChild (0);
    const juce::Identifier order[] { pulseIds::x, pulseIds::y, pulseIds::type, pulseIds::tension };
    ASSERT_EQ (point.getNumProperties(), 4);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (point.getPropertyName (i), order[i]);

    // x is stored as a double property and type as an int property, not as text.
    EXPECT_TRUE (point[pulseIds::x].isDouble());
    EXPECT_TRUE (point[pulseIds::type].isInt());

    expectSameLane (readMotionLaneTree (node), lane);
}

//==============================================================================
TEST (PulseDataModel, StartsWithThePublishedDefaults)
{
    PulseDataModel model;
    // The model publishes a snapshot from construction, holding the default record, with empty
    // undo and redo histories.
    ASSERT_NE (model.getSnapshot(), nullptr);
    expectSameData (*model.getSnapshot(), PulseMotionData {});
    EXPECT_FALSE (model.canUndo());
    EXPECT_FALSE (model.canRedo());
}

TEST (PulseDataModel, SlotsAreClampedAndEditsArePublished)
{
    PulseDataModel model;
    const auto* before = model.getSnapshot();
    const auto pattern = makeEditedPattern (7);

    // Slot 20 is past the last slot and is clamped to 15, and -3 below is clamped to 0; each edit
    // publishes a new snapshot pointer.
    model.setPattern (20, pattern);
    expectSamePattern (model.getPattern (15), pattern);
    expectSamePattern (model.getSnapshot()->patterns[15], pattern);
    EXPECT_NE (model.getSnapshot(), before);
    expectSamePattern (before->patterns[15], StepPattern {});   // the replaced copy is still readable

    model.setPattern (-3, pattern);
    expectSamePattern (model.getPattern (-3), pattern);
    expectSamePattern (model.getPattern (0), pattern);
    expectSamePattern (model.getPattern (1), StepPattern {});
}

TEST (PulseDataModel, SetPatternStoresWhatTheStateCanHold)
{
    PulseDataModel model;
    StepPattern pattern;
    // Each bad value is sanitized as the readers do: grid 0 rises to 1, NaN and -infinity levels
    // take the default 1 rather than clamping, 1.5 clamps to 1, an infinite probability takes 1
    // and -0.5 clamps to 0.
    pattern.grid = 0;
    pattern.steps[0].level = notANumber;
    pattern.steps[1].level = -infinity;
    pattern.steps[2].level = 1.5f;
    pattern.steps[3].probability = infinity;
    pattern.steps[4].probability = -0.5f;

    model.setPattern (2, pattern);
    const auto stored = model.getPattern (2);

    EXPECT_EQ (stored.grid, 1);
    EXPECT_EQ (stored.steps[0].level, 1.0f);
    EXPECT_EQ (stored.steps[1].level, 1.0f);
    EXPECT_EQ (stored.steps[2].level, 1.0f);
    EXPECT_EQ (stored.steps[3].probability, 1.0f);
    EXPECT_EQ (stored.steps[4].probability, 0.0f);
}

TEST (PulseDataModel, LaneIndicesMapToTheFiveLanes)
{
    PulseDataModel model;

    // Each lane gets one point with a distinct y of lane / 10, so any mix-up between lanes would
    // show.
    for (int lane = 0; lane < PulseMotionData::numLanes; ++lane)
        model.setLane ({ { 0.5f, lane / 10.0f, 0, 0.0f } }, lane);

    for (int lane = 0; lane < PulseMotionData::numLanes; ++lane)
    {
        SCOPED_TRACE ("lane " + std::to_string (lane));
        expectSameLane (model.getLane (lane), { { 0.5f, lane / 10.0f, 0, 0.0f } });
        expectSameLane (model.getSnapshot()->lanes[(size_t) lane], { { 0.5f, lane / 10.0f, 0, 0.0f } });
    }

    // Indices outside 0 to 4 read lane 0: both -1 and 7 give lane 0's points.
    expectSameLane (model.getLane (-1), model.getLane (0));
    expectSameLane (model.getLane (7), model.getLane (0));
}

TEST (PulseDataModel, EmptyLaneBecomesTheLanesFlatDefault)
{
    PulseDataModel model;
    const auto edited = makeEditedLane (9, 6);

    // Emptying a lane gives it that lane's own flat default, 1 for lane 0 and 0.5 for lane 1, not
    // a shared value.
    for (int lane : { 0, 1, 7 })
    {
        model.setLane (edited, lane);
        model.setLane ({}, lane);
    }

    expectFlatLane (model.getLane (1), 0.5f);
    expectFlatLane (model.getLane (0), 1.0f);
}

TEST (PulseDataModel, SetLaneClampsSortsAndBoundsThePoints)
{
    PulseDataModel model;
    // (0.8, NaN, 5, -2) becomes (0.8, 1, 2, -1); (-1, 2, -4, inf) becomes (0, 1, 0, 0); (NaN, 0.3,
    // 2, 0.5) becomes (0, 0.3, 2, 0.5). Sorting by x then puts the two x-0 points first, in their
    // input order.
    model.setLane ({ { 0.8f, notANumber, 5, -2.0f }, { -1.0f, 2.0f, -4, infinity }, { notANumber, 0.3f, 2, 0.5f } }, 3);
    expectSameLane (model.getLane (3), { { 0.0f, 1.0f, 0, 0.0f }, { 0.0f, 0.3f, 2, 0.5f }, { 0.8f, 1.0f, 2, -1.0f } });

    // Only the first maxMotionLanePoints points are kept, so the marked last point with y 0.25 is
    // dropped.
    MotionLane huge (maxMotionLanePoints + 100, MotionPoint { 0.5f, 0.5f, 1, 0.0f });
    huge.back().y = 0.25f;
    model.setLane (huge, 2);
    const auto stored = model.getLane (2);
    ASSERT_EQ (stored.size(), maxMotionLanePoints);
    EXPECT_EQ (stored.back().y, 0.5f);
}

TEST (PulseDataModel, UndoHistoryKeepsTheLatestSixtyFourStates)
{
    PulseDataModel model;

    // Each edit sets step 0 of slot 0 to the edit's number, so every undo state is recognisable.
    auto setMarker = [&model] (int marker)
    {
        auto pattern = model.getPattern (0);
        pattern.steps[0].level = marker / 100.0f;
        model.setPattern (0, pattern);
    };

    // Marker 0 is set before any push, so it becomes the oldest undo state.
    setMarker (0);

    // 65 pushes against a history of 64 states means the first pushed state, marker 0, falls off.
    for (int edit = 1; edit <= 65; ++edit)
    {
        model.pushUndoState();
        setMarker (edit);
    }

    for (int undo = 1; undo <= 64; ++undo)
    {
        ASSERT_TRUE (model.undo()) << "undo " << undo;
        // Undo number n returns to the state pushed before edit 66 - n, whose marker is 65 - n;
        // the 64th undo lands on marker 1.
        EXPECT_EQ (model.getPattern (0).steps[0].level, (65 - undo) / 100.0f);
    }

    // The state before the first edit (marker 0) was the oldest and has been dropped.
    EXPECT_EQ (model.getPattern (0).steps[0].level, 0.01f);
    EXPECT_FALSE (model.canUndo());
    // Undo at the bottom of the history returns false and leaves the state as it was, while redo
    // still holds the undone edits.
    EXPECT_FALSE (model.undo());
    EXPECT_EQ (model.getPattern (0).steps[0].level, 0.01f);
    EXPECT_TRUE (model.canRedo());
}

TEST (PulseDataModel, UndoThenRedoRestoresTheStateExactly)
{
    PulseDataModel model;
    model.setPattern (4, makeEditedPattern (11));
    model.setLane (makeEditedLane (12, 9), 1);

    // The push records the state before the three following edits, so one undo reverts all of them
    // together.
    model.pushUndoState();
    model.setPattern (4, makeEditedPattern (13));
    model.setLane ({}, 1);
    model.setLane (makeEditedLane (14, 3), 4);

    const PulseMotionData edited = *model.getSnapshot();

    ASSERT_TRUE (model.undo());
    expectSamePattern (model.getPattern (4), makeEditedPattern (11));
    expectSameLane (model.getLane (1), makeEditedLane (12, 9));
    // Lane 4 was never set before the push, so undo returns it to its flat default at 1.
    expectFlatLane (model.getLane (4), 1.0f);
    expectSamePattern (model.getSnapshot()->patterns[4], makeEditedPattern (11));

    ASSERT_TRUE (model.redo());
    expectSameData (*model.getSnapshot(), edited);
    // Only one state was undone, so a second redo has nothing to apply.
    EXPECT_FALSE (model.redo());
    EXPECT_TRUE (model.canUndo());
}

TEST (PulseDataModel, PushAfterUndoClearsRedo)
{
    PulseDataModel model;
    model.pushUndoState();
    model.setPattern (0, makeEditedPattern (1));
    model.pushUndoState();
    model.setPattern (0, makeEditedPattern (2));

    ASSERT_TRUE (model.undo());
    EXPECT_TRUE (model.canRedo());

    // Pushing after an undo discards the redo history but leaves the current pattern as it was.
    model.pushUndoState();
    EXPECT_FALSE (model.canRedo());
    EXPECT_FALSE (model.redo());
    expectSamePattern (model.getPattern (0), makeEditedPattern (1));
}

TEST (PulseDataModel, ReadingAStateWithoutPulseChildrenGivesDefaultsAndANewHistory)
{
    PulseDataModel model;
    model.setPattern (3, makeEditedPattern (3));
    model.pushUndoState();
    model.setLane (makeEditedLane (3, 5), 2);
    model.pushUndoState();
    ASSERT_TRUE (model.undo());

    juce::ValueTree state { ids::TESSERAN };
    // A state tree with no pattern or lane children resets every pattern and lane to its default
    // and clears both histories, though the model had entries in each.
    model.readFromState (state);

    expectSameData (*model.getSnapshot(), PulseMotionData {});
    EXPECT_FALSE (model.canUndo());
    EXPECT_FALSE (model.canRedo());
}

TEST (PulseDataModel, ReadingPicksPatternsBySlotAndLanesById)
{
    juce::ValueTree state { ids::TESSERAN };
    juce::ValueTree patterns { ids::PULSE_PATTERNS };
    juce::ValueTree lanes { ids::MOTION_LANES };
    state.appendChild (patterns, nullptr);
    state.appendChild (lanes, nullptr);

    // Slot 16 is beyond the last slot; unlike setPattern, the reader skips it rather than clamping
    // it to 15.
    patterns.appendChild (writePatternTree (makeEditedPattern (1), 16), nullptr);   // no such slot
    auto withoutSlot = writePatternTree (makeEditedPattern (2), 0);
    withoutSlot.removeProperty (pulseIds::slot, nullptr);
    patterns.appendChild (withoutSlot, nullptr);
    patterns.appendChild (writePatternTree (makeEditedPattern (3), 5), nullptr);
    patterns.appendChild (writePatternTree (makeEditedPattern (4), 5), nullptr);      // later one wins
    // Slot -1 is skipped likewise, so slot 0 stays at its default.
    patterns.appendChild (writePatternTree (makeEditedPattern (5), -1), nullptr);

    // Slots that are no whole number in range: each is skipped, none converts into a real slot.
    for (const juce::var& slot : { juce::var (1e300), juce::var (-1e300), juce::var (std::numeric_limits<double>::quiet_NaN()),
                                   juce::var (std::numeric_limits<double>::infinity()), juce::var ("99999999999999999999"),
                                   juce::var ("-4294967291"), juce::var ((juce::int64) 1 << 32 | 3), juce::var ("abc") })
    {
        // A conversion that truncated to 32 bits would turn (1 << 32) | 3 into slot 3 and
        // -4294967291 into slot 5 (adding 2^32 gives 5), and these nodes come after slot 5's, so
        // the expected defaults and slot 5 pattern would catch it.
        auto hostile = writePatternTree (makeEditedPattern (10), 0);
        hostile.setProperty (pulseIds::slot, slot, nullptr);
        patterns.appendChild (hostile, nullptr);
    }

    juce::ValueTree notAPattern { "SOMETHING" };
    // Valid pattern properties under another node type must not be taken as slot 6.
    notAPattern.copyPropertiesFrom (writePatternTree (makeEditedPattern (6), 6), nullptr);
    patterns.appendChild (notAPattern, nullptr);

    // Lanes are found by id, whatever the node type; the first carrying an id wins; no "pitch" lane.
    auto events = writeMotionLaneTree (makeEditedLane (7, 4), "events");
    juce::ValueTree oddType { "WHATEVER" };
    oddType.setProperty (pulseIds::id, "amp", nullptr);
    // This node's single point must win over the later LANE node that also has the id amp.
    oddType.appendChild (pointNode (0.5, 0.25, 0, 0.0), nullptr);
    lanes.appendChild (events, nullptr);
    lanes.appendChild (oddType, nullptr);
    lanes.appendChild (writeMotionLaneTree (makeEditedLane (8, 4), "amp"), nullptr);
    // Ids match case-sensitively, so "Pitch" does not fill the pitch lane, which keeps its flat
    // default of 0.5.
    lanes.appendChild (writeMotionLaneTree (makeEditedLane (9, 4), "Pitch"), nullptr);

    PulseDataModel model;
    model.readFromState (state);

    for (int slot = 0; slot < PulseMotionData::numPatterns; ++slot)
    {
        SCOPED_TRACE ("slot " + std::to_string (slot));
        expectSamePattern (model.getPattern (slot), slot == 5 ? makeEditedPattern (4) : StepPattern {});
    }

    // Lane 0 (amp) holds the oddly typed node's single point; lanes 1 to 3 have no matching id and
    // keep their flat defaults.
    expectSameLane (model.getLane (0), { { 0.5f, 0.25f, 0, 0.0f } });
    expectFlatLane (model.getLane (1), 0.5f);
    expectFlatLane (model.getLane (2), 0.5f);
    expectFlatLane (model.getLane (3), 0.5f);
    expectSameLane (model.getLane (4), makeEditedLane (7, 4));
}

TEST (PulseDataModel, WritingTwiceLeavesSingleNodesAfterTheOtherChildren)
{
    // Writing into the default project state checks how the pulse nodes sit among the children
    // already in that tree.
    auto state = createDefaultProjectState();
    PulseDataModel model;
    model.setPattern (9, makeEditedPattern (21));
    model.setLane (makeEditedLane (22, 7), 3);

    // Writing twice must replace, not add: each pulse node appears once and the pair stays at the
    // end, patterns before lanes.
    model.writeToState (state);
    model.writeToState (state);

    int numPatterns = 0, numLanes = 0;

    for (const auto& child : state)
    {
        numPatterns += child.hasType (ids::PULSE_PATTERNS) ? 1 : 0;
        numLanes += child.hasType (ids::MOTION_LANES) ? 1 : 0;
    }

    EXPECT_EQ (numPatterns, 1);
    EXPECT_EQ (numLanes, 1);

    const auto count = state.getNumChildren();
    EXPECT_TRUE (state.getChild (count - 2).hasType (ids::PULSE_PATTERNS));
    EXPECT_TRUE (state.getChild (count - 1).hasType (ids::MOTION_LANES));

    const auto patterns = state.getChildWithName (ids::PULSE_PATTERNS);
    // All 16 slots are written in slot order, default ones included, and the lanes in the fixed id
    // order below.
    ASSERT_EQ (patterns.getNumChildren(), 16);

    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ ((int) patterns.getChild (slot)[pulseIds::slot], slot);

    const auto lanes = state.getChildWithName (ids::MOTION_LANES);
    const juce::StringArray laneIds { "amp", "position", "pitch", "filter", "events" };
    ASSERT_EQ (lanes.getNumChildren(), 5);

    for (int lane = 0; lane < 5; ++lane)
        EXPECT_EQ (lanes.getChild (lane)[pulseIds::id].toString(), laneIds[lane]);

    const PulseMotionData saved = *model.getSnapshot();
    PulseDataModel restored;
    restored.readFromState (state);
    expectSameData (*restored.getSnapshot(), saved);

    // Reading back into the model that wrote the state must give the same data as reading into a
    // fresh model.
    model.readFromState (state);
    expectSameData (*model.getSnapshot(), saved);
}

TEST (PulseDataModel, EditsSendAChangeMessage)
{
    // Counts change callbacks; dispatchPendingMessages below delivers any pending message at once,
    // so counts can be checked synchronously.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    PulseDataModel model;
    Counter counter;
    model.addChangeListener (&counter);

    model.setPattern (0, makeEditedPattern (1));
    model.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);

    // pushUndoState only records history and sends no change message.
    model.pushUndoState();
    model.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);

    // The unary plus turns each captureless lambda into a plain function pointer, so all four
    // share one type in the initializer list.
    for (auto action : { +[] (PulseDataModel& m) { m.setLane ({}, 2); },
                         +[] (PulseDataModel& m) { m.undo(); },
                         +[] (PulseDataModel& m) { m.redo(); },
                         +[] (PulseDataModel& m) { m.readFromState (juce::ValueTree { ids::TESSERAN }); } })
    {
        const auto before = counter.count;
        action (model);
        model.dispatchPendingMessages();
        // Each of these actions must send exactly one change message.
        EXPECT_EQ (counter.count, before + 1);
    }

    // counter is declared after the model and so destroyed before it; removing it first leaves the
    // model no pointer to a destroyed listener.
    model.removeChangeListener (&counter);
}
