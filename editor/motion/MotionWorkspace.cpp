/*
 * Builds and lays out the motion workspace. computeMotionWorkspaceLayout slices the area into a
 * row of six lane buttons and, below a gap, the PULSE controls beside the motion editor, and
 * resized applies it to the children. Each lane button calls selectLane, which lights that button
 * alone and switches the editor between its step grid for lane 0 and a curve lane for the others.
 * The constructor ends by selecting lane 0.
 */
#include "editor/motion/MotionWorkspace.h"

#include "editor/LayoutSlicers.h"
#include "editor/PanelPainters.h"
#include "editor/StyleProperties.h"

namespace tesseran::ui
{

namespace
{
    constexpr std::array<const char*, MotionWorkspace::numLanes> laneNames { "GATE", "AMP", "POSITION", "PITCH", "FILTER", "EVENTS" };
    // margin surrounds everything, buttonGap separates the lane buttons, contentGap separates the
    // button row from the content below it, and editorGap separates the controls from the editor.
    constexpr int margin = 8, buttonRowHeight = 32, buttonGap = 2, contentGap = 7, editorGap = 8;
    // A workspace shorter than this gives the controls a wider share of its width.
    constexpr int tallWorkspaceHeight = 240;
} // namespace

MotionWorkspaceLayout computeMotionWorkspaceLayout (int width, int height) noexcept
{
    MotionWorkspaceLayout layout;
    // Both inner sizes clamp at zero, so a workspace smaller than its margins gives zero-sized
    // slices rather than negative ones.
    const auto innerWidth = juce::jmax (width - 2 * margin, 0);
    VerticalSlicer column (margin, juce::jmax (height - 2 * margin, 0));

    int rowHeight = 0;
    const auto rowTop = column.take (buttonRowHeight, rowHeight);
    HorizontalSlicer row (margin, innerWidth);

    for (int i = 0; i < MotionWorkspace::numLanes; ++i)
    {
        // Each button takes the remaining width divided by the buttons still to place, gaps to
        // come included, so the last button ends exactly at the right margin: 610 px gives 101,
        // 101, 101, 100, 99 and 98.
        layout.laneButtons[(size_t) i] = row.take (row.getRemaining() / (MotionWorkspace::numLanes - i), rowTop, rowHeight);

        if (i < MotionWorkspace::numLanes - 1)
            row.skip (buttonGap);
    }

    column.skip (contentGap);
    int contentHeight = 0;
    const auto contentTop = column.take (column.getRemaining(), contentHeight);

    // A tall workspace gives the controls 28% of the inner width within 250..300, a short one 34%
    // within 250..280. An inner width of 900 gives 252 when tall and 306, capped to 280, when
    // short.
    const auto controlsWidth = height >= tallWorkspaceHeight ? juce::jlimit (250, 300, innerWidth * 28 / 100)
                                                             : juce::jlimit (250, 280, innerWidth * 34 / 100);
    HorizontalSlicer content (margin, innerWidth);
    layout.controls = content.take (controlsWidth, contentTop, contentHeight);
    content.skip (editorGap);
    layout.editor = content.take (content.getRemaining(), contentTop, contentHeight);
    return layout;
}

//==============================================================================
MotionWorkspace::MotionWorkspace (TesseranAudioProcessor& processorToUse)
    : controls (processorToUse),
      motionEditor (processorToUse)
{
    for (int i = 0; i < numLanes; ++i)
    {
        auto& button = laneButtons[(size_t) i];
        const juce::String name (laneNames[(size_t) i]);
        button.setButtonText (name);
        button.setTitle (name + " motion lane");
        button.setDescription ("Open " + name + " motion controls");
        button.setWantsKeyboardFocus (true);
        style::set (button, style::quietButton);
        button.onClick = [this, i] { selectLane (i); };
        addAndMakeVisible (button);
    }

    addAndMakeVisible (controls);
    addAndMakeVisible (motionEditor);
    // Selecting lane 0 after both children are added lights GATE and puts the editor in step mode,
    // so a new workspace always opens on the step grid.
    selectLane (0);
}

void MotionWorkspace::selectLane (int index)
{
    // Out-of-range indices clamp: -1 selects GATE and 9 selects EVENTS.
    const auto selectedLane = juce::jlimit (0, numLanes - 1, index);

    for (int i = 0; i < numLanes; ++i)
        laneButtons[(size_t) i].setToggleState (i == selectedLane, juce::dontSendNotification);

    motionEditor.setStepMode (selectedLane == 0);

    // GATE sets no curve lane, so the editor keeps whichever curve lane was last chosen.
    if (selectedLane > 0)
        motionEditor.showCurveLane (selectedLane - 1);
}

void MotionWorkspace::resized()
{
    const auto layout = computeMotionWorkspaceLayout (getWidth(), getHeight());

    for (size_t i = 0; i < laneButtons.size(); ++i)
        laneButtons[i].setBounds (layout.laneButtons[i]);

    controls.setBounds (layout.controls);
    motionEditor.setBounds (layout.editor);
}

void MotionWorkspace::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds(), false, false);
}

} // namespace tesseran::ui
