#include <gtest/gtest.h>

#include "editor/motion/PatternTools.h"
#include "engine/PulseFunctions.h"

#include <cmath>

using namespace tesseran;
using namespace tesseran::ui;

namespace
{
    // A pattern whose every step is told apart by its level.
    StepPattern numberedPattern()
    {
        StepPattern pattern;

        for (int k = 0; k < StepPattern::numSteps; ++k)
            pattern.steps[(size_t) k].level = (float) k / 100.0f;

        pattern.grid = 12;
        return pattern;
    }

    MotionPoint point (float x, float y, int type = MotionPoint::linear, float tension = 0.0f)
    {
        return { x, y, type, tension };
    }
} // namespace

TEST (PatternTools, RotatePatternWrapsRoundAllSixtyFourStepsAndKeepsTheGrid)
{
    struct Case { int n; int from; int to; };

    for (const auto& c : { Case { -1, 0, 63 }, Case { 1, 63, 0 }, Case { 1, 15, 16 }, Case { -1, 16, 15 }, Case { 65, 2, 3 }, Case { -130, 5, 3 } })
    {
        auto pattern = numberedPattern();
        rotatePattern (pattern, c.n);
        EXPECT_FLOAT_EQ (pattern.steps[(size_t) c.to].level, (float) c.from / 100.0f) << "n " << c.n << " step " << c.from;
        EXPECT_EQ (pattern.grid, 12);
    }

    // The only set step at 0 goes to 63, outside a 16-step view, and comes back.
    StepPattern single;
    initStepPattern (single);
    single.steps[0].tie = true;
    rotatePattern (single, -1);
    EXPECT_TRUE (single.steps[63].tie);
    EXPECT_FALSE (single.steps[0].tie);
    rotatePattern (single, 1);
    EXPECT_TRUE (single.steps[0].tie);
}

TEST (PatternTools, ReverseMirrorsOnlyTheVisibleSteps)
{
    auto pattern = numberedPattern();
    pattern.steps[0].tie = true;
    pattern.steps[1].accent = true;
    pattern.steps[2].probability = 0.3f;
    reversePatternSteps (pattern, 8);

    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ (pattern.steps[(size_t) k].level, (float) (7 - k) / 100.0f);

    for (int k = 8; k < StepPattern::numSteps; ++k)
        EXPECT_FLOAT_EQ (pattern.steps[(size_t) k].level, (float) k / 100.0f);

    // All four fields travel with the step.
    EXPECT_TRUE (pattern.steps[7].tie);
    EXPECT_TRUE (pattern.steps[6].accent);
    EXPECT_FLOAT_EQ (pattern.steps[5].probability, 0.3f);
    EXPECT_FALSE (pattern.steps[0].tie);
}

TEST (PatternTools, RandomizeDrawsLevelTieAccentInOrderForTheVisibleStepsOnly)
{
    StepPattern pattern;
    initStepPattern (pattern);
    pattern.steps[3].probability = 0.2f;
    pattern.steps[20].probability = 0.4f;

    juce::Random random (1234), replay (1234);
    randomizePattern (pattern, random, 16);

    for (int k = 0; k < 16; ++k)
    {
        const auto& step = pattern.steps[(size_t) k];
        EXPECT_FLOAT_EQ (step.level, replay.nextFloat());
        EXPECT_EQ (step.tie, replay.nextFloat() < 0.2f);
        EXPECT_EQ (step.accent, replay.nextFloat() < 0.25f);
        EXPECT_FLOAT_EQ (step.probability, 1.0f);
    }

    EXPECT_FLOAT_EQ (pattern.steps[20].probability, 0.4f);
    EXPECT_FLOAT_EQ (pattern.steps[20].level, 1.0f);

    // A count outside 1..64 is clamped: 0 still changes step 0, 100 every step.
    StepPattern clamped;
    juce::Random again (99);
    randomizePattern (clamped, again, 0);
    EXPECT_NE (clamped.steps[0].level, 1.0f);
    EXPECT_FLOAT_EQ (clamped.steps[1].level, 1.0f);
}

TEST (PatternTools, MutateNeverRaisesAProbabilityAndDrivesThemDown)
{
    StepPattern pattern;
    initStepPattern (pattern);
    juce::Random random (7);
    auto previous = pattern;

    for (int press = 0; press < 200; ++press)
    {
        mutatePattern (pattern, random, 16, 0.15f);

        for (int k = 0; k < StepPattern::numSteps; ++k)
        {
            const auto& step = pattern.steps[(size_t) k];
            EXPECT_LE (step.probability, previous.steps[(size_t) k].probability);
            EXPECT_GE (step.level, 0.0f);
            EXPECT_LE (step.level, 1.0f);
            EXPECT_LE (std::abs (step.level - previous.steps[(size_t) k].level), 0.15f + 1.0e-6f);
        }

        previous = pattern;
    }

    for (int k = 0; k < 16; ++k)
        EXPECT_LT (pattern.steps[(size_t) k].probability, 0.05f);

    // Steps past the count, ties and accents are untouched.
    EXPECT_FLOAT_EQ (pattern.steps[16].probability, 1.0f);
    EXPECT_FLOAT_EQ (pattern.steps[16].level, 1.0f);
}

TEST (PatternTools, LaneToolsOnTheirExamples)
{
    // Reverse: the shapes follow the segments they began.
    MotionLane lane { point (0.0f, 0.1f), point (0.5f, 0.5f, MotionPoint::curve, 0.4f), point (1.0f, 0.9f, MotionPoint::hold) };
    reverseLane (lane);
    ASSERT_EQ (lane.size(), 3u);
    EXPECT_FLOAT_EQ (lane[0].x, 0.0f);
    EXPECT_FLOAT_EQ (lane[0].y, 0.9f);
    EXPECT_EQ (lane[0].type, MotionPoint::curve);
    EXPECT_FLOAT_EQ (lane[0].tension, -0.4f);
    EXPECT_FLOAT_EQ (lane[1].x, 0.5f);
    EXPECT_FLOAT_EQ (lane[1].y, 0.5f);
    EXPECT_EQ (lane[1].type, MotionPoint::linear);
    EXPECT_FALSE (std::signbit (lane[1].tension)) << "a neutral tension stays +0";
    EXPECT_FLOAT_EQ (lane[2].x, 1.0f);
    EXPECT_FLOAT_EQ (lane[2].y, 0.1f);
    EXPECT_EQ (lane[2].type, MotionPoint::linear);

    // Rotate: a point at 0.95 moves to 0.0125 and to the front.
    MotionLane rotated { point (0.0f, 0.2f), point (0.5f, 0.4f), point (0.95f, 0.8f) };
    rotateLane (rotated, 0.0625f);
    EXPECT_NEAR (rotated[0].x, 0.0125f, 1.0e-6f);
    EXPECT_FLOAT_EQ (rotated[0].y, 0.8f);
    EXPECT_FLOAT_EQ (rotated[1].x, 0.0625f);
    EXPECT_FLOAT_EQ (rotated[2].x, 0.5625f);

    // Smooth: interior points from the old values; ends and shapes stay; two points stay as they are.
    MotionLane smoothed { point (0.0f, 0.0f), point (0.25f, 1.0f, MotionPoint::curve, 0.3f), point (0.5f, 0.0f), point (1.0f, 1.0f) };
    smoothLane (smoothed);
    EXPECT_FLOAT_EQ (smoothed[0].y, 0.0f);
    EXPECT_FLOAT_EQ (smoothed[1].y, 0.5f);
    EXPECT_FLOAT_EQ (smoothed[2].y, 0.5f);
    EXPECT_FLOAT_EQ (smoothed[3].y, 1.0f);
    EXPECT_EQ (smoothed[1].type, MotionPoint::curve);
    EXPECT_FLOAT_EQ (smoothed[1].tension, 0.3f);

    MotionLane two { point (0.0f, 0.2f), point (1.0f, 0.7f) };
    smoothLane (two);
    EXPECT_FLOAT_EQ (two[0].y, 0.2f);
    EXPECT_FLOAT_EQ (two[1].y, 0.7f);

    // Invert.
    invertLane (two);
    EXPECT_FLOAT_EQ (two[0].y, 0.8f);
    EXPECT_FLOAT_EQ (two[1].y, 0.3f);
}

TEST (PatternTools, RotateTurnsALaneRoundItsCycleWithoutStackingPoints)
{
    constexpr float sixteenth = 0.0625f;

    struct Case
    {
        const char* name;
        MotionLane start, afterOnePress, afterSixteenPresses;
        // A jump at the wrap turns into a slope over one sixteenth; elsewhere the lane, as played, is
        // the start turned. A lane that does not span the cycle only has its points moved.
        bool jumpsAtTheWrap;
        bool spansTheCycle;
    };

    const auto jumpWrap = 0.2f + 0.6f * (1.0f - sixteenth);
    const auto shapeWrap = 0.3f + 0.2f * ((1.0f - sixteenth - 0.6f) / 0.4f);

    const Case cases[] {
        { "default lane", makeFlatLane (1.0f),
          { point (0.0f, 1.0f), point (sixteenth, 1.0f), point (1.0f, 1.0f) },
          makeFlatLane (1.0f), false, true },
        { "ends of one value with a hold inside",
          { point (0.0f, 0.5f), point (0.25f, 0.76f, MotionPoint::hold), point (0.6f, 0.3f), point (1.0f, 0.5f) },
          { point (0.0f, shapeWrap), point (sixteenth, 0.5f), point (0.3125f, 0.76f, MotionPoint::hold), point (0.6625f, 0.3f), point (1.0f, shapeWrap) },
          { point (0.0f, 0.5f), point (0.25f, 0.76f, MotionPoint::hold), point (0.6f, 0.3f), point (1.0f, 0.5f) }, false, true },
        // Its jump from 0.8 back to 0.2 cannot travel without two points at one x: it becomes a slope
        // over the sixteenth before the point that began the lane, and stays one.
        { "ends of different values", { point (0.0f, 0.2f), point (1.0f, 0.8f) },
          { point (0.0f, jumpWrap), point (sixteenth, 0.2f), point (1.0f, jumpWrap) },
          { point (0.0f, 0.2f), point (1.0f - sixteenth, jumpWrap), point (1.0f, 0.2f) }, true, true },
        // A lane that stops short of the end has no point on the wrap: its points move round it.
        { "a point at 0.95", { point (0.0f, 0.2f), point (0.5f, 0.4f), point (0.95f, 0.8f) },
          { point (0.0125f, 0.8f), point (sixteenth, 0.2f), point (0.5625f, 0.4f) },
          { point (0.0f, 0.2f), point (0.5f, 0.4f), point (0.95f, 0.8f) }, false, false },
    };

    const auto expectLane = [] (const MotionLane& actual, const MotionLane& expected, const std::string& what)
    {
        ASSERT_EQ (actual.size(), expected.size()) << what;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_NEAR (actual[i].x, expected[i].x, 1.0e-5f) << what << ", point " << i;
            EXPECT_NEAR (actual[i].y, expected[i].y, 1.0e-5f) << what << ", point " << i;
            EXPECT_EQ (actual[i].type, expected[i].type) << what << ", point " << i;
        }
    };

    for (const auto& c : cases)
    {
        auto lane = c.start;

        for (int press = 1; press <= 16; ++press)
        {
            rotateLane (lane, sixteenth);
            const auto what = std::string (c.name) + " after " + std::to_string (press) + " presses";

            for (size_t i = 1; i < lane.size(); ++i)
                ASSERT_LT (lane[i - 1].x, lane[i].x) << what << ": two points at one x";

            if (press == 1)
                expectLane (lane, c.afterOnePress, what);

            if (! c.spansTheCycle)
                continue;

            // As played, the lane is the start turned by the presses (but for a jump's sixteenth).
            const auto turn = (float) press * sixteenth;

            for (int i = 0; i < 320; ++i)
            {
                const auto x = ((float) i + 0.5f) / 320.0f;
                const auto source = x - turn - std::floor (x - turn);

                if (c.jumpsAtTheWrap && source >= 1.0f - sixteenth)
                    continue;

                ASSERT_NEAR (evaluateMotionLane (lane, x), evaluateMotionLane (c.start, source), 1.0e-4f) << what << " at x " << x;
            }
        }

        expectLane (lane, c.afterSixteenPresses, std::string (c.name) + " after sixteen presses");
    }
}
