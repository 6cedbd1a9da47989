/*
 * Checks the ribbon picture code through three entry points. ribbonImageSize picks a picture size
 * for a view. renderRibbonImage draws a sample's envelope for one engine into an ARGB image and
 * returns it with a decimated list of points whose x runs from 0 to 1. drawRibbonOverlays paints
 * those points onto a graphics context for a given overlay state. Samples come from makeSample,
 * fed with noise, silence or the constant levels that constantSample writes, and pictures are
 * judged by counting differing pixels or measuring colour distance.
 */
#include <gtest/gtest.h>

#include "editor/ParameterValues.h"
#include "editor/ribbon/RibbonImage.h"
#include "support/FixtureFiles.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/ribbon/RibbonTestKit.h"

#include <cmath>

using namespace tesseran::ui;
using tesseran::test::ribbon::makeSample;

namespace
{
    constexpr double rate = 48000.0;

    /** A constant level on each channel, one bucket per frame. */
    std::shared_ptr<const tesseran::SampleData> constantSample (std::initializer_list<float> channelLevels, int frames = 2048)
    {
        // One channel per listed level, so constantSample ({ 0.5f, -0.5f }) gives a stereo buffer
        // with the left channel at 0.5 and the right at -0.5 for all 2048 frames.
        juce::AudioBuffer<float> audio ((int) channelLevels.size(), frames);
        int channel = 0;

        for (const auto level : channelLevels)
            juce::FloatVectorOperations::fill (audio.getWritePointer (channel++), level, frames);

        return makeSample (std::move (audio), rate);
    }
} // namespace

TEST (RibbonImage, IsSizedFromTheView)
{
    struct Case
    {
        int viewWidth, viewHeight;
        juce::Point<int> expected;
    };

    // The table pins the width to the view width clamped to 2048 .. 4096, and the height to the
    // view height less 96 clamped to 120 .. 520. For example, 945 x 217 gives 2048 x 121, 2428 x
    // 455 gives 2428 x 359, and a zero side gives the empty point.
    const Case cases[] {
        { 100, 300, { 2048, 204 } },
        { 2048, 300, { 2048, 204 } },
        { 2049, 300, { 2049, 204 } },
        { 4095, 300, { 4095, 204 } },
        { 4096, 300, { 4096, 204 } },
        { 9000, 300, { 4096, 204 } },
        { 945, 96, { 2048, 120 } },
        { 945, 216, { 2048, 120 } },
        { 945, 217, { 2048, 121 } },
        { 945, 615, { 2048, 519 } },
        { 945, 616, { 2048, 520 } },
        { 945, 2000, { 2048, 520 } },
        { 2428, 455, { 2428, 359 } },
        { 0, 300, {} },
        { 945, 0, {} },
    };

    for (const auto& c : cases)
    {
        // Labels any failure with the view size of its case, since all cases run in one loop.
        SCOPED_TRACE (juce::String (c.viewWidth) + " x " + juce::String (c.viewHeight));
        EXPECT_EQ (ribbonImageSize (c.viewWidth, c.viewHeight), c.expected);
    }
}

TEST (RibbonImage, DecimatesTheEnvelopeToAtMost1024Points)
{
    const auto sample = makeSample (tesseran::test::makeNoise (2, 20000, 3, 0.5f), rate);

    struct Case
    {
        int width;
        size_t points;
    };

    // Every third column up to 3071 px; wider pictures space the points so that at most 1024 reach
    // the right edge (every fourth column from 3073 px, W / 900 from 3600 px).
    for (const auto& c : { Case { 2048, 683 }, Case { 2428, 810 }, Case { 3072, 1024 }, Case { 3599, 900 }, Case { 4096, 1024 } })
    {
        SCOPED_TRACE (c.width);
        // At 2048 columns, every third column 0, 3, ..., 2046 keeps a point, which gives the 683
        // expected.
        const auto built = renderRibbonImage (*sample, 0, { c.width, 200 });
        ASSERT_TRUE (built.image.isValid());
        EXPECT_EQ (built.image.getWidth(), c.width);
        EXPECT_EQ (built.image.getHeight(), 200);
        EXPECT_EQ (built.image.getFormat(), juce::Image::ARGB);
        ASSERT_EQ (built.points.size(), c.points);
        // Point x is a fraction of the width: the first sits on the left edge, the rest rise
        // strictly, and the last lands within the final hundredth.
        EXPECT_FLOAT_EQ (built.points.front().x, 0.0f);

        for (size_t i = 1; i < built.points.size(); ++i)
            ASSERT_GT (built.points[i].x, built.points[i - 1].x);

        EXPECT_LE (built.points.back().x, 1.0f);
        EXPECT_GT (built.points.back().x, 0.99f);
    }
}

TEST (RibbonImage, ASampleWithoutBucketsOrASizeOfNothingGivesNoPicture)
{
    // The sample is copied before its bucket count is zeroed, so the sample that makeSample
    // returned is left as it was.
    auto empty = std::make_shared<tesseran::SampleData> (*makeSample (tesseran::test::makeNoise (1, 500, 1), rate));
    empty->overviewBuckets = 0;

    // Each of the three inputs lacks one thing a picture needs: buckets, a width or a height.
    for (const auto& built : { renderRibbonImage (*empty, 0, { 2048, 200 }),
                               renderRibbonImage (*constantSample ({ 0.5f }), 0, { 0, 200 }),
                               renderRibbonImage (*constantSample ({ 0.5f }), 0, { 2048, 0 }) })
    {
        EXPECT_TRUE (built.image.isNull());
        EXPECT_TRUE (built.points.empty());
    }
}

TEST (RibbonImage, ASilentSampleLiesFlatOnTheMidlineWithoutStreaksOrSparks)
{
    constexpr int width = 2048, height = 300;
    // The midline sits at 52 % of the height, which is 156 px for 300.
    const auto mid = 0.52f * (float) height;
    const auto silent = renderRibbonImage (*makeSample (tesseran::test::makeSilence (2, 48000), rate), 1, { width, height });

    for (const auto& point : silent.points)
    {
        EXPECT_FLOAT_EQ (point.level, 0.0f);
        // A silent point still spans one pixel either side of the midline, 155 to 157 px here,
        // instead of collapsing to nothing.
        EXPECT_FLOAT_EQ (point.top * height, mid - 1.0f);
        EXPECT_FLOAT_EQ (point.bottom * height, mid + 1.0f);
    }

    // Away from the midline, columns 9, 10 and 11 show only the background: streaks would mark the
    // even column, sparks the multiple of three. A loud sample marks them.
    const auto loud = renderRibbonImage (*makeSample (tesseran::test::makeNoise (2, 48000, 5, 0.9f), rate), 1, { width, height });

    const auto marks = [&] (const juce::Image& image)
    {
        int marked = 0;

        // Only rows from the top down to 60 px above the midline are scanned, that is y below 96
        // at this height, where a silent envelope draws nothing. A colour distance above 1 between
        // column 11 and either neighbour counts the row once.
        for (int y = 0; y < (int) mid - 60; ++y)
            marked += tesseran::test::colourDistance (image.getPixelAt (9, y), image.getPixelAt (11, y)) > 1
                    || tesseran::test::colourDistance (image.getPixelAt (10, y), image.getPixelAt (11, y)) > 1;

        return marked;
    };

    EXPECT_EQ (marks (silent.image), 0);
    EXPECT_GT (marks (loud.image), 10);
}

TEST (RibbonImage, AStereoEnvelopeTakesTheWidestExcursionOfBothChannels)
{
    constexpr int height = 300;
    const auto mid = 0.52f * (float) height;

    // Half the ribbon's height for a level is 43 % of the picture height times the level, with a
    // floor of one pixel.
    const auto halfHeight = [&] (float level) { return std::max ((float) height * level * 0.43f, 1.0f); };

    // Left only up, right only down: the two together are as wide as a full swing of 0.5 each way.
    const auto stereo = renderRibbonImage (*constantSample ({ 0.5f, -0.5f }), 0, { 2048, height });
    const auto up = renderRibbonImage (*constantSample ({ 0.5f }), 0, { 2048, height });
    const auto down = renderRibbonImage (*constantSample ({ -0.5f }), 0, { 2048, height });

    // The expected level is smoothStepUnit of the peak-to-peak span times 0.72. The stereo pair
    // runs from 0.5 to -0.5, a span of 1, while either channel alone spans only 0.5.
    const auto both = smoothStepUnit (1.0f * 0.72f);
    const auto one = smoothStepUnit (0.5f * 0.72f);

    for (const auto& [built, level] : { std::pair { &stereo, both }, std::pair { &up, one }, std::pair { &down, one } })
    {
        ASSERT_FALSE (built->points.empty());
        const auto& point = built->points[100];
        EXPECT_NEAR (point.level, level, 1.0e-6f);
        EXPECT_NEAR (point.top * height, mid - halfHeight (level), 1.0e-3f);
        EXPECT_NEAR (point.bottom * height, mid + halfHeight (level), 1.0e-3f);
    }

    // A full-scale swing reaches level 1.
    const auto full = renderRibbonImage (*constantSample ({ 1.0f, -1.0f }), 0, { 2048, height });
    // A swing from 1 to -1 spans 2, scaled to 1.44, and the test expects the level to stop at 1
    // there.
    EXPECT_FLOAT_EQ (full.points[7].level, 1.0f);
}

TEST (RibbonImage, EachEngineAddsItsOwnLayer)
{
    const auto sample = makeSample (tesseran::test::makeNoise (2, 48000, 9, 0.4f), rate);
    std::vector<juce::Image> pictures;

    // One picture is drawn per engine 0 .. 3 from the same noise, and every pair must differ in
    // more than 100 pixels.
    for (int engine = 0; engine < 4; ++engine)
        pictures.push_back (renderRibbonImage (*sample, engine, { 2048, 240 }).image);

    for (size_t a = 0; a < pictures.size(); ++a)
        for (size_t b = a + 1; b < pictures.size(); ++b)
            EXPECT_GT (tesseran::test::countDifferentPixels (pictures[a], pictures[b], 0), 100) << a << " and " << b;

    // An engine outside 0 .. 3 draws as the nearest one; the same input gives the same picture.
    EXPECT_EQ (tesseran::test::countDifferentPixels (renderRibbonImage (*sample, 7, { 2048, 240 }).image, pictures[3], 0), 0);
    EXPECT_EQ (tesseran::test::countDifferentPixels (renderRibbonImage (*sample, -2, { 2048, 240 }).image, pictures[0], 0), 0);
}

TEST (RibbonImage, OverlaysMoveWithThePhaseOnlyAndGlowOnlyWhilePlaying)
{
    const auto built = renderRibbonImage (*makeSample (tesseran::test::makeNoise (2, 48000, 11, 0.5f), rate), 2, { 2048, 240 });
    // The overlay area is offset by 12 and 36 px inside a 624 x 300 canvas, so the pixel positions
    // below are measured from that offset.
    const juce::Rectangle<int> area (12, 36, 600, 240);

    // Renders the overlays alone on black for engine 2, with the playing flag, phase and playback
    // position given by the caller.
    const auto draw = [&] (bool playing, double phase, float position)
    {
        return tesseran::test::paintToImage (624, 300, juce::Colours::black, [&] (juce::Graphics& g)
        {
            RibbonOverlayState state;
            state.engine = 2;
            state.playing = playing;
            state.phase = phase;
            state.playbackPosition = position;
            drawRibbonOverlays (g, area, built.points, state);
        });
    };

    // Stopped, the same phase draws the same frame wherever the audition stands; another phase moves it.
    EXPECT_EQ (tesseran::test::countDifferentPixels (draw (false, 1.0, 0.2f), draw (false, 1.0, 0.7f)), 0);
    EXPECT_GT (tesseran::test::countDifferentPixels (draw (false, 1.0, 0.2f), draw (false, 2.0, 0.2f)), 0);

    // Playing, a glow follows the audition: brighter around it than without playing.
    const auto playing = draw (true, juce::MathConstants<double>::halfPi, 0.5f);
    const auto stopped = draw (false, juce::MathConstants<double>::halfPi, 0.5f);
    // A 40 x 25 box whose left edge lies 20 px before x = 312, the horizontal middle of the 600 px
    // area, where playback position 0.5 falls. More than 400 of its 1000 pixels must change while
    // playing.
    const auto glowArea = juce::Rectangle<int> (12 + 300 - 20, 156 - 36, 40, 25);
    EXPECT_GT (tesseran::test::countDifferentPixels (playing.getClippedImage (glowArea), stopped.getClippedImage (glowArea), 2), 400);

    // Without points nothing is drawn.
    const auto nothing = tesseran::test::paintToImage (624, 300, juce::Colours::black, [&] (juce::Graphics& g)
    {
        // An empty point list with a default-constructed state.
        drawRibbonOverlays (g, area, {}, RibbonOverlayState {});
    });

    // Compared against a canvas painted black and nothing else.
    EXPECT_EQ (tesseran::test::countDifferentPixels (nothing, tesseran::test::paintToImage (624, 300, juce::Colours::black, [] (juce::Graphics&) {})), 0);
}
