#include <gtest/gtest.h>

#include "editor/ribbon/RibbonGeometry.h"
#include "support/FixtureFiles.h"
#include "tests/editor/ribbon/RibbonTestKit.h"

#include <cmath>
#include <limits>

using namespace tesseran::ui;

TEST (RibbonGeometry, NarrowsTheTransportRowBelow720Pixels)
{
    struct Case
    {
        int width;
        int transport, record, take, tempo;
    };

    for (const auto& c : { Case { 719, 46, 50, 62, 86 }, Case { 720, 64, 66, 82, 166 } })
    {
        SCOPED_TRACE (c.width);
        const auto rows = computeRibbonLayout (c.width, 300);
        const auto a = c.width - 24;

        // Each item 5 px after the one before, from x 12; the row 40 high at the bottom.
        EXPECT_EQ (rows.play, juce::Rectangle<int> (12, 248, c.transport, 40));
        EXPECT_EQ (rows.pause.getX(), 12 + c.transport + 5);
        EXPECT_EQ (rows.panic.getWidth(), c.transport);
        EXPECT_EQ (rows.record.getWidth(), c.record);
        EXPECT_EQ (rows.take, juce::Rectangle<int> (12 + 4 * (c.transport + 5) + c.record + 5, 248, c.take, 40));
        EXPECT_EQ (rows.tempo.getWidth(), c.tempo);
        EXPECT_EQ (rows.tempo.getX(), rows.take.getRight() + 5);

        // An 8 px gap more, then the position text takes the rest of the row.
        EXPECT_EQ (rows.position.getX(), rows.tempo.getRight() + 5 + 8);
        EXPECT_EQ (rows.position.getRight(), 12 + a);
    }

    // At 720 x 300: the ruler 24 high from y 12, the ribbon under it down to the button row.
    const auto rows = computeRibbonLayout (720, 300);
    EXPECT_EQ (rows.innerWidth, 696);
    EXPECT_EQ (rows.innerHeight, 228);
    EXPECT_EQ (rows.ruler, juce::Rectangle<int> (12, 12, 696, 24));
    EXPECT_EQ (rows.area, juce::Rectangle<int> (12, 36, 696, 204));
}

TEST (RibbonGeometry, ANarrowOrLowViewGivesEmptyRowsAndNothingNegative)
{
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (30, 96), juce::Point<int> (200, 80), juce::Point<int> (100, 500) })
    {
        SCOPED_TRACE (size.toString());
        const auto rows = computeRibbonLayout (size.x, size.y);

        for (const auto& r : { rows.ruler, rows.area, rows.play, rows.pause, rows.stop, rows.panic, rows.record,
                               rows.take, rows.tempo, rows.position })
        {
            EXPECT_GE (r.getWidth(), 0);
            EXPECT_GE (r.getHeight(), 0);
        }
    }

    // 96 px or less leaves no ribbon area at all.
    EXPECT_EQ (computeRibbonLayout (720, 96).area.getHeight(), 0);
    EXPECT_GT (computeRibbonLayout (720, 97).area.getHeight(), 0);

    // A row narrower than its buttons hands out what is left and no more.
    const auto narrow = computeRibbonLayout (130, 300);
    EXPECT_EQ (narrow.play.getWidth(), 46);
    EXPECT_EQ (narrow.pause.getWidth(), 46);
    EXPECT_EQ (narrow.stop.getWidth(), 106 - 2 * 51);
    EXPECT_EQ (narrow.panic.getWidth(), 0);
    EXPECT_EQ (narrow.position.getWidth(), 0);
}

TEST (RibbonGeometry, MapsPointerXToTheVisiblePartOfTheSample)
{
    struct Case
    {
        float zoom, viewStart;
        float x;
        int width;
        float expected;
    };

    const Case cases[] {
        { 1.0f, 0.0f, 12.0f, 124, 0.0f },      // the left edge of the ribbon
        { 1.0f, 0.0f, 62.0f, 124, 0.5f },
        { 1.0f, 0.0f, 112.0f, 124, 1.0f },
        { 1.0f, 0.0f, 500.0f, 124, 1.0f },     // beyond the right edge: held at 1
        { 1.0f, 0.0f, 0.0f, 124, 0.0f },       // left of the margin: held at 0
        { 4.0f, 0.5f, 62.0f, 124, 0.625f },    // a quarter of the sample from 0.5
        { 4.0f, 0.9f, 12.0f, 124, 0.75f },     // a view start past the end is held at 1 - span
        { 1.0f, 0.0f, 13.0f, 25, 1.0f },       // narrower than 26 px: mapped over a width of 1
        { 2.0f, 0.0f, 12.5f, 20, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.zoom) + " " + juce::String (c.viewStart) + " x " + juce::String (c.x));
        EXPECT_FLOAT_EQ (positionAtX (c.x, c.width, visibleSpanOf (c.zoom, c.viewStart)), c.expected);
    }

    // The zoom is never below 1, so the span never exceeds the sample.
    const auto wide = visibleSpanOf (0.25f, -3.0f);
    EXPECT_FLOAT_EQ (wide.span, 1.0f);
    EXPECT_FLOAT_EQ (wide.start, 0.0f);
    const auto bad = visibleSpanOf (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ (bad.span, 1.0f);
    EXPECT_FLOAT_EQ (bad.start, 0.0f);
}

TEST (RibbonGeometry, FormatsTimesAndElapsedTakes)
{
    const std::pair<double, const char*> times[] {
        { 0.0, "0:00.00" }, { 65.25, "1:05.25" }, { 5.0, "0:05.00" }, { 59.994, "0:59.99" },
        { 59.999, "1:00.00" }, { 3600.5, "60:00.50" }, { -4.0, "0:00.00" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00.00" }, { std::numeric_limits<double>::infinity(), "0:00.00" },
    };

    for (const auto& [seconds, text] : times)
        EXPECT_EQ (formatTime (seconds), text) << seconds;

    const std::pair<double, const char*> elapsed[] { { 7.9, "0:07" }, { 0.0, "0:00" }, { 61.0, "1:01" }, { 600.99, "10:00" }, { -1.0, "0:00" } };

    for (const auto& [seconds, text] : elapsed)
        EXPECT_EQ (formatElapsed (seconds), text) << seconds;
}

TEST (RibbonGeometry, APressGrabsTheNearestMarkerWithin11PixelsAndSkipsHiddenLoopMarkers)
{
    struct Case
    {
        const char* what;
        std::array<float, 4> markers; // start, end, loop start, loop end
        bool loopEnabled;
        bool onRegionTabs;
        float pointer;
        RibbonMarker expected;
    };

    const Case cases[] {
        { "start under the pointer", { 100, 400, 200, 300 }, true, false, 100, RibbonMarker::start },
        { "11 px away still grabs", { 100, 400, 200, 300 }, true, false, 111, RibbonMarker::start },
        { "12 px away does not", { 100, 400, 200, 300 }, true, false, 112, RibbonMarker::none },
        { "the nearer of two", { 100, 110, 200, 300 }, true, true, 106, RibbonMarker::end },
        { "S wins a tie at equal distance", { 145, 400, 500, 600 }, true, false, 150, RibbonMarker::start },
        { "the loop end while the loop is on", { 100, 400, 200, 300 }, true, true, 305, RibbonMarker::loopEnd },
        { "a hidden loop marker is ignored", { 100, 400, 200, 300 }, false, false, 200, RibbonMarker::none },
        { "a hidden loop marker on top of E", { 100, 400, 400, 300 }, false, false, 400, RibbonMarker::end },
        // Where a loop marker shares the place of S or E, the tabs' band takes S and E, the rest of
        // the height the loop markers: all four can be grabbed at their defaults.
        { "S on its tabs' band", { 150, 400, 150, 300 }, true, true, 150, RibbonMarker::start },
        { "the loop start below the band", { 150, 400, 150, 300 }, true, false, 150, RibbonMarker::loopStart },
        { "the nearer loop marker below the band", { 150, 400, 145, 155 }, true, false, 151, RibbonMarker::loopEnd },
        { "E on the band over the loop end", { 0, 900, 0, 900 }, true, true, 895, RibbonMarker::end },
        { "the loop end below it", { 0, 900, 0, 900 }, true, false, 895, RibbonMarker::loopEnd },
        { "S below the band when no loop marker is near", { 150, 400, 200, 300 }, true, false, 155, RibbonMarker::start },
        { "a loop marker on the band when no S or E is near", { 100, 400, 200, 300 }, true, true, 198, RibbonMarker::loopStart },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (findMarkerNear (c.markers, c.loopEnabled, c.pointer, c.onRegionTabs), c.expected);
    }

    // The band runs from the area's top to the tabs' lower rim.
    const juce::Rectangle<int> area (12, 36, 900, 276);
    EXPECT_FALSE (isOnRegionTabs (35.9f, area));
    EXPECT_TRUE (isOnRegionTabs (36.0f, area));
    EXPECT_TRUE (isOnRegionTabs (58.9f, area));
    EXPECT_FALSE (isOnRegionTabs (59.0f, area));

    EXPECT_STREQ (markerParameterID (RibbonMarker::loopStart), "source.loopStart");
    EXPECT_EQ (markerParameterID (RibbonMarker::none), nullptr);
}

TEST (RibbonGeometry, SnapsToTheQuietestNearbyZeroCrossing)
{
    constexpr double rate = 48000.0;
    // 100 Hz at 48 kHz crosses zero every 240 frames.
    const auto sine = tesseran::test::ribbon::makeSample (tesseran::test::makeSine (2, 48000, rate, 100.0, 0.8f), rate);
    const auto last = (double) (sine->audio.getNumSamples() - 1);

    for (const auto position : { 0.1f, 0.2371f, 0.5f, 0.61234f, 0.9f })
    {
        SCOPED_TRACE (position);
        const auto snapped = snapToZeroCrossing (sine.get(), position);
        const auto frame = (int) std::lround (snapped * last);
        const auto offset = frame % 240;
        EXPECT_TRUE (offset <= 1 || offset >= 239) << frame;
        // The quietest crossing within 256 frames wins, the nearer one only as a tie-breaker.
        EXPECT_LE (std::abs (frame - std::lround (position * last)), 256);
    }

    // Frames that never change sign: the rounded frame.
    juce::AudioBuffer<float> positive (1, 1000);
    positive.clear();
    for (int i = 0; i < 1000; ++i)
        positive.setSample (0, i, 0.25f + 0.001f * (float) i);

    const auto dc = tesseran::test::ribbon::makeSample (positive, rate);
    EXPECT_FLOAT_EQ (snapToZeroCrossing (dc.get(), 0.5f), (float) (std::lround (0.5 * 999) / 999.0));

    // Without a sample, or with a single frame, the position comes back as it was.
    EXPECT_FLOAT_EQ (snapToZeroCrossing (nullptr, 0.37f), 0.37f);
    juce::AudioBuffer<float> oneFrame (1, 1);
    oneFrame.clear();
    const auto single = tesseran::test::ribbon::makeSample (oneFrame, rate);
    EXPECT_FLOAT_EQ (snapToZeroCrossing (single.get(), 0.37f), 0.37f);
}
