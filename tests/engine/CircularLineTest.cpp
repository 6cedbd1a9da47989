#include <gtest/gtest.h>

#include "engine/CircularLine.h"

using namespace tesseran;

namespace
{
    /** Writes value(k) for k = 0 .. count - 1 into both channels, one sample per step. */
    template <typename Value>
    void writeSteps (CircularLine& line, int count, Value&& value)
    {
        for (int k = 0; k < count; ++k)
        {
            line.write (0, value (k));
            line.write (1, -value (k));
            line.advance();
        }
    }
}

TEST (CircularLine, ReadsBehindTheWriteIndexWithInterpolationAndWrap)
{
    CircularLine line;
    line.setSize (2, 64);

    // 100 steps wrap the 64-sample line; the newest sample, k = 99, lies one step behind.
    writeSteps (line, 100, [] (int k) { return (float) k; });

    struct Case
    {
        float distance, expected;
    };

    for (const auto& c : { Case { 1.0f, 99.0f }, Case { 2.0f, 98.0f }, Case { 1.25f, 98.75f }, Case { 62.0f, 38.0f },
                           Case { 61.5f, 38.5f } })
    {
        EXPECT_FLOAT_EQ (line.read (0, c.distance), c.expected) << c.distance;
        EXPECT_FLOAT_EQ (line.read (1, c.distance), -c.expected) << c.distance;
    }

    // Distance 0 is the write index itself, heard as soon as it is written.
    line.write (0, 100.0f);
    EXPECT_FLOAT_EQ (line.read (0, 0.0f), 100.0f);
    EXPECT_FLOAT_EQ (line.read (0, 0.5f), 99.5f);
}

TEST (CircularLine, ForgettingSoundsLikeClearingWithoutTouchingTheMemory)
{
    CircularLine line;
    line.setSize (2, 64);
    writeSteps (line, 64, [] (int k) { return 1.0f + (float) k; });

    line.forget();

    // Nothing written before is heard...
    for (float distance = 0.0f; distance <= 62.0f; distance += 0.5f)
        EXPECT_EQ (line.read (0, distance), 0.0f) << distance;

    // ...yet the memory still holds it: forgetting costs the same for a line of any length, so the
    // audio thread can forget a 30-second line inside one block.
    for (int index = 0; index < 64; ++index)
        EXPECT_EQ (line.getStoredSample (0, index), 1.0f + (float) index);

    // What is written afterwards is heard up to where it ends, and half-heard across that edge.
    writeSteps (line, 3, [] (int) { return 2.0f; });
    EXPECT_FLOAT_EQ (line.read (0, 3.0f), 2.0f);
    EXPECT_FLOAT_EQ (line.read (0, 3.5f), 1.0f);
    EXPECT_FLOAT_EQ (line.read (0, 4.0f), 0.0f);
    EXPECT_FLOAT_EQ (line.read (0, 40.0f), 0.0f);

    // Once the line has gone round, every old sample has been overwritten and all of it is heard.
    writeSteps (line, 61, [] (int) { return 3.0f; });
    EXPECT_FLOAT_EQ (line.read (0, 61.0f), 3.0f);
    EXPECT_FLOAT_EQ (line.read (0, 62.0f), 2.0f);
}
