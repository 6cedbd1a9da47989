/*
 * Renders a still picture of a sample once and then draws a cheap animated layer over it on each
 * repaint. renderRibbonImage traces a per-column envelope from the sample's overview buckets and
 * keeps a thinned, normalised copy as RibbonPoints. It then paints background, body, decorations
 * and an engine-specific layer, in that order, into an ARGB image. drawRibbonOverlays later needs
 * only those points and a RibbonOverlayState. It wraps them in one OverlayFrame, handed to each
 * overlay painter in a fixed order. ribbonImageSize picks the picture's size from the view's
 * layout.
 */
#include "editor/ribbon/RibbonImage.h"

#include "core/ParameterTable.h"
#include "core/SampleData.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"
#include "editor/TesseranLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace tesseran::ui
{

namespace
{
    // Bounds that ribbonImageSize clamps the picture to, whatever the view's size.
    constexpr int minimumImageWidth = 2048, maximumImageWidth = 4096;
    constexpr int minimumImageHeight = 120, maximumImageHeight = 520;
    // The view keeps this much of its height for the margins, the button row and the ruler.
    constexpr int viewHeightReserve = 96;
    // Upper bound on the points decimate keeps for the overlays.
    constexpr size_t maximumPoints = 1024;
    // The midline sits at 52% of the height, and a full level reaches 43% of the height on each
    // side. At height 200 the midline is 104 and a full envelope spans 18 .. 190.
    constexpr float midlineFraction = 0.52f;
    constexpr float envelopeHalfHeight = 0.43f;
    // Applied to the peak-to-peak value: max 0.5 and min -0.5 give 1.0 * 0.72 = 0.72 before
    // smoothing.
    constexpr float levelGain = 0.72f;

    using palette::accent;
    using palette::accentMint;
    using palette::accentSky;

    float noise (juce::uint32 n) noexcept { return hashIndexToUnit (n); }

    juce::Colour alpha (juce::Colour colour, float fraction) noexcept { return withAlphaClamped (colour, fraction); }
    juce::Colour alphaByte (juce::Colour colour, int byte) noexcept { return colour.withAlpha ((juce::uint8) byte); }

    juce::PathStrokeType thinStroke (float width)
    {
        return { width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
    }

    juce::PathStrokeType roundStroke (float width)
    {
        return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    /** The envelope of the sample at each pixel column, in pixel rows, and its level. */
    struct Envelope
    {
        std::vector<float> top, bottom, level;
        float mid = 0.0f;
    };

    Envelope traceEnvelope (const SampleData& sample, int width, int height)
    {
        Envelope envelope;
        envelope.top.resize ((size_t) width);
        envelope.bottom.resize ((size_t) width);
        envelope.level.resize ((size_t) width);
        envelope.mid = midlineFraction * (float) height;

        const auto buckets = sample.overviewBuckets;

        for (int i = 0; i < width; ++i)
        {
            // Columns map evenly onto the buckets: with 2048 columns and 512 buckets, column 1000
            // reads bucket 250. The clamp keeps the last column inside the array.
            const auto k = juce::jlimit (0, buckets - 1, (int) ((double) i / (double) width * (double) buckets));
            // Both start at 0, so a bucket holding only positive values still keeps lo at 0. The
            // envelope therefore always includes the midline.
            auto hi = 0.0f, lo = 0.0f;

            for (const auto& channel : sample.overview)
            {
                // A channel shorter than the others adds nothing for buckets past its end, rather
                // than being read out of range.
                if ((int) channel.size() < k + 1)
                    continue;

                const auto& bucket = channel[(size_t) k];

                // A value that is not a number draws as silence.
                if (std::isfinite (bucket.max))
                    hi = juce::jmax (hi, bucket.max);

                if (std::isfinite (bucket.min))
                    lo = juce::jmin (lo, bucket.min);
            }

            const auto g = juce::jlimit (0.0f, 1.0f, (std::abs (hi) + std::abs (lo)) * levelGain);
            const auto level = smoothStepUnit (g);
            // At least 1 px on each side, so silence still draws a 2 px band at the midline.
            const auto half = juce::jmax ((float) height * level * envelopeHalfHeight, 1.0f);
            envelope.level[(size_t) i] = level;
            envelope.top[(size_t) i] = envelope.mid - half;
            envelope.bottom[(size_t) i] = envelope.mid + half;
        }

        return envelope;
    }

    std::vector<RibbonPoint> decimate (const Envelope& envelope, int width, int height)
    {
        // Every third column, or every W / 900th on a wide picture; never so close that the points
        // would run past 1024 before the right edge (a picture 3073 to 3599 wide).
        const auto nominalStep = width / 900 < 4 ? 3 : width / 900;
        // Examples: width 2048 gives nominal 3 and a floor of 2, so step 3 and 683 points. Width
        // 3200 gives nominal 3 but a floor of ceil (3200 / 1024) = 4, so 800 points. Width 4096
        // gives step 4 and exactly 1024 points.
        const auto step = juce::jmax (nominalStep, (width + (int) maximumPoints - 1) / (int) maximumPoints);
        // Positions run from 0 at the first column to 1 at the last; the jmax guards a 1 px
        // picture.
        const auto denominator = (float) juce::jmax (width - 1, 1);
        std::vector<RibbonPoint> points;
        points.reserve (juce::jmin ((size_t) (width / 3), maximumPoints));

        // Points are pushed in rising x. OverlayFrame's and paintTrace's binary searches depend on
        // that order.
        for (int x = 0; x < width; x += step)
            points.push_back ({ (float) x / denominator, envelope.top[(size_t) x] / (float) height,
                                envelope.bottom[(size_t) x] / (float) height, envelope.level[(size_t) x] });

        return points;
    }

    void paintBackground (juce::Graphics& g, int width, int height)
    {
        juce::ColourGradient shade (palette::surface.darker (0.1f), 0.0f, 0.0f,
                                    palette::surfaceDeep.brighter (0.035f), 0.0f, (float) height, false);
        shade.addColour (0.54, palette::backdrop);
        g.setGradientFill (shade);
        g.fillAll();

        juce::ColourGradient haze (alpha (palette::spectrumDeep, 0.085f), 0.0f, 0.18f * (float) height,
                                   alpha (accentMint, 0.055f), (float) width, 0.82f * (float) height, false);
        haze.addColour (0.5, alpha (accentSky, 0.042f));
        g.setGradientFill (haze);
        g.fillAll();
    }

    void paintGrid (juce::Graphics& g, int width, int height)
    {
        const auto columns = [&] (int spacing, juce::Colour colour)
        {
            if (spacing <= 0)
                return;

            g.setColour (colour);

            for (auto x = spacing; x < width; x += spacing)
                g.fillRect (x, 0, 1, height);
        };

        // Fine lines every width/32 px and stronger ones every width/8 px; a spacing of 0 (width
        // under 32 or 8) draws no lines.
        columns (width / 32, alpha (palette::gridLineFaint, 0.24f));
        columns (width / 8, alpha (palette::gridLine, 0.22f));
    }

    // A closed outline: along the top edge left to right on odd columns, then back along the
    // bottom edge from the last column every second column. This halves the vertex count.
    juce::Path envelopeBody (const Envelope& e, int width)
    {
        juce::Path body;
        body.preallocateSpace (3 * (width + 4));
        body.startNewSubPath (0.0f, e.top[0]);

        for (int i = 1; i < width; i += 2)
            body.lineTo ((float) i, e.top[(size_t) i]);

        for (int j = width - 1; j >= 0; j -= 2)
            body.lineTo ((float) j, e.bottom[(size_t) j]);

        body.closeSubPath();
        return body;
    }

    void paintBody (juce::Graphics& g, const juce::Path& body, int width, float mid)
    {
        juce::ColourGradient fill (alpha (palette::spectrumDeep, 0.28f), 0.0f, mid,
                                   alpha (accentMint, 0.13f), (float) width, mid, false);
        fill.addColour (0.42, alpha (accent, 0.29f));
        fill.addColour (0.64, alpha (accentMint, 0.18f));
        g.setGradientFill (fill);
        g.fillPath (body);
    }

    void paintStreaks (juce::Graphics& g, const Envelope& e, int width, int height)
    {
        const auto h = (float) height;

        // Every second column whose level reaches 0.012 gets a faint bar reaching beyond the
        // envelope by a noise-scaled share of the height. The bar is clamped to the picture and
        // drawn only while it keeps a positive length.
        for (int k = 0; k < width; k += 2)
        {
            const auto level = e.level[(size_t) k];

            if (level < 0.012f)
                continue;

            const auto n = (juce::uint32) k;
            const auto t = juce::jlimit (0.0f, h, e.top[(size_t) k] - (noise (n + 13) * 0.07f + 0.06f) * h * level);
            const auto u = juce::jlimit (0.0f, h, e.bottom[(size_t) k] + (noise (n + 71) * 0.06f + 0.05f) * h * level);

            if (u > t)
            {
                g.setColour (alpha (level > 0.7f ? accentMint : accent, level * 0.07f + 0.01f));
                g.fillRect (juce::Rectangle<float> ((float) k, t, 1.0f, u - t));
            }

            // k is even here, so the dots land on multiples of 14 and only in loud columns.
            if (level > 0.64f && k % 7 == 0)
            {
                g.setColour (alpha (accentMint, level * 0.04f + 0.014f));
                g.fillEllipse ((float) k - 1.0f, noise (5 * n) * (u - t) + t, 2.0f, 2.0f);
            }
        }
    }

    void paintHalos (juce::Graphics& g, const Envelope& e, int width)
    {
        for (int j = 0; j < 3; ++j)
        {
            // Three nested outlines pushed 1.95, 5.1 and 9.45 px out from the envelope, each wider
            // and fainter (alpha 0.024, 0.019, 0.014).
            const auto reach = (float) (3 * (j + 1));
            const auto offset = (0.65f + 0.2f * (float) j) * reach;
            juce::Path halo;
            halo.preallocateSpace (3 * (width / 2 + 4));
            halo.startNewSubPath (0.0f, e.top[0] - reach);

            for (int x = 2; x < width; x += 4)
                halo.lineTo ((float) x, e.top[(size_t) x] - offset);

            for (int x = width - 1; x >= 0; x -= 4)
                halo.lineTo ((float) x, e.bottom[(size_t) x] + offset);

            halo.closeSubPath();
            g.setColour (alpha (j == 2 ? accentMint : accent, 0.024f - 0.005f * (float) j));
            g.strokePath (halo, thinStroke (2.4f + 2.2f * (float) j));
        }
    }

    void paintOutline (juce::Graphics& g, const juce::Path& body)
    {
        g.setColour (alpha (accent, 0.11f));
        g.strokePath (body, roundStroke (7.5f));
        g.setColour (alpha (accentMint, 0.48f));
        g.strokePath (body, roundStroke (1.15f));
    }

    void paintContours (juce::Graphics& g, const Envelope& e, int width)
    {
        for (int l = 1; l <= 3; ++l)
        {
            juce::Path upper, lower;
            upper.preallocateSpace (3 * (width / 2 + 2));
            lower.preallocateSpace (3 * (width / 2 + 2));

            for (int m = 0; m < width; m += 2)
            {
                // Mirror lines at 24%, 48% and 72% of each column's half-height on either side of
                // the midline.
                const auto q = (e.bottom[(size_t) m] - e.top[(size_t) m]) * 0.5f * 0.24f * (float) l;

                if (m == 0)
                {
                    upper.startNewSubPath (0.0f, e.mid - q);
                    lower.startNewSubPath (0.0f, e.mid + q);
                }
                else
                {
                    upper.lineTo ((float) m, e.mid - q);
                    lower.lineTo ((float) m, e.mid + q);
                }
            }

            g.setColour (alpha (accent, 0.026f + 0.008f * (float) l));
            g.strokePath (upper, thinStroke (0.8f));
            g.strokePath (lower, thinStroke (0.8f));
        }
    }

    void paintCentreLine (juce::Graphics& g, float mid, int width)
    {
        // The 1 px line sits on the truncated midline row, flanked by a fainter row above and
        // below.
        const auto row = (int) mid;
        g.setColour (alpha (accentMint, 0.16f));
        g.fillRect (0, row, width, 1);
        g.setColour (alpha (accent, 0.055f));
        g.fillRect (0, row - 1, width, 1);
        g.fillRect (0, row + 1, width, 1);
    }

    void paintSparks (juce::Graphics& g, const Envelope& e, int width)
    {
        for (int x = 0; x < width; x += 3)
        {
            const auto level = e.level[(size_t) x];

            if (level < 0.22f)
                continue;

            const auto n = (juce::uint32) x;
            // The bar's centre jitters around the midline in proportion to the column's envelope
            // height; its half-length grows with the level. Only every third column with level
            // 0.22 or more draws one.
            const auto centre = (e.bottom[(size_t) x] - e.top[(size_t) x]) * (noise (31 * n) - 0.5f) * 0.3f + e.mid;
            const auto radius = (noise (19 * n) * 0.55f + 0.45f) * level * 22.0f + 5.0f;
            g.setColour (alpha (level > 0.72f ? accentMint : accent, level * 0.04f + 0.018f));
            g.fillRect (juce::Rectangle<float> ((float) x, centre - radius, 1.0f, 2.0f * radius));
        }
    }

    void paintFlowLines (juce::Graphics& g, float mid, int width)
    {
        // Seven wavy lines fill the right 62% of the picture. t runs from 0 at x0 toward 1 at the
        // right edge, so both the wave amplitude (3 .. 12 px) and the spacing between lines (8 ..
        // 15 px per step of m) widen toward the right.
        const auto x0 = width * 38 / 100;

        for (int m = -3; m <= 3; ++m)
        {
            juce::Path flow;
            const auto slope = 0.016f + 0.0018f * (float) std::abs (m);

            for (int x = x0; x < width; x += 3)
            {
                const auto t = ((float) x / (float) width - 0.38f) / 0.62f;
                const auto y = std::sin (slope * (float) x + (float) m) * (3.0f + 9.0f * t) + mid + (8.0f + 7.0f * t) * (float) m;

                if (x == x0)
                    flow.startNewSubPath ((float) x, y);
                else
                    flow.lineTo ((float) x, y);
            }

            g.setColour (alpha (accent, 0.018f + 0.004f * (float) (3 - std::abs (m))));
            g.strokePath (flow, thinStroke (1.0f));
        }
    }

    // An open path through y (x) for x = from, from + step, ... below width.
    template <typename YOf>
    juce::Path pathAcross (int from, int step, int width, YOf&& yOf)
    {
        juce::Path path;
        // A from at or beyond width gives an empty path.
        path.preallocateSpace (3 * ((width - from) / step + 2));

        for (int x = from; x < width; x += step)
        {
            if (x == from)
                path.startNewSubPath ((float) x, yOf (x));
            else
                path.lineTo ((float) x, yOf (x));
        }

        return path;
    }

    void paintEngineLayer (juce::Graphics& g, const Envelope& e, int engine, int width)
    {
        const auto mid = e.mid;

        switch (engine)
        {
            case EngineIndex::cloud: // broad soft waves
                g.setColour (alphaByte (accent, 5));

                for (int o = 0; o < 4; ++o)
                    g.strokePath (pathAcross (0, 6, width, [&] (int x)
                                  { return std::sin (0.008f * (float) x + 1.7f * (float) o) * (18.0f + 7.0f * (float) o) + mid; }),
                                  roundStroke (7.0f + 2.5f * (float) o));
                break;

            case EngineIndex::elastic: // fine parallel lines
                g.setColour (alphaByte (palette::accentSoft, 7));

                for (int q = -5; q <= 5; ++q)
                    g.strokePath (pathAcross (0, 4, width, [&] (int x)
                                  { return std::sin (0.018f * (float) x) * 2.5f + 7.5f * (float) q + mid; }),
                                  thinStroke (0.7f));
                break;

            case EngineIndex::tape: // echoes of the upper edge, each a little later and lower
                g.setColour (alphaByte (accentSky, 6));

                // Each echo starts 7q px in, so x - 7q never indexes before column 0. Each sits 3q
                // px lower and is scaled toward the midline a little more than the one before.
                for (int q = 1; q <= 5; ++q)
                    g.strokePath (pathAcross (7 * q, 5, width, [&] (int x)
                                  { return (e.top[(size_t) (x - 7 * q)] - mid) * (0.68f - 0.07f * (float) q) + mid + 3.0f * (float) q; }),
                                  thinStroke (0.8f));
                break;

            // Covers grain and any other index the caller's clamp lets through.
            default: // GRAIN: scattered particles
                g.setColour (alphaByte (accent, 9));

                for (int k = 0; k < 90; ++k)
                {
                    // 90 particles at columns fixed by k alone, independent of the sample. Their
                    // vertical spread follows that column's envelope, with at least 4 px either
                    // side.
                    const auto x = (31 + 197 * k) % juce::jmax (width, 1);
                    const auto spread = juce::jmax ((e.bottom[(size_t) x] - e.top[(size_t) x]) * 0.47f, 4.0f);
                    const auto y = spread * ((float) ((83 * k) % 101) / 100.0f * 2.0f - 1.0f) + mid;
                    const auto r = 0.7f + 0.35f * (float) (k % 3);
                    g.fillEllipse ((float) x - r, y - r, 2.0f * r, 2.0f * r);
                }
                break;
        }
    }

    //==============================================================================
    // The animated layer: what one repaint of it reads, and its painters, drawn in this order.

    float sine (double radians) noexcept { return (float) std::sin (radians); }

    struct OverlayFrame
    {
        using PointIterator = std::vector<RibbonPoint>::const_iterator;

        // p is the pulse, 0 .. 1 from sin (phase) while playing and a fixed 0.24 otherwise. The
        // two searches bound the points whose x lies within the visible span; they need points
        // sorted by x.
        OverlayFrame (juce::Rectangle<int> areaToUse, const std::vector<RibbonPoint>& pointsToUse, const RibbonOverlayState& state)
            : area (areaToUse), points (pointsToUse), visible (state.visible), playing (state.playing), phase (state.phase),
              p (playing ? (float) (0.5 + 0.5 * std::sin (phase)) : 0.24f), t (state.playbackPosition),
              cy ((float) (area.getY() + area.getHeight() / 2)), areaY ((float) area.getY()), areaHeight ((float) area.getHeight()),
              // The points inside the visible part.
              visibleFrom (std::lower_bound (points.begin(), points.end(), visible.start,
                                             [] (const RibbonPoint& point, float x) { return point.x < x; })),
              visibleTo (std::upper_bound (visibleFrom, points.end(), visible.end,
                                           [] (float x, const RibbonPoint& point) { return x < point.x; }))
        {
        }

        float xOf (float position) const { return visible.toX (position, area); }

        /** A path through the points from .. to at the height each gives. */
        template <typename YOf>
        juce::Path pathThrough (PointIterator from, PointIterator to, YOf yOf) const
        {
            juce::Path path;

            for (auto it = from; it != to; ++it)
            {
                const juce::Point<float> at { xOf (it->x), yOf (*it) };

                if (it == from)
                    path.startNewSubPath (at);
                else
                    path.lineTo (at);
            }

            return path;
        }

        const juce::Rectangle<int> area;
        const std::vector<RibbonPoint>& points;
        // Held by reference, like points, so a frame must not outlive the state and vector it was
        // built from; drawRibbonOverlays keeps it on its own stack.
        const VisibleSpan& visible;
        const bool playing;
        const double phase;
        const float p; // the pulse: follows the phase while playing, else still
        const float t; // the audition's position
        const float cy, areaY, areaHeight;
        const PointIterator visibleFrom, visibleTo;
    };

    /** The trace; it reaches a little beyond the visible part so it leaves the edges. */
    void paintTrace (juce::Graphics& g, const OverlayFrame& f)
    {
        // The trace reaches 0.01 past each side of the visible part so its ends fall outside the
        // area.
        const auto traceFrom = std::lower_bound (f.points.begin(), f.points.end(), f.visible.start - 0.01f,
                                                 [] (const RibbonPoint& point, float x) { return point.x < x; });
        const auto traceTo = std::upper_bound (traceFrom, f.points.end(), f.visible.end + 0.01f,
                                               [] (float x, const RibbonPoint& point) { return x < point.x; });
        const auto amplitude = f.playing ? 1.0f : 0.28f;
        const auto trace = f.pathThrough (traceFrom, traceTo, [&] (const RibbonPoint& point)
        {
            // The phase term makes the wave travel; its height grows with each point's level, and
            // to 28% of that while stopped.
            return sine (1.7 * f.phase + 41.0 * point.x) * (3.2f * point.level + 1.0f) * amplitude + f.cy;
        });

        g.setColour (withAlphaClamped (accentMint, 0.07f + 0.06f * f.p));
        g.strokePath (trace, roundStroke (f.playing ? 1.5f : 1.0f));
    }

    /** Level lines, brighter near the audition. */
    void paintLevelLines (juce::Graphics& g, const OverlayFrame& f)
    {
        for (auto it = f.visibleFrom; it != f.visibleTo; ++it)
        {
            if (it->level < 0.18f)
                continue;

            // near is 1 at the audition and falls to 0 at 8% of the visible span away. With span
            // 0.5 the band is 0.04, so a point 0.02 away gets 0.5. The jmax guards a zero span.
            const auto near = f.playing ? 1.0f - juce::jlimit (0.0f, 1.0f, std::abs (it->x - f.t) / juce::jmax (0.08f * f.visible.span, 0.0001f))
                                        : 0.0f;
            const auto strength = smoothStepUnit (juce::jlimit (0.0f, 1.0f, it->level)) * (0.024f + 0.07f * f.p + 0.12f * near);

            // Lines too faint to see are skipped.
            if (strength <= 0.004f)
                continue;

            g.setColour (withAlphaClamped (accentMint, strength));
            // Each line reaches 9 * level px beyond the envelope at both ends.
            g.drawVerticalLine ((int) f.xOf (it->x), f.areaY + f.areaHeight * it->top - 9.0f * it->level,
                                f.areaY + f.areaHeight * it->bottom + 9.0f * it->level);
        }
    }

    void paintCloudMotion (juce::Graphics& g, const OverlayFrame& f)
    {
        g.setColour (withAlphaClamped (accent, 0.013f + 0.009f * f.p));

        for (int i = 0; i < 3; ++i)
            g.strokePath (f.pathThrough (f.visibleFrom, f.visibleTo, [&] (const RibbonPoint& point)
                          { return sine ((0.35 + 0.12 * i) * f.phase + 17.0 * point.x) * (12.0f + 7.0f * (float) i) * (point.level + 0.35f) + f.cy; }),
                          roundStroke (5.5f + 3.0f * (float) i));
    }

    void paintElasticMotion (juce::Graphics& g, const OverlayFrame& f)
    {
        g.setColour (withAlphaClamped (accent, 0.018f + 0.01f * f.p));

        for (int i = -3; i <= 3; ++i)
            g.strokePath (f.pathThrough (f.visibleFrom, f.visibleTo, [&] (const RibbonPoint& point)
                          { return sine (0.55 * f.phase + 30.0 * point.x) * (2.0f * point.level + 1.4f) + 11.0f * (float) i + f.cy; }),
                          thinStroke (0.75f));
    }

    void paintTapeMotion (juce::Graphics& g, const OverlayFrame& f)
    {
        g.setColour (withAlphaClamped (accentSky, 0.04f + 0.026f * f.p));
        g.strokePath (f.pathThrough (f.visibleFrom, f.visibleTo, [&] (const RibbonPoint& point)
                      { return sine (0.42 * f.phase + 22.0 * point.x) * (3.0f * point.level + 2.0f)
                               + (point.top + point.bottom) / 2.0f * f.areaHeight + f.areaY; }),
                      roundStroke (4.0f));
    }

    void paintGrainMotion (juce::Graphics& g, const OverlayFrame& f)
    {
        const auto count = (int) f.points.size();

        for (int k = 0; k < 150; ++k)
        {
            // 150 fixed positions from the noise; only those inside the visible span draw.
            const auto u = noise ((juce::uint32) (17 + 391 * k));

            if (! f.visible.contains (u))
                continue;

            // The point is picked by index, treating points as evenly spaced in x. count - 1 is at
            // least 0 because drawRibbonOverlays returns early on no points.
            const auto& point = f.points[(size_t) juce::jlimit (0, count - 1, juce::roundToInt (u * (float) (count - 1)))];

            if (point.level < 0.12f)
                continue;

            const auto y0 = f.areaHeight * point.top + f.areaY;
            const auto y = (f.areaHeight * point.bottom + f.areaY - y0) * noise ((juce::uint32) (5 + 613 * k)) + y0;
            const auto r = 0.7f + 1.1f * point.level;
            // Particles flicker with the phase while playing and hold at 0.65 otherwise.
            const auto flicker = f.playing ? 0.55f + 0.45f * sine (2.3 * f.phase + 0.73 * k) : 0.65f;
            g.setColour (withAlphaClamped (accentMint, (0.02f + 0.046f * point.level) * flicker));
            g.fillEllipse (f.xOf (u) - r, y - r, 2.0f * r, 2.0f * r);
        }
    }

    /** The engine's motion. */
    void paintEngineMotion (juce::Graphics& g, const OverlayFrame& f, int engine)
    {
        switch (engine)
        {
            case EngineIndex::cloud: paintCloudMotion (g, f); break;
            case EngineIndex::elastic: paintElasticMotion (g, f); break;
            case EngineIndex::tape: paintTapeMotion (g, f); break;
            default: paintGrainMotion (g, f); break;
        }
    }

    /** The audition's glow, while it plays. */
    void paintAuditionGlow (juce::Graphics& g, const OverlayFrame& f)
    {
        const auto band = 0.08f * f.visible.span;

        // The glow is drawn while the audition lies within one band of the visible part, so a glow
        // centred just off screen still shows its edge.
        if (f.playing && f.t + band >= f.visible.start && f.t - band <= f.visible.end)
        {
            const auto x = f.xOf (f.t);
            const auto width = (float) f.area.getWidth();
            const auto glow = withAlphaClamped (accentMint, 0.11f * f.p);
            // A radial gradient, fully clear at 8% of the area's width from the audition, filled
            // over a rectangle 11% of the width wide.
            g.setGradientFill (juce::ColourGradient (glow, x, f.cy, glow.withAlpha (0.0f), x + 0.08f * width, f.cy, true));
            g.fillRect (juce::Rectangle<float> (x - 0.055f * width, f.areaY, 0.11f * width, f.areaHeight));
        }
    }
} // namespace

juce::Point<int> ribbonImageSize (int viewWidth, int viewHeight) noexcept
{
    if (viewWidth <= 0 || viewHeight <= 0)
        return {};

    const auto b0 = computeRibbonLayout (viewWidth, viewHeight).innerHeight;
    // The ruler's 24 px comes off the layout's b0. Below 25 the usable height is 0, which the
    // clamp raises to 120. Example: a 1000 x 600 view has b0 528, giving a picture 2048 x 504.
    const auto usable = b0 < 25 ? 0 : b0 - 24;
    return { juce::jlimit (minimumImageWidth, maximumImageWidth, viewWidth),
             juce::jlimit (minimumImageHeight, maximumImageHeight, usable) };
}

RibbonImage renderRibbonImage (const SampleData& sample, int engine, juce::Point<int> size)
{
    const auto width = size.x, height = size.y;

    // A sample with no buckets or an empty size gives a default RibbonImage, whose empty points
    // make drawRibbonOverlays draw nothing.
    if (sample.overviewBuckets <= 0 || width <= 0 || height <= 0)
        return {};

    RibbonImage result;
    // Cleared to transparent before the background fills it.
    result.image = juce::Image (juce::Image::ARGB, width, height, true);

    // The envelope is traced at full picture width; only its thinned copy is kept for the
    // overlays.
    const auto envelope = traceEnvelope (sample, width, height);
    result.points = decimate (envelope, width, height);

    juce::Graphics g (result.image);
    paintBackground (g, width, height);
    paintGrid (g, width, height);

    const auto body = envelopeBody (envelope, width);
    paintBody (g, body, width, envelope.mid);
    paintStreaks (g, envelope, width, height);
    paintHalos (g, envelope, width);
    paintOutline (g, body);
    paintContours (g, envelope, width);
    paintCentreLine (g, envelope.mid, width);
    paintSparks (g, envelope, width);
    paintFlowLines (g, envelope.mid, width);
    // An engine index out of range is clamped, landing on the first or last engine.
    paintEngineLayer (g, envelope, juce::jlimit (0, EngineIndex::numEngines - 1, engine), width);
    return result;
}

//==============================================================================
void drawRibbonOverlays (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<RibbonPoint>& points,
                         const RibbonOverlayState& state)
{
    // The painters index and search the points, so nothing is drawn without them.
    if (points.empty())
        return;

    const OverlayFrame frame { area, points, state };
    paintTrace (g, frame);
    paintLevelLines (g, frame);
    // Out-of-range engines are clamped, as in renderRibbonImage, so the motion matches the still
    // layer's engine.
    paintEngineMotion (g, frame, juce::jlimit (0, EngineIndex::numEngines - 1, state.engine));
    paintAuditionGlow (g, frame);
}

} // namespace tesseran::ui
