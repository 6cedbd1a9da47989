#include <gtest/gtest.h>

#include "engine/CircularLine.h"
#include "support/CircularLineTestAccess.h"

#include <utility>
#include <vector>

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
        EXPECT_EQ (CircularLineTestAccess (line).storedSample (0, index), 1.0f + (float) index);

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

TEST (CircularLine, ABlockWriteIsTheSampleBySampleWrite)
{
    // Blocks that wrap, one longer than the line, and one channel of two; after each the two lines
    // hear the same at every distance, and hold the same memory.
    CircularLine stepped, blocked;
    stepped.setSize (2, 64);
    blocked.setSize (2, 64);

    // Every memory cell written once, so that the memories can be compared.
    writeSteps (stepped, 64, [] (int) { return 0.0f; });
    writeSteps (blocked, 64, [] (int) { return 0.0f; });
    auto next = 1.0f;

    for (const auto& [length, numChannels] : { std::pair { 40, 2 }, std::pair { 50, 2 }, std::pair { 150, 2 }, std::pair { 30, 1 },
                                               std::pair { 64, 2 }, std::pair { 0, 2 } })
    {
        std::vector<float> left ((size_t) length), right ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            left[(size_t) i] = next;
            right[(size_t) i] = -next;
            next += 1.0f;
            stepped.write (0, left[(size_t) i]);

            if (numChannels > 1)
                stepped.write (1, right[(size_t) i]);

            stepped.advance();
        }

        const float* sources[] = { left.data(), right.data() };
        blocked.writeBlock (sources, numChannels, length);

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int distance = 0; distance <= 62; ++distance)
                ASSERT_EQ (blocked.read (channel, distance), stepped.read (channel, distance)) << length << ", " << distance;

            for (int index = 0; index < 64; ++index)
                ASSERT_EQ (CircularLineTestAccess (blocked).storedSample (channel, index), CircularLineTestAccess (stepped).storedSample (channel, index)) << length << ", " << index;
        }
    }

    // After a forget, the block write counts what it wrote like the steps do.
    stepped.forget();
    blocked.forget();
    const float ones[10] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    const float* sources[] = { ones, ones };
    blocked.writeBlock (sources, 2, 10);

    for (int i = 0; i < 10; ++i)
    {
        stepped.write (0, 1.0f);
        stepped.write (1, 1.0f);
        stepped.advance();
    }

    for (int distance = 0; distance <= 62; ++distance)
        EXPECT_EQ (blocked.read (0, distance), stepped.read (0, distance)) << distance;
}
