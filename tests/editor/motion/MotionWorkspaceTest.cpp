/*
 * Tests the motion workspace and its PULSE control panel in two ways. Pure layout functions are
 * checked directly. computeMotionWorkspaceLayout, computePulseControlLayout and
 * PulseMotionEditor::computeLayout are compared against exact rectangles, then swept over every
 * window height from the smallest to the largest UI scale. Behaviour tests build a real processor
 * and components, click them through the GUI rig, and read private state through
 * MotionPanelTestAccess. The last test binds the control panel and drives its rate recommendation,
 * including loading a fixture sample for the source-tempo override.
 */
#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "core/TempoEstimate.h"
#include "editor/RootLayout.h"
#include "editor/StyleProperties.h"
#include "editor/WindowSize.h"
#include "support/FixtureFiles.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/motion/MotionPanelTestAccess.h"
#include "tests/support/BoundControlsTestAccess.h"

using namespace tesseran;
using namespace tesseran::ui;
using Access = MotionPanelTestAccess;

namespace
{
    using Form = PulseControlLayout::Form;

    // Flattens the eleven control rectangles so the sweep can check them pairwise. A failure
    // message reports a control by its position in this list.
    std::vector<juce::Rectangle<int>> controlsOf (const PulseControlLayout& l)
    {
        return { l.pulseToggle, l.lfoToggle, l.stepsToggle, l.syncToggle, l.rateChoice, l.depthRow,
                 l.phaseRow, l.swingRow, l.edgeRow, l.shapeChoice, l.placementChoice };
    }
} // namespace

TEST (MotionWorkspace, SelectLaneLightsOneButtonAndShowsTheStepPageForGateAndACurveOtherwise)
{
    TesseranAudioProcessor processor (false);
    MotionWorkspace workspace (processor);
    workspace.setSize (945, 227);
    auto& editor = Access::motionEditor (workspace);

    // Collects the indexes of toggled lane buttons. Comparing the result with a one-element vector
    // checks that exactly one lane is lit.
    const auto lit = [&workspace]
    {
        std::vector<int> on;

        for (int i = 0; i < MotionWorkspace::numLanes; ++i)
            if (Access::laneButton (workspace, i).getToggleState())
                on.push_back (i);

        return on;
    };

    // A new workspace starts on GATE with the step page and lane 0 behind it.
    EXPECT_EQ (lit(), std::vector<int> { 0 });
    EXPECT_TRUE (Access::stepMode (editor));
    EXPECT_EQ (editor.getCurveLane(), 0);
    EXPECT_TRUE (Access::stepGrid (editor).isVisible());
    EXPECT_FALSE (Access::curveView (editor).isVisible());

    // The buttons are clicked as a user clicks them: PITCH, PITCH again, then GATE.
    auto& pitch = Access::laneButton (workspace, 3);
    tesseran::test::clickOn (pitch, pitch.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (lit(), std::vector<int> { 3 });
    EXPECT_FALSE (Access::stepMode (editor));
    // Workspace lane 3 shows curve lane 2. GATE, lane 0, uses the step page, so the other lanes
    // map to curve lanes one lower, as the loop below checks for each.
    EXPECT_EQ (editor.getCurveLane(), 2);
    EXPECT_TRUE (Access::curveView (editor).isVisible());
    EXPECT_FALSE (Access::stepGrid (editor).isVisible());
    EXPECT_EQ (Access::curveView (editor).getTitle(), "PITCH motion curve");
    EXPECT_EQ (Access::curveView (editor).getDescription(),
               "Draw pitch motion. Double-click to add a point; drag to edit; right-click to change or remove.");

    // Clicking the lit lane again keeps it lit and on the same curve: the lane buttons do not
    // toggle off.
    tesseran::test::clickOn (pitch, pitch.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (lit(), std::vector<int> { 3 });
    EXPECT_EQ (editor.getCurveLane(), 2);
    EXPECT_FALSE (Access::stepMode (editor));

    auto& gate = Access::laneButton (workspace, 0);
    tesseran::test::clickOn (gate, gate.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (lit(), std::vector<int> { 0 });
    EXPECT_TRUE (Access::stepMode (editor));
    EXPECT_TRUE (Access::stepGrid (editor).isVisible());

    // The editor's own page buttons switch the page and leave the lit lane alone.
    auto& curve = Access::curveButton (editor);
    // Page changes made inside the editor do not go back to the workspace, so GATE stays lit while
    // the curve page shows.
    tesseran::test::clickOn (curve, curve.getLocalBounds().getCentre().toFloat());
    EXPECT_FALSE (Access::stepMode (editor));
    EXPECT_EQ (lit(), std::vector<int> { 0 });

    // Starts from the curve page and the GATE lane. Every non-GATE lane must map to curve lane i -
    // 1 and keep the curve page.
    for (int i = 1; i < MotionWorkspace::numLanes; ++i)
    {
        workspace.selectLane (i);
        EXPECT_EQ (editor.getCurveLane(), i - 1);
        EXPECT_FALSE (Access::stepMode (editor));
    }

    // Each lane button names its lane for assistive technology and is drawn quietly.
    const auto& events = Access::laneButton (workspace, 5);
    EXPECT_EQ (events.getButtonText(), "EVENTS");
    EXPECT_EQ (events.getTitle(), "EVENTS motion lane");
    EXPECT_EQ (events.getDescription(), "Open EVENTS motion controls");
    EXPECT_TRUE (events.getWantsKeyboardFocus());
    EXPECT_TRUE (style::isSet (events, style::quietButton));
}

TEST (MotionWorkspace, LaysOutTheButtonsThePanelAndTheEditorWithTheWidthRuleSwitchingAt240)
{
    // The default window's workspace, 945 x 227: a = 929, b = 211.
    const auto layout = computeMotionWorkspaceLayout (945, 227);
    // The margins are 8 px on each side, giving a = 945 - 16 = 929. Buttons are 154 wide with a 2
    // px gap (8 to 162, then 164). The last button is sized so the row ends exactly at 8 + 929.
    EXPECT_EQ (layout.laneButtons[0], juce::Rectangle<int> (8, 8, 154, 32));
    EXPECT_EQ (layout.laneButtons[1], juce::Rectangle<int> (164, 8, 154, 32));
    EXPECT_EQ (layout.laneButtons[5].getRight(), 8 + 929);
    // The panel starts at y 47, 7 px under the 32-high button row that ends at 40. Its height is
    // 227 - 47 - 8 = 172.
    EXPECT_EQ (layout.controls, juce::Rectangle<int> (8, 47, 280, 172)); // 34 % of 929 is 315, clamped to 280
    // The editor starts after the panel and one 8 px gap: 8 + 280 + 8 = 296. It takes the
    // remaining 929 - 288.
    EXPECT_EQ (layout.editor, juce::Rectangle<int> (296, 47, 929 - 288, 172));

    // 239 high: 34 % clamped to 250..280; 240 high: 28 % clamped to 250..300.
    EXPECT_EQ (computeMotionWorkspaceLayout (1000, 239).controls.getWidth(), 280);
    // The width used is 1000 - 16 = 984. At 239 high, 34 % gives 334, clamped to 280. At 240 high,
    // 28 % gives 275, inside 250..300.
    EXPECT_EQ (computeMotionWorkspaceLayout (1000, 240).controls.getWidth(), 275); // 984 x 28 / 100
    // 584 x 34 % is 198, raised to the 250 minimum. The next line: 2412 x 28 % is 675, lowered to
    // the 300 maximum.
    EXPECT_EQ (computeMotionWorkspaceLayout (600, 239).controls.getWidth(), 250);
    EXPECT_EQ (computeMotionWorkspaceLayout (2428, 1077).controls.getWidth(), 300);

    // Narrower than the margins: everything zero wide, nothing negative.
    for (const auto size : { juce::Point<int> (10, 300), juce::Point<int> (0, 0), juce::Point<int> (16, 16), juce::Point<int> (200, 20) })
    {
        // Each of these sizes is smaller than the margins in at least one direction. The layout
        // must clamp to zero rather than produce negative sizes.
        const auto small = computeMotionWorkspaceLayout (size.x, size.y);

        for (const auto& button : small.laneButtons)
        {
            EXPECT_GE (button.getWidth(), 0);
            EXPECT_GE (button.getHeight(), 0);
        }

        EXPECT_GE (small.controls.getWidth(), 0);
        EXPECT_GE (small.editor.getWidth(), 0);
        EXPECT_GE (small.editor.getHeight(), 0);
        // The editor's right edge stays within width - 8. jmax keeps that bound at 8 for windows
        // narrower than 16.
        EXPECT_LE (small.editor.getRight(), juce::jmax (size.x - 8, 8));
    }

    // The 250 px minimum gives way to the available width: a 10 px workspace leaves the panel no
    // width at all.
    EXPECT_EQ (computeMotionWorkspaceLayout (10, 300).controls.getWidth(), 0);
}

TEST (PulseControlPanel, TakesTheNormalCompactOrDenseFormByWhatFits)
{
    // The roomy form needs 230 px for every control at its height; 209 and 229 are compact.
    struct Case { int height; Form form; };

    // The form thresholds the cases pin: 227 and above is normal, 172 to 226 is compact, 171 and
    // below is dense. The height is streamed with each failure.
    for (const auto& c : { Case { 400, Form::normal }, Case { 230, Form::normal }, Case { 227, Form::normal }, Case { 226, Form::compact },
                           Case { 210, Form::compact }, Case { 209, Form::compact }, Case { 172, Form::compact },
                           Case { 171, Form::dense }, Case { 115, Form::dense } })
        EXPECT_EQ (computePulseControlLayout (280, c.height).form, c.form) << c.height;

    // The normal form at 280 x 300: f = 262.
    const auto normal = computePulseControlLayout (280, 300);
    // The normal form uses a 9 px margin, so f = 280 - 18. Paired controls are 128 wide with a 6
    // px gap: 9 + 128 + 6 = 143.
    EXPECT_EQ (normal.pulseToggle, juce::Rectangle<int> (9, 31, 128, 23));
    EXPECT_EQ (normal.lfoToggle, juce::Rectangle<int> (143, 31, 128, 23));
    EXPECT_EQ (normal.stepsToggle, juce::Rectangle<int> (9, 58, 128, 23));
    EXPECT_EQ (normal.rateChoice, juce::Rectangle<int> (9, 87, 262, 23));
    EXPECT_EQ (normal.depthRow, juce::Rectangle<int> (9, 113, 262, 22));
    EXPECT_EQ (normal.phaseRow, juce::Rectangle<int> (9, 135, 262, 20));
    EXPECT_EQ (normal.edgeRow, juce::Rectangle<int> (9, 175, 262, 20));
    EXPECT_EQ (normal.shapeChoice, juce::Rectangle<int> (9, 198, 128, 23));
    EXPECT_EQ (normal.placementChoice, juce::Rectangle<int> (143, 198, 128, 23));
    // The title is centred where the panel has always drawn it, at y 20.
    EXPECT_EQ (normal.title.getCentreY(), 20);

    // The compact form at the default window's 280 x 172.
    const auto compact = computePulseControlLayout (280, 172);
    // The compact form narrows the margin to 6: 280 - 12 = 268 full width, and 131 for each half
    // with the same 6 px gap.
    EXPECT_EQ (compact.pulseToggle, juce::Rectangle<int> (6, 22, 131, 19));
    EXPECT_EQ (compact.rateChoice, juce::Rectangle<int> (6, 64, 268, 18));
    EXPECT_EQ (compact.depthRow, juce::Rectangle<int> (6, 83, 268, 18));
    EXPECT_EQ (compact.shapeChoice, juce::Rectangle<int> (6, 150, 131, 16));
    EXPECT_EQ (compact.placementChoice, juce::Rectangle<int> (143, 150, 131, 16));
}

TEST (MotionWorkspace, EveryControlStaysUsableAtEveryWindowSize)
{
    // Every window height at the narrowest and the widest window: each control at least 11 px high and
    // 40 px wide, inside the panel, and no two controls overlapping.
    const auto smallest = scaledEditorSize (minimumUiScale), largest = scaledEditorSize (maximumUiScale);

    // Checks only the narrowest and widest window widths, but every integer height between the
    // scale limits. ASSERT stops at the first failing size, and each message names that size.
    for (const auto width : { smallest.x, largest.x })
    {
        for (int height = smallest.y; height <= largest.y; ++height)
        {
            const auto workspace = computeRootLayout ({ width, height }).workspace;
            const auto panel = computeMotionWorkspaceLayout (workspace.getWidth(), workspace.getHeight()).controls;
            const auto controls = controlsOf (computePulseControlLayout (panel.getWidth(), panel.getHeight()));

            // The editor beside the panel keeps every tool of both pages at its narrowest width.
            const auto editorArea = computeMotionWorkspaceLayout (workspace.getWidth(), workspace.getHeight()).editor;
            // The editor's tool minima come from the proportional cut in computeLayout. The
            // smallest editor gives Hum 34 x 268 / 290 = 31 and Snap 60 x 268 / 296 = 54, matching
            // the bounds below.
            const auto tools = PulseMotionEditor::computeLayout (editorArea.getWidth(), editorArea.getHeight());
            for (const auto& tool : { tools.patternBox, tools.stepsBox, tools.shiftLeftButton, tools.shiftRightButton,
                                      tools.reverseStepsButton, tools.randomButton, tools.humaniseButton, tools.invertButton,
                                      tools.reverseLaneButton, tools.rotateLaneButton, tools.smoothButton, tools.snapToggle })
            {
                ASSERT_GE (tool.getWidth(), 21) << width << " x " << height;
                ASSERT_LE (tool.getRight(), editorArea.getWidth() - 8) << width << " x " << height;
            }

            ASSERT_GE (tools.humaniseButton.getWidth(), 31) << width << " x " << height;
            ASSERT_GE (tools.snapToggle.getWidth(), 54) << width << " x " << height;

            for (size_t i = 0; i < controls.size(); ++i)
            {
                const auto& control = controls[i];
                ASSERT_GE (control.getHeight(), 11) << width << " x " << height << " control " << i;
                ASSERT_GE (control.getWidth(), 40) << width << " x " << height << " control " << i;
                // The controls are in panel-local coordinates, so the panel is moved to the origin
                // before the containment test.
                ASSERT_TRUE (panel.withZeroOrigin().contains (control)) << width << " x " << height << " control " << i;

                // Starting j at i + 1 tests each unordered pair once.
                for (size_t j = i + 1; j < controls.size(); ++j)
                    ASSERT_FALSE (control.intersects (controls[j])) << width << " x " << height << " controls " << i << ", " << j;
            }
        }
    }

    // The shortest workspace (a window 760 high) gives the panel 115 px: the dense form.
    const auto shortest = computeRootLayout ({ smallest.x, 760 }).workspace;
    // At a window 760 high, the workspace is 170 high. The panel gets 170 - 47 - 8 = 115.
    EXPECT_EQ (shortest.getHeight(), 170);
    const auto panel = computeMotionWorkspaceLayout (shortest.getWidth(), shortest.getHeight()).controls;
    EXPECT_EQ (panel.getHeight(), 115);
    const auto dense = computePulseControlLayout (panel.getWidth(), panel.getHeight());
    EXPECT_EQ (dense.form, Form::dense);
    // The dense form puts the pulse and sync toggles on one row to save height.
    EXPECT_EQ (dense.pulseToggle.getY(), dense.syncToggle.getY());

    // A panel narrower than its margins lays everything out at zero width without failing.
    for (const auto& control : controlsOf (computePulseControlLayout (8, 300)))
    {
        // An 8 px wide panel leaves no width inside its margins.
        EXPECT_EQ (control.getWidth(), 0);
        EXPECT_GE (control.getHeight(), 0);
    }

    for (const auto& control : controlsOf (computePulseControlLayout (0, 0)))
        EXPECT_TRUE (control.isEmpty());
}

TEST (PulseControlPanel, BindsItsElevenControlsAndRecommendsARateForTheSourceTempo)
{
    TesseranAudioProcessor processor (false);
    PulseControlPanel panel (processor);
    panel.setSize (280, 300);
    // The recommendation runs on a 500 ms timer. Below, it is invoked directly instead.
    EXPECT_EQ (Access::timerInterval (panel), 500);

    // No sample and no override: nothing is recommended.
    auto& rate = Access::rateChoice (panel);
    Access::runRecommendation (panel);
    // -1 means no item is marked. The tooltip stays the plain label.
    EXPECT_EQ (BoundControlsTestAccess::recommendedIndex (rate), -1);
    EXPECT_EQ (BoundControlsTestAccess::box (rate).getTooltip(), "Rate");

    // An override belongs to a loaded sample.
    tesseran::test::TemporaryFolder folder;
    // One second of a 440 Hz mono sine at 48 kHz, written to a temporary folder. Loading completes
    // on the message thread, so the test pumps for up to 20000 ms until the sample exists.
    const auto tone = tesseran::test::writeFixtureWav (folder, "tone.wav", tesseran::test::makeSine (1, 48000, 48000.0, 440.0), 48000.0);
    processor.getSampleDocument().loadFile (tone);
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([&processor] { return processor.getSampleDocument().getSample() != nullptr; }, 20000));
    processor.setSourceBpmOverride (120.0);

    Access::runRecommendation (panel);
    // Pins the expected division for 120 BPM first, so that a change in nearestDivision fails here
    // and not in the item-text checks.
    ASSERT_EQ (nearestDivision (120.0), 10);
    EXPECT_EQ (BoundControlsTestAccess::recommendedIndex (rate), 10);
    EXPECT_EQ (BoundControlsTestAccess::box (rate).getTooltip(), "Rate - recommended 1/8 for source ~120.0 BPM");
    EXPECT_EQ (BoundControlsTestAccess::box (rate).getItemText (10), juce::String::charToString ((juce::juce_wchar) 0x2605) + "  1/8  (RECOMMENDED)");

    // The controls are bound: the Depth row is the primary modulation bar, the others plain ones.
    auto* depth = tesseran::test::findDescendant<ParameterRow> (panel);
    ASSERT_NE (depth, nullptr);
    EXPECT_TRUE (style::isSet (BoundControlsTestAccess::slider (*depth), style::primaryModulationBar));
    EXPECT_DOUBLE_EQ (BoundControlsTestAccess::slider (*depth).getValue(), 1.0);

    int toggles = 0, rows = 0, choices = 0;

    // Counts only direct children by type. The 4 + 4 + 3 counts add up to the panel's eleven bound
    // controls.
    for (auto* child : panel.getChildren())
    {
        toggles += dynamic_cast<BoundToggle*> (child) != nullptr;
        rows += dynamic_cast<ParameterRow*> (child) != nullptr;
        choices += dynamic_cast<BoundChoice*> (child) != nullptr;
    }

    EXPECT_EQ (toggles, 4);
    EXPECT_EQ (rows, 4);
    EXPECT_EQ (choices, 3);
}
