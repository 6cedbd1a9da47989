#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "editor/ParameterValues.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/motion/MotionPanelTestAccess.h"
#include "tests/editor/motion/MotionTestKit.h"

using namespace tesseran;
using namespace tesseran::test::motion;
using Access = MotionPanelTestAccess;
using tesseran::test::mouseEventOn;

namespace
{
    // An editor 800 x 300 on the curve page gives the view 784 x 254: points are drawn at
    // (3 + 778 x, 3 + 248 (1 - y)).
    struct CurveFixture
    {
        explicit CurveFixture (int lane = 2)
        {
            editor.setSize (800, 300);
            editor.setStepMode (false);
            editor.showCurveLane (lane);
        }

        PulseDataModel& model() { return processor.getPulseModel(); }
        MotionLane lane() { return model().getLane (editor.getCurveLane()); }
        void setLane (const MotionLane& points) { model().setLane (points, editor.getCurveLane()); }

        static juce::Point<float> at (float x, float y) { return { 3.0f + 778.0f * x, 3.0f + 248.0f * (1.0f - y) }; }

        TesseranAudioProcessor processor { false };
        PulseMotionEditor editor { processor };
        PulseMotionEditor::CurveView& view { Access::curveView (editor) };
    };

    MotionPoint point (float x, float y, int type = MotionPoint::linear) { return { x, y, type, 0.0f }; }

    std::vector<float> ysOf (const MotionLane& lane)
    {
        std::vector<float> ys;

        for (const auto& p : lane)
            ys.push_back (p.y);

        return ys;
    }
} // namespace

TEST (CurveView, ARightClickRemovesAPointButNeverOneOfTheLastTwoAndCyclesASegmentsType)
{
    CurveFixture f;
    ASSERT_EQ (f.view.getBounds(), juce::Rectangle<int> (8, 38, 784, 254));

    // The flat pitch lane: a right click on either point does nothing.
    pressAndRelease (f.view, CurveFixture::at (0.0f, 0.5f), rightButton);
    pressAndRelease (f.view, CurveFixture::at (1.0f, 0.5f), rightButton);
    EXPECT_EQ (f.lane().size(), 2u);
    EXPECT_FALSE (f.model().canUndo());

    // A right click on the only segment cycles its type: linear, curve, hold, linear; one undo each.
    for (const auto expected : { MotionPoint::curve, MotionPoint::hold, MotionPoint::linear })
    {
        pressAndRelease (f.view, CurveFixture::at (0.5f, 0.9f), rightButton);
        EXPECT_EQ (f.lane()[0].type, expected);
    }

    EXPECT_EQ (undoAll (f.model()), 3);

    // With three points one goes; the selection keeps the same points.
    f.setLane ({ point (0.0f, 0.1f), point (0.3f, 0.2f), point (0.6f, 0.3f), point (1.0f, 0.4f) });
    Access::selection (f.view) = { 0, 3 };
    pressAndRelease (f.view, CurveFixture::at (0.3f, 0.2f), rightButton);
    EXPECT_EQ (ysOf (f.lane()), (std::vector<float> { 0.1f, 0.3f, 0.4f }));
    EXPECT_EQ (Access::selection (f.view), (std::set<int> { 0, 2 }));
}

TEST (CurveView, ARightClickFindsTheSegmentThroughTheContentInset)
{
    // Segments meet at x 0.25, drawn at 197.5 px; the whole-width ratio would put it at 196. A click
    // at 196.5, left of the drawn boundary, retypes the first segment.
    CurveFixture f;
    f.setLane ({ point (0.0f, 1.0f), point (0.25f, 0.0f), point (1.0f, 1.0f) });
    pressAndRelease (f.view, { 196.5f, 10.0f }, rightButton);

    const auto lane = f.lane();
    ASSERT_EQ (lane.size(), 3u);
    EXPECT_EQ (lane[0].type, MotionPoint::curve);
    EXPECT_EQ (lane[1].type, MotionPoint::linear);
}

TEST (CurveView, ADoubleClickAddsAnUnsnappedLinearPointAndOnAPointStartsADrag)
{
    CurveFixture f;
    Access::selection (f.view) = { 1 };
    tesseran::test::doubleClickOn (f.view, CurveFixture::at (0.3f, 0.7f));

    auto lane = f.lane();
    ASSERT_EQ (lane.size(), 3u);
    EXPECT_NEAR (lane[1].x, 0.3f, 1.0e-4f);
    EXPECT_NEAR (lane[1].y, 0.7f, 1.0e-4f);
    EXPECT_EQ (lane[1].type, MotionPoint::linear);
    EXPECT_FLOAT_EQ (lane[1].tension, 0.0f);
    EXPECT_TRUE (Access::selection (f.view).empty());
    EXPECT_EQ (undoAll (f.model()), 1);

    // A double click on an existing point adds nothing; each press records an undo state.
    CurveFixture g;
    tesseran::test::doubleClickOn (g.view, CurveFixture::at (1.0f, 0.5f));
    EXPECT_EQ (g.lane().size(), 2u);
    EXPECT_EQ (Access::selection (g.view), std::set<int> { 1 });
    EXPECT_EQ (undoAll (g.model()), 2);
}

TEST (CurveView, DragsSnapToSixteenthsUnlessShiftIsHeldAsOneUndoState)
{
    struct Case { juce::ModifierKeys keys; bool snapOn; float expectedX; };

    // The middle point at 0.5 dragged right by 0.1 of the content width.
    for (const auto& c : { Case { {}, true, 0.625f }, Case { juce::ModifierKeys::shiftModifier, true, 0.6f }, Case { {}, false, 0.6f } })
    {
        CurveFixture f;
        f.setLane ({ point (0.0f, 0.5f), point (0.5f, 0.5f), point (1.0f, 0.5f) });
        f.view.setSnap (c.snapOn);
        dragBetween (f.view, CurveFixture::at (0.5f, 0.5f), CurveFixture::at (0.6f, 0.75f), c.keys);

        const auto lane = f.lane();
        EXPECT_NEAR (lane[1].x, c.expectedX, 1.0e-4f);
        EXPECT_NEAR (lane[1].y, 0.75f, 1.0e-4f);
        EXPECT_EQ (undoAll (f.model()), 1);
    }

    // The editor's Snap toggle sets the view's flag.
    CurveFixture f;
    EXPECT_TRUE (Access::snapping (f.view));
    auto& snap = Access::snapToggle (f.editor);
    EXPECT_TRUE (snap.getToggleState());
    tesseran::test::clickOn (snap, snap.getLocalBounds().getCentre().toFloat());
    EXPECT_FALSE (Access::snapping (f.view));
}

TEST (CurveView, TheLassoSelectsThePointsItCoversAndStaysAfterTheRelease)
{
    CurveFixture f;
    f.setLane ({ point (0.0f, 0.5f), point (0.2f, 0.2f), point (0.3f, 0.8f), point (0.6f, 0.5f), point (1.0f, 0.5f) });

    const auto from = CurveFixture::at (0.15f, 0.9f), to = CurveFixture::at (0.35f, 0.1f);
    const auto held = leftButton;
    f.view.mouseDown (mouseEventOn (f.view, from, held, from));
    f.view.mouseDrag (mouseEventOn (f.view, to, held, from, 1, true));
    EXPECT_EQ (Access::selection (f.view), (std::set<int> { 1, 2 }));

    // The rubber band shows while dragging.
    const auto during = tesseran::test::snapshotOn (f.view, juce::Colours::black);
    f.view.mouseUp (mouseEventOn (f.view, to, {}, from, 1, true));
    const auto after = tesseran::test::snapshotOn (f.view, juce::Colours::black);
    EXPECT_GT (tesseran::test::countDifferentPixels (during, after, 8), 1000);
    EXPECT_EQ (Access::selection (f.view), (std::set<int> { 1, 2 }));
    EXPECT_FALSE (f.model().canUndo());

    // A drag with the right button acts on its press alone: it draws no rubber band from where the
    // last one began and leaves the selection as it was.
    const auto rightFrom = CurveFixture::at (0.45f, 0.95f), rightTo = CurveFixture::at (0.9f, 0.05f);
    f.view.mouseDown (mouseEventOn (f.view, rightFrom, rightButton, rightFrom));
    f.view.mouseDrag (mouseEventOn (f.view, rightTo, rightButton, rightFrom, 1, true));
    f.view.mouseUp (mouseEventOn (f.view, rightTo, {}, rightFrom, 1, true));
    EXPECT_EQ (Access::selection (f.view), (std::set<int> { 1, 2 }));
    EXPECT_EQ (f.lane()[2].type, MotionPoint::curve) << "the press retyped the segment under it";

    // A single click off the points clears it.
    tesseran::test::clickOn (f.view, CurveFixture::at (0.8f, 0.9f));
    EXPECT_TRUE (Access::selection (f.view).empty());
}

TEST (CurveView, TheSelectionFollowsDraggedPointsThroughAReSort)
{
    CurveFixture f;
    f.setLane ({ point (0.0f, 0.5f), point (0.2f, 0.2f), point (0.3f, 0.8f), point (0.6f, 0.5f), point (1.0f, 0.5f) });
    f.view.setSnap (false);
    Access::selection (f.view) = { 1, 2 };

    // Both selected points move right past the point at 0.6.
    dragBetween (f.view, CurveFixture::at (0.2f, 0.2f), CurveFixture::at (0.7f, 0.2f));
    auto lane = f.lane();
    EXPECT_EQ (ysOf (lane), (std::vector<float> { 0.5f, 0.5f, 0.2f, 0.8f, 0.5f }));
    EXPECT_NEAR (lane[2].x, 0.7f, 1.0e-4f);
    EXPECT_NEAR (lane[3].x, 0.8f, 1.0e-4f);
    EXPECT_EQ (Access::selection (f.view), (std::set<int> { 2, 3 }));

    // A second drag of one of them moves the same two points back.
    dragBetween (f.view, CurveFixture::at (0.8f, 0.8f), CurveFixture::at (0.3f, 0.8f));
    lane = f.lane();
    EXPECT_EQ (ysOf (lane), (std::vector<float> { 0.5f, 0.2f, 0.8f, 0.5f, 0.5f }));
    EXPECT_EQ (Access::selection (f.view), (std::set<int> { 1, 2 }));
    EXPECT_EQ (undoAll (f.model()), 2);
}

TEST (CurveView, APressOnAViewWithoutContentWritesNothing)
{
    for (const auto size : { juce::Point<int> (6, 200), juce::Point<int> (200, 6), juce::Point<int> (0, 0) })
    {
        CurveFixture f;
        f.view.setSize (size.x, size.y);
        const auto before = f.lane();

        for (const auto& position : { juce::Point<float> (3.0f, 3.0f), juce::Point<float> (1.0f, 100.0f), juce::Point<float> (100.0f, 1.0f) })
        {
            pressAndRelease (f.view, position, rightButton);
            tesseran::test::doubleClickOn (f.view, position);
            dragBetween (f.view, position, position + juce::Point<float> (20.0f, 20.0f));
        }

        const auto after = f.lane();
        ASSERT_EQ (after.size(), before.size()) << size.x << " x " << size.y;

        for (size_t i = 0; i < after.size(); ++i)
        {
            EXPECT_FLOAT_EQ (after[i].x, before[i].x);
            EXPECT_FLOAT_EQ (after[i].y, before[i].y);
            EXPECT_EQ (after[i].type, before[i].type);
        }

        EXPECT_FALSE (f.model().canUndo()) << size.x << " x " << size.y;
    }
}

TEST (CurveView, LaneEditsLeaveTheGateAlone)
{
    CurveFixture f (0);
    tesseran::test::doubleClickOn (f.view, CurveFixture::at (0.5f, 0.3f));
    dragBetween (f.view, CurveFixture::at (0.5f, 0.3f), CurveFixture::at (0.5f, 0.6f));
    EXPECT_EQ (f.lane().size(), 3u);
    EXPECT_FLOAT_EQ (tesseran::ui::getParameterValue (f.processor, pid::pulseEnabled), 0.0f);
    EXPECT_FLOAT_EQ (tesseran::ui::getParameterValue (f.processor, pid::pulseStepEnabled), 0.0f);
}
