#include <gtest/gtest.h>

#include "editor/header/StereoOutputMeter.h"
#include "tests/editor/header/HeaderTestAccess.h"
#include "tests/editor/GuiTestRig.h"

#include <cmath>
#include <limits>

using tesseran::ui::StereoOutputMeter;
using Access = tesseran::ui::StereoOutputMeterTestAccess;

namespace
{
    bool isAccent (juce::Colour pixel) { return pixel.getBlue() > 150 && pixel.getGreen() > 130; }
    bool isClipRed (juce::Colour pixel) { return pixel.getRed() > 200 && pixel.getGreen() < 130 && pixel.getBlue() < 130; }
    bool isDark (juce::Colour pixel) { return pixel.getBlue() < 80 && pixel.getRed() < 60; }

    juce::Image pictureOf (StereoOutputMeter& meter, int width, int height)
    {
        meter.setSize (width, height);
        return tesseran::test::snapshotOn (meter, juce::Colours::black);
    }
} // namespace

TEST (StereoOutputMeter, FormatsLevelsAsDecibelsDownToMinusSixty)
{
    const struct { float level; const char* text; } cases[] {
        { 0.5f, "-6.0 dBFS" }, { 1.0f, "0.0 dBFS" }, { 2.0f, "6.0 dBFS" }, { 0.0f, "-60.0 dBFS" }, { -1.0f, "-60.0 dBFS" },
        { 1.0e-9f, "-60.0 dBFS" }, { 0.001f, "-60.0 dBFS" }, { 0.1f, "-20.0 dBFS" },
        { std::numeric_limits<float>::quiet_NaN(), "-60.0 dBFS" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StereoOutputMeter::formatLevelDb (c.level), c.text) << c.level;
}

TEST (StereoOutputMeter, DecaysBetweenPeaksAndHoldsAClipForTwentyFourTicks)
{
    StereoOutputMeter meter;
    EXPECT_EQ (meter.getTitle(), "Stereo output meter");
    EXPECT_EQ (meter.getDescription(), "Post-limiter left and right output level with clip hold");

    meter.setLevels (1.0f, 0.25f);
    EXPECT_EQ (meter.getTooltip(), "Output  L 0.0 dBFS  R -12.0 dBFS  |  Click to clear clip hold");
    EXPECT_EQ (Access::hold (meter, 0), 24);
    EXPECT_EQ (Access::hold (meter, 1), 0);

    // Silence: the bars fall by 0.78 a tick; a lower new peak does not pull them down faster.
    auto expected = 1.0f;

    for (int tick = 1; tick <= 24; ++tick)
    {
        meter.setLevels (0.0f, 0.01f);
        expected *= 0.78f;
        EXPECT_FLOAT_EQ (Access::level (meter, 0), expected) << tick;
        EXPECT_EQ (Access::hold (meter, 0), 24 - tick) << tick;
    }

    EXPECT_NEAR (Access::level (meter, 1), 0.01f, 1.0e-6f);

    // A peak above full scale shows as 2 (6 dBFS); a peak that is no number counts as silence, so
    // the right bar (0.01) falls on to 0.0078.
    meter.setLevels (3.0f, std::numeric_limits<float>::infinity());
    EXPECT_EQ (Access::level (meter, 0), 2.0f);
    EXPECT_EQ (meter.getTooltip(), "Output  L 6.0 dBFS  R -42.2 dBFS  |  Click to clear clip hold");
    meter.setLevels (-0.5f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (Access::level (meter, 0), 2.0f * 0.78f);
    EXPECT_TRUE (std::isfinite (Access::level (meter, 1)));
}

TEST (StereoOutputMeter, ASilentMeterNeitherRepaintsNorRewritesItsTooltip)
{
    const juce::String silence ("Output  L -60.0 dBFS  R -60.0 dBFS  |  Click to clear clip hold");
    StereoOutputMeter meter;
    meter.setBounds (0, 0, 110, 14);
    meter.setVisible (true);
    int repaints = 0;
    meter.setCachedComponentImage (new tesseran::test::RepaintCounter (repaints));
    repaints = 0;

    // Before any tick the tooltip already tells the silence, and silent ticks change nothing.
    EXPECT_EQ (meter.getTooltip(), silence);

    for (int tick = 0; tick < 50; ++tick)
        meter.setLevels (0.0f, 0.0f);

    EXPECT_EQ (repaints, 0);

    // A peak shows at the tick it comes, and so does every step of its fall and of its clip hold.
    meter.setLevels (1.0f, 0.0f);
    EXPECT_GE (repaints, 1);
    EXPECT_EQ (meter.getTooltip(), "Output  L 0.0 dBFS  R -60.0 dBFS  |  Click to clear clip hold");

    for (int tick = 1; tick <= 24; ++tick)
    {
        repaints = 0;
        meter.setLevels (0.0f, 0.0f);
        EXPECT_GE (repaints, 1) << tick;
    }

    // Once the bar is below the floor and the hold has ended, the meter is quiet again.
    for (int tick = 0; tick < 10; ++tick)
        meter.setLevels (0.0f, 0.0f);

    repaints = 0;
    meter.setTooltip ({});

    for (int tick = 0; tick < 50; ++tick)
        meter.setLevels (0.0f, 0.0f);

    EXPECT_EQ (repaints, 0);
    EXPECT_EQ (meter.getTooltip(), juce::String()) << "a silent tick writes no tooltip";
    meter.setCachedComponentImage (nullptr);
}

TEST (StereoOutputMeter, AClickClearsTheClipHoldAtOnce)
{
    StereoOutputMeter meter;
    meter.setLevels (1.0f, 1.5f);
    auto picture = pictureOf (meter, 110, 14);
    EXPECT_TRUE (isClipRed (picture.getPixelAt (107, 3)));
    EXPECT_TRUE (isClipRed (picture.getPixelAt (107, 10)));

    tesseran::test::clickOn (meter, { 50.0f, 7.0f });
    EXPECT_EQ (Access::hold (meter, 0), 0);
    EXPECT_EQ (Access::hold (meter, 1), 0);
    picture = pictureOf (meter, 110, 14);
    EXPECT_FALSE (isClipRed (picture.getPixelAt (107, 3)));
    EXPECT_FALSE (isClipRed (picture.getPixelAt (107, 10)));

    // The levels stay; only the hold went.
    EXPECT_EQ (Access::level (meter, 0), 1.0f);
}

TEST (StereoOutputMeter, DrawsEachChannelsBarToItsLevelBesideTheClipBox)
{
    StereoOutputMeter meter;

    // Left at -6 dBFS fills 0.9 of the 102-px bar; right, silent, nothing.
    meter.setLevels (0.5f, 0.0f);
    const auto picture = pictureOf (meter, 110, 14);
    EXPECT_TRUE (isAccent (picture.getPixelAt (85, 3)));
    EXPECT_FALSE (isAccent (picture.getPixelAt (95, 3)));
    EXPECT_FALSE (isAccent (picture.getPixelAt (5, 10)));
    // The gap before the clip box, and the rows' one-pixel margins.
    EXPECT_TRUE (isDark (picture.getPixelAt (103, 3)));
    EXPECT_TRUE (isDark (picture.getPixelAt (50, 0)));
    EXPECT_TRUE (isDark (picture.getPixelAt (50, 7)));

    // Narrow meters: up to 6 px all clip box, up to 8 px no bar, at 9 px a bar of one pixel.
    meter.setLevels (2.0f, 2.0f);

    auto narrow = pictureOf (meter, 6, 14);
    EXPECT_TRUE (isClipRed (narrow.getPixelAt (0, 3)));

    narrow = pictureOf (meter, 8, 14);
    EXPECT_TRUE (isDark (narrow.getPixelAt (0, 3)));
    EXPECT_TRUE (isDark (narrow.getPixelAt (1, 3)));
    EXPECT_TRUE (isClipRed (narrow.getPixelAt (4, 3)));

    narrow = pictureOf (meter, 9, 14);
    EXPECT_FALSE (isDark (narrow.getPixelAt (0, 3)));
    EXPECT_TRUE (isDark (narrow.getPixelAt (2, 3)));
}
