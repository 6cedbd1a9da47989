/*
 * Checks the helpers that write floats as text into a juce::ValueTree property and read numbers
 * and flags back from whatever type a property holds. Each test stores one value on a throwaway
 * node from treeWith, then calls formatCompactFloat or a read*Property function and compares
 * against a table of cases. Writing and reading are tested together: a float written as text must
 * read back bit for bit, and every reader must return the caller's default instead of passing on
 * NaN, infinity or unparsable text.
 */
#include <gtest/gtest.h>

#include "core/StoredValues.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace tesseran;

namespace
{
    // Every test stores and reads under this one name, so the trees built by treeWith and the
    // readers' lookups always agree.
    const juce::Identifier valueProperty { "value" };

    // Builds a fresh node holding a single property. The null undo manager means the set is not
    // recorded for undo.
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

    // Nine significant digits are kept whatever the magnitude, so the digits after the point
    // shrink as the integer part grows: 1.0 gets eight, 20.0 seven, 2000.0 five. Negative zero
    // prints without its sign.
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

    // The streamed value names the failing row, since the table gives its rows no label.
    for (const auto& c : cases)
        EXPECT_EQ (formatCompactFloat (c.value), juce::String (c.text)) << "value " << c.value;
}

TEST (StoredFloatText, NonFiniteValuesAreWrittenAsZero)
{
    // All three non-finite inputs print the same text as 0.0f, so no NaN or infinity token is ever
    // written.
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

    // Under IEEE 754, bit patterns from 1 up to but excluding 0x7f800000 are the finite positive
    // floats, starting at the smallest denormal. The step thins the walk to a spread of them.
    for (std::uint32_t bits = 1; bits < 0x7f800000u; bits += 104729u)
    {
        float value;
        // memcpy is the well-defined C++ way to reinterpret the integer's bits as a float.
        std::memcpy (&value, &bits, sizeof (value));

        for (const auto signedValue : { value, -value })
        {
            const auto readBack = readFloatProperty (treeWith (formatCompactFloat (signedValue)), valueProperty, 0.0f);

            // The counter keeps counting past five, so the final check still sees every mismatch,
            // but only the first five are reported.
            if (readBack != signedValue && ++mismatches <= 5)
                ADD_FAILURE() << formatCompactFloat (signedValue) << " read back as " << readBack;
        }
    }

    // The stepped walk need not land on the largest float, so both of its signs are checked on
    // their own.
    const auto largest = std::numeric_limits<float>::max();
    EXPECT_EQ (readFloatProperty (treeWith (formatCompactFloat (largest)), valueProperty, 0.0f), largest);
    EXPECT_EQ (readFloatProperty (treeWith (formatCompactFloat (-largest)), valueProperty, 0.0f), -largest);
    EXPECT_EQ (mismatches, 0);
}

// A missing property gives the default. Ints, doubles, bools and numeric text are each converted,
// with true reading as 1.
TEST (StoredFloatText, ReadsAnyStoredTypeAndFallsBackToTheDefault)
{
    EXPECT_EQ (readFloatProperty (juce::ValueTree { "NODE" }, valueProperty, 0.75f), 0.75f);
    EXPECT_EQ (readFloatProperty (treeWith ("0.25"), valueProperty, 9.0f), 0.25f);
    EXPECT_EQ (readFloatProperty (treeWith (3), valueProperty, 9.0f), 3.0f);
    EXPECT_EQ (readFloatProperty (treeWith (-2.5), valueProperty, 9.0f), -2.5f);
    // The nine-digit text written for 0.4f parses back to that same float, which ties the reader
    // to the writer's output.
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
        // The default 0.5 differs from every stored value, so any other result means a bad value
        // got through. Text such as 1e39 is finite as a double but beyond the float range, and it
        // too reads as the default rather than being clamped.
        const auto value = readFloatProperty (treeWith (stored), valueProperty, 0.5f);
        EXPECT_EQ (value, 0.5f) << "stored " << stored.toString();
    }

    // Just past the largest float, but still rounding to it, is a real value.
    EXPECT_EQ (readFloatProperty (treeWith ("3.40282350e38"), valueProperty, 0.5f), std::numeric_limits<float>::max());
}

TEST (StoredWholeNumber, ReadsEveryStoredFormWithoutOverflow)
{
    constexpr auto intMax = std::numeric_limits<int>::max();
    constexpr auto intMin = std::numeric_limits<int>::min();
    constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
    constexpr auto int64Min = std::numeric_limits<juce::int64>::min();
    constexpr int intDefault = 7;
    constexpr juce::int64 int64Default = -7;

    struct Case
    {
        const char* name;
        juce::var stored;
        int asInt;
        juce::int64 asInt64;
    };

    // Out-of-range numbers saturate at the target type's limit, fractions truncate toward zero,
    // and only non-finite, non-numeric, empty or non-scalar input gives the default. For example,
    // 0x1234567890 exceeds int and reads as intMax but fits int64. Text 1e300 saturates, while
    // 1e999 overflows a double and falls back.
    const Case cases[] {
        { "int", 42, 42, 42 },
        { "negative int", -5, -5, -5 },
        { "int extremes", intMin, intMin, intMin },
        { "bool", true, 1, 1 },
        { "int64 in the int range", (juce::int64) -12, -12, -12 },
        { "int64 beyond the int range", (juce::int64) 0x1234567890LL, intMax, 0x1234567890LL },
        { "int64 below the int range", (juce::int64) -0x1234567890LL, intMin, -0x1234567890LL },
        { "int64 maximum", int64Max, intMax, int64Max },
        { "int64 minimum", int64Min, intMin, int64Min },
        { "double", 12.0, 12, 12 },
        { "fraction truncated", 2.9, 2, 2 },
        { "negative fraction truncated", -2.9, -2, -2 },
        { "double just below the int maximum", 2147483646.5, intMax - 1, 2147483646 },
        { "double at the int maximum", 2147483647.0, intMax, intMax },
        { "double just beyond the int range", 2147483648.0, intMax, 2147483648LL },
        { "double at 2^63", 9223372036854775808.0, intMax, int64Max },
        { "1e300", 1.0e300, intMax, int64Max },
        { "-1e300", -1.0e300, intMin, int64Min },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), intDefault, int64Default },
        { "infinity", std::numeric_limits<double>::infinity(), intDefault, int64Default },
        { "minus infinity", -std::numeric_limits<double>::infinity(), intDefault, int64Default },
        { "text", "123", 123, 123 },
        { "text with spaces and sign", " +17 ", 17, 17 },
        { "negative text", "-40", -40, -40 },
        { "twenty digits", "99999999999999999999", intMax, int64Max },
        { "twenty digits negative", "-99999999999999999999", intMin, int64Min },
        { "a hundred digits", juce::String::repeatedString ("9", 100), intMax, int64Max },
        { "text of the int64 minimum", "-9223372036854775808", intMin, int64Min },
        { "text one below the int64 minimum", "-9223372036854775809", intMin, int64Min },
        { "text of the int64 maximum", "9223372036854775807", intMax, int64Max },
        { "text 2^32 + 3", "4294967299", intMax, 4294967299LL },
        { "text of a fraction", "2.5", 2, 2 },
        { "text with an exponent", "1e3", 1000, 1000 },
        { "text 1e300", "1e300", intMax, int64Max },
        { "text 1e999", "1e999", intDefault, int64Default },
        { "text nan", "nan", intDefault, int64Default },
        { "text inf", "inf", intDefault, int64Default },
        { "text abc", "abc", intDefault, int64Default },
        { "empty text", "", intDefault, int64Default },
        { "a lone sign", "-", intDefault, int64Default },
        { "void", juce::var(), intDefault, int64Default },
        { "array", juce::Array<juce::var> { 1, 2 }, intDefault, int64Default },
    };

    for (const auto& c : cases)
    {
        const auto tree = treeWith (c.stored);
        EXPECT_EQ (readIntProperty (tree, valueProperty, intDefault), c.asInt) << c.name;
        EXPECT_EQ (readInt64Property (tree, valueProperty, int64Default), c.asInt64) << c.name;
    }

    // A node that never had the property covers the missing case, which is separate from the
    // stored void var in the table.
    EXPECT_EQ (readIntProperty (juce::ValueTree { "NODE" }, valueProperty, intDefault), intDefault) << "missing";
    EXPECT_EQ (readInt64Property (juce::ValueTree { "NODE" }, valueProperty, int64Default), int64Default) << "missing";
}

TEST (StoredDouble, ReadsFiniteNumbersAndFallsBackToTheDefault)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        double read;
    };

    // The long decimal text must compare equal to the same literal parsed by the compiler, so text
    // is read to the nearest double.
    const Case cases[] {
        { "double", 1.0e300, 1.0e300 },
        { "int", 3, 3.0 },
        { "int64", (juce::int64) 1 << 40, 1099511627776.0 },
        { "text", "88.5", 88.5 },
        { "small text read exactly", "0.000000000000000000001401298464", 1.401298464e-21 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 0.5 },
        { "infinity", -std::numeric_limits<double>::infinity(), 0.5 },
        { "text nan", "nan", 0.5 },
        { "text 1e999", "1e999", 0.5 },
        { "text abc", "abc", 0.5 },
        { "void", juce::var(), 0.5 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readDoubleProperty (treeWith (c.stored), valueProperty, 0.5), c.read) << c.name;

    EXPECT_EQ (readDoubleProperty (juce::ValueTree { "NODE" }, valueProperty, 0.5), 0.5) << "missing";
}

TEST (StoredFlag, ReadsTextsAndNumbersAndFallsBackToTheDefault)
{
    const juce::Identifier property { "flag" };
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case { const char* name; juce::var stored; bool whenDefaultFalse, whenDefaultTrue; };
    // Each row is read with both defaults: where the columns agree the stored value decided, and
    // where they differ the reader fell back. Any nonzero number reads true, and the text true or
    // false matches regardless of case and surrounding spaces.
    const Case cases[] {
        { "true", true, true, true },
        { "false", false, false, false },
        { "one", 1, true, true },
        { "zero", 0, false, false },
        { "fraction", 0.5, true, true },
        { "text true", " TRUE ", true, true },
        { "text false", "False", false, false },
        { "text one", "1", true, true },
        { "text zero", "0", false, false },
        { "twenty digits", "99999999999999999999", true, true },
        { "NaN", nan, false, true },
        { "text nan", "nan", false, true },
        { "text abc", "abc", false, true },
        { "void", juce::var(), false, true },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree { "NODE" };
        // The void row leaves the property unset, so it checks the missing-property path.
        if (! c.stored.isVoid())
            tree.setProperty (property, c.stored, nullptr);

        EXPECT_EQ (tesseran::readBoolProperty (tree, property, false), c.whenDefaultFalse) << c.name;
        EXPECT_EQ (tesseran::readBoolProperty (tree, property, true), c.whenDefaultTrue) << c.name;
    }
}
