/*
 * Tests ExternalDragButton's label for each drag state in its normal and compact styles, and
 * checks that setting the state it already shows repaints nothing. They also cover the press, move
 * and release gesture, which either starts an external drag of a ready, usable file or calls the
 * owner's onNotReady. The helpers build mouse events with mouseEventOn, always passing the press
 * point as the event origin so that movement is measured from it. The fixture gives a visible 120
 * by 28 button, a temporary folder for a WAV file and a count of onNotReady calls.
 * dragGestureOccurred stays true from a move past the threshold until the release.
 */
#include <gtest/gtest.h>

#include "editor/ExternalDragButton.h"
#include "tests/editor/ExternalDragButtonTestAccess.h"
#include "editor/GuiTestRig.h"
#include "editor/StyleProperties.h"
#include "support/FixtureFiles.h"

namespace
{
    using tesseran::ui::DragFileState;
    using tesseran::ui::ExternalDragButton;
    using tesseran::ui::ExternalDragButtonTestAccess;
    using tesseran::test::mouseEventOn;

    // The expected texts reuse this one character: it follows "WAV " in the none-state label and
    // is the whole compact ready text.
    const juce::String arrow = juce::String::charToString ((juce::juce_wchar) 0x2197);

    /** A left press at `from` that moves through every offset in turn and stays held. */
    void pressAndMove (ExternalDragButton& button, juce::Point<float> from, std::initializer_list<juce::Point<float>> offsets)
    {
        // Every event carries the left-button modifier, so the moves reach the button as a drag of
        // a held press rather than as hovering.
        const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
        // The final flag is false for the press and true for each move after it.
        button.mouseDown (mouseEventOn (button, from, held, from, 1, false));

        for (const auto offset : offsets)
            button.mouseDrag (mouseEventOn (button, from + offset, held, from, 1, true));
    }

    // The release carries no modifiers, which marks the button as up, but still names `from` as
    // the origin of the gesture.
    void release (ExternalDragButton& button, juce::Point<float> from, juce::Point<float> at)
    {
        button.mouseUp (mouseEventOn (button, at, {}, from, 1, true));
    }

    struct DragButtonFixture : ::testing::Test
    {
        DragButtonFixture()
        {
            // The fixture's centre (60, 14) is the middle of these bounds.
            button.setBounds (0, 0, 120, 28);
            button.setVisible (true);
            button.onNotReady = [this] { ++notReadyCalls; };
        }

        juce::File writeUsableWav()
        {
            // Writes take.wav into the fixture's folder; the ready-drag test shows the button
            // accepts this file and drags it.
            return tesseran::test::writeFixtureWav (folder, "take.wav", tesseran::test::makeSine (2, 4800, 48000.0, 440.0, 0.5f), 48000.0);
        }

        tesseran::test::TemporaryFolder folder;
        // This label is also the text the normal style shows in state none.
        ExternalDragButton button { "WAV " + arrow };
        int notReadyCalls = 0;
        const juce::Point<float> centre { 60.0f, 14.0f };
    };
} // namespace

TEST (ExternalDragButton, EveryStateShowsItsTextInBothStyles)
{
    struct Case
    {
        // The state is a plain int so the table can pass 9, which is not a known state.
        int state;
        float progress;
        juce::String normal, compact;
    };

    // 0.125 gives 12.5%, which rounds to 13; NaN shows as 0%; 9 falls back to the none texts;
    // ready shows the constructor's text in the normal style and the arrow in the compact style.
    const Case cases[] {
        { DragFileState::none, 0.0f, "WAV " + arrow, "--" },
        { DragFileState::preparing, 0.0f, "PREPARING WAV", "..." },
        { DragFileState::progress, 0.5f, "WAV 50%", "50%" },
        { DragFileState::progress, 0.125f, "WAV 13%", "13%" }, // halves away from zero
        { DragFileState::progress, std::numeric_limits<float>::quiet_NaN(), "WAV 0%", "0%" },
        { DragFileState::ready, 0.0f, "READY TEXT", arrow },
        { DragFileState::outdated, 0.0f, "WAV OLD", "OLD" },
        { DragFileState::failed, 0.0f, "WAV FAILED", "!" },
        { 9, 0.0f, "WAV " + arrow, "--" },
    };

    for (const auto& c : cases)
    {
        ExternalDragButton normal ("READY TEXT");
        // The button starts disabled so the test can check that setDragState enables it.
        normal.setEnabled (false);
        normal.setDragState (c.state, c.progress);
        EXPECT_EQ (normal.getButtonText(), c.normal) << "state " << c.state;
        EXPECT_EQ (ExternalDragButtonTestAccess::dragState (normal), c.state);
        EXPECT_TRUE (normal.isEnabled());

        ExternalDragButton compact ("READY TEXT");
        compact.setCompactStyle();
        compact.setDragState (c.state, c.progress);
        // The compact style puts "TAKE " before its state text, whatever text the button was
        // constructed with.
        EXPECT_EQ (compact.getButtonText(), "TAKE " + c.compact) << "state " << c.state;
        EXPECT_TRUE (tesseran::ui::style::isSet (compact, tesseran::ui::style::quietButton));
    }
}

TEST (ExternalDragButton, TheStateItAlreadyShowsRepaintsNothing)
{
    // Each entry differs from the one before it, and two progress values check that a change of
    // percentage alone also repaints.
    const std::pair<int, float> states[] { { DragFileState::preparing, 0.0f }, { DragFileState::progress, 0.25f },
                                           { DragFileState::progress, 0.5f }, { DragFileState::ready, 0.0f },
                                           { DragFileState::failed, 0.0f }, { DragFileState::none, 0.0f } };

    for (const auto compact : { false, true })
    {
        // The normal style's ready text is the text of state none: only the state tells them apart.
        ExternalDragButton button ("WAV " + arrow);

        if (compact)
            button.setCompactStyle();

        button.setBounds (0, 0, 120, 28);
        button.setVisible (true);
        int repaints = 0;
        // The counter raises `repaints` each time the button repaints; it is cleared at the end of
        // each style's loop so it cannot outlive `repaints`.
        button.setCachedComponentImage (new tesseran::test::RepaintCounter (repaints));

        for (const auto& [state, progress] : states)
        {
            SCOPED_TRACE ((compact ? "compact, state " : "normal, state ") + juce::String (state) + ", " + juce::String (progress));
            repaints = 0;
            button.setDragState (state, progress);
            EXPECT_GE (repaints, 1) << "a new state or percentage shows";

            repaints = 0;
            button.setDragState (state, progress);
            EXPECT_EQ (repaints, 0) << "an owner's timer sets the same state again";
        }

        button.setCachedComponentImage (nullptr);
    }
}

TEST (ExternalDragButton, TheCompactStyleTakesTheStateItAlreadyHad)
{
    ExternalDragButton button ("TAKE");
    button.setDragState (DragFileState::failed, 0.0f);
    // The compact style is set after the state, and the text is still worked out from the failed
    // state.
    button.setCompactStyle();
    EXPECT_EQ (button.getButtonText(), "TAKE !");
}

TEST_F (DragButtonFixture, FivePixelsStartNothingAndSixAskForTheFileOncePerPress)
{
    button.setDragState (DragFileState::preparing, 0.0f);

    // The second offset lies at sqrt(3² + 4²) = 5 px from the press, which does not count as a
    // drag.
    pressAndMove (button, centre, { { 3.0f, 0.0f }, { 3.0f, 4.0f } }); // 5 px
    EXPECT_FALSE (button.dragGestureOccurred());
    release (button, centre, centre + juce::Point<float> (3.0f, 4.0f));
    EXPECT_EQ (notReadyCalls, 0);

    // Past the threshold on every move of one press: the owner is asked once.
    pressAndMove (button, centre, { { 6.0f, 0.0f }, { 12.0f, 0.0f }, { 18.0f, 3.0f }, { 24.0f, 5.0f } });
    EXPECT_TRUE (button.dragGestureOccurred());
    EXPECT_EQ (notReadyCalls, 1);
    // The state is preparing, so the press asks the owner rather than starting a drag.
    EXPECT_FALSE (ExternalDragButtonTestAccess::dragStarted (button));
    release (button, centre, centre + juce::Point<float> (24.0f, 5.0f));
    EXPECT_FALSE (button.dragGestureOccurred());

    // The next press asks again.
    pressAndMove (button, centre, { { 0.0f, 7.0f } });
    EXPECT_EQ (notReadyCalls, 2);
    release (button, centre, centre);
}

TEST_F (DragButtonFixture, AReadyUsableFileIsDraggedAndAMissingOneIsNot)
{
    // The path is assigned straight to the public `file` member before the state says ready.
    button.file = writeUsableWav().getFullPathName();
    button.setDragState (DragFileState::ready, 0.0f);

    pressAndMove (button, centre, { { 6.0f, 0.0f }, { 12.0f, 0.0f } });
    EXPECT_TRUE (ExternalDragButtonTestAccess::dragStarted (button));
    EXPECT_EQ (notReadyCalls, 0);
    release (button, centre, centre);

    // Ready, but the file is gone (or was never a WAV): never dragged, the owner is asked instead.
    button.file = folder.getFile ("gone.wav").getFullPathName();
    // An 8 px move passes the threshold, but the file is missing, so the button calls onNotReady
    // instead of dragging.
    pressAndMove (button, centre, { { 0.0f, 8.0f } });
    EXPECT_FALSE (ExternalDragButtonTestAccess::dragStarted (button));
    EXPECT_EQ (notReadyCalls, 1);
    release (button, centre, centre);

    // Calling startExternalDrag directly with the missing file starts nothing either.
    button.startExternalDrag();
    EXPECT_FALSE (ExternalDragButtonTestAccess::dragStarted (button));
}

TEST_F (DragButtonFixture, AFileThatBecomesReadyWhileThePressIsHeldIsDraggedAtOnce)
{
    button.setDragState (DragFileState::preparing, 0.0f);
    pressAndMove (button, centre, { { 10.0f, 0.0f } });
    ASSERT_EQ (notReadyCalls, 1);

    button.file = writeUsableWav().getFullPathName();
    // While the press is still held, progress alone does not start the drag; the next step shows
    // that ready does.
    button.setDragState (DragFileState::progress, 0.5f);
    EXPECT_FALSE (ExternalDragButtonTestAccess::dragStarted (button));

    button.setDragState (DragFileState::ready, 0.0f);
    EXPECT_TRUE (ExternalDragButtonTestAccess::dragStarted (button));
    release (button, centre, centre);

    // Once released, becoming ready again starts nothing.
    button.mouseDown (mouseEventOn (button, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), centre, 1, false));
    release (button, centre, centre);
    button.setDragState (DragFileState::ready, 0.0f);
    EXPECT_FALSE (ExternalDragButtonTestAccess::dragStarted (button));
}

TEST_F (DragButtonFixture, ARightPressNeverClicksAndADragIsFlaggedUntilItsRelease)
{
    int clicks = 0, rightClicks = 0;
    bool lastClickEndedADrag = false;
    // The flag is read inside onClick so the test sees it as it was when the click fired.
    button.onClick = [&] { ++clicks; lastClickEndedADrag = button.dragGestureOccurred(); };

    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    // This right press has no onRightClick handler set and must still not fire onClick.
    button.mouseDown (mouseEventOn (button, centre, right, centre, 1, false));
    button.mouseUp (mouseEventOn (button, centre, {}, centre, 1, false));
    EXPECT_EQ (clicks, 0);

    button.onRightClick = [&] { ++rightClicks; };
    button.mouseDown (mouseEventOn (button, centre, right, centre, 1, false));
    button.mouseUp (mouseEventOn (button, centre, {}, centre, 1, false));
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (rightClicks, 1);

    // A plain click is no drag. (Whether the release of a drag clicks depends on where the real
    // pointer is; the owner tells a drag's click by the flag, which holds until the release.)
    tesseran::test::clickOn (button, centre);
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (lastClickEndedADrag);

    // An 8 px move raises the flag, and the release then clears it.
    pressAndMove (button, centre, { { 8.0f, 0.0f } });
    EXPECT_TRUE (button.dragGestureOccurred());
    release (button, centre, centre + juce::Point<float> (8.0f, 0.0f));
    EXPECT_FALSE (button.dragGestureOccurred());
}
