#include <gtest/gtest.h>

#include "core/StoredValues.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace tesseran;

namespace
{
    const juce::Identifier valueProperty { "value" };

    juce::ValueTree treeWith (const juce::var& stored)
    {
        juce::ValueTree tree { "NODE" };
        tree.setProperty (valueProperty, stored, nullptr);
        return tree;
    }
}

TEST (StoredFloatText, WritesNineSignificantDigitsInFixedNotation)
{
    struct Case
    {
        float value;
        const char* text;
    };

    const Case cases[] {
        { 0.0f, "0.00000000" },
        { -0.0f, "0.00000000" },
        { 1.0f, "1.00000000" },
        { 20.0f, "20.0000000" },
        { -0.25f, "-0.250000000" },
        { 0.5f, "0.500000000" },
        { 0.4f, "0.400000006" },      // the float nearest 0.4, shown as it is stored
        { 2000.0f, "2000.00000" },
        { -60.0f, "-60.0000000" },
        { 0.001f, "0.00100000005" },
        { 123456792.0f, "123456792" }, // nine digits before the point: no point at all
        { 1.0e10f, "10000000000" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatCompactFloat (c.value), juce::String (c.text)) << "value " << c.value;
}

TEST (StoredFloatText, NonFiniteValuesAreWrittenAsZero)
{
    for (const auto value : { std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
        EXPECT_EQ (formatCompactFloat (value), juce::String ("0.00000000")) << "value " << value;
}

TEST (StoredFloatText, EveryFloatReadsBackExactly)
{
    // Walk the whole positive float range (denormals to the largest float) in coarse bit steps,
    // with both signs: the stored text must read back to the very same float.
    int mismatches = 0;

    for (std::uint32_t bits = 1; bits < 0x7f800000u; bits += 104729u)
    {
        float value;
        std::memcpy (&value, &bits, sizeof (value));

        for (const auto signedValue : { value, -value })
        {
            const auto readBack = readFloatProperty (treeWith (formatCompactFloat (signedValue)), valueProperty, 0.0f);

            if (readBack != signedValue && ++mismatches <= 5)
                ADD_FAILURE() << formatCompactFloat (signedValue) << " read back as " << readBack;
        }
    }

    const auto largest = std::numeric_limits<float>::max();
    EXPECT_EQ (readFloatProperty (treeWith (formatCompactFloat (largest)), valueProperty, 0.0f), largest);
    EXPECT_EQ (readFloatProperty (treeWith (formatCompactFloat (-largest)), valueProperty, 0.0f), -largest);
    EXPECT_EQ (mismatches, 0);
}

TEST (StoredFloatText, ReadsAnyStoredTypeAndFallsBackToTheDefault)
{
    EXPECT_EQ (readFloatProperty (juce::ValueTree { "NODE" }, valueProperty, 0.75f), 0.75f);
    EXPECT_EQ (readFloatProperty (treeWith ("0.25"), valueProperty, 9.0f), 0.25f);
    EXPECT_EQ (readFloatProperty (treeWith (3), valueProperty, 9.0f), 3.0f);
    EXPECT_EQ (readFloatProperty (treeWith (-2.5), valueProperty, 9.0f), -2.5f);
    EXPECT_EQ (readFloatProperty (treeWith ("0.400000006"), valueProperty, 9.0f), 0.4f);
    EXPECT_EQ (readFloatProperty (treeWith (true), valueProperty, 9.0f), 1.0f);
}

TEST (StoredFloatText, NonFiniteOrOutOfRangeTextReadsAsTheDefault)
{
    // A damaged or hostile state must never put NaN or infinity into a model.
    for (const juce::var& stored : { juce::var ("nan"), juce::var ("NaN"), juce::var ("inf"), juce::var ("-inf"),
                                     juce::var ("infinity"), juce::var ("1e999"), juce::var ("-1e999"),
                                     juce::var ("1e39"), juce::var ("-3.5e38"),
                                     juce::var (std::numeric_limits<double>::quiet_NaN()),
                                     juce::var (std::numeric_limits<double>::infinity()),
                                     juce::var (1.0e300) })
    {
        const auto value = readFloatProperty (treeWith (stored), valueProperty, 0.5f);
        EXPECT_EQ (value, 0.5f) << "stored " << stored.toString();
    }

    // Just past the largest float, but still rounding to it, is a real value.
    EXPECT_EQ (readFloatProperty (treeWith ("3.40282350e38"), valueProperty, 0.5f), std::numeric_limits<float>::max());
}
