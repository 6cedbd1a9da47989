/*
 * Tests the PULSE motion editor alone, outside the workspace. The tests cover its computeLayout at
 * the widths where the tool rows rearrange, page switching, the pattern and step-count boxes bound
 * to parameters, and Undo and Redo tracking the model's history. They also check that each step or
 * lane tool edits only the selected slot or shown lane as one undo state, which tools open host
 * gestures, and that the open page's button is drawn lit. Helpers from MotionTestKit count undo
 * states and host notifications.
 */
#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "editor/ParameterValues.h"
#include "editor/Palette.h"
#include "editor/StyleProperties.h"
#include "editor/TesseranLookAndFeel.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/motion/MotionPanelTestAccess.h"
#include "tests/editor/motion/MotionTestKit.h"

using namespace tesseran;
using namespace tesseran::test::motion;
using Access = MotionPanelTestAccess;

namespace
{
    void click (juce::Button& button)
    {
        // Clicks at the button's centre through the GUI rig, so the real mouse handlers run.
        tesseran::test::clickOn (button, button.getLocalBounds().getCentre().toFloat());
    }

    // Every step of every slot but one told apart from the default, so that a tool that touched
    // another slot shows.
    void markEverySlot (PulseDataModel& model)
    {
        // The level (k * 7 + slot) % 10 / 10 differs between neighbouring steps and between slots.
        // For slot 4, step 0 is 0.4 and step 1 is 0.1. A shift, mirror or edit of the wrong slot
        // therefore changes the compared values.
        for (int slot = 0; slot < PulseMotionData::numPatterns; ++slot)
        {
            StepPattern pattern;

            for (int k = 0; k < StepPattern::numSteps; ++k)
                pattern.steps[(size_t) k].level = (float) ((k * 7 + slot) % 10) / 10.0f;

            model.setPattern (slot, pattern);
        }
    }

    // Uses exact float equality over all four step fields and the grid. An untouched slot must
    // match bit for bit.
    bool samePattern (const StepPattern& a, const StepPattern& b)
    {
        for (int k = 0; k < StepPattern::numSteps; ++k)
        {
            const auto &x = a.steps[(size_t) k], &y = b.steps[(size_t) k];

            if (x.level != y.level || x.probability != y.probability || x.tie != y.tie || x.accent != y.accent)
                return false;
        }

        return a.grid == b.grid;
    }
} // namespace

TEST (PulseMotionEditor, LaysOutOneRowFrom720AndNarrowerToolsBelow620)
{
    // 800 wide: the tools follow Undo and Redo on the first row.
    const auto wide = PulseMotionEditor::computeLayout (800, 300);
    // At 800 wide everything fits one row. STEPS and CURVE abut, then a 10 px gap before Undo
    // (146), and Redo ends at 254.
    EXPECT_EQ (wide.stepsButton, juce::Rectangle<int> (8, 8, 64, 24));
    EXPECT_EQ (wide.curveButton, juce::Rectangle<int> (72, 8, 64, 24));
    EXPECT_EQ (wide.undoButton, juce::Rectangle<int> (146, 8, 54, 24));
    EXPECT_EQ (wide.redoButton, juce::Rectangle<int> (200, 8, 54, 24));
    // The pattern box and the lane tools' Invert both start at x 264, because the two pages' tools
    // share the same place.
    EXPECT_EQ (wide.patternBox, juce::Rectangle<int> (264, 8, 110, 24));
    EXPECT_EQ (wide.stepsBox, juce::Rectangle<int> (380, 8, 60, 24));
    EXPECT_EQ (wide.shiftLeftButton, juce::Rectangle<int> (446, 8, 28, 24));
    EXPECT_EQ (wide.humaniseButton, juce::Rectangle<int> (590, 8, 44, 24));
    EXPECT_EQ (wide.invertButton, juce::Rectangle<int> (264, 8, 56, 24));
    EXPECT_EQ (wide.snapToggle, juce::Rectangle<int> (508, 8, 60, 24));
    // The view sits 6 px under the 24 px row: 8 + 24 + 6 = 38, 800 - 16 wide, 300 - 38 - 8 high.
    EXPECT_EQ (wide.view, juce::Rectangle<int> (8, 38, 784, 254));

    // 700 wide: a second row with the full sizes; 600: the narrower step tools.
    const auto twoRows = PulseMotionEditor::computeLayout (700, 300);
    // At 700, the tools drop to a second row at 36 (32 + 4). The view moves to 36 + 24 + 6 = 66
    // and loses that height.
    EXPECT_EQ (twoRows.patternBox, juce::Rectangle<int> (8, 36, 110, 24));
    EXPECT_EQ (twoRows.view, juce::Rectangle<int> (8, 66, 684, 226));

    const auto narrow = PulseMotionEditor::computeLayout (600, 300);
    EXPECT_EQ (narrow.patternBox, juce::Rectangle<int> (8, 36, 92, 24));
    EXPECT_EQ (narrow.stepsBox, juce::Rectangle<int> (104, 36, 48, 24));
    EXPECT_EQ (narrow.humaniseButton, juce::Rectangle<int> (272, 36, 34, 24));

    // The smallest window's editor, 292 px wide, lacks room for either page's tools: each is cut in
    // proportion (the step tools' 290 px to 268, the lane tools' 296 to 268), none to a sliver.
    const auto smallest = PulseMotionEditor::computeLayout (292, 161);
    // Integer division: 92 x 268 / 290 = 85, and Hum gets 31. The width 268 is 292 less 24.
    EXPECT_EQ (smallest.patternBox, juce::Rectangle<int> (8, 36, 92 * 268 / 290, 24));
    EXPECT_EQ (smallest.humaniseButton.getWidth(), 34 * 268 / 290);
    EXPECT_LE (smallest.humaniseButton.getRight(), 284);
    // The lane tools scale by 268 / 296: Invert goes from 56 to 50 and Snap from 60 to 54.
    EXPECT_EQ (smallest.invertButton.getWidth(), 56 * 268 / 296);
    EXPECT_EQ (smallest.snapToggle.getWidth(), 60 * 268 / 296);
    EXPECT_LE (smallest.snapToggle.getRight(), 284);

    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (10, 10), juce::Point<int> (100, 30) })
    {
        const auto tiny = PulseMotionEditor::computeLayout (size.x, size.y);

        for (const auto& r : { tiny.stepsButton, tiny.redoButton, tiny.humaniseButton, tiny.snapToggle, tiny.view })
        {
            EXPECT_GE (r.getWidth(), 0);
            EXPECT_GE (r.getHeight(), 0);
        }
    }
}

TEST (PulseMotionEditor, BuildsItsPagesBindsItsBoxesAndFollowsTheHistory)
{
    TesseranAudioProcessor processor (false);
    PulseMotionEditor editor (processor);
    editor.setSize (800, 300);

    EXPECT_TRUE (Access::stepMode (editor));
    EXPECT_TRUE (Access::stepGrid (editor).isVisible());
    EXPECT_FALSE (Access::curveView (editor).isVisible());
    EXPECT_TRUE (Access::patternBox (editor).isVisible());

    // On the step page only the five step tools (indexes 0 to 4) are visible. Every tool uses the
    // quiet style on both pages.
    for (size_t i = 0; i < 9; ++i)
    {
        const auto* tool = Access::tools (editor)[i];
        EXPECT_EQ (tool->isVisible(), i < 5) << tool->getButtonText();
        EXPECT_TRUE (tesseran::ui::style::isSet (*tool, tesseran::ui::style::quietButton));
    }

    // STEPS and CURVE switch the page; the lane tools and Snap show with the curve.
    click (Access::curveButton (editor));
    EXPECT_FALSE (Access::stepMode (editor));
    EXPECT_TRUE (Access::curveView (editor).isVisible());
    EXPECT_TRUE (Access::snapToggle (editor).isVisible());
    EXPECT_FALSE (Access::patternBox (editor).isVisible());
    EXPECT_TRUE (Access::tools (editor)[8]->isVisible());
    click (Access::stepsButton (editor));
    EXPECT_TRUE (Access::stepMode (editor));

    // The boxes show and set the parameters.
    auto& patterns = Access::patternBox (editor);
    EXPECT_EQ (patterns.getNumItems(), 16);
    EXPECT_EQ (patterns.getItemText (4), "Pattern 5");
    EXPECT_EQ (patterns.getSelectedId(), 1);
    // Item ids are one-based. Id 5 sets pulsePattern to 5 and selects slot index 4.
    patterns.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (tesseran::ui::getParameterValue (processor, pid::pulsePattern), 5.0f);
    EXPECT_EQ (editor.selectedPatternSlot(), 4);

    auto& steps = Access::stepsBox (editor);
    EXPECT_EQ (steps.getText(), "16");
    // A step-count value of 3 shows 64 steps, and the grid follows. Later, 0 gives the 8-step
    // view.
    setParameter (processor, pid::pulseStepSteps, 3.0f);
    EXPECT_EQ (steps.getText(), "64");
    EXPECT_EQ (Access::stepGrid (editor).visibleStepCount(), 64);

    // Undo and Redo follow the model at its next change message.
    auto& undo = Access::undoButton (editor);
    auto& redo = Access::redoButton (editor);
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    // A click on the grid edits the selected slot, 4. The buttons update on the model's change
    // message, so the test pumps messages until Undo lights.
    tesseran::test::clickOn (Access::stepGrid (editor), { 20.0f, 100.0f });
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([&undo] { return undo.isEnabled(); }));
    EXPECT_FALSE (redo.isEnabled());
    const auto edited = processor.getPulseModel().getPattern (4);

    click (undo);
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([&redo] { return redo.isEnabled(); }));
    EXPECT_FALSE (undo.isEnabled());
    // Undo restores the default level of 1.0 on step 0, and Undo goes dark with nothing left
    // before the edit.
    EXPECT_FLOAT_EQ (processor.getPulseModel().getPattern (4).steps[0].level, 1.0f);

    click (redo);
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([&undo] { return undo.isEnabled(); }));
    EXPECT_TRUE (samePattern (processor.getPulseModel().getPattern (4), edited));

    // Restoring a state (a preset load) starts a new history: both buttons go dark.
    juce::MemoryBlock state;
    // A state round trip through get and set. The buttons must then both go dark.
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (tesseran::test::pumpMessagesUntil ([&] { return ! undo.isEnabled() && ! redo.isEnabled(); }));
}

TEST (PulseMotionEditor, EachToolEditsOnlyTheSelectedSlotAsOneUndoState)
{
    // "<", ">", "Rev", "Rnd", "Hum" on pattern 5 with 8 visible steps.
    for (size_t tool = 0; tool < 5; ++tool)
    {
        // A fresh processor for each tool, so undoAll counts only that tool's undo states.
        TesseranAudioProcessor processor (false);
        PulseMotionEditor editor (processor);
        editor.setSize (800, 300);
        auto& model = processor.getPulseModel();
        markEverySlot (model);
        setParameter (processor, pid::pulsePattern, 5.0f);
        setParameter (processor, pid::pulseStepSteps, 0.0f);

        std::array<StepPattern, PulseMotionData::numPatterns> before;

        for (int slot = 0; slot < PulseMotionData::numPatterns; ++slot)
            before[(size_t) slot] = model.getPattern (slot);

        auto* button = Access::tools (editor)[tool];
        click (*button);

        // Expects a change in slot 4 only, and equality everywhere else.
        for (int slot = 0; slot < PulseMotionData::numPatterns; ++slot)
            EXPECT_EQ (samePattern (model.getPattern (slot), before[(size_t) slot]), slot != 4) << button->getButtonText() << " slot " << slot;

        const auto after = model.getPattern (4);

        // The tools that work on the visible steps leave steps 8..63 alone; "<" and ">" wrap all 64.
        if (tool >= 2)
        {
            for (int k = 8; k < StepPattern::numSteps; ++k)
                EXPECT_FLOAT_EQ (after.steps[(size_t) k].level, before[4].steps[(size_t) k].level) << button->getButtonText() << " step " << k;
        }

        if (tool == 0)
        {
            // "<" moves step 0 to step 63, outside the 8-step view.
            EXPECT_FLOAT_EQ (after.steps[63].level, before[4].steps[0].level);
        }

        if (tool == 2)
        {
            EXPECT_FLOAT_EQ (after.steps[0].level, before[4].steps[7].level);
        }

        // Expects exactly one undo state. The setPattern calls in markEverySlot and the parameter
        // changes must add none.
        EXPECT_EQ (undoAll (model), 1) << button->getButtonText();
    }
}

TEST (PulseMotionEditor, StepToolsSwitchTheGateOnInOneGestureEachAndLaneToolsDoNot)
{
    TesseranAudioProcessor processor (false);
    PulseMotionEditor editor (processor);
    editor.setSize (800, 300);
    const auto enabled = parameterIndex (processor, pid::pulseEnabled);
    const auto stepEnabled = parameterIndex (processor, pid::pulseStepEnabled);

    // The lane tools: each one undo state and nothing the host hears.
    editor.setStepMode (false);
    HostListener laneListener;
    processor.addListener (&laneListener);

    for (size_t tool = 5; tool < 9; ++tool)
        click (*Access::tools (editor)[tool]);

    processor.removeListener (&laneListener);
    EXPECT_EQ (laneListener.total (laneListener.changes), 0);
    EXPECT_EQ (laneListener.total (laneListener.begins), 0);
    EXPECT_FLOAT_EQ (tesseran::ui::getParameterValue (processor, pid::pulseEnabled), 0.0f);
    // Invert, Reverse, Rotate and Smooth make four undo states, and the gate parameter stays off.
    EXPECT_EQ (undoAll (processor.getPulseModel()), 4);

    // The first step tool switches both on, each inside its own gesture; the next finds them on.
    editor.setStepMode (true);
    HostListener stepListener;
    processor.addListener (&stepListener);
    // ">" is the first step tool used. It opens and closes exactly one gesture for each of the two
    // enable parameters.
    click (*Access::tools (editor)[1]);
    EXPECT_EQ (stepListener.begins[enabled], 1);
    EXPECT_EQ (stepListener.ends[enabled], 1);
    EXPECT_EQ (stepListener.begins[stepEnabled], 1);
    EXPECT_EQ (stepListener.ends[stepEnabled], 1);
    EXPECT_GE (stepListener.changes[enabled], 1);
    EXPECT_GE (stepListener.changes[stepEnabled], 1);

    click (*Access::tools (editor)[3]);
    processor.removeListener (&stepListener);
    // Rnd finds both parameters already on, so the gesture total stays at the first tool's two.
    EXPECT_EQ (stepListener.total (stepListener.begins), 2);
    EXPECT_FLOAT_EQ (tesseran::ui::getParameterValue (processor, pid::pulseEnabled), 1.0f);
    EXPECT_FLOAT_EQ (tesseran::ui::getParameterValue (processor, pid::pulseStepEnabled), 1.0f);
}

TEST (PulseMotionEditor, LaneToolsChangeTheShownLaneOnly)
{
    TesseranAudioProcessor processor (false);
    PulseMotionEditor editor (processor);
    editor.setSize (800, 300);
    editor.setStepMode (false);
    // Shows curve lane 3, so the lane tools act on model lane 3.
    editor.showCurveLane (3);
    auto& model = processor.getPulseModel();
    model.setLane ({ { 0.0f, 0.2f, 1, 0.0f }, { 0.95f, 0.6f, 1, 0.0f } }, 3);

    click (*Access::tools (editor)[5]); // Invert
    auto lane = model.getLane (3);
    // Invert maps y to 1 - y: 0.2 becomes 0.8 and 0.6 becomes 0.4.
    EXPECT_FLOAT_EQ (lane[0].y, 0.8f);
    EXPECT_FLOAT_EQ (lane[1].y, 0.4f);

    click (*Access::tools (editor)[7]); // Rotate
    lane = model.getLane (3);
    // Rotating by a sixteenth moves 0.95 to 1.0125, which wraps to 0.0125 and sorts first with its
    // y of 0.4.
    EXPECT_NEAR (lane[0].x, 0.0125f, 1.0e-6f);
    EXPECT_FLOAT_EQ (lane[0].y, 0.4f);

    // Smooth on two points changes nothing and still records its undo state.
    click (*Access::tools (editor)[8]);
    // Invert, Rotate and Smooth make three states. Smooth on a two-point lane counts even though
    // it changes nothing.
    EXPECT_EQ (undoAll (model), 3);

    // The untouched lanes still hold two points each.
    for (const auto other : { 0, 1, 2, 4 })
        EXPECT_EQ (model.getLane (other).size(), 2u);
}

TEST (PulseMotionEditor, LightsThePageButtonOfTheOpenPage)
{
    TesseranAudioProcessor processor (false);
    tesseran::ui::TesseranLookAndFeel lookAndFeel;
    PulseMotionEditor editor (processor);
    // Sets the plugin's look-and-feel so the toggled fill is painted as it is in the plugin.
    editor.setLookAndFeel (&lookAndFeel);
    editor.setSize (800, 300);

    auto& steps = Access::stepsButton (editor);
    auto& curve = Access::curveButton (editor);

    // The middle of a button's picture: lit, its fill is the selection blue.
    const auto middle = [] (juce::Button& button)
    {
        // Renders the button over the panel colour and samples a pixel 4 px down at its centre.
        return tesseran::test::snapshotOn (button, tesseran::ui::palette::panelTop).getPixelAt (button.getWidth() / 2, 4);
    };

    const auto expectLit = [&] (juce::Button& lit, juce::Button& dark, const char* page)
    {
        EXPECT_TRUE (lit.getToggleState()) << page;
        EXPECT_FALSE (dark.getToggleState()) << page;
        // The lit button's blue channel must exceed the dark one's by more than 30.
        EXPECT_GT (middle (lit).getBlue(), middle (dark).getBlue() + 30) << page;
    };

    expectLit (steps, curve, "step page at the start");
    click (curve);
    expectLit (curve, steps, "curve page");
    // Pressing CURVE on the curve page keeps it lit rather than toggling it off.
    click (curve);
    expectLit (curve, steps, "curve page pressed again");

    // A lane button of the workspace opens the pages too.
    editor.setStepMode (true);
    expectLit (steps, curve, "step page");
    editor.setStepMode (false);
    expectLit (curve, steps, "curve page from the workspace");

    // Clears the editor's look-and-feel pointer before the local look-and-feel is destroyed.
    editor.setLookAndFeel (nullptr);
}
