/*
 * Checks the pure helpers the gate is built on: motion-lane evaluation, sync division lengths, the
 * unit-float hash and the 64-bit floor. Lane evaluation is checked two ways. Hand-worked cases
 * name one rule each. A random comparison runs against evaluateByWalking, a plain walk from the
 * first point that any faster search in evaluateMotionLane must match bit for bit, with or without
 * a remembered segment hint. The hash cases pin exact values, so saved draws keep reproducing.
 */
#include <gtest/gtest.h>

#include "engine/PulseFunctions.h"

#include <cmath>
#include <limits>
#include <random>

using namespace tesseran;

namespace
{
    // Type defaults to linear and tension to 0, so most cases only give x and y.
    MotionPoint point (float x, float y, int type = MotionPoint::linear, float tension = 0.0f)
    {
        return { x, y, type, tension };
    }

    /** The segment search written out as a walk from the first point, the way the lane is defined. */
    float evaluateByWalking (const MotionLane& lane, float x)
    {
        // An empty lane reads as 1, the neutral gain.
        if (lane.empty())
            return 1.0f;

        // Clamping first makes x = 7 read the last point and x = -2 the first.
        const auto a = juce::jlimit (0.0f, 1.0f, x);

        // At or before the first point its y holds, with no segment to interpolate.
        if (a <= lane.front().x)
            return lane.front().y;

        if (a >= lane.back().x)
            return lane.back().y;

        // The walk moves right while the next point's x is at or below a. Among points sharing an
        // x, the last one therefore starts the segment: with points at 0.5 and 0.5 and a = 0.5, i
        // lands on the second.
        size_t i = 0;

        while (i + 1 < lane.size() && a >= lane[i + 1].x)
            ++i;

        // Since a lies below the last x, i stops before the last point and j is its right
        // neighbour; the min only guards the index.
        const auto j = std::min (i + 1, lane.size() - 1);

        // A segment narrower than 1e-6 gives the right point's y instead of dividing by a
        // near-zero width. For example, 0.3 and 0.3000001 give 0.7.
        if (lane[j].x - lane[i].x <= 1.0e-6f)
            return lane[j].y;

        // t runs from 0 at the left point to 1 at the right.
        const auto t = (a - lane[i].x) / (lane[j].x - lane[i].x);

        // The left point's type decides the shape of the whole segment up to the next point.
        if (lane[i].type == MotionPoint::hold)
            return lane[i].y;

        // The exponent is 4^tension with tension clamped to -1..1. Tension 1 gives t^4 (0.5
        // becomes 0.0625), -1 gives t^0.25, and 0 gives plain t, the same as linear.
        if (lane[i].type == MotionPoint::curve)
            return lane[i].y + (lane[j].y - lane[i].y) * std::pow (t, std::pow (4.0f, juce::jlimit (-1.0f, 1.0f, lane[i].tension)));

        return lane[i].y + (lane[j].y - lane[i].y) * t;
    }
}

//==============================================================================
TEST (MotionLane, EvaluatesEverySegmentShape)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        MotionLane lane;
        float x;
        float expected;
    };

    // Each case carries its rule as a name, printed on failure.
    const Case cases[] = {
        { "an empty lane reads 1", {}, 0.3f, 1.0f },
        { "before the first point: its y", { point (0.2f, 0.4f), point (1.0f, 0.8f) }, 0.1f, 0.4f },
        { "after the last point: its y", { point (0.0f, 0.4f), point (0.6f, 0.8f) }, 0.9f, 0.8f },
        { "x above 1 is clamped", { point (0.0f, 0.0f), point (1.0f, 0.6f) }, 7.0f, 0.6f },
        { "x below 0 is clamped", { point (0.0f, 0.3f), point (1.0f, 0.6f) }, -2.0f, 0.3f },
        { "x that is not a number reads as 0", { point (0.0f, 0.3f), point (1.0f, 0.6f) }, nan, 0.3f },
        { "linear", { point (0.0f, 0.0f), point (1.0f, 1.0f) }, 0.25f, 0.25f },
        { "hold keeps the left value", { point (0.0f, 0.2f, MotionPoint::hold), point (1.0f, 1.0f) }, 0.9f, 0.2f },
        { "curve with tension 1 starts slowly (t^4)", { point (0.0f, 0.0f, MotionPoint::curve, 1.0f), point (1.0f, 1.0f) }, 0.5f, 0.0625f },
        { "curve with tension -1 starts fast (t^0.25)", { point (0.0f, 0.0f, MotionPoint::curve, -1.0f), point (1.0f, 1.0f) }, 0.0625f, 0.5f },
        { "curve tension beyond 1 counts as 1", { point (0.0f, 0.0f, MotionPoint::curve, 5.0f), point (1.0f, 1.0f) }, 0.5f, 0.0625f },
        { "curve with tension 0 is linear", { point (0.0f, 0.2f, MotionPoint::curve), point (1.0f, 0.6f) }, 0.5f, 0.4f },
        { "the shape is the left point's", { point (0.0f, 0.0f), point (0.5f, 0.5f, MotionPoint::hold), point (1.0f, 1.0f) }, 0.75f, 0.5f },
        { "points sharing x: the last one starts the segment",
          { point (0.0f, 0.0f), point (0.5f, 0.2f), point (0.5f, 0.9f), point (1.0f, 0.9f) }, 0.5f, 0.9f },
        { "two points closer than 1e-6 give the right one",
          { point (0.0f, 0.0f), point (0.3f, 0.1f), point (0.3000001f, 0.7f), point (1.0f, 0.7f) }, 0.30000005f, 0.7f },
    };

    // The 1e-5 tolerance absorbs float rounding in pow; the random comparison below demands exact
    // equality instead.
    for (const auto& c : cases)
        EXPECT_NEAR (evaluateMotionLane (c.lane, c.x), c.expected, 1.0e-5f) << c.name;
}

TEST (MotionLane, SearchFindsTheSameSegmentAsAWalkFromTheStart)
{
    // Lanes of every size up to the model's limit, with shared x values and every segment shape.
    std::mt19937 random (11);
    // One distribution feeds x, y and tension; shape draws a type index from 0 to 2.
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_int_distribution<int> shape (0, 2);

    // A single point leaves no segment at all, and 4096 points give the search a long lane to skip
    // through.
    for (const auto size : { 1, 2, 3, 17, 4096 })
    {
        MotionLane lane;

        for (int i = 0; i < size; ++i)
        {
            // Coarse x values, so that many points share one.
            const auto x = std::round (unit (random) * (float) size * 0.5f) / ((float) size * 0.5f);
            // Tension is spread over -1..1, the range the curve clamps to.
            lane.push_back (point (juce::jlimit (0.0f, 1.0f, x), unit (random), shape (random), unit (random) * 2.0f - 1.0f));
        }

        // Both evaluators assume points in ascending x.
        sortLanePoints (lane);

        // Forward in small steps, onto the points themselves, and jumping about: the remembered
        // segment of the walking caller must never change the value.
        size_t segment = 0;

        // k from 0 to 999 steps forward by 0.001. From 1000 to 1999 it lands exactly on the
        // points' own x values, and from 2000 to 3000 it jumps at random.
        for (int k = 0; k <= 3000; ++k)
        {
            const auto x = k < 1000 ? (float) k / 1000.0f : k < 2000 ? lane[(size_t) (k % size)].x : unit (random);
            const auto expected = evaluateByWalking (lane, x);
            // ASSERT_EQ needs bit-equal results, so the search must choose the very segment the
            // walk does.
            ASSERT_EQ (evaluateMotionLane (lane, x), expected) << "size " << size << ", x " << x;
            // segment is carried from call to call as a hint and updated by the callee; it must
            // never change the value.
            ASSERT_EQ (evaluateMotionLane (lane, x, segment), expected) << "size " << size << ", x " << x;
        }

        // A hint far past the lane's end must still give the right value.
        segment = 1000000;
        EXPECT_EQ (evaluateMotionLane (lane, 0.5f, segment), evaluateByWalking (lane, 0.5f)) << "a hint beyond the lane";
    }
}

//==============================================================================
TEST (SyncDivision, GivesEachDivisionItsLengthInQuarterNotes)
{
    // Quarter-note lengths of divisions 0 to 21 at 3 beats per bar. The last four are 1, 2, 4 and
    // 8 bars of 3/4.
    const double expected[] = { 1.0 / 24, 0.0625, 0.09375, 1.0 / 12, 0.125, 0.1875, 1.0 / 6, 0.25, 0.375, 1.0 / 3, 0.5,
                                0.75, 2.0 / 3, 1.0, 1.5, 4.0 / 3, 2.0, 3.0, 3.0, 6.0, 12.0, 24.0 };

    // The bar divisions scale a 3/4 bar.
    for (int index = 0; index < 22; ++index)
        EXPECT_NEAR (syncDivisionMultiplier (index, 3.0), expected[index], 1.0e-12) << "division " << index;

    // At 4 beats per bar the last division is 8 bars of 4, 32 quarter notes.
    EXPECT_DOUBLE_EQ (syncDivisionMultiplier (21, 4.0), 32.0);
    EXPECT_DOUBLE_EQ (syncDivisionMultiplier (40, 4.0), 32.0) << "beyond 8 bars stays 8 bars";
    EXPECT_DOUBLE_EQ (syncDivisionMultiplier (-5, 4.0), 1.0 / 24) << "below the first stays the first";
}

TEST (HashToUnitFloat, GivesFixedValuesForFixedKeys)
{
    // Probability draws and random shapes are part of a saved sound: these values must never move.
    struct Case
    {
        std::uint64_t key;
        float value;
    };

    // The keys include 0, all bits set, and a key with bits in the upper word. The values are
    // compared exactly, not within a tolerance.
    const Case cases[] = { { 0, 0.6432370543479919f }, { 1, 0.19362106919288635f }, { 2, 0.5677881240844727f },
                           { 12345, 0.103884257376194f }, { ~std::uint64_t { 0 }, 0.7296196818351746f },
                           { (std::uint64_t { 7 } << 32) ^ 5, 0.19086875021457672f } };

    for (const auto& c : cases)
        EXPECT_EQ (hashToUnitFloat (c.key), c.value) << c.key;

    double sum = 0.0;

    // 10000 consecutive keys must each stay within 0..1 and average within 0.02 of one half.
    for (std::uint64_t key = 0; key < 10000; ++key)
    {
        const auto value = hashToUnitFloat (key);
        ASSERT_GE (value, 0.0f);
        ASSERT_LE (value, 1.0f);
        sum += value;
    }

    EXPECT_NEAR (sum / 10000.0, 0.5, 0.02) << "consecutive keys spread over the whole range";
}

TEST (FloorToInt64, FloorsAndRefusesWhatDoesNotFit)
{
    // lowest is the value returned for anything that does not fit in an int64.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();

    // 2.7 gives 2 and -0.5 gives -1: this is a floor, not a truncation toward zero.
    EXPECT_EQ (floorToInt64 (2.7), 2);
    EXPECT_EQ (floorToInt64 (-0.5), -1);
    // -2^63 is exactly representable and fits, so it maps to lowest as itself. 9.3e18 exceeds the
    // int64 maximum of about 9.22e18, and, like infinity and NaN, falls back to lowest.
    EXPECT_EQ (floorToInt64 (-9223372036854775808.0), lowest);
    EXPECT_EQ (floorToInt64 (9.3e18), lowest);
    EXPECT_EQ (floorToInt64 (std::numeric_limits<double>::infinity()), lowest);
    EXPECT_EQ (floorToInt64 (std::numeric_limits<double>::quiet_NaN()), lowest);
}
