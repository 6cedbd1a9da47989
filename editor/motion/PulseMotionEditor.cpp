/*
 * Builds the PULSE editing surface: a row of page, Undo and Redo buttons, a row of tools for the
 * open page, and below them either the step grid or the curve view. computeLayout cuts the editor
 * top to bottom and left to right into rectangles. resized places every child from that layout and
 * makes visible only the tools and view of the current page. Each tool button runs a small change
 * through runStepTool or runLaneTool. These record one undo state in the model, edit a copy of the
 * selected pattern or the shown lane, and hand the copy back. The model's change message then
 * updates Undo and Redo and repaints both views; the destructor removes the listener the
 * constructor registered.
 */
#include "editor/motion/PulseMotionEditor.h"

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/LayoutSlicers.h"
#include "editor/motion/CurveView.h"
#include "editor/motion/PatternTools.h"
#include "editor/motion/StepGridView.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"
#include "editor/StyleProperties.h"

#include <array>
#include <numeric>
#include <vector>

using namespace tesseran;
using namespace tesseran::ui;

namespace
{
    // margin surrounds the whole layout, rowHeight is each button row's height, rowGap separates
    // the two rows when the tools need their own row, and viewGap sits between the last row and
    // the view.
    constexpr int margin = 8, rowHeight = 24, rowGap = 4, viewGap = 6;
    // From this width the tools share the first row with the page and history buttons.
    constexpr int oneRowWidth = 720;
    // Below this width the step tools take their narrower sizes.
    constexpr int narrowWidth = 620;
    // The lane row's only gap, put before the Snap toggle so it stands apart from the four lane
    // buttons; fitWidths subtracts it from the room.
    constexpr int snapGap = 8;

    /** The wanted widths of a row's items, or, when they and the row's gaps need more than is
        available, each scaled down in proportion (the gaps stay): the narrowest window's editor
        lacks a few pixels for either page's tools, and a tool cut to a sliver could not be read. */
    std::vector<int> fitWidths (std::initializer_list<int> wanted, int gaps, int available)
    {
        // Worked example for the lane row: wanted 56, 64, 56, 60, 60 (total 296), gaps 8,
        // available 280 gives room 272. Since 296 > 272, the widths become 51, 58, 51, 55, 55 (270
        // in all); truncating division keeps the sum within the room.
        const auto total = std::accumulate (wanted.begin(), wanted.end(), 0);
        // If the gaps alone exceed what is available, room is 0 and every scaled width is 0.
        // Division only happens when total exceeds room, so total is then above zero.
        const auto room = juce::jmax (available - gaps, 0);
        std::vector<int> widths;

        for (const auto w : wanted)
            widths.push_back (total <= room ? w : w * room / total);

        return widths;
    }

    // Indexed by curveLane, which showCurveLane clamps to this array's range before reading it.
    constexpr std::array<const char*, PulseMotionData::numLanes> laneNames { "AMP", "POSITION", "PITCH", "FILTER", "EVENTS" };
} // namespace

PulseMotionEditorLayout PulseMotionEditor::computeLayout (int width, int height)
{
    // The column's take returns a row's top and writes the height it granted, which may be less
    // than asked for when the editor is short.
    PulseMotionEditorLayout layout;
    const auto innerWidth = juce::jmax (width - 2 * margin, 0);
    VerticalSlicer column (margin, juce::jmax (height - 2 * margin, 0));

    int firstRowHeight = 0;
    // The first row holds the two page buttons at 64 px, a 10 px gap, then Undo and Redo at 54 px
    // each.
    const auto firstRowTop = column.take (rowHeight, firstRowHeight);
    HorizontalSlicer firstRow (margin, innerWidth);
    layout.stepsButton = firstRow.take (64, firstRowTop, firstRowHeight);
    layout.curveButton = firstRow.take (64, firstRowTop, firstRowHeight);
    firstRow.skip (10);
    layout.undoButton = firstRow.take (54, firstRowTop, firstRowHeight);
    layout.redoButton = firstRow.take (54, firstRowTop, firstRowHeight);

    // By default the tools continue the first row; copying the slicer keeps the x position it has
    // already reached.
    auto toolsTop = firstRowTop, toolsHeight = firstRowHeight;
    auto toolsRow = firstRow;

    // From 720 px the tools follow Redo after a 10 px gap. Narrower, they move to a second row
    // under a 4 px gap and start again at the left margin.
    if (width >= oneRowWidth)
    {
        toolsRow.skip (10);
    }
    else
    {
        column.skip (rowGap);
        toolsTop = column.take (rowHeight, toolsHeight);
        toolsRow = HorizontalSlicer (margin, innerWidth);
    }

    // Both pages start their tools at the same place.
    const auto narrow = width < narrowWidth;
    // Only the pattern and steps boxes are followed by a gap; the five step buttons touch. Below
    // 620 px every size shrinks, e.g. the pattern box from 110 to 92.
    const auto stepGap = narrow ? 4 : 6;
    // Narrow sizes add up to 290 px plus 8 px of gaps, so they keep their full width in any row
    // with at least 298 px left; less room scales them down as fitWidths does.
    const auto step = fitWidths ({ narrow ? 92 : 110, narrow ? 48 : 60, narrow ? 24 : 28, narrow ? 24 : 28,
                                   narrow ? 34 : 44, narrow ? 34 : 44, narrow ? 34 : 44 }, 2 * stepGap, toolsRow.getRemaining());
    // Each page works on its own copy of toolsRow, so both start at the same x and their
    // rectangles overlap; resized hides the set of the page that is not shown.
    auto stepTools = toolsRow;
    layout.patternBox = stepTools.take (step[0], toolsTop, toolsHeight);
    stepTools.skip (stepGap);
    layout.stepsBox = stepTools.take (step[1], toolsTop, toolsHeight);
    stepTools.skip (stepGap);
    layout.shiftLeftButton = stepTools.take (step[2], toolsTop, toolsHeight);
    layout.shiftRightButton = stepTools.take (step[3], toolsTop, toolsHeight);
    layout.reverseStepsButton = stepTools.take (step[4], toolsTop, toolsHeight);
    layout.randomButton = stepTools.take (step[5], toolsTop, toolsHeight);
    layout.humaniseButton = stepTools.take (step[6], toolsTop, toolsHeight);

    // With wide sizes the lane tools need 296 + 8 px, and the step tools 358 + 12 px.
    const auto lane = fitWidths ({ 56, 64, 56, 60, 60 }, snapGap, toolsRow.getRemaining());
    auto laneTools = toolsRow;
    layout.invertButton = laneTools.take (lane[0], toolsTop, toolsHeight);
    layout.reverseLaneButton = laneTools.take (lane[1], toolsTop, toolsHeight);
    layout.rotateLaneButton = laneTools.take (lane[2], toolsTop, toolsHeight);
    layout.smoothButton = laneTools.take (lane[3], toolsTop, toolsHeight);
    laneTools.skip (snapGap);
    layout.snapToggle = laneTools.take (lane[4], toolsTop, toolsHeight);

    // The view takes everything left below the tools, across the full inner width; if the rows
    // used up the height it gets a height of 0.
    column.skip (viewGap);
    int viewHeight = 0;
    const auto viewTop = column.take (column.getRemaining(), viewHeight);
    layout.view = { margin, viewTop, innerWidth, viewHeight };
    return layout;
}

//==============================================================================
PulseMotionEditor::PulseMotionEditor (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    // The grid gets the editor itself so it can read the selected slot and reach the model.
    stepGrid = std::make_unique<StepGridView> (processor, *this);
    curveView = std::make_unique<CurveView> (*this);
    addAndMakeVisible (*stepGrid);
    // The curve view starts hidden, matching stepMode's initial true; from then on resized sets
    // which of the two is visible.
    addChildComponent (*curveView);

    // All thirteen text buttons share the quiet style.
    for (auto* button : { &stepsButton, &curveButton, &undoButton, &redoButton,
                          &shiftLeftButton, &shiftRightButton, &reverseStepsButton, &randomButton, &humaniseButton,
                          &invertButton, &reverseLaneButton, &rotateLaneButton, &smoothButton })
    {
        style::set (*button, style::quietButton);
        addAndMakeVisible (*button);
    }

    addAndMakeVisible (snapToggle);
    addAndMakeVisible (patternBox);
    addAndMakeVisible (stepsBox);

    // The toggle flips its own state on click; onClick passes the new state to the curve view.
    snapToggle.setClickingTogglesState (true);
    // Set without notification, so onClick does not run here.
    snapToggle.setToggleState (true, juce::dontSendNotification);
    snapToggle.setTooltip ("Snap dragged points to sixteenths; hold Shift to drag freely");
    snapToggle.onClick = [this] { curveView->setSnap (snapToggle.getToggleState()); };

    // Item IDs start at 1 because a ComboBox uses ID 0 for "nothing selected".
    for (int number = 1; number <= PulseMotionData::numPatterns; ++number)
        patternBox.addItem ("Pattern " + juce::String (number), number);

    int id = 1;

    // The IDs 1..4 stand for the same counts, in the same order, as stepCounts in StepGridView,
    // which turns the parameter's index back into a count.
    for (const auto* count : { "8", "16", "32", "64" })
        stepsBox.addItem (count, id++);

    patternBox.setTitle ("Pattern");
    patternBox.setTooltip ("The pattern the gate plays and the grid edits");
    stepsBox.setTitle ("Steps");
    stepsBox.setTooltip ("How many steps the grid shows and the step tools change");

    auto& parameters = processor.getValueTreeState();

    // Each box is attached only when its parameter is found; otherwise the box stays unattached.
    if (auto* pattern = parameters.getParameter (pid::pulsePattern))
        patternAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*pattern, patternBox);

    if (auto* steps = parameters.getParameter (pid::pulseStepSteps))
        stepsAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*steps, stepsBox);

    // "<" and ">" turn the whole pattern, so a step can leave the visible ones and come back.
    shiftLeftButton.setTooltip ("Move every step one place earlier; the first of all 64 steps wraps to the last");
    shiftRightButton.setTooltip ("Move every step one place later; the last of all 64 steps wraps to the first");
    reverseStepsButton.setTooltip ("Reverse the visible steps");
    randomButton.setTooltip ("Random levels, ties and accents for the visible steps");
    humaniseButton.setTooltip ("Nudge the visible steps' levels and lower their probabilities a little");
    invertButton.setTooltip ("Turn the curve upside down");
    reverseLaneButton.setTooltip ("Play the curve backwards");
    rotateLaneButton.setTooltip ("Move the curve one sixteenth later, wrapping round");
    smoothButton.setTooltip ("Soften the curve's inner points");

    // The page buttons relay out even when the page does not change.
    stepsButton.onClick = [this] { showPage (true); };
    curveButton.onClick = [this] { showPage (false); };
    undoButton.onClick = [this] { model().undo(); };
    redoButton.onClick = [this] { model().redo(); };

    // The shift tools ignore the visible count they are given and rotate the pattern by one place.
    shiftLeftButton.onClick = [this] { runStepTool ([] (StepPattern& p, int) { rotatePattern (p, -1); }); };
    shiftRightButton.onClick = [this] { runStepTool ([] (StepPattern& p, int) { rotatePattern (p, 1); }); };
    reverseStepsButton.onClick = [this] { runStepTool ([] (StepPattern& p, int count) { reversePatternSteps (p, count); }); };

    randomButton.onClick = [this]
    {
        runStepTool ([] (StepPattern& p, int count)
        {
            // A juce::Random that is default-constructed seeds itself from the time, so each click
            // gives a different result.
            juce::Random random;
            randomizePattern (p, random, count);
        });
    };

    humaniseButton.onClick = [this]
    {
        runStepTool ([] (StepPattern& p, int count)
        {
            juce::Random random;
            mutatePattern (p, random, count, humaniseAmount);
        });
    };

    // Lane tools act on whichever lane curveLane names when the button is clicked.
    invertButton.onClick = [this] { runLaneTool ([] (MotionLane& lane) { invertLane (lane); }); };
    reverseLaneButton.onClick = [this] { runLaneTool ([] (MotionLane& lane) { reverseLane (lane); }); };
    rotateLaneButton.onClick = [this] { runLaneTool ([] (MotionLane& lane) { rotateLane (lane, laneRotation); }); };
    smoothButton.onClick = [this] { runLaneTool ([] (MotionLane& lane) { smoothLane (lane); }); };

    // The page buttons are lit and Undo and Redo set from the model's history before the first
    // change message can arrive.
    lightPageButton();
    model().addChangeListener (this);
    refresh();
}

PulseMotionEditor::~PulseMotionEditor()
{
    // The listener is removed first, then the attachments are released explicitly, before the
    // member boxes they refer to are destroyed.
    model().removeChangeListener (this);
    stepsAttachment.reset();
    patternAttachment.reset();
}

tesseran::PulseDataModel& PulseMotionEditor::model() const noexcept
{
    return processor.getPulseModel();
}

int PulseMotionEditor::selectedPatternSlot() const
{
    // The parameter counts patterns from 1 and slots from 0: pattern 1 gives slot 0 and pattern 16
    // gives slot 15. Any value outside that range is clamped to the nearest slot.
    return juce::jlimit (0, PulseMotionData::numPatterns - 1, (int) getParameterValue (processor, pid::pulsePattern) - 1);
}

void PulseMotionEditor::setStepMode (bool shouldShowSteps)
{
    // Only a real change lays the editor out again; the page buttons call showPage directly, which
    // always does.
    if (shouldShowSteps != stepMode)
        showPage (shouldShowSteps);
}

void PulseMotionEditor::showPage (bool shouldShowSteps)
{
    // The flag is set before resized, because resized reads stepMode to decide which children are
    // visible.
    stepMode = shouldShowSteps;
    lightPageButton();
    resized();
    repaint();
}

void PulseMotionEditor::lightPageButton()
{
    // Set without notification, so the buttons' onClick handlers, which call showPage, are not
    // triggered again.
    stepsButton.setToggleState (stepMode, juce::dontSendNotification);
    curveButton.setToggleState (! stepMode, juce::dontSendNotification);
}

void PulseMotionEditor::showCurveLane (int lane)
{
    // Clamped so laneNames is never read out of range; e.g. -1 shows the first lane, AMP.
    curveLane = (juce::uint8) juce::jlimit (0, PulseMotionData::numLanes - 1, lane);
    const juce::String name (laneNames[(size_t) curveLane]);
    curveView->setTitle (name + " motion curve");
    curveView->setDescription ("Draw " + name.toLowerCase() + " motion. Double-click to add a point; drag to edit; right-click to change or remove.");
    // The old selection referred to the previous lane's points.
    curveView->clearSelection();
}

void PulseMotionEditor::refresh()
{
    undoButton.setEnabled (model().canUndo());
    redoButton.setEnabled (model().canRedo());
}

void PulseMotionEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Every model change, whether from a tool, the grid or the curve, updates the history buttons
    // and redraws the editor and both views.
    refresh();
    repaint();
    stepGrid->repaint();
    curveView->repaint();
}

void PulseMotionEditor::runStepTool (const std::function<void (StepPattern&, int)>& change)
{
    // The undo state is pushed before the pattern is copied, changed and handed back, so one undo
    // reverts the whole tool.
    stepGrid->ensureStepGateOn();
    model().pushUndoState();
    const auto slot = selectedPatternSlot();
    auto pattern = model().getPattern (slot);
    // The grid always reports 8, 16, 32 or 64; the clamp also keeps the count within the pattern's
    // steps. E.g. with 16 steps shown, Rev reverses steps 0..15 only.
    change (pattern, juce::jlimit (1, StepPattern::numSteps, stepGrid->visibleStepCount()));
    model().setPattern (slot, pattern);
}

void PulseMotionEditor::runLaneTool (const std::function<void (MotionLane&)>& change)
{
    model().pushUndoState();
    // setLane takes the lane first and its index second, the reverse of getLane.
    auto lane = model().getLane (curveLane);
    change (lane);
    model().setLane (lane, curveLane);
}

void PulseMotionEditor::resized()
{
    // Both pages' tools are placed on every call and only their visibility follows stepMode, so
    // showPage's call to resized is enough to switch pages.
    const auto layout = computeLayout (getWidth(), getHeight());
    stepsButton.setBounds (layout.stepsButton);
    curveButton.setBounds (layout.curveButton);
    undoButton.setBounds (layout.undoButton);
    redoButton.setBounds (layout.redoButton);

    // Each component is paired with its rectangle so that one loop per page sets both the bounds
    // and the visibility.
    const std::array<std::pair<juce::Component*, juce::Rectangle<int>>, 7> stepTools {
        { { &patternBox, layout.patternBox }, { &stepsBox, layout.stepsBox }, { &shiftLeftButton, layout.shiftLeftButton },
          { &shiftRightButton, layout.shiftRightButton }, { &reverseStepsButton, layout.reverseStepsButton },
          { &randomButton, layout.randomButton }, { &humaniseButton, layout.humaniseButton } } };
    const std::array<std::pair<juce::Component*, juce::Rectangle<int>>, 5> laneTools {
        { { &invertButton, layout.invertButton }, { &reverseLaneButton, layout.reverseLaneButton },
          { &rotateLaneButton, layout.rotateLaneButton }, { &smoothButton, layout.smoothButton }, { &snapToggle, layout.snapToggle } } };

    for (const auto& [component, bounds] : stepTools)
    {
        component->setBounds (bounds);
        component->setVisible (stepMode);
    }

    for (const auto& [component, bounds] : laneTools)
    {
        component->setBounds (bounds);
        component->setVisible (! stepMode);
    }

    // The grid and the curve share one rectangle; only one of them is visible at a time.
    stepGrid->setBounds (layout.view);
    stepGrid->setVisible (stepMode);
    curveView->setBounds (layout.view);
    curveView->setVisible (! stepMode);
}

void PulseMotionEditor::paint (juce::Graphics& g)
{
    g.setColour (palette::panelTop);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}
