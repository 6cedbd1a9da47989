/*
 * Static accessors that let the motion tests reach private members of MotionWorkspace,
 * PulseControlPanel, PulseMotionEditor and the editor's step grid and curve view. Tests use them
 * to click those children and read their state. runRecommendation and tick call the timer
 * callbacks directly, so a test runs one timer step at once instead of waiting for the timer.
 * stepGrid and curveView dereference the editor's pointer members. Every returned reference
 * aliases a live member and is only valid while the component it came from exists.
 */
#pragma once

#include "editor/motion/CurveView.h"
#include "editor/motion/MotionWorkspace.h"
#include "editor/motion/PulseControlPanel.h"
#include "editor/motion/PulseMotionEditor.h"
#include "editor/motion/StepGridView.h"

/** Reaches the motion workspace's children and the PULSE views' gesture state. */
struct MotionPanelTestAccess
{
    static auto& laneButton (tesseran::ui::MotionWorkspace& w, int i) { return w.laneButtons[(size_t) i]; }
    static auto& controls (tesseran::ui::MotionWorkspace& w) { return w.controls; }
    static auto& motionEditor (tesseran::ui::MotionWorkspace& w) { return w.motionEditor; }

    static auto& rateChoice (tesseran::ui::PulseControlPanel& p) { return p.rateChoice; }
    /* Runs the panel's rate recommendation synchronously, the same work its timer would do. */
    static void runRecommendation (tesseran::ui::PulseControlPanel& p) { p.timerCallback(); }
    static int timerInterval (tesseran::ui::PulseControlPanel& p) { return p.getTimerInterval(); }

    static bool stepMode (const PulseMotionEditor& e) { return e.stepMode; }
    static auto& stepGrid (PulseMotionEditor& e) { return *e.stepGrid; }
    static auto& curveView (PulseMotionEditor& e) { return *e.curveView; }
    static auto& stepsButton (PulseMotionEditor& e) { return e.stepsButton; }
    static auto& curveButton (PulseMotionEditor& e) { return e.curveButton; }
    static auto& undoButton (PulseMotionEditor& e) { return e.undoButton; }
    static auto& redoButton (PulseMotionEditor& e) { return e.redoButton; }
    static auto& patternBox (PulseMotionEditor& e) { return e.patternBox; }
    static auto& stepsBox (PulseMotionEditor& e) { return e.stepsBox; }
    static auto& snapToggle (PulseMotionEditor& e) { return e.snapToggle; }

    /** The step tools "<", ">", "Rev", "Rnd", "Hum", then the lane tools "Invert", "Reverse", "Rotate",
        "Smooth". */
    static std::array<juce::TextButton*, 9> tools (PulseMotionEditor& e)
    {
        /* Tests index this array: 0 to 4 are the step-page tools and 5 to 8 the lane tools. Keep
           the order if buttons are added. */
        return { &e.shiftLeftButton, &e.shiftRightButton, &e.reverseStepsButton, &e.randomButton, &e.humaniseButton,
                 &e.invertButton, &e.reverseLaneButton, &e.rotateLaneButton, &e.smoothButton };
    }

    /* A mutable reference, so a test can place the grid's selection directly without clicking. */
    static int& selectedStep (PulseMotionEditor::StepGridView& v) { return v.selectedStep; }
    static int timerInterval (PulseMotionEditor::StepGridView& v) { return v.getTimerInterval(); }
    static void tick (PulseMotionEditor::StepGridView& v) { v.timerCallback(); }
    static std::set<int>& selection (PulseMotionEditor::CurveView& v) { return v.selection; }
    static bool snapping (const PulseMotionEditor::CurveView& v) { return v.snap; }
};
