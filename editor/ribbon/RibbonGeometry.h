#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tesseran
{
struct SampleData;
}

// The spectral ribbon's geometry and pure rules: where its rows and buttons lie, how the visible part
// of the sample maps onto the screen, which marker a press grabs, zero-crossing snapping and the time
// texts. Plain functions of their arguments, so that each rule can be checked without a window.
namespace tesseran::ui
{

/** Where the ribbon view puts its rows and children, for a view of a given size. */
struct RibbonLayout
{
    int innerWidth = 0;   // a: the width of every row
    int innerHeight = 0;  // b0: the height of the ruler and the ribbon area together
    juce::Rectangle<int> ruler, area;
    juce::Rectangle<int> play, pause, stop, panic, record, take, tempo, position;
};

/** The ruler row on top, the ribbon area under it and the button row at the bottom, 12 px in from the
    edges. The button row fills from the left, each item followed by a 5 px gap (narrower buttons below
    720 px), then an 8 px gap and the position text. Integer arithmetic; nothing is ever negative. */
RibbonLayout computeRibbonLayout (int width, int height) noexcept;

/** Below this width the transport row uses its narrow button widths and the tempo badge drops its
    PULSE suggestion. */
inline constexpr int wideRibbonWidth = 720;

/** The visible part of the sample for a zoom (held at 1 or more) and a left edge (held so that the
    span fits inside the sample): positions vs to ve = vs + span. */
struct VisibleSpan
{
    float span = 1.0f, start = 0.0f, end = 1.0f;

    /** The x of a sample position inside a rectangle. */
    float toX (float position, juce::Rectangle<int> area) const noexcept
    {
        return (position - start) / span * (float) area.getWidth() + (float) area.getX();
    }

    bool contains (float position) const noexcept { return position >= start && position <= end; }
};

VisibleSpan visibleSpanOf (float zoom, float viewStart) noexcept;

/** The sample position 0 .. 1 under a pointer x of a view that wide; a view narrower than 26 px maps
    over a width of 1. */
float positionAtX (float x, int viewWidth, const VisibleSpan& visible) noexcept;

/** The width positions are mapped over: the view's width less its margins, or 1 when it is narrower
    than 26 px. */
float mappedWidth (int viewWidth) noexcept;

/** The markers in the order a press tests them: start, end, loop start, loop end. */
enum class RibbonMarker { none = -1, start = 0, end = 1, loopStart = 2, loopEnd = 3 };

/** The parameter ID of a marker; nullptr for none. */
const char* markerParameterID (RibbonMarker marker) noexcept;

/** The tabs of the start and end markers: this size, this far below the top of the ribbon area, on
    the right of the start's line and the left of the end's. The loop markers' handles have the same
    size and sit this far below the area's top, just under the tabs (clear of the captions in the
    area's corners), on the right of the loop start and the left of the loop end. */
inline constexpr int markerTabWidth = 20, markerTabHeight = 17, markerTabInset = 5;
inline constexpr int loopHandleInset = markerTabInset + markerTabHeight + 4;

/** True when a pointer y lies in the band of the start and end tabs: from the top of the ribbon area
    down to the tabs' lower edge and their 1 px rim. */
bool isOnRegionTabs (float pointerY, juce::Rectangle<int> area) noexcept;

/** The marker that a press at pointerX grabs: the nearest within 11 px, the first in marker order
    winning a tie. The loop markers sit on the start and end at their defaults, so the height decides
    between the two pairs: in the band of the start and end tabs those two come first, below it the
    loop markers, and the other pair only when none of the first is in reach. The loop markers take
    part only while the loop is on, since a press near a marker that is not drawn would otherwise move
    it. */
RibbonMarker findMarkerNear (const std::array<float, 4>& markerX, bool loopEnabled, float pointerX,
                             bool onRegionTabs) noexcept;

/** The frame nearest a position where channel 0 crosses or touches zero, within 256 frames, the
    quietest (both channels) and nearest winning; returned as a position. A position without a sample
    of two frames or more comes back unchanged; one without a crossing nearby comes back as its
    rounded frame. */
float snapToZeroCrossing (const SampleData* sample, float position);

/** "m:ss.hh": whole minutes, then the seconds with two decimals, padded to five characters (65.25
    reads 1:05.25). A time that is not a finite positive number reads 0:00.00. */
juce::String formatTime (double seconds);

/** "m:ss" of a take's elapsed time, the seconds truncated (7.9 reads 0:07). */
juce::String formatElapsed (double seconds);

} // namespace tesseran::ui
