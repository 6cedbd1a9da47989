/*
 * Tests for the motion editor's step grid: they drive it with simulated presses, drags and key
 * presses, then read the result back from the processor's pulse model. Each test builds a
 * GridFixture. The fixture's editor size fixes the grid geometry, so onStep can turn a step index
 * and a level into a pixel point. Edits are checked against the pattern in the selected slot, the
 * number of undo states the model records, and the gate parameters. The later tests run block
 * processing and switch the transport state to check the playing-step outline, the hint drawing,
 * and which ticks or model changes cause a repaint.
 */
#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/TransportWords.h"
#include "editor/ParameterValues.h"
#include "support/ProcessorTestAccess.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/motion/MotionPanelTestAccess.h"
#include "tests/editor/motion/MotionTestKit.h"

using namespace tesseran;
using namespace tesseran::test::motion;
using Access = MotionPanelTestAccess;

namespace
{
    // An editor 800 x 300 puts its tools in one row and gives the grid 784 x 254: 16 steps of 48.625 px
    // from x 3, and levels from 1 at y 3 to 0 at y 241.
    struct GridFixture
    {
        GridFixture()
        {
            // The size is set in the constructor, before any test reads the grid, because stepAt,
            // onStep and every hard-coded pixel in these tests assume this layout.
            editor.setSize (800, 300);
        }

        // Returns a StepPattern by value, so a test that changes a step must write the copy back
        // with setPattern before the grid sees it.
        StepPattern pattern (int slot = 0) { return model().getPattern (slot); }
        PulseDataModel& model() { return processor.getPulseModel(); }

        // Gives the horizontal centre of a step's column and the height for a level. For example,
        // step 5 at level 0.2 gives x = 3 + 48.625 * 5.5 = 270.4375 and y = 3 + 0.8 * 238 = 193.4.
        juce::Point<float> onStep (int step, float level = 1.0f) const
        {
            return { 3.0f + 48.625f * ((float) step + 0.5f), 3.0f + (1.0f - level) * 238.0f };
        }

        // Members are built in declaration order, so the processor exists before the editor that
        // takes it, and the editor exists before the grid reference taken from it.
        TesseranAudioProcessor processor { false };
        PulseMotionEditor editor { processor };
        PulseMotionEditor::StepGridView& grid { Access::stepGrid (editor) };
    };

    // Passing -1 as except checks every step. Every one of numSteps is checked, including steps
    // beyond the visible ones.
    bool allDefaultExcept (const StepPattern& pattern, int except)
    {
        for (int k = 0; k < StepPattern::numSteps; ++k)
        {
            const auto& s = pattern.steps[(size_t) k];

            if (k != except && (s.level != 1.0f || s.probability != 1.0f || s.tie || s.accent))
                return false;
        }

        return true;
    }
} // namespace

TEST (StepGridView, MapsTheBorderToStepZeroAndIgnoresAClickPastTheLastStep)
{
    GridFixture f;
    ASSERT_EQ (f.grid.getBounds(), juce::Rectangle<int> (8, 38, 784, 254));
    EXPECT_EQ (f.grid.visibleStepCount(), 16);
    EXPECT_EQ (f.grid.stepAt (1.0f), 0);
    EXPECT_EQ (f.grid.stepAt (780.9f), 15);
    // The last step ends at 3 + 16 * 48.625 = 781, so 780.9 still belongs to step 15 and 781
    // belongs to no step.
    EXPECT_EQ (f.grid.stepAt (781.0f), -1);

    // A press in the 3 px border left of the first step sets step 0 to the level of its height.
    tesseran::test::clickOn (f.grid, { 1.0f, 3.0f + 0.25f * 238.0f });
    // The press is a quarter of the way down from the top level row, so the level is 1 - 0.25 =
    // 0.75. Only step 0 changes, and the press counts as a single undo state.
    EXPECT_FLOAT_EQ (f.pattern().steps[0].level, 0.75f);
    EXPECT_TRUE (allDefaultExcept (f.pattern(), 0));
    EXPECT_EQ (undoAll (f.model()), 1);

    // Right of the last step: no edit, no undo state, and the gate stays as it was.
    TesseranAudioProcessor processor (false);
    // A fresh processor and editor are used, so canUndo and the gate parameter show only the
    // effect of the click past the last step.
    PulseMotionEditor editor (processor);
    editor.setSize (800, 300);
    auto& grid = Access::stepGrid (editor);
    tesseran::test::clickOn (grid, { 782.0f, 100.0f });
    EXPECT_TRUE (allDefaultExcept (processor.getPulseModel().getPattern (0), -1));
    EXPECT_FALSE (processor.getPulseModel().canUndo());
    // Edit keys switch pulseEnabled on, as a later test checks; a click that hits no step must
    // leave it at 0.
    EXPECT_FLOAT_EQ (ui::getParameterValue (processor, pid::pulseEnabled), 0.0f);
}

TEST (StepGridView, ModifiersChooseTieAccentProbabilityOrResetEachWithItsUndoStates)
{
    // Each case puts before into step 5, presses there with held, and expects after and the given
    // number of undo states.
    struct Case
    {
        const char* name;
        StepPattern::Step before;
        juce::ModifierKeys held;
        int clicks;
        StepPattern::Step after;
        int undoStates;
    };

    const auto ctrl = leftButton.withFlags (juce::ModifierKeys::ctrlModifier);
    const auto alt = leftButton.withFlags (juce::ModifierKeys::altModifier);
    // Steps are written as level, probability, tie, accent. The double-click check restoring level
    // 0.4 from unsure bears this out.
    const StepPattern::Step plain {}, tied { 1.0f, 1.0f, true, false }, accented { 1.0f, 1.0f, false, true },
                            unsure { 0.4f, 0.7f, true, true }, half { 1.0f, 0.5f, false, false };

    // Every press lands at level 0.2, yet each expected level equals the level before the press,
    // so these clicks never paint a level. The right click moves probability 1 to 0.5 and
    // probability 0.7 back to 1.
    const Case cases[] {
        { "Ctrl ties", plain, ctrl, 1, tied, 1 },
        { "Ctrl unties", tied, ctrl, 1, plain, 1 },
        { "Alt accents", plain, alt, 1, accented, 1 },
        { "Alt clears the accent", accented, alt, 1, plain, 1 },
        { "right click at probability 1 gives 0.5", plain, rightButton, 1, half, 1 },
        { "right click at 0.7 gives 1", unsure, rightButton, 1, { 0.4f, 1.0f, true, true }, 1 },
    };

    for (const auto& c : cases)
    {
        // Each case uses a fresh fixture, so undo counts and earlier edits do not carry over into
        // the next case.
        GridFixture f;
        auto pattern = f.pattern();
        pattern.steps[5] = c.before;
        f.model().setPattern (0, pattern);

        pressAndRelease (f.grid, f.onStep (5, 0.2f), c.held, c.clicks);
        const auto step = f.pattern().steps[5];
        EXPECT_FLOAT_EQ (step.level, c.after.level) << c.name;
        EXPECT_FLOAT_EQ (step.probability, c.after.probability) << c.name;
        EXPECT_EQ (step.tie, c.after.tie) << c.name;
        EXPECT_EQ (step.accent, c.after.accent) << c.name;
        EXPECT_TRUE (allDefaultExcept (f.pattern(), 5)) << c.name;
        EXPECT_EQ (undoAll (f.model()), c.undoStates) << c.name;
        // Any kind of press also selects the pressed step for later key edits.
        EXPECT_EQ (Access::selectedStep (f.grid), 5) << c.name;
    }

    // A double click resets the step: level 1, probability 1, no tie, no accent; one undo state per
    // press. The first undo brings back the level of the first press, the second the step before.
    GridFixture f;
    auto pattern = f.pattern();
    pattern.steps[2] = unsure;
    f.model().setPattern (0, pattern);
    // The double click arrives as two presses. The first paints level 0.2, and the second resets
    // every field of the step.
    tesseran::test::doubleClickOn (f.grid, f.onStep (2, 0.2f));
    EXPECT_TRUE (allDefaultExcept (f.pattern(), -1));

    // The first undo removes the reset and leaves the first press's level. The second undo
    // restores the 0.4 of unsure. No third undo state exists.
    ASSERT_TRUE (f.model().undo());
    EXPECT_FLOAT_EQ (f.pattern().steps[2].level, 0.2f);
    ASSERT_TRUE (f.model().undo());
    EXPECT_FLOAT_EQ (f.pattern().steps[2].level, 0.4f);
    EXPECT_FALSE (f.model().undo());
}

TEST (StepGridView, ADragPaintsLevelsAcrossStepsAsOneUndoState)
{
    GridFixture f;
    dragBetween (f.grid, f.onStep (2, 0.5f), f.onStep (6, 0.5f));

    // Steps 2 to 6 are checked with a tolerance rather than exactly, because the pixel height is
    // mapped back to a level.
    for (int k = 2; k <= 6; k += 1)
        EXPECT_NEAR (f.pattern().steps[(size_t) k].level, 0.5f, 0.01f) << k;

    EXPECT_FLOAT_EQ (f.pattern().steps[7].level, 1.0f);
    // The selection stays on the step where the drag was pressed, not where it ended.
    EXPECT_EQ (Access::selectedStep (f.grid), 2);
    EXPECT_EQ (undoAll (f.model()), 1);
    EXPECT_TRUE (allDefaultExcept (f.pattern(), -1));

    // With Ctrl held the drag paints nothing after the press's tie.
    GridFixture g;
    // Only step 2 gets the tie. Steps 3 to 6 must keep their default levels even though the
    // pointer passed over them.
    dragBetween (g.grid, g.onStep (2, 0.5f), g.onStep (6, 0.5f), juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE (g.pattern().steps[2].tie);
    EXPECT_TRUE (allDefaultExcept (g.pattern(), 2));
}

TEST (StepGridView, KeysWrapRoundTheVisibleStepsAndEditTheSelectedOne)
{
    GridFixture f;
    setParameter (f.processor, pid::pulseStepSteps, 0.0f); // 8 steps
    ASSERT_EQ (f.grid.visibleStepCount(), 8);

    auto& selected = Access::selectedStep (f.grid);
    // Right from the last of the 8 visible steps wraps to 0, and Left wraps back to 7. Moving the
    // selection creates no undo state.
    selected = 7;
    EXPECT_TRUE (f.grid.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (selected, 0);
    EXPECT_TRUE (f.grid.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (selected, 7);
    EXPECT_FALSE (f.model().canUndo());

    // Keys with Shift, Ctrl or Alt, and other keys, are left to others.
    EXPECT_FALSE (f.grid.keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (f.grid.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (f.grid.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (selected, 7);

    // Space toggles a nearly silent step to 1 and a sounding one to 0; Up and Down move by 0.05.
    auto pattern = f.pattern();
    pattern.steps[7].level = 0.0005f;
    pattern.steps[3].level = 0.4f;
    f.model().setPattern (0, pattern);

    // The selected step 7 at 0.0005 counts as nearly silent, so Space raises it to 1.
    EXPECT_TRUE (f.grid.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FLOAT_EQ (f.pattern().steps[7].level, 1.0f);
    selected = 3;
    // Return acts like Space here: 0.4 counts as sounding, so step 3 drops to 0.
    EXPECT_TRUE (f.grid.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FLOAT_EQ (f.pattern().steps[3].level, 0.0f);
    EXPECT_TRUE (f.grid.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FLOAT_EQ (f.pattern().steps[3].level, 0.05f);
    EXPECT_TRUE (f.grid.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (f.grid.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    // Up takes step 3 from 0 to 0.05. The first Down returns it to 0, and the second Down is held
    // there rather than going below 0.
    EXPECT_FLOAT_EQ (f.pattern().steps[3].level, 0.0f);

    // A selection left beyond a shrunken view edits the last visible step.
    selected = 30;
    // With selection 30 and only 8 steps shown, the edit goes to step 7: 1 - 0.05 = 0.95.
    EXPECT_TRUE (f.grid.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_FLOAT_EQ (f.pattern().steps[7].level, 0.95f);

    // Each edit key is one undo state and switched the gate on.
    EXPECT_FLOAT_EQ (ui::getParameterValue (f.processor, pid::pulseEnabled), 1.0f);
    EXPECT_FLOAT_EQ (ui::getParameterValue (f.processor, pid::pulseStepEnabled), 1.0f);
    // The six edit keys are Space, Return, Up and three Downs. That count includes the Down that
    // left step 3 at 0.
    EXPECT_EQ (undoAll (f.model()), 6);
}

TEST (StepGridView, EditsOnlyTheSlotThatThePatternParameterSelects)
{
    GridFixture f;
    setParameter (f.processor, pid::pulsePattern, 5.0f);
    ASSERT_EQ (f.editor.selectedPatternSlot(), 4);

    tesseran::test::clickOn (f.grid, f.onStep (3, 0.5f));
    pressAndRelease (f.grid, f.onStep (4), leftButton.withFlags (juce::ModifierKeys::ctrlModifier));

    // Every slot is scanned, so an edit leaking into any slot other than the selected one fails
    // the test.
    for (int slot = 0; slot < PulseMotionData::numPatterns; ++slot)
    {
        const auto pattern = f.pattern (slot);

        if (slot == 4)
        {
            EXPECT_NEAR (pattern.steps[3].level, 0.5f, 0.01f);
            EXPECT_TRUE (pattern.steps[4].tie);
        }
        else
        {
            EXPECT_TRUE (allDefaultExcept (pattern, -1)) << slot;
        }
    }
}

TEST (StepGridView, ShowsThePlayingStepAndHidesTheHintOnceAStepDiffers)
{
    GridFixture f;
    EXPECT_EQ (Access::timerInterval (f.grid), 83);
    EXPECT_EQ (f.grid.playingStep(), -1);

    // The step gate runs; while the audition plays, the gate's step lights up in the grid.
    f.processor.prepareToPlay (48000.0, 512);
    setParameter (f.processor, pid::pulseEnabled, 1.0f);
    setParameter (f.processor, pid::pulseStepEnabled, 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // Twenty blocks of 512 frames give the gate time to reach a step, which the ASSERT_GE below
    // relies on.
    for (int block = 0; block < 20; ++block)
        f.processor.processBlock (buffer, midi);

    // The gate has run, yet no step is shown as playing until the transport state is playing.
    EXPECT_EQ (f.grid.playingStep(), -1) << "nothing plays";
    ProcessorTestAccess (f.processor).transportState().store (TransportState::playing);
    ASSERT_GE (f.processor.getPulseLastStep(), 0);
    EXPECT_EQ (f.grid.playingStep(), f.processor.getPulseLastStep() % 16);

    const auto before = tesseran::test::snapshotOn (f.grid, juce::Colours::black);
    const auto step = f.grid.playingStep();
    // The cell is a 40 x 20 box inset 4 px into the playing step's column from y 12. For step 0 it
    // spans x 7 to 47.
    const auto litCell = juce::Rectangle<int> ((int) (3.0f + 48.625f * (float) step) + 4, 12, 40, 20);
    int mint = 0;

    for (int y = litCell.getY(); y < litCell.getBottom(); ++y)
        for (int x = litCell.getX(); x < litCell.getRight(); ++x)
            mint += before.getPixelAt (x, y).getGreen() > before.getPixelAt (x, y).getRed() + 40 ? 1 : 0;

    EXPECT_GT (mint, 0) << "the playing step's mint outline";

    // The hint is drawn over a default pattern; a step differing only beyond the visible ones keeps it.
    ProcessorTestAccess (f.processor).transportState().store (TransportState::stopped);
    const auto withHint = tesseran::test::snapshotOn (f.grid, juce::Colours::black);

    auto pattern = f.pattern();
    // Step 40 lies beyond the 16 visible steps, so the hint stays and no pixel changes.
    pattern.steps[40].tie = true;
    f.model().setPattern (0, pattern);
    EXPECT_EQ (tesseran::test::countDifferentPixels (withHint, tesseran::test::snapshotOn (f.grid, juce::Colours::black)), 0);

    // Now a visible step differs from the default, so the hint goes away and more than 100 pixels
    // change.
    pattern.steps[15].level = 0.999f;
    pattern.steps[15].probability = 0.5f;
    f.model().setPattern (0, pattern);
    EXPECT_GT (tesseran::test::countDifferentPixels (withHint, tesseran::test::snapshotOn (f.grid, juce::Colours::black)), 100);
}

TEST (StepGridView, AnIdleTickRepaintsNothingAndWhatAFrameShowsRepaintsAtTheNextTick)
{
    GridFixture f;
    int repaints = 0;
    f.grid.setCachedComponentImage (new tesseran::test::RepaintCounter (repaints));
    // The first tick takes in the starting state. The counter is reset after it, so only changes
    // made later are counted.
    Access::tick (f.grid);
    repaints = 0;

    for (int tick = 0; tick < 50; ++tick)
        Access::tick (f.grid);

    EXPECT_EQ (repaints, 0);

    // What the parameters choose and what the gate plays each show at the next tick, once.
    f.processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // Each change must cause at least one repaint at the next tick and none at the tick after it.
    const std::pair<const char*, std::function<void()>> changes[] {
        { "pattern parameter", [&] { setParameter (f.processor, pid::pulsePattern, 3.0f); } },
        { "step count", [&] { setParameter (f.processor, pid::pulseStepSteps, 3.0f); } },
        { "the gate plays the pattern", [&]
          {
              setParameter (f.processor, pid::pulseEnabled, 1.0f);
              setParameter (f.processor, pid::pulseStepEnabled, 1.0f);
              f.processor.processBlock (buffer, midi);
          } },
        { "the audition plays", [&] { ProcessorTestAccess (f.processor).transportState().store (TransportState::playing); } },
    };

    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE (what);
        change();
        Access::tick (f.grid);
        EXPECT_GE (repaints, 1);
        repaints = 0;
        Access::tick (f.grid);
        EXPECT_EQ (repaints, 0);
    }

    // After the gate has run and the audition plays, a playing step is shown.
    EXPECT_GE (f.grid.playingStep(), 0);

    // An edit repaints through the model's change message, without waiting for a tick.
    auto pattern = f.pattern (2);
    pattern.steps[1].accent = true;
    f.model().setPattern (2, pattern);
    // The edit's repaint arrives through the message loop, so messages are pumped here instead of
    // calling tick.
    EXPECT_TRUE (tesseran::test::pumpMessagesUntil ([&repaints] { return repaints >= 1; }));

    // Clearing the cached image deletes the counter while the local repaints it was built with
    // still exists.
    f.grid.setCachedComponentImage (nullptr);
}
