#pragma once

#include <juce_graphics/juce_graphics.h>

#include "editor/ribbon/RibbonGeometry.h"

#include <vector>

namespace tesseran
{
struct SampleData;
}

// The ribbon's look: a static picture of the whole sample, built from its waveform overview (amplitude
// only, no spectrum) with a layer for the chosen engine, and the animated layer drawn over the visible
// slice of it on every repaint. Message thread.
namespace tesseran::ui
{

/** One point of the decimated envelope that the live overlays follow. */
struct RibbonPoint
{
    float x = 0.0f;      // position in the sample, 0 .. 1
    float top = 0.0f;    // the envelope's upper edge, as a fraction of the image height
    float bottom = 0.0f; // its lower edge
    float level = 0.0f;  // 0 .. 1
};

/** The built picture and its envelope points (at most 1024, in increasing x). */
struct RibbonImage
{
    juce::Image image;
    std::vector<RibbonPoint> points;
};

/** The picture's size for a view of that size: 2048 to 4096 wide (the view's width held in that
    range) and 120 to 520 high (the view's height less 96, held there). Zero by zero for a view that
    has no width or height, which gets no picture. */
juce::Point<int> ribbonImageSize (int viewWidth, int viewHeight) noexcept;

/** Paints the picture of the sample for an engine (0 CLOUD, 1 ELASTIC, 2 TAPE, 3 GRAIN; held in that
    range) at that size. A sample whose overview has no buckets, or a size of nothing, gives a null
    image and no points. */
RibbonImage renderRibbonImage (const SampleData& sample, int engine, juce::Point<int> size);

/** What the animated layer reads of the view and the audition at one repaint. */
struct RibbonOverlayState
{
    int engine = 0;
    bool playing = false;
    float playbackPosition = 0.0f;
    double phase = 0.0; // radians of the sine terms; advances only while something moves
    VisibleSpan visible;
};

/** Draws the animated layer over the visible slice of the picture into the ribbon area: the trace,
    the level lines, the engine's motion and, while the audition plays, its glow. Nothing without
    points. Call it inside a clip of the area. */
void drawRibbonOverlays (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<RibbonPoint>& points,
                         const RibbonOverlayState& state);

} // namespace tesseran::ui
