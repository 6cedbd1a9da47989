/*
 * Works out the ribbon's geometry and rules from plain numbers. computeRibbonLayout slices integer
 * rectangles out of the view size. visibleSpanOf clamps zoom and left edge into the VisibleSpan
 * that positionAtX (pointer to position) and VisibleSpan::toX (position to pointer) both map
 * through. findMarkerNear picks a marker by distance, letting the press height decide which pair
 * is tested first. snapToZeroCrossing reads the sample's audio buffer directly, and the two
 * formatters turn seconds into text. No function keeps state, so calls may come in any order.
 */
#include "editor/ribbon/RibbonGeometry.h"

#include "core/ParameterIds.h"
#include "core/SampleData.h"
#include "editor/LayoutSlicers.h"

#include <cmath>
#include <limits>

namespace tesseran::ui
{

namespace
{
    constexpr int margin = 12, rulerHeight = 24, buttonRowHeight = 48, buttonHeight = 40;
    constexpr int itemGap = 5, labelGap = 8;
    constexpr float markerGrabPixels = 11.0f;
    constexpr int snapSearchFrames = 256;
    // The distance term adds at most 0.02 to a crossing's cost, reached at the edge of the window.
    // A farther crossing therefore beats a nearer one only when its summed amplitude is lower by
    // more than that share of 0.02.
    constexpr float snapDistanceWeight = 0.02f;

    struct ButtonWidths
    {
        int transport, record, take, tempo;
    };

    // Picked by computeRibbonLayout when the view is at least wideRibbonWidth wide; the narrow set
    // serves anything below it.
    constexpr ButtonWidths wideButtons { 64, 66, 82, 166 };
    constexpr ButtonWidths narrowButtons { 46, 50, 62, 86 };
} // namespace

RibbonLayout computeRibbonLayout (int width, int height) noexcept
{
    RibbonLayout layout;
    const auto a = juce::jmax (width - 2 * margin, 0);
    const auto inner = juce::jmax (height - 2 * margin, 0);
    // b0 is what is left after the 48 px button row, clamped at 0. For height 300: inner 276, b0
    // 228, header 24, area height 204. For height 60: inner 36, b0 0, and both ruler and area
    // collapse to zero height.
    const auto b0 = inner - juce::jmin (inner, buttonRowHeight);
    const auto header = juce::jmin (b0, rulerHeight);

    layout.innerWidth = a;
    layout.innerHeight = b0;
    layout.ruler = { margin, margin, a, header };
    layout.area = { margin, margin + header, a, b0 - header };

    const auto rowHeight = juce::jmin (inner, buttonHeight);
    // The row sits bottom-aligned in the inner box. At height 300 it is 40 px high, with rowTop =
    // 276 - 40 + 12 = 248, so 8 px of the 48 px band lie above it.
    const auto rowTop = inner - rowHeight + margin;
    const auto& widths = width < wideRibbonWidth ? narrowButtons : wideButtons;

    HorizontalSlicer row (margin, a);

    // Each item takes its wanted width on the shared row and then skips the 5 px gap, so the call
    // order below fixes the left-to-right order of the buttons.
    const auto item = [&] (int wanted)
    {
        const auto taken = row.take (wanted, rowTop, rowHeight);
        row.skip (itemGap);
        return taken;
    };

    layout.play = item (widths.transport);
    layout.pause = item (widths.transport);
    layout.stop = item (widths.transport);
    layout.panic = item (widths.transport);
    layout.record = item (widths.record);
    layout.take = item (widths.take);
    layout.tempo = item (widths.tempo);
    row.skip (labelGap);
    // The position text gets whatever width the buttons and the 8 px gap leave.
    layout.position = row.take (row.getRemaining(), rowTop, rowHeight);
    return layout;
}

VisibleSpan visibleSpanOf (float zoom, float viewStart) noexcept
{
    VisibleSpan visible;
    // A zoom that is not finite counts as 1, and one below 1 is held at 1, so the span is never
    // above 1. Zoom 4 gives span 0.25, and the start is then clamped to 0 .. 0.75.
    visible.span = 1.0f / juce::jmax (std::isfinite (zoom) ? zoom : 1.0f, 1.0f);
    visible.start = juce::jlimit (0.0f, 1.0f - visible.span, std::isfinite (viewStart) ? viewStart : 0.0f);
    visible.end = visible.start + visible.span;
    return visible;
}

float mappedWidth (int viewWidth) noexcept
{
    // 26 px is the two margins plus 2; a width of 26 maps over 2, while 25 or less maps over 1 so
    // the division in positionAtX never hits zero or a negative width.
    return viewWidth >= 2 * margin + 2 ? (float) (viewWidth - 2 * margin) : 1.0f;
}

float positionAtX (float x, int viewWidth, const VisibleSpan& visible) noexcept
{
    // x at the left margin maps to visible.start. For a 524 px view (mapped width 500), span 0.25
    // and start 0.5, x = 262 gives 0.25 * 250 / 500 + 0.5 = 0.625.
    return juce::jlimit (0.0f, 1.0f, visible.span * (x - (float) margin) / mappedWidth (viewWidth) + visible.start);
}

const char* markerParameterID (RibbonMarker marker) noexcept
{
    switch (marker)
    {
        case RibbonMarker::start:     return pid::sourceStart;
        case RibbonMarker::end:       return pid::sourceEnd;
        case RibbonMarker::loopStart: return pid::sourceLoopStart;
        case RibbonMarker::loopEnd:   return pid::sourceLoopEnd;
        case RibbonMarker::none:      break;
    }

    return nullptr;
}

bool isOnRegionTabs (float pointerY, juce::Rectangle<int> area) noexcept
{
    // With the inset 5 and height 17, the band covers the 23 px from the area's top, its last row
    // being the tabs' 1 px rim.
    return pointerY >= (float) area.getY() && pointerY < (float) (area.getY() + markerTabInset + markerTabHeight + 1);
}

RibbonMarker findMarkerNear (const std::array<float, 4>& markerX, bool loopEnabled, float pointerX,
                             bool onRegionTabs) noexcept
{
    const auto nearestOf = [&] (RibbonMarker first, RibbonMarker second)
    {
        auto nearest = RibbonMarker::none;
        auto nearestDistance = markerGrabPixels;

        for (const auto marker : { first, second })
        {
            // The enum values double as indices into markerX; nearestOf is only given the four
            // real markers, never none.
            const auto distance = std::abs (markerX[(size_t) marker] - pointerX);

            // Strictly nearer, so the earlier marker keeps a tie; the grab distance itself still counts.
            if (distance < nearestDistance || (nearest == RibbonMarker::none && distance <= markerGrabPixels))
            {
                nearest = marker;
                nearestDistance = distance;
            }
        }

        return nearest;
    };

    const auto region = nearestOf (RibbonMarker::start, RibbonMarker::end);
    const auto loop = loopEnabled ? nearestOf (RibbonMarker::loopStart, RibbonMarker::loopEnd) : RibbonMarker::none;
    const auto preferred = onRegionTabs ? region : loop;
    // Example: start and loop start both at x = 100, loop on, press at 104. Below the tabs the
    // loop pair comes first and loopStart wins; on the tabs, start wins. Either pair falls back to
    // the other when its own result is none.
    return preferred != RibbonMarker::none ? preferred : (onRegionTabs ? loop : region);
}

float snapToZeroCrossing (const SampleData* sample, float position)
{
    if (sample == nullptr || ! std::isfinite (position))
        return position;

    const auto frames = sample->audio.getNumSamples();
    const auto channels = sample->audio.getNumChannels();

    if (frames < 2 || channels < 1)
        return position;

    const auto last = frames - 1;
    // The position is clamped to 0 .. 1 before scaling. With 1000 frames (last 999), 0.5 gives
    // lround (499.5) = 500.
    const auto rounded = (int) std::lround ((double) last * juce::jlimit (0.0, 1.0, (double) position));
    // The crossing test reads frame i - 1, so the centre is held at 1 or more.
    const auto centre = rounded <= 0 ? 1 : juce::jmin (rounded, last);
    const auto window = juce::jmin (last, snapSearchFrames);
    const auto* first = sample->audio.getReadPointer (0);
    // Channel 1 when there is one, else channel 0 again, so a mono sample adds its own amplitude
    // twice to the cost.
    const auto* second = sample->audio.getReadPointer (juce::jmin (channels - 1, 1));

    auto best = centre;
    auto bestCost = std::numeric_limits<float>::infinity();

    for (auto i = juce::jmax (centre - window, 1); i <= juce::jmin (centre + window, last); ++i)
    {
        const auto previous = first[i - 1], current = first[i];
        // A sign change either way counts, and so does a frame at exactly zero next to any value.
        const auto crosses = (previous <= 0.0f && current >= 0.0f) || (previous >= 0.0f && current <= 0.0f);

        if (! crosses)
            continue;

        // Example: window 256, a crossing 128 frames off with both channels at 0.01 costs 0.01 +
        // 0.01 + 0.01 = 0.03.
        const auto cost = std::abs (current) + std::abs (second[i])
                        + (float) std::abs (i - centre) / (float) window * snapDistanceWeight;

        if (cost < bestCost)
        {
            best = i;
            bestCost = cost;
        }
    }

    // With no crossing in reach, best stays at centre. Position 0 therefore comes back as 1 / last
    // rather than 0.
    return (float) ((double) best / (double) last);
}

juce::String formatTime (double seconds)
{
    // Rounded to hundredths before the split, so that 59.999 s reads 1:00.00 rather than 0:60.00.
    const auto hundredths = std::isfinite (seconds) && seconds > 0.0 ? (juce::int64) std::llround (seconds * 100.0) : 0;
    // 6000 hundredths to a minute. Example: 125.678 s gives 12568 hundredths, minutes 2 and rest
    // 568, which reads "2:05.68".
    const auto minutes = hundredths / 6000;
    const auto rest = hundredths % 6000;
    const auto secondsText = juce::String (rest / 100).paddedLeft ('0', 2) + "." + juce::String (rest % 100).paddedLeft ('0', 2);
    return juce::String (minutes) + ":" + secondsText;
}

juce::String formatElapsed (double seconds)
{
    // Truncated, not rounded: 125.9 s gives 125, which reads "2:05". Negative or non-finite input
    // reads "0:00".
    const auto whole = std::isfinite (seconds) && seconds > 0.0 ? (juce::int64) seconds : 0;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

} // namespace tesseran::ui
