/*
 * Draws and edits one motion lane of the pulse editor's model, a list of points in 0..1 on both
 * axes mapped into a content area inset by three pixels on each side. A press picks a gesture: a
 * lasso on empty space, a point-add on a double-click there, a drag of the selection on a point,
 * and on a right-click either removing a point or cycling a segment's type. Each edit pushes an
 * undo state on the model before setLane writes the new lane. A drag works from a copy of the lane
 * taken at the press, and the selection, a set of indices, is renumbered whenever points are
 * removed or resorted.
 */
#include "editor/motion/CurveView.h"

#include "core/PulseDataModel.h"
#include "editor/Palette.h"
#include "editor/UiText.h"
#include "engine/PulseFunctions.h"

#include <algorithm>
#include <numeric>

using namespace tesseran;
using namespace tesseran::ui;

namespace
{
    // Everything is drawn in the content area, this far inside the view.
    constexpr float inset = 3.0f;
    // The segment type cycles through this many values on a right-click.
    constexpr int numSegmentTypes = 3;

    /** Sorts the lane exactly as sortLanePoints does (stable, by x alone) and returns, for each old
        index, where that point went, so that a selection can follow its points. */
    std::vector<int> sortTrackingPoints (MotionLane& lane)
    {
        // order starts as the identity and is sorted stably, so points with equal x keep their
        // order: xs {0.5, 0.2, 0.5} give order {1, 0, 2}.
        std::vector<int> order (lane.size());
        std::iota (order.begin(), order.end(), 0);
        std::stable_sort (order.begin(), order.end(), [&lane] (int a, int b) { return lane[(size_t) a].x < lane[(size_t) b].x; });

        MotionLane sorted;
        sorted.reserve (lane.size());
        std::vector<int> newIndex (lane.size());

        for (size_t position = 0; position < order.size(); ++position)
        {
            sorted.push_back (lane[(size_t) order[position]]);
            // newIndex is the inverse of order: old index order[position] now sits at position.
            newIndex[(size_t) order[position]] = (int) position;
        }

        lane = std::move (sorted);
        return newIndex;
    }
} // namespace

PulseMotionEditor::CurveView::CurveView (PulseMotionEditor& editorToUse)
    : editor (editorToUse)
{
    setWantsKeyboardFocus (true);
    setTitle ("PULSE motion curve");
    setDescription ("Draw volume motion. Double-click to add a point; drag to edit; right-click to change or remove.");
}

PulseMotionEditor::CurveView::~CurveView() = default;

void PulseMotionEditor::CurveView::clearSelection()
{
    selection.clear();
    repaint();
}

bool PulseMotionEditor::CurveView::hasContent() const noexcept
{
    // Six pixels is twice the inset; anything larger leaves at least one pixel of content.
    return getWidth() > 6 && getHeight() > 6;
}

juce::Point<float> PulseMotionEditor::CurveView::pointToView (const MotionPoint& point) const noexcept
{
    // y is flipped so 1 is at the top: with a height of 106 the content is 100 high and y 0.25
    // lands at 3 + 75 = 78.
    const auto contentWidth = (float) juce::jmax (getWidth() - 6, 0), contentHeight = (float) juce::jmax (getHeight() - 6, 0);
    return { inset + contentWidth * point.x, inset + contentHeight * (1.0f - point.y) };
}

juce::Point<float> PulseMotionEditor::CurveView::viewToLane (juce::Point<float> position) const noexcept
{
    // Only called with content: the caller checks hasContent, so neither size is 0.
    const auto contentWidth = (float) juce::jmax (getWidth() - 6, 1), contentHeight = (float) juce::jmax (getHeight() - 6, 1);
    // Clamping maps a position outside the content onto its nearest edge, so a drag past the
    // border pins points at 0 or 1.
    return { juce::jlimit (0.0f, 1.0f, (position.x - inset) / contentWidth),
             juce::jlimit (0.0f, 1.0f, 1.0f - (position.y - inset) / contentHeight) };
}

int PulseMotionEditor::CurveView::hitPoint (const MotionLane& lane, juce::Point<float> position) const noexcept
{
    // The lowest index within the radius wins, not the nearest point.
    for (size_t i = 0; i < lane.size(); ++i)
        if (pointToView (lane[i]).getDistanceFrom (position) < hitRadius)
            return (int) i;

    return -1;
}

//==============================================================================
void PulseMotionEditor::CurveView::mouseDown (const juce::MouseEvent& e)
{
    // Reset on every press, so a right-click or a press without content leaves mouseDrag doing
    // nothing until the next left press.
    gesture = Gesture::none;

    // A view without a content area shows no lane: a press there must not write one.
    if (! hasContent())
        return;

    auto& model = editor.model();
    // A copy: nothing reaches the model until setLane.
    auto lane = model.getLane (editor.getCurveLane());
    const auto hit = hitPoint (lane, e.position);

    if (e.mods.isRightButtonDown())
    {
        pressRightButton (std::move (lane), hit, e.position);
        return;
    }

    if (hit < 0)
    {
        lassoStart = e.position;
        lasso = {};
        gesture = Gesture::lasso;

        // A double-click on empty space adds a point there and still starts a lasso. The selection
        // is cleared on every empty press, which also stops stale indices from pointing at points
        // the insertion shifted.
        if (e.getNumberOfClicks() >= 2)
        {
            // The undo state is pushed before setLane, so undoing restores the lane without the
            // new point.
            model.pushUndoState();
            const auto at = viewToLane (e.position);
            lane.push_back ({ at.x, at.y, MotionPoint::linear, 0.0f });
            sortLanePoints (lane);
            model.setLane (lane, editor.getCurveLane());
        }

        clearSelection();
        return;
    }

    // One undo state per drag, pushed at the press, however many drag events follow.
    model.pushUndoState();

    // Pressing a selected point drags the whole selection; any other point is dragged alone.
    if (selection.count (hit) == 0)
        selection = { hit };

    dragStart = e.position;
    // dragOrigin and dragSelection freeze the lane and the indices into it at the press, for
    // dragSelectedPoints to work from.
    dragOrigin = std::move (lane);
    dragSelection = selection;
    gesture = Gesture::dragPoints;
    repaint();
}

void PulseMotionEditor::CurveView::pressRightButton (MotionLane lane, int hit, juce::Point<float> position)
{
    auto& model = editor.model();

    if (hit >= 0)
    {
        // A lane keeps at least its two ends.
        if (lane.size() <= 2)
            return;

        model.pushUndoState();
        lane.erase (lane.begin() + hit);
        model.setLane (lane, editor.getCurveLane());

        // The same points stay selected: the removed one drops out and the later ones move down.
        std::set<int> remaining;

        // Removing index 3 from a selection of {1, 3, 4} leaves {1, 3}.
        for (const auto index : selection)
            if (index != hit)
                remaining.insert (index > hit ? index - 1 : index);

        selection = std::move (remaining);
        repaint();
        return;
    }

    // The segment under the mouse, found through the same content area as everything else.
    const auto x = viewToLane (position).x;

    // Segments are half-open, so an x equal to the last point's x matches none and the lane is
    // left unchanged.
    for (size_t i = 0; i + 1 < lane.size(); ++i)
    {
        if (lane[i].x <= x && x < lane[i + 1].x)
        {
            model.pushUndoState();
            // A point's type governs the segment to its right; type 2 wraps to 0.
            lane[i].type = (lane[i].type + 1) % numSegmentTypes;
            model.setLane (lane, editor.getCurveLane());
            return;
        }
    }
}

void PulseMotionEditor::CurveView::mouseDrag (const juce::MouseEvent& e)
{
    if (gesture == Gesture::lasso)
        dragLasso (e.position);
    else if (gesture == Gesture::dragPoints)
        dragSelectedPoints (e.position, e.mods.isShiftDown());
}

void PulseMotionEditor::CurveView::dragLasso (juce::Point<float> position)
{
    const auto start = lassoStart.roundToInt(), end = position.roundToInt();
    // A rectangle built from two corner points takes them in either order, so a lasso dragged up
    // or left works too.
    lasso = juce::Rectangle<int> (start, end);

    const auto lane = editor.model().getLane (editor.getCurveLane());
    selection.clear();

    for (size_t i = 0; i < lane.size(); ++i)
    {
        const auto drawn = pointToView (lane[i]);

        // Containment is half-open on the right and bottom edges.
        if ((float) lasso.getX() <= drawn.x && drawn.x < (float) lasso.getRight()
            && (float) lasso.getY() <= drawn.y && drawn.y < (float) lasso.getBottom())
            selection.insert ((int) i);
    }

    repaint();
}

void PulseMotionEditor::CurveView::dragSelectedPoints (juce::Point<float> position, bool shiftHeld)
{
    // Every drag event moves the press-time copy by the whole offset, so nothing accumulates.
    auto lane = dragOrigin;
    // The offset is in lane units, between clamped positions, so moving the mouse past an edge
    // adds nothing more.
    const auto offset = viewToLane (position) - viewToLane (dragStart);

    for (const auto index : dragSelection)
    {
        if (index < 0 || index >= (int) lane.size())
            continue;

        auto& point = lane[(size_t) index];
        point.x = juce::jlimit (0.0f, 1.0f, point.x + offset.x);
        point.y = juce::jlimit (0.0f, 1.0f, point.y + offset.y);

        // Snapping rounds x to the nearest 1/snapDivisions step, and Shift turns it off; with 16
        // divisions, x 0.53 gives 8.48, rounded to 8, so 0.5.
        if (snap && ! shiftHeld)
            point.x = (float) roundHalfAwayFromZero (point.x * snapDivisions) / snapDivisions;
    }

    // The dragged points may pass others: the selection follows them to their new places.
    const auto newIndex = sortTrackingPoints (lane);
    // The new selection comes from the press-time indices sent through newIndex, not from the
    // previous event's selection.
    selection.clear();

    for (const auto index : dragSelection)
        if (index >= 0 && index < (int) newIndex.size())
            selection.insert (newIndex[(size_t) index]);

    // The model is written on every drag event; the undo state stays the one pushed at the press.
    editor.model().setLane (lane, editor.getCurveLane());
    repaint();
}

void PulseMotionEditor::CurveView::mouseUp (const juce::MouseEvent&)
{
    gesture = Gesture::none;
    lasso = {};
    // The press-time copy is dropped, so a later drag never reuses it.
    dragOrigin.clear();
    dragSelection.clear();
    repaint();
}

//==============================================================================
void PulseMotionEditor::CurveView::paint (juce::Graphics& g)
{
    const auto contentWidth = (float) juce::jmax (getWidth() - 6, 0), contentHeight = (float) juce::jmax (getHeight() - 6, 0);
    const auto lane = editor.model().getLane (editor.getCurveLane());

    g.setGradientFill (juce::ColourGradient::vertical (palette::surface.brighter (0.035f), inset,
                                                       palette::surface.darker (0.08f), inset + contentHeight));
    g.fillRoundedRectangle ({ inset, inset, contentWidth, contentHeight }, 5.0f);

    g.setColour (palette::textPrimary.withAlpha ((juce::uint8) 20));

    // Fifteen vertical lines split the width into sixteenths and three horizontal lines into
    // quarters, each placed on a whole pixel.
    if (contentHeight > 0.0f)
        for (int i = 1; i < 16; ++i)
            g.fillRect (juce::Rectangle<float> ((float) (int) ((float) i * contentWidth / 16.0f), inset, 1.0f, contentHeight));

    for (int i = 1; i < 4; ++i)
        g.fillRect (juce::Rectangle<float> (inset, (float) (int) ((float) i * contentHeight / 4.0f), contentWidth, 1.0f));

    paintCurve (g, lane, contentWidth, contentHeight);

    for (size_t i = 0; i < lane.size(); ++i)
    {
        const auto centre = pointToView (lane[i]);
        // Selected points are drawn in mint, the rest in blue.
        const auto colour = selection.count ((int) i) > 0 ? palette::accentMint : palette::accentBlue;
        g.setColour (colour.withAlpha ((juce::uint8) 46));
        g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (centre));
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre));
        g.setColour (palette::textPrimary.withAlpha ((juce::uint8) 191));
        g.drawEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre), 0.8f);
    }

    // The lasso is drawn only while it has width; mouseUp empties it.
    if (lasso.getWidth() > 0)
    {
        g.setColour (palette::accentMint.withAlpha ((juce::uint8) 51));
        g.fillRect (lasso);
        g.setColour (palette::accentMint);
        g.drawRect (lasso, 1);
    }
}

void PulseMotionEditor::CurveView::paintCurve (juce::Graphics& g, const MotionLane& lane, float contentWidth, float contentHeight)
{
    // The curve is sampled once per pixel of the view's width.
    const auto width = getWidth();

    if (width <= 0)
        return;

    juce::Path line, area;
    // The fill area starts at the bottom-left corner, follows the curve, and closes back along the
    // bottom.
    area.startNewSubPath (inset, inset + contentHeight);

    for (int i = 0; i < width; ++i)
    {
        // An empty lane is drawn at full value, along the top.
        const auto value = lane.empty() ? 1.0f : evaluateMotionLane (lane, (float) i / (float) width);
        // Dividing by width - 1 puts the last sample on the right edge; the jmax keeps a 1-pixel
        // view from dividing by zero.
        const juce::Point<float> at { inset + (float) i / (float) juce::jmax (width - 1, 1) * contentWidth,
                                      inset + (1.0f - value) * contentHeight };

        if (i == 0)
            line.startNewSubPath (at);
        else
            line.lineTo (at);

        area.lineTo (at);
    }

    area.lineTo (inset + contentWidth, inset + contentHeight);
    area.closeSubPath();

    g.setGradientFill (juce::ColourGradient::vertical (palette::accentBlue.withAlpha ((juce::uint8) 56), inset,
                                                       palette::accentBlue.withAlpha ((juce::uint8) 4), contentHeight + inset));
    g.fillPath (area);

    g.setColour (palette::accentBlue.withAlpha ((juce::uint8) 36));
    // A wide faint stroke under the thin bright one gives the line a glow.
    g.strokePath (line, juce::PathStrokeType (5.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (palette::accent);
    g.strokePath (line, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
